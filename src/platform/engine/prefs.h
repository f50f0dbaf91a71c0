// Prefs: stored preferences, typed (string, int, float) values by string key.
//
// Kept in memory and written by Save() to <persistentDataPath>/prefs.txt, atomically (temporary file,
// fsync, rename, fsync of the directory), so a crash leaves either the old or the new file. The file is
// read on first use, and again after the persistent-data path changes. Every line that reads as an entry
// is taken; lines that do not (edited by hand, from another version) are logged once per read, kept, and
// written back as they are by the next Save, so no saved data is lost to one bad line.
//
// A key holds one value of one type; reading it as another type gives the default.
#pragma once

#include <string>

namespace rh::engine {

class Prefs {
public:
    static std::string GetString(const std::string& key, const std::string& def = {});
    static void SetString(const std::string& key, const std::string& value);
    static int GetInt(const std::string& key, int def = 0);
    static void SetInt(const std::string& key, int value);
    static float GetFloat(const std::string& key, float def = 0.0f);
    static void SetFloat(const std::string& key, float value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes the file; false (with an error on the log) when it could not be written.
    static bool Save();
    // Writes the file when a value was set or deleted since it was read or written (what a clean end of
    // the app does); true when there was nothing to write.
    static bool SaveIfChanged();
    // Forgets the in-memory values and reads the file again on next use.
    static void Reload();
    static std::string filePath();
};

}  // namespace rh::engine
