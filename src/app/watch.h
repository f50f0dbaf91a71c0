// `reelhost run DIR --watch`: the game folder is watched while the game runs, and at each frame boundary
// what changed is checked and brought into the running game (see script/hot_reload.h for the scripts).
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rh::content {
class ContentSystem;
}
namespace rh::script {
class Main;
}

namespace rh::app {

// Files of a folder that changed since the last look: inotify tells that something changed (every folder is
// watched, new ones too), and a listing of sizes and modification times tells what. Where inotify cannot
// be had (or with `polling`), every look lists the folder. Hidden files and folders (a part starting
// with '.') are left out, as the packer leaves them out.
class FolderWatcher {
public:
    explicit FolderWatcher(std::filesystem::path root, bool polling = false);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    struct Change {
        std::string path;  // relative to the root, '/' separated
        bool removed = false;
    };
    // What changed since the previous call (or since construction), sorted by path.
    std::vector<Change> changes();
    bool usesInotify() const { return m_fd >= 0; }

private:
    struct Stamp {
        std::uintmax_t size = 0;
        std::int64_t mtimeNs = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::map<std::string, Stamp> list();
    void watchFolders();
    bool drainEvents();  // true when an event arrived (or the queue overflowed)

    std::filesystem::path m_root;
    int m_fd = -1;
    std::map<std::string, int> m_watched;  // folder (relative) -> watch descriptor
    std::map<std::string, Stamp> m_files;
};

// Applies the changes of a game folder to a running game: checks every changed asset as the packer would
// (a file that does not compile or parse is reported once, "file:line: reason", and the old version keeps
// running; the next good save applies), then scripts into the script environment and other assets into the
// content system, then calls OnHotReload(keys). The status line goes to `diagnostics`.
class GameReloader {
public:
    GameReloader(std::filesystem::path gameDir, std::FILE* diagnostics, bool polling = false);

    // At a frame boundary: looks for changes and applies them. `main` is null until the entry script has run;
    // changes seen before are applied at the first boundary after it.
    void frameBoundary(script::Main* main, content::ContentSystem* content);

    struct Outcome {
        int scripts = 0, images = 0, sounds = 0, data = 0, other = 0;
        std::vector<std::string> keys;      // given to OnHotReload
        std::vector<std::string> problems;  // told
        double milliseconds = 0;
    };
    const Outcome& last() const { return m_last; }
    bool watching() const { return m_watcher != nullptr; }

private:
    void apply(script::Main& main, content::ContentSystem* content, const std::vector<FolderWatcher::Change>& changes);
    void tell(const std::string& problem);

    std::filesystem::path m_dir;
    std::FILE* m_diagnostics;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::vector<FolderWatcher::Change> m_pending;  // changes not applied yet (before the scripts ran, or while
                                                   // the folder could not be listed as a game)
    std::string m_folderProblem;                   // why it could not, as last told
    Outcome m_last;
};

// "reloaded 2 scripts, 1 image in 14 ms" (kinds without a change left out).
std::string reloadStatus(const GameReloader::Outcome& o);

}  // namespace rh::app
