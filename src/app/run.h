// `reelhost run`: the game, from Entry on the content at a URL.
#pragma once

#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>

#include "app/display.h"
#include "boot/retry.h"

namespace rh::app {

// Exit statuses of `reelhost run` (also in its --help and the README).
constexpr int kRunOk = 0;             // the entry script ran and did not fail
constexpr int kRunFailed = 1;         // start-up never reached the entry script, or the entry script failed
constexpr int kRunUpdateDialog = 3;   // the app is below the site's minimum version: stopped at the update dialog

struct RunOptions {
    std::string contentUrl;  // remote location of catalogs and bundles
    std::string hostUrl;     // content host (version and update-label files); default: contentUrl
    std::string dataDir;     // persistent data (cache, prefs); default: the platform's
    std::string appVersion;  // overrides the build's version
    double seconds = 0;      // stop after this much wall-clock time (0: no limit)
    long long frames = 0;    // stop after this many lockstep frames (0: no limit)
    std::FILE* diagnostics = stderr;  // problems and the outcome, for a person
    DisplayOptions display;           // screenshots, window
    std::uint32_t retrySeed = boot::kDefaultRetrySeed;  // seeds the variation of the start-up retry waits
    std::string recordPath;  // --record: write the run's input, session events and seed there
    std::string inputPath;   // --input: replay the input (and seed) of a record written by --record
    // Catalog signatures: the public key (64 hex digits; empty: the build's, buildCatalogKey()) and whether
    // unsigned http(s) sites are used anyway (development).
    std::string catalogKey;
    bool allowUnsigned = false;
    std::string caFile;  // PEM certificate authorities trusted for https (empty: the system's)
    bool stopAtEntry = false;  // end the run with the frame in which the entry script ran
    std::string gameDir;     // an unpacked game folder (with reelpack.json): checked and packed into the
                             // data folder, then run (contentUrl is then the packed site)
    bool strict = false;     // an error logged during the run makes the status 1
    // --watch (with gameDir, or watchSource): changes to the game folder are brought into the running game at frame
    // boundaries (app/watch.h); watchPolling lists the folder every frame instead of asking inotify.
    bool watch = false;
    bool watchPolling = false;
    std::string watchSource;  // with watch and a contentUrl packed from it: the game folder to watch
    // Runs before each frame (and its reload), with the number of the frame about to run, 1 for the first
    // (the engine's frame count in that frame): tests edit files here.
    std::function<void(long long frame)> beforeFrame;
};

// The catalog public key this build was configured with (the build setting RH_CATALOG_PUBLIC_KEY).
std::string buildCatalogKey();

// A --content value as a URL: a plain path becomes an absolute file URL.
std::string contentUrlOf(const std::string& value);

// The built demo site as a file URL: beside the executable in a build tree, else where `cmake --install`
// put it.
std::string defaultContentUrl();

int runGame(const RunOptions& options);

}  // namespace rh::app
