// Window: the frame buffer shown in an SDL2 window, and SDL's input fed to the engine.
//
// The frame is scaled to fit the window with its aspect kept (bars fill the rest). The left mouse button
// and motion become the engine's pointer (Input::InjectPointer, in frame pixels, y up), and so does a touch
// screen's first finger, which SDL reports as that pointer; the wheel becomes a scroll for the event system; keys
// become engine key codes (Escape and the Android back key are Escape, so they reach the frame hooks as on a device).
// Everything goes through the same injection as tests use, so a window never changes what a frame does. Closing the
// window reports closed(); the runner then quits.
#pragma once

#include <memory>
#include <string>

#include "platform/render/raster.h"

namespace rh::render {

class Window {
public:
    // Opens a window for a frame of width x height, sized to at most 90 % of the desktop's height.
    // Throws std::runtime_error when SDL cannot open one (no display).
    Window(int width, int height, const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void present(const FrameBuffer& frame);
    // Handles the events waiting; call once a frame.
    void pump();
    bool closed() const { return m_closed; }

    // SDL's key code as the engine's (0 for keys the engine has no code for).
    static int engineKey(int sdlKey);

private:
    void close();
    struct Sdl;
    std::unique_ptr<Sdl> m_sdl;
    int m_width, m_height;
    bool m_closed = false;
    bool m_down = false;
};

}  // namespace rh::render
