/*
 * Sends each rendered frame to the outputs the options ask for. The constructor creates only the
 * parts needed and hooks into the player; from then on every step ends in afterFrame, which hands
 * the renderer's frame to the PNG writer and the window and mixes the sound. A null pointer marks
 * an output that is off. finish() belongs after the last step, while the renderer still holds that
 * frame.
 */
#include "app/display.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/engine/screen.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/screenshot.h"
#include "platform/render/sound.h"
#include "platform/render/window.h"

namespace rh::app {

std::string windowUnavailable() {
    // A variable set to an empty string counts as unset.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER")) return {};
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

Display::Display(engine::Player& player, const DisplayOptions& options) : m_player(player), m_options(options) {
    if (!options.any()) return;
    if (options.window) {
        m_window = std::make_unique<render::Window>(engine::Screen::width(), engine::Screen::height(), "reelhost");
        // Sound is optional: on failure m_sound stays null and afterFrame skips the mixing. A
        // window that fails to open ends the construction instead.
        try {
            m_sound = std::make_unique<render::SoundOutput>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "reelhost: %s (the game runs without sound)\n", e.what());
        }
    }
    if (options.every > 0) {
        std::error_code ec;
        std::filesystem::create_directories(options.everyDir, ec);
        if (ec) throw std::runtime_error("cannot make " + options.everyDir + ": " + ec.message());
        m_writer = std::make_unique<render::ScreenshotWriter>();
    }
    m_renderer = std::make_unique<render::FrameRenderer>();
    m_renderer->attach(player);
    m_hook = player.addRenderHook([this] { afterFrame(); });  // after the renderer's own hook
}

Display::~Display() {
    // The hook captures `this`; 0 means none was added, as when no option was set.
    if (m_hook) m_player.removeHook(m_hook);
}

void Display::afterFrame() {
    ++m_frame;
    // Counting starts at 1, so with every = 10 the first file is frame-000010.png. m_writer exists
    // only when every > 0, which keeps the modulo from dividing by zero.
    if (m_writer && m_frame % m_options.every == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", m_frame);
        m_writer->submit(m_renderer->frame(), (std::filesystem::path(m_options.everyDir) / name).string());
    }
    if (m_sound) m_sound->mix(engine::Time::deltaTime());  // what the sources played in this frame
    if (m_window) {
        m_window->present(m_renderer->frame());
        m_window->pump();  // what it feeds to Input is seen from the next frame on
        if (m_window->closed()) m_player.requestQuit();
    }
}

bool Display::finish() {
    bool ok = true;
    if (m_writer) {
        // The count of failures is final only once the background encoding has finished.
        m_writer->flush();
        ok = m_writer->failures() == 0;
    }
    if (!m_options.screenshot.empty() && m_renderer) {
        try {
            render::writePng(m_renderer->frame(), m_options.screenshot, true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "reelhost: %s\n", e.what());
            ok = false;
        }
    }
    return ok;
}

}  // namespace rh::app
