// Main.CapruerScreen: the screen as a PNG file in the persistent-data folder.
#include <filesystem>
#include <stdexcept>

#include "platform/engine/application.h"
#include "platform/render/screenshot.h"
#include "services/services.h"

namespace rh::services {

namespace fs = std::filesystem;

std::string screenshotPath(const std::string& ScreenName) {
    fs::path base = fs::path(engine::Application::persistentDataPath()).lexically_normal();
    if (base.filename().empty()) base = base.parent_path();
    std::string path = base.string() + "/" + ScreenName + ".png";
    fs::path inside = fs::path(path).lexically_normal().lexically_relative(base);
    if (ScreenName.find('\0') != std::string::npos || inside.empty() || inside == "." || *inside.begin() == "..") {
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
