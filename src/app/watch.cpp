/*
 * Finds changed files in a game folder and brings them into the running game between frames.
 * FolderWatcher compares listings of the folder; inotify only tells it when a new listing is worth
 * making. GameReloader asks it at each frameBoundary() and holds the changes in m_pending until
 * the scripts are running and the folder can be listed as a game. Then apply() checks the changed
 * files, replaces asset bytes, reloads scripts and finally calls OnHotReload, in that order.
 * Problems go through tell(), and m_last gathers the outcome of the latest apply().
 */
#include "app/watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>

#include "app/content_check.h"
#include "pack.h"
#include "platform/content/content_system.h"
#include "platform/engine/log.h"
#include "script/hot_reload.h"
#include "script/main.h"

namespace rh::app {

namespace fs = std::filesystem;

namespace {

// True when any part of the path starts with a dot, so "a/.git/x" is hidden and "a/b.lua" is not.
// Watching and listing both use it and so leave out the same files.
bool hidden(const fs::path& relative) {
    for (const auto& part : relative)
        if (!part.empty() && part.native()[0] == '.' && part != "." && part != "..") return true;
    return false;
}

// Has no events for opening or reading a file, so the reads done here do not wake the watcher
// again.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_ATTRIB;

}  // namespace

// The watches are set before the first listing, so that a change made between the two still raises
// an event. When inotify cannot be started, changes() lists the folder on each call, as with
// polling.
FolderWatcher::FolderWatcher(fs::path root, bool polling) : m_root(std::move(root)) {
    if (!polling) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) watchFolders();
    }
    m_files = list();
}

FolderWatcher::~FolderWatcher() {
    if (m_fd >= 0) ::close(m_fd);
}

// An inotify watch covers one folder and not those below it, so each folder gets its own. A path
// already in m_watched is skipped, which makes repeated calls cheap. A watch that was refused is
// not stored and is tried again on the next call.
void FolderWatcher::watchFolders() {
    std::error_code ec;
    auto add = [this](const fs::path& dir, const std::string& rel) {
        if (m_watched.count(rel)) return;
        const int wd = inotify_add_watch(m_fd, dir.c_str(), kEvents);
        if (wd >= 0) m_watched[rel] = wd;
    };
    add(m_root, "");
    for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(m_root);
        if (hidden(rel)) {
            // Keeps the walk out of hidden folders, which can be large.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) add(it->path(), rel.generic_string());
    }
}

// Only whether something arrived matters, not what: changes() finds that out by listing. The queue
// is read until empty, or leftovers would cause another listing in the next frame. The descriptor
// is non-blocking, so an empty queue ends the loop instead of stalling the frame.
bool FolderWatcher::drainEvents() {
    alignas(inotify_event) char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;  // EAGAIN: nothing more queued
        any = true;
    }
    return any;
}

std::map<std::string, FolderWatcher::Stamp> FolderWatcher::list() {
    std::map<std::string, Stamp> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(m_root);
        if (hidden(rel)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        // A file that vanishes between being listed and being examined is simply left out.
        if (!it->is_regular_file(ec) || ::stat(it->path().c_str(), &st) != 0) continue;
        // The time is kept in nanoseconds, so two saves within one second differ. The inode number
        // catches a file replaced by another of the same size and time, as when an editor saves by
        // renaming.
        files[rel.generic_string()] = {static_cast<std::uintmax_t>(st.st_size),
                                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                       static_cast<std::uint64_t>(st.st_ino)};
    }
    return files;
}

// Reports new and altered files as changed and missing ones as removed, sorted by path; a rename
// therefore appears as one of each. With inotify, a call without events returns before touching
// the disk.
std::vector<FolderWatcher::Change> FolderWatcher::changes() {
    if (m_fd >= 0) {
        if (!drainEvents()) return {};
        // Done before listing: files already in a new folder are then found by the listing, and
        // later ones raise events.
        watchFolders();  // folders made since
    }
    std::map<std::string, Stamp> now = list();
    std::vector<Change> out;
    for (const auto& [path, stamp] : now) {
        auto it = m_files.find(path);
        if (it == m_files.end() || !(it->second == stamp)) out.push_back({path, false});
    }
    for (const auto& [path, stamp] : m_files)
        if (!now.count(path)) out.push_back({path, true});
    std::sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.path < b.path; });
    // The new listing becomes the baseline, so each change is reported once. A caller that cannot
    // use it yet has to keep it, which is what m_pending is for.
    m_files = std::move(now);
    return out;
}

// ---- GameReloader

