// What the command line's runners show and keep of the frames: a screenshot of the last frame
// (--screenshot PATH), every Nth frame into a folder (--screenshot-every N, --screenshot-dir DIR; encoded
// on a background thread) and the SDL2 window (--window), with the playing sounds through SDL's audio output.
// Without any of them nothing is drawn per frame and nothing sounds.
#pragma once

#include <memory>
#include <string>

namespace rh::engine {
class Player;
}
namespace rh::render {
class FrameRenderer;
class ScreenshotWriter;
class SoundOutput;
class Window;
}  // namespace rh::render

namespace rh::app {

struct DisplayOptions {
    std::string screenshot;                // PNG of the last frame
    long long every = 0;                   // every Nth frame ...
    std::string everyDir = "screenshots";  // ... as DIR/frame-000123.png
    bool window = false;
    bool any() const { return !screenshot.empty() || every > 0 || window; }
};

// Why a window cannot be shown here ("" when it can): SDL would fall back to drawing nowhere when
// neither DISPLAY nor WAYLAND_DISPLAY is set (unless SDL_VIDEODRIVER names a driver).
std::string windowUnavailable();

class Display {
public:
    // Throws std::runtime_error when the window cannot be opened or the folder cannot be made.
    Display(engine::Player& player, const DisplayOptions& options);
    ~Display();
    // Writes the last frame's screenshot and waits for the periodic ones. False (with a message on
    // stderr) when one could not be written.
    bool finish();

private:
    void afterFrame();
    engine::Player& m_player;
    DisplayOptions m_options;
    std::unique_ptr<render::FrameRenderer> m_renderer;
    std::unique_ptr<render::ScreenshotWriter> m_writer;
    std::unique_ptr<render::Window> m_window;
    std::unique_ptr<render::SoundOutput> m_sound;  // with the window, when the machine has a sound device
    int m_hook = 0;
    long long m_frame = 0;
};

}  // namespace rh::app
