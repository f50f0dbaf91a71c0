/*
 * Holds the frame buffer size in two file-wide integers that SetResolution clamps to 1 or more.
 */
#include "platform/engine/screen.h"

namespace rh::engine {

namespace {
int g_width = 720;
int g_height = 1280;
}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
void Screen::SetResolution(int w, int h) {
    g_width = w < 1 ? 1 : w;
    g_height = h < 1 ? 1 : h;
}

}  // namespace rh::engine