GameReloader::GameReloader(fs::path gameDir, std::FILE* diagnostics, bool polling)
    : m_dir(std::move(gameDir)), m_diagnostics(diagnostics), m_watcher(std::make_unique<FolderWatcher>(m_dir, polling)) {}

// Adds to m_last, so apply() must reset that before the first problem is told.
void GameReloader::tell(const std::string& problem) {
    std::fprintf(m_diagnostics, "%s\n", problem.c_str());
    engine::Log::Error("hot reload: " + problem);
    m_last.problems.push_back(problem);
}

// Asks the watcher even before the scripts run, because its changes are reported only once. A null
// main counts as scripts not running yet.
void GameReloader::frameBoundary(script::Main* main, content::ContentSystem* content) {
    if (!m_watcher) return;
    auto changes = m_watcher->changes();
    if (!main || !main->LuaState()) {
        // The scripts have not run yet: what they will load is read then; kept to be sure of nothing lost.
        m_pending.insert(m_pending.end(), changes.begin(), changes.end());
        return;
    }
    if (!m_pending.empty()) {
        // The later news of a path wins.
        std::map<std::string, bool> merged;
        // Pending changes go in first so that the newer ones overwrite them: a file removed
        // earlier and now written again ends up as one entry that is not removed.
        for (const auto& c : m_pending) merged[c.path] = c.removed;
        for (const auto& c : changes) merged[c.path] = c.removed;
        m_pending.clear();
        changes.clear();
        for (const auto& [path, removed] : merged) changes.push_back({path, removed});
    }
    if (changes.empty()) return;
    apply(*main, content, changes);
}

