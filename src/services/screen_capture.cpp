/*
 * Returns screen pixels from a replaceable source function, throwing when none is installed or the
 * frame it gives is inconsistent.
 */
#include "services/screen_capture.h"

#include <stdexcept>

namespace rh::services {

namespace {
std::function<ScreenPixels()>& source() {
    static std::function<ScreenPixels()> s;
    return s;
}
}  // namespace

ScreenPixels captureScreen() {
    if (!source()) throw std::runtime_error("CapruerScreen: there is no frame buffer to capture");
    ScreenPixels p = source()();
    // Four bytes per pixel: a 2 by 3 frame must hold exactly 24.
    if (p.width <= 0 || p.height <= 0 || p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4) {
        throw std::runtime_error("CapruerScreen: the captured frame is malformed");
    }
    return p;
}

void setScreenSource(std::function<ScreenPixels()> s) { source() = std::move(s); }

}  // namespace rh::services
