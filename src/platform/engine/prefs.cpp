// Stored preferences: the in-memory table, the file format and the atomic save.
//
// File format (text, one entry a line, fields escaped so that they hold no space or line break):
//   reelhost-prefs 1
//   s <key> <string>     i <key> <int>     f <key> <float>
//   end <number of entries>
// The closing count makes a torn file detectable: without a matching "end" line nothing is taken.
#include "platform/engine/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <cmath>
#include <sstream>
#include <variant>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/log.h"

namespace rh::engine {

namespace {

using Value = std::variant<std::string, int, float>;

struct Store {
    std::mutex mutex;
    bool loaded = false;
    std::string loadedFrom;
    std::map<std::string, Value> values;
    std::vector<std::string> unread;  // lines of the file that could not be read, written back as they are
    bool changed = false;  // a value was set or deleted since the file was read or written
};
Store g_store;

// parse compares the whole first line with this, so changing it makes existing files read as
// empty.
constexpr const char* kHeader = "reelhost-prefs 1";

// The backslash is escaped too, otherwise a stored backslash followed by s would come back as a
// space. A space becomes \s, so "a b" is written as a\sb.
std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ' ':
                out += "\\s";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Strict inverse of escape. On false, out may hold a partial result, so the caller must discard
// it.
bool unescape(const std::string& s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r') return false;  // never written unescaped
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has no partner character.
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '\\':
                out += '\\';
                break;
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false;
        }
    }
    return true;
}

// Parses into 64 bits first, so that 2147483648 is seen as out of range instead of being cut down
// to an int. The check on *end refuses trailing characters, as in "12x".
bool parseInt(const std::string& s, int& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || x < INT32_MIN || x > INT32_MAX) return false;
    v = static_cast<int>(x);
    return true;
}

bool parseFloat(const std::string& s, float& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtof(s.c_str(), &end);
    if (*end) return false;
    // Underflow (a denormal or a value that rounds to 0) is still the value; overflow is not written by
    // Save and is refused.
    return errno != ERANGE || std::fabs(v) != HUGE_VALF;
}

struct Parsed {
    std::map<std::string, Value> values;
    std::vector<std::string> unread;
};

// Every line that reads as an entry is taken (a later one for the same key wins); a line that does not
// is kept as it is, so that the next save writes it back instead of losing whatever it held. The end
// line ("end N", the last line) counts the entries; a missing or wrong count is only reported.
Parsed parse(const std::string& text) {
    Parsed out;
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::size_t first = 0, last = lines.size();
    if (!lines.empty() && lines[0] == kHeader) first = 1;
    bool ended = false;
    std::size_t expected = 0;
    if (last > first && lines[last - 1].rfind("end ", 0) == 0) {
        int n = 0;
        if (parseInt(lines[last - 1].substr(4), n) && n >= 0) {
            ended = true;
            expected = static_cast<std::size_t>(n);
            --last;
        }
    }
    std::size_t count = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::string& line = lines[i];
        auto keep = [&] {
            if (!line.empty()) out.unread.push_back(line);
        };
        std::size_t a = line.find(' ');
        std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) {
            keep();
            continue;
        }
        std::string tag = line.substr(0, a), key, raw = line.substr(b + 1);
        if (!unescape(line.substr(a + 1, b - a - 1), key)) {
            keep();
            continue;
        }
        if (tag == "s") {
            std::string v;
            if (!unescape(raw, v)) {
                keep();
                continue;
            }
            out.values[key] = std::move(v);
        } else if (tag == "i") {
            int v = 0;
            if (!parseInt(raw, v)) {
                keep();
                continue;
            }
            out.values[key] = v;
        } else if (tag == "f") {
            float v = 0;
            if (!parseFloat(raw, v)) {
                keep();
                continue;
            }
            out.values[key] = v;
        } else {
            keep();
            continue;
        }
        ++count;
    }
    if (!lines.empty() && lines[0] != kHeader) out.unread.insert(out.unread.begin(), lines[0]);
    if (!out.unread.empty() || (!lines.empty() && (!ended || expected != count)))
        Log::Error("Prefs: " + std::to_string(out.unread.size()) + " line(s) of " + Prefs::filePath() +
                   " could not be read and are kept as they are" +
                   (!ended ? "; the end line is missing" : expected != count ? "; the entry count differs" : ""));
    return out;
}