namespace {

std::string extensionOf(const std::string& key) {
    std::string ext = fs::path(key).extension().string();
    // Lower case, so that "A.LUA" is taken for a script too. The parameter is an unsigned char
    // because std::tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// ok tells a file that could not be opened from an empty one; both give no bytes.
std::vector<std::uint8_t> readBytes(const fs::path& file, bool* ok) {
    std::ifstream in(file, std::ios::binary);
    *ok = static_cast<bool>(in);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void GameReloader::apply(script::Main& main, content::ContentSystem* content,
                         const std::vector<FolderWatcher::Change>& changes) {
    const auto start = std::chrono::steady_clock::now();
    m_last = Outcome{};
    // Which changed files are assets of the game, and of what type: as the packer sees the folder now.
    std::map<std::string, reelpack::AssetFile> assets;
    try {
        for (auto& a : reelpack::listAssets(m_dir)) assets.emplace(a.id, std::move(a));
    } catch (const std::exception& e) {
        // The folder cannot be read as a game just now (a broken manifest, an editor's backup file with an
        // extension no bundle takes): the changes wait for the boundary at which it can, told once.
        const std::string message = e.what(), manifest = "reelpack.json";
        std::string problem;
        // A message that names only the manifest has no position, so the manifest is read again
        // for jsonProblem() to supply the line.
        if (message.rfind(manifest + ": ", 0) == 0) {
            bool ok = false;
            const auto bytes = readBytes(m_dir / manifest, &ok);
            const ContentProblem p = jsonProblem(manifest, (m_dir / manifest).string(),
                                                 std::string(bytes.begin(), bytes.end()), message);
            problem = p.file + ":" + std::to_string(p.line) + ": " + p.message;
        } else if (const std::string path = (m_dir / manifest).string(); message.rfind(path + ":", 0) == 0) {
            // Placed by the manifest's reader already, "PATH:LINE:COLUMN: reason": told without the column.
            const std::size_t line = path.size() + 1, column = message.find(':', line);
            // Finds the ": " after the column number. "/g/reelpack.json:12:5: bad value" becomes
            // "/g/reelpack.json:12: bad value".
            const std::size_t reason = column == std::string::npos ? column : message.find(": ", column);
            problem = reason == std::string::npos ? message
                                                  : path + ":" + message.substr(line, column - line) + message.substr(reason);
        } else {
            problem = (m_dir / manifest).string() + ":1: " + message;
        }
        // Waiting changes bring apply() back at each boundary, so without this test the same
        // problem would be printed every frame.
        if (problem != m_folderProblem) tell(problem);
        m_folderProblem = problem;
        // Assigning loses nothing: frameBoundary() has already merged earlier pending changes into
        // this list.
        m_pending = changes;
        return;
    }
    // Forgotten once the folder lists again, so that the same problem is told anew if it returns.
    m_folderProblem.clear();

    std::vector<ContentFile> files;
    std::set<std::string> removed;
    for (const auto& c : changes) {
        if (c.removed) {
            removed.insert(c.path);  // a removed asset stays as it was until the game drops it
            continue;
        }
        auto it = assets.find(c.path);
        if (it == assets.end()) continue;  // not in a bundle (the manifest, a README, site files)
        bool ok = false;
        auto bytes = readBytes(it->second.path, &ok);
        if (!ok) continue;  // gone again between the listing and the read
        files.push_back({c.path, it->second.type, it->second.path.string(), std::move(bytes)});
    }
    if (files.empty() && removed.empty()) return;

    // Checked against the whole folder's keys, so that a template naming an unchanged asset passes.
    std::set<std::string> bad;
    {
        // Unchanged assets are added with empty bytes, only to make their keys known to the check.
        // Problems found in those empty bytes mean nothing and are dropped below.
        std::vector<ContentFile> checked = files;
        for (const auto& [id, a] : assets)
            if (std::none_of(files.begin(), files.end(), [&](const ContentFile& f) { return f.key == id; }))
                checked.push_back({id, a.type, a.path.string(), {}});
        const auto& registry = content ? content->components() : hostRegistry();
        for (const ContentProblem& p : checkContent(checked, registry)) {
            const bool changed = std::any_of(files.begin(), files.end(), [&](const ContentFile& f) { return f.shownPath == p.file; });
            if (!changed) continue;  // an unchanged file's bytes were not read here
            // A file with a problem is held back whole, and the game keeps what it had; the other
            // changed files still go in.
            for (const auto& f : files)
                if (f.shownPath == p.file) bad.insert(f.key);
            tell(p.file + ":" + std::to_string(p.line) + ": " + p.message);
        }
    }

    // Scripts are collected here and reloaded after the loop, when the other assets already have
    // their new bytes.
    std::vector<script::ScriptChange> scripts;
    for (auto& f : files) {
        if (bad.count(f.key)) continue;
        const std::string ext = extensionOf(f.key);
        if (ext == ".lua") {
            scripts.push_back({f.key, f.shownPath, std::make_shared<script::Bytes>(f.bytes)});
            continue;
        }
        // A key the content system does not know, or a run without one, needs no replacement. The
        // file is still counted and its key still reaches OnHotReload.
        if (content && content->knows(f.key)) {
            const auto replaced = content->replaceBytes(f.key, f.bytes);
            if (!replaced.error.empty()) {
                tell(f.shownPath + ":1: " + replaced.error);
                continue;
            }
        }
        if (f.type == content::ResourceType::Texture) ++m_last.images;
        else if (f.type == content::ResourceType::AudioClip) ++m_last.sounds;
        else if (f.type == content::ResourceType::DataAsset) ++m_last.data;
        else ++m_last.other;
        m_last.keys.push_back(f.key);
    }

    // An exception from the reload or the callback is told as a problem and does not leave
    // apply(), so the run goes on.
    try {
        const script::ScriptReload r = script::reloadScripts(main, scripts);
        for (const auto& p : r.problems) tell(p);
        m_last.scripts = static_cast<int>(r.applied.size());
        m_last.keys.insert(m_last.keys.end(), r.applied.begin(), r.applied.end());
        // Removed files have nothing to load; their paths are only passed on to OnHotReload.
        for (const auto& key : removed) m_last.keys.push_back(key);
        std::sort(m_last.keys.begin(), m_last.keys.end());
        // When every changed file was held back or failed and none was removed, the game is not
        // called.
        if (!m_last.keys.empty()) {
            if (std::string error = script::callOnHotReload(main, m_last.keys); !error.empty())
                tell("OnHotReload: " + error);
        }
    } catch (const std::exception& e) {
        tell(std::string("hot reload: ") + e.what());
    }
    m_last.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Removals alone print no status line, as nothing was loaded.
    if (m_last.scripts + m_last.images + m_last.sounds + m_last.data + m_last.other > 0)
        std::fprintf(m_diagnostics, "%s\n", reloadStatus(m_last).c_str());
}

// Kinds with a count of zero are left out, and the time is rounded to whole milliseconds. Two
// scripts and one image in 12.6 ms give "reloaded 2 scripts, 1 image in 13 ms".
std::string reloadStatus(const GameReloader::Outcome& o) {
    std::string s;
    auto part = [&s](int n, const char* one, const char* many) {
        if (n == 0) return;
        s += (s.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    part(o.scripts, "script", "scripts");
    part(o.images, "image", "images");
    part(o.sounds, "sound", "sounds");
    part(o.data, "data item", "data items");
    part(o.other, "other asset", "other assets");
    if (s.empty()) s = "nothing";
    return "reloaded " + s + " in " + std::to_string(static_cast<long long>(o.milliseconds + 0.5)) + " ms";
}

}  // namespace rh::app
