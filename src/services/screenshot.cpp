// Main.CapruerScreen: the screen as a PNG file in the persistent-data folder.
#include "platform/render/screenshot.h"

#include <stdexcept>

#include "services/services.h"

namespace rh::services {

std::string screenshotPath(const std::string& ScreenName) {
    std::string path = dataFolderFile(ScreenName + ".png");
    if (path.empty()) {
        throw std::runtime_error("CapruerScreen: '" + ScreenName + "' names a file outside the data folder");
    }
    return path;
}

// The renderer writes the last frame (24-bit RGB) before it returns and raises when it cannot.
std::string CapruerScreen(script::Main&, const std::string& ScreenName) {
    const std::string path = screenshotPath(ScreenName);
    render::CaptureScreen(path);
    return path;
}

}  // namespace rh::services
