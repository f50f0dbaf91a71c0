// The screen's current pixels for CapruerScreen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rh::services {

struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // RGBA8 rows, top row first (the file keeps RGB)
};

// The pixels of the last frame drawn; throws std::runtime_error when nothing can be captured.
ScreenPixels captureScreen();
// Where captureScreen() takes them from (the renderer installs itself; tests install their own).
void setScreenSource(std::function<ScreenPixels()> source);

// The screenshot file of a name: "<persistent data>/<name>.png"; throws std::runtime_error for a name whose
// path, with "." and ".." resolved, would leave the persistent-data folder.
std::string screenshotPath(const std::string& ScreenName);

}  // namespace rh::services
