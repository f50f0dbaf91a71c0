/*
 * Runs one game from its options to an exit status. A game folder is first packed into a local
 * site, whose URL then takes the place of the content URL; the content system, the player and an
 * Entry object are set up around that URL, and adding the Entry component starts the game.
 * Callbacks on Main note the start-up outcome in local variables while frames run, and those
 * variables decide the status afterwards. The data path must be set before packing and before the
 * cache folder is chosen, and the callbacks before Entry is added.
 */
#include "app/run.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/console_report.h"
#include "app/content_check.h"
#include "app/diagnostics.h"
#include "app/frame_loop.h"
#include "app/session_record.h"
#include "app/templates.h"
#include "app/watch.h"
#include "boot/boot.h"
#include "boot/entry.h"
#include "net/network.h"
#include "pack.h"
#include "platform/content/content_system.h"
#include "platform/content/site_cache.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/prefs.h"
#include "platform/skeletal/skeletal_bind.h"
#include "script/data_asset.h"
#include "script/main.h"

namespace rh::app {

namespace fs = std::filesystem;

namespace {

const char* kRootTemplate = "Assets/Games/Initialize/RootPrefab/Root.prefab";

// Follows the Linux link to the running binary, so the result doesn't depend on the working
// directory. On failure it is an empty path, and the paths defaultContentUrl builds from it become
// relative.
fs::path executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Without a newline, find gives npos and substr returns the whole text.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

// The key is fixed at compile time by a macro. runGame uses it only when the options name no key.
std::string buildCatalogKey() {
#ifdef RH_CATALOG_PUBLIC_KEY
    return RH_CATALOG_PUBLIC_KEY;
#else
    return {};
#endif
}

std::string defaultContentUrl() {
    // build/bin/reelhost -> build/demo-site; <prefix>/bin/reelhost -> <prefix>/share/reelhost/demo-site
    const fs::path bin = executableDir();
    // A folder counts as a site when it holds catalog.json; the build layout is tried before the
    // installed one.
    for (const fs::path& candidate : {bin.parent_path() / "demo-site", bin.parent_path() / "share/reelhost/demo-site"}) {
        std::error_code ec;
        if (fs::exists(candidate / "catalog.json", ec)) return "file://" + candidate.string();
    }
    // With neither present the build location is still returned, so the result is never empty.
    return "file://" + (bin.parent_path() / "demo-site").string();
}

std::string contentUrlOf(const std::string& value) {
    if (value.empty() || value.find("://") != std::string::npos) return value;
    std::error_code ec;
    fs::path p = fs::absolute(value, ec);
    return "file://" + (ec ? fs::path(value) : p).lexically_normal().string();
}

namespace {

// Checks and packs a game folder into <data>/content/packed/<site name>; the site's URL, or "" after the
// problems have been told.
std::string packGame(const std::string& dir, std::FILE* diagnostics) {
    const fs::path data = engine::Application::persistentDataPath();
    // Named after the folder's absolute URL, so a relative and an absolute spelling of one folder
    // share a packed site, and packing it again reuses the place.
    const fs::path site = data / "content" / "packed" / content::siteCacheDir({}, contentUrlOf(dir)).filename();
    reelpack::PackOptions options;
    options.check = checkPackFiles;
    try {
        const auto summary = reelpack::pack(dir, site, options);
        for (const auto& w : summary.warnings) std::fprintf(diagnostics, "reelhost run: warning: %s\n", w.c_str());
        // Only this host reads this site, and its cache keeps what it fetched: bundles of earlier packs would
        // pile up with every edit (a cached catalog naming one is dropped for the current one).
        for (const auto& old : summary.earlierBundles) {
            std::error_code ec;
            fs::remove(site / old, ec);
        }
    } catch (const reelpack::CheckFailed& e) {
        for (const auto& p : e.problems) std::fprintf(diagnostics, "%s\n", p.c_str());
        std::fprintf(diagnostics, "reelhost run: %zu problem(s) in %s; not run\n", e.problems.size(), dir.c_str());
        return {};
    } catch (const std::exception& e) {
        const std::string message = e.what(), manifest = "reelpack.json";
        // rfind starting at 0 can only match at the front, so this is a prefix test:
        // `reelpack.json: no bundles` passes, `cannot read reelpack.json: x` does not.
        if (message.rfind(manifest + ": ", 0) == 0) {  // told at its place in reelpack.json
            const fs::path file = fs::path(dir) / manifest;
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(diagnostics, "%s\n", jsonProblem(manifest, file.string(), text, message).text().c_str());
        } else {
            std::fprintf(diagnostics, "reelhost run: cannot pack %s: %s\n", dir.c_str(), e.what());
        }
        return {};
    }
    return "file://" + site.string();
}

}  // namespace

int runGame(const RunOptions& options) {
    // A copy, because a recording replaces the seed and packing replaces the content URL.
    RunOptions o = options;
    if (o.display.window) {
        if (std::string why = windowUnavailable(); !why.empty()) {
            std::fprintf(o.diagnostics, "reelhost run: --window needs a display: %s\n", why.c_str());
            return kRunFailed;
        }
    }
    std::optional<InputReplay> replay;
    std::optional<SessionRecorder> recorder;
    try {
        if (!o.inputPath.empty()) {
            SessionRecord record = SessionRecord::load(o.inputPath);
            // The seed and the network source are taken before the record is moved into the
            // replay. The recorder is made after this, so recording a replayed run stores the
            // replayed seed.
            if (record.seed) o.retrySeed = *record.seed;  // the recorded run's seed
            net::NetWork::setReplaySource(std::make_shared<RecordedSession>(record));
            replay.emplace(std::move(record));
        }
        if (!o.recordPath.empty()) recorder.emplace(o.recordPath, o.retrySeed);
    } catch (const std::exception& e) {
        std::fprintf(o.diagnostics, "reelhost run: %s\n", e.what());
        return kRunFailed;
    }
    // Process-wide state that the end of a run sets to true; resetting it lets a later run in the
    // same process start normally.
    engine::Application::setEnding(false);
    if (!o.dataDir.empty()) engine::Application::setPersistentDataPath(o.dataDir);
    if (!o.appVersion.empty()) engine::Application::setVersion(o.appVersion);
    if (!o.gameDir.empty()) {
        o.contentUrl = packGame(o.gameDir, o.diagnostics);
        if (o.contentUrl.empty()) return kRunFailed;
    }
    std::unique_ptr<GameReloader> reloader;
    // The game folder wins over a separate watch source. Without --watch, or with neither path
    // given, no reloader exists.
    if (const std::string& watched = o.gameDir.empty() ? o.watchSource : o.gameDir; o.watch && !watched.empty())
        reloader = std::make_unique<GameReloader>(watched, o.diagnostics, o.watchPolling);
    script::Main* running = nullptr;  // the Main whose entry script has run: reloads go there
    const std::string contentUrl = o.contentUrl.empty() ? defaultContentUrl() : contentUrlOf(o.contentUrl);
    const std::string hostUrl = o.hostUrl.empty() ? contentUrl : o.hostUrl;

    ProblemReport problems(o.diagnostics);
    std::atomic<long long> errorsLogged{0};  // errors may be logged on network threads
    const int errorCounter = engine::Log::addListener([&errorsLogged](engine::LogLevel level, const std::string&, const std::string&) {
        if (level == engine::LogLevel::Error) ++errorsLogged;
    });
    // The listener refers to a local counter, so it must be gone before the counter is. The
    // destructor sees to that on every way out, exceptions included.
    struct RemoveListener {
        int id;
        ~RemoveListener() { engine::Log::removeListener(id); }
    } removeCounter{errorCounter};
    ConsoleReport report(stdout, ConsoleReport::isTerminal(stdout));  // outlives the player and Main
    engine::Player player;
    registerTemplateTypes(content::ComponentRegistry::global());
    // Each site its own cache, so that one data folder serves any number of games.
    content::ContentOptions contentOptions;
    contentOptions.remoteUrl = contentUrl;
    contentOptions.cacheDir =
        content::siteCacheDir(fs::path(engine::Application::persistentDataPath()) / "content", contentUrl);
    contentOptions.catalogPublicKey = o.catalogKey.empty() ? buildCatalogKey() : o.catalogKey;
    contentOptions.allowUnsigned = o.allowUnsigned;
    contentOptions.downloader.caFile = o.caFile;
    // contentOptions is moved from here, so settings must be made above this line.
    content::ContentSystem content(std::move(contentOptions));
    script::registerContentTypes(content);
    skeletal::registerContentTypes(content);

    using Outcome = script::Main::StartOutcome;
    bool reached = false, failed = false, dialog = false;
    std::string status;
    auto entryObject = engine::GameObject::Create("Entry");
    auto entry = std::make_shared<boot::Entry>();
    entry->_rootPrefab = kRootTemplate;
    entry->content = &content;
    entry->retrySeed = o.retrySeed;
    // The callbacks refer to locals of runGame. That holds because entryObject is destroyed before
    // they go out of scope.
    entry->onMain = [&](script::Main& main) {
        main.contentHost = hostUrl;
        report.watch(main, player);  // status lines and the download's progress
        auto printed = main.onStatus;
        // Wraps the handler in place after report.watch, so the two must stay in this order. The
        // last non-empty text is kept for the message about a start-up that never finished.
        // `printed` is captured by value since it ends with the enclosing call.
        main.onStatus = [&status, printed](const std::string& text) {
            if (printed) printed(text);
            if (!text.empty()) status = text;
        };
        main.onStartOutcome = [&](Outcome outcome, const std::string& detail) {
            problems.startupOver();
            if (outcome == Outcome::UpdateDialog) {
                dialog = true;
                std::fprintf(o.diagnostics,
                             "reelhost run: this app (version %s) is below the site's minimum version %s: "
                             "stopped at the update dialog\n",
                             engine::Application::version().c_str(), firstLine(detail).c_str());
                if (!o.display.window) player.requestQuit();  // headless, nothing happens after the dialog
                return;
            }
            // Set even when the entry script failed, so that the end of the run tells a failed
            // script from a start-up that never got there.
            reached = true;
            running = &main;
            if (outcome == Outcome::EntryFailed) {
                failed = true;
                std::fprintf(o.diagnostics, "reelhost run: the entry script failed: %s\n", firstLine(detail).c_str());
            }
            if (o.stopAtEntry) player.requestQuit();  // the frame ends, then the run
        };
        configureStart(main);
        boot::bootState(main).options.web.caFile = o.caFile;
    };
    entryObject->AddComponent(entry);  // wakes Entry, which starts the game

    // 60 frames per second of wall time, or the given number of lockstep frames as fast as they go.
    LoopOptions loop;
    loop.seconds = o.seconds;
    loop.frames = o.frames;
    loop.realtime = o.frames == 0;
    const int fps = engine::Application::targetFrameRate();
    // A rate of 30 gives steps of 1/30 s; zero or a negative rate falls back to 60.
    loop.dt = 1.0 / (fps > 0 ? fps : 60);
    long long frame = 0;
    if (replay || reloader || o.beforeFrame) {
        loop.beforeFrame = [&] {
            // Counted before use, so the caller's hook sees 1 for the first frame. Reloads come
            // next and recorded input last, so that input meets the reloaded scripts.
            ++frame;
            if (o.beforeFrame) o.beforeFrame(frame);
            if (reloader) reloader->frameBoundary(running, &content);
            if (replay) replay->beforeFrame();
        };
    }
    installStopSignals();
    Display display(player, o.display);
    const LoopResult ran = runFrames(player, loop);
    const bool shown = display.finish();

    engine::Application::setEnding(true);
    if (replay) net::NetWork::setReplaySource(nullptr);
    // Done while the content system and the player still exist, since Entry holds a plain pointer
    // to the content.
    engine::Object::DestroyImmediate(entryObject);
    player.UnloadScene();
    // Every clean end (frames or seconds run out, a stop signal, Application.Quit) keeps what the game
    // stored, as a game expects of its preferences without a Save of its own.
    engine::Prefs::SaveIfChanged();

    if (!shown) return kRunFailed;
    // Must precede the `reached` test: the dialog's path returns before setting that flag and
    // would be reported as an unfinished start-up.
    if (dialog) return kRunUpdateDialog;
    if (!reached) {
        std::fprintf(o.diagnostics, "reelhost run: start-up did not reach the entry script in %lld frame(s)%s%s\n",
                     ran.frames, status.empty() ? "" : "; last status: ", status.c_str());
        return kRunFailed;
    }
    if (failed) return kRunFailed;
    // Comes last, so logged errors change the status only of a run that otherwise succeeded.
    if (o.strict && errorsLogged > 0) {
        std::fprintf(o.diagnostics, "reelhost run: %lld error(s) were logged (--strict)\n", errorsLogged.load());
        return kRunFailed;
    }
    return kRunOk;
}

}  // namespace rh::app
