// `reelhost run`: the game, from Entry on the content at a URL.
#pragma once

#include <string>

namespace rh::app {

struct RunOptions {
    std::string contentUrl;  // remote location of catalogs and bundles
    std::string hostUrl;     // content host (version and update-label files); default: contentUrl
    std::string dataDir;     // persistent data (cache, prefs); default: the platform's
    std::string appVersion;  // overrides the build's version
    double seconds = 0;      // stop after this much wall-clock time (0: no limit)
    int frames = 0;          // stop after this many frames (0: no limit)
};

// The built demo site as a file URL.
std::string defaultContentUrl();

int runGame(const RunOptions& options);

}  // namespace rh::app
