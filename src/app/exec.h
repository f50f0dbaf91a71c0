// `reelhost exec FILE`: runs a script on the built-in default root object, the quick way to try the host.
#pragma once

#include <memory>
#include <string>

#include "app/display.h"

namespace rh::engine {
class GameObject;
}
namespace rh::script {
class Main;
}

namespace rh::app {

struct ExecOptions {
    std::string file;
    long long frames = 60;
    double dt = 1.0 / 60.0;
    bool realtime = false;
    std::string dataDir;
    DisplayOptions display;  // screenshots, window
};

// The default root object: Main (driven by hand, not by the start-up chain) and, as they exist, the other
// template fields a script host needs. Returns Main.
std::shared_ptr<script::Main> buildDefaultRoot();

// Runs the script and steps the frames. Returns the process exit code (0, or 1 with the error logged).
int runExec(const ExecOptions& options);

}  // namespace rh::app
