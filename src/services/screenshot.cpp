// Main.CapruerScreen: the screen as a PNG file in the persistent-data folder.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/engine/application.h"
#include "platform/engine/texture.h"
#include "services/screen_capture.h"
#include "services/services.h"

namespace rh::services {

namespace fs = std::filesystem;

std::string screenshotPath(const std::string& ScreenName) {
    fs::path base = fs::path(engine::Application::persistentDataPath()).lexically_normal();
    if (base.filename().empty()) base = base.parent_path();
    std::string path = base.string() + "/" + ScreenName + ".png";
    fs::path inside = fs::path(path).lexically_normal().lexically_relative(base);
    if (ScreenName.find('\0') != std::string::npos || inside.empty() || inside == "." ||
        *inside.begin() == "..") {
        throw std::runtime_error("CapruerScreen: '" + ScreenName + "' names a file outside the data folder");
    }
    return path;
}

std::string CapruerScreen(script::Main&, const std::string& ScreenName) {
    const std::string path = screenshotPath(ScreenName);
    ScreenPixels shot = captureScreen();
    std::vector<uint8_t> png = engine::encodePngRgba(shot.rgba.data(), shot.width, shot.height, shot.width * 4, false);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())) ||
        !out.flush()) {
        throw std::runtime_error("CapruerScreen: cannot write " + path + ": " + std::strerror(errno));
    }
    return path;
}

}  // namespace rh::services