std::string serialise(const std::map<std::string, Value>& values, const std::vector<std::string>& unread) {
    std::string out = std::string(kHeader) + "\n";
    char buf[64];
    for (auto& [k, v] : values) {
        if (auto* s = std::get_if<std::string>(&v)) {
            out += "s " + escape(k) + " " + escape(*s) + "\n";
        } else if (auto* i = std::get_if<int>(&v)) {
            out += "i " + escape(k) + " " + std::to_string(*i) + "\n";
        } else {
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(std::get<float>(v)));
            out += "f " + escape(k) + " " + buf + "\n";
        }
    }
    for (const auto& line : unread) out += line + "\n";
    out += "end " + std::to_string(values.size()) + "\n";
    return out;
}

// Caller holds the lock.
void ensureLoaded() {
    std::string path = Prefs::filePath();
    if (g_store.loaded && g_store.loadedFrom == path) return;
    g_store.values.clear();
    g_store.unread.clear();
    g_store.changed = false;
    g_store.loaded = true;
    g_store.loadedFrom = path;
    std::ifstream f(path, std::ios::binary);
    if (!f) return;
    std::ostringstream ss;
    ss << f.rdbuf();
    Parsed p = parse(ss.str());
    g_store.values = std::move(p.values);
    g_store.unread = std::move(p.unread);
}

// write may take only part of the data, so the loop continues from off; a call interrupted by a
// signal is repeated.
bool writeAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// T must be one of the types in Value. After SetInt("a", 1), GetFloat("a", 0.5f) returns 0.5 and
// the stored int stays.
template <class T>
T getAs(const std::string& key, T def) {
    std::lock_guard lock(g_store.mutex);
    ensureLoaded();
    auto it = g_store.values.find(key);
    if (it == g_store.values.end()) return def;
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return def;
}

void setValue(const std::string& key, Value v) {
    std::lock_guard lock(g_store.mutex);
    ensureLoaded();
    g_store.values[key] = std::move(v);
    g_store.changed = true;
}

}  // namespace

std::string Prefs::filePath() { return Application::persistentDataPath() + "/prefs.txt"; }

std::string Prefs::GetString(const std::string& key, const std::string& def) { return getAs<std::string>(key, def); }
void Prefs::SetString(const std::string& key, const std::string& value) { setValue(key, value); }
int Prefs::GetInt(const std::string& key, int def) { return getAs<int>(key, def); }
void Prefs::SetInt(const std::string& key, int value) { setValue(key, value); }
float Prefs::GetFloat(const std::string& key, float def) { return getAs<float>(key, def); }
void Prefs::SetFloat(const std::string& key, float value) { setValue(key, value); }

bool Prefs::HasKey(const std::string& key) {
    std::lock_guard lock(g_store.mutex);
    ensureLoaded();
    return g_store.values.count(key) != 0;
}

void Prefs::DeleteKey(const std::string& key) {
    std::lock_guard lock(g_store.mutex);
    ensureLoaded();
    if (g_store.values.erase(key)) g_store.changed = true;
}

void Prefs::DeleteAll() {
    std::lock_guard lock(g_store.mutex);
    ensureLoaded();
    if (!g_store.values.empty() || !g_store.unread.empty()) g_store.changed = true;
    g_store.values.clear();
    g_store.unread.clear();  // everything, the lines that could not be read too
}

// Only clears the flag; the next access empties the table and reads the file, so unsaved changes
// are lost.
void Prefs::Reload() {
    std::lock_guard lock(g_store.mutex);
    g_store.loaded = false;
}

namespace {
bool saveLocked();
}  // namespace

bool Prefs::Save() {
    std::lock_guard lock(g_store.mutex);
    return saveLocked();
}

bool Prefs::SaveIfChanged() {
    std::lock_guard lock(g_store.mutex);
    if (!g_store.loaded || !g_store.changed) return true;
    return saveLocked();
}

namespace {
// Caller holds the lock.
bool saveLocked() {
    ensureLoaded();
    const std::string path = g_store.loadedFrom;
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    const std::string data = serialise(g_store.values, g_store.unread);

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::Error("Prefs: cannot write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(tmp.c_str());
        Log::Error("Prefs: cannot save " + path + ": " + std::strerror(err));
        return false;
    }
    // The rename is durable only once the directory entry is on disk.
    std::string dir = path.substr(0, path.find_last_of('/'));
    int dfd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    g_store.changed = false;
    return true;
}
}  // namespace

}  // namespace rh::engine
