/*
 * Shows frame buffers in a resizable SDL window and feeds that window's input to the engine. The
 * constructor builds window, renderer and streaming texture or throws, present uploads a frame
 * into the texture and shows it scaled, and pump drains SDL's events, translating keys through
 * engineKey. m_width and m_height tie the two together: they are the size of the frame last shown,
 * which is SDL's logical size and the height pump flips the pointer with. A request to close only
 * sets m_closed, while close() releases the SDL objects, after which present must not be called.
 */
#include "platform/render/window.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "platform/engine/input.h"
#include "platform/engine/ui/event_system.h"

namespace rh::render {

using engine::KeyCode;

// The handles are made in this order, and a null one was never made, which is how close() knows
// what to destroy.
struct Window::Sdl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

Window::Window(int width, int height, const std::string& title)
    : m_sdl(std::make_unique<Sdl>()), m_width(width), m_height(height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    // Starts as the frame's own size, so the scale below has usable numbers if the query fills in
    // nothing.
    SDL_Rect desk{0, 0, width, height};
    SDL_GetDisplayUsableBounds(0, &desk);
    // Shrinks the window to at most 90 percent of the usable desktop and never enlarges it. A 1080
    // by 1920 frame on a 1920 by 1080 desktop gets k = 0.506, about 546 by 972.
    const double k = std::min(1.0, std::min(0.9 * desk.h / height, 0.9 * desk.w / width));
    const int w = std::max(1, static_cast<int>(width * k)), h = std::max(1, static_cast<int>(height * k));
    m_sdl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (m_sdl->window) m_sdl->renderer = SDL_CreateRenderer(m_sdl->window, -1, 0);
    if (m_sdl->window) SDL_StartTextInput();  // typed text arrives as SDL_TEXTINPUT
    if (m_sdl->renderer) {
        // SDL reads this hint when a texture is created, so it has to come before
        // SDL_CreateTexture.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_RenderSetLogicalSize(m_sdl->renderer, width, height);  // letterboxed, aspect kept
        m_sdl->texture =
            SDL_CreateTexture(m_sdl->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    // The texture is the last step and needs the others, so this one test catches a failure in any
    // of them.
    if (!m_sdl->texture) {
        // The message is copied before close(), whose SDL calls could replace it. close() is
        // called by hand because the destructor does not run when a constructor throws.
        std::string why = SDL_GetError();
        close();
        throw std::runtime_error("cannot open a window: " + why);
    }
}

Window::~Window() { close(); }

// Can be called more than once: the reset at the end makes later calls, the destructor's included,
// return at once. The texture goes before its renderer, and that before its window.
void Window::close() {
    if (!m_sdl) return;
    if (m_sdl->texture) SDL_DestroyTexture(m_sdl->texture);
    if (m_sdl->renderer) SDL_DestroyRenderer(m_sdl->renderer);
    if (m_sdl->window) SDL_DestroyWindow(m_sdl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    m_sdl.reset();
}

void Window::present(const FrameBuffer& frame) {
    // A texture has a fixed size, so a frame of another size needs a new one, and the logical size
    // must follow to keep the aspect right.
    if (frame.width != m_width || frame.height != m_height) {
        SDL_DestroyTexture(m_sdl->texture);
        m_width = frame.width;
        m_height = frame.height;
        SDL_RenderSetLogicalSize(m_sdl->renderer, m_width, m_height);
        m_sdl->texture =
            SDL_CreateTexture(m_sdl->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, m_width, m_height);
    }
    // The last argument is the row length in bytes. Both sides store the top row first, so nothing
    // is flipped.
    SDL_UpdateTexture(m_sdl->texture, nullptr, frame.pixels.data(), frame.width * 4);
    SDL_SetRenderDrawColor(m_sdl->renderer, 0, 0, 0, 255);
    // Clearing to black also paints the bars beside a letterboxed frame.
    SDL_RenderClear(m_sdl->renderer);
    SDL_RenderCopy(m_sdl->renderer, m_sdl->texture, nullptr, nullptr);
    SDL_RenderPresent(m_sdl->renderer);
}

// Maps an SDL key code to the engine's, or to 0 for a key the engine is not told about, which pump
// then skips.
int Window::engineKey(int k) {
    if ((k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9)) return k;  // same codes
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return static_cast<int>(KeyCode::Escape);
        case SDLK_BACKSPACE:
        case SDLK_TAB:
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_DELETE:
            return k;  // ASCII, as the engine's codes
        case SDLK_UP:
            return static_cast<int>(KeyCode::UpArrow);
        case SDLK_DOWN:
            return static_cast<int>(KeyCode::DownArrow);
        case SDLK_RIGHT:
            return static_cast<int>(KeyCode::RightArrow);
        case SDLK_LEFT:
            return static_cast<int>(KeyCode::LeftArrow);
        case SDLK_INSERT:
            return static_cast<int>(KeyCode::Insert);
        case SDLK_HOME:
        case SDLK_AC_HOME:
            return static_cast<int>(KeyCode::Home);
        case SDLK_END:
            return static_cast<int>(KeyCode::End);
        case SDLK_PAGEUP:
            return static_cast<int>(KeyCode::PageUp);
        case SDLK_PAGEDOWN:
            return static_cast<int>(KeyCode::PageDown);
        case SDLK_MENU:
            return static_cast<int>(KeyCode::Menu);
        default:
            // SDL numbers F1 to F12 in a row, so F3 becomes the engine's F1 + 2. This needs the
            // engine's codes to be consecutive as well.
            if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<int>(KeyCode::F1) + (k - SDLK_F1);
            return 0;
    }
}

void Window::pump() {
    SDL_Event e;
    // SDL already reports mouse positions in logical pixels because of SDL_RenderSetLogicalSize,
    // so window scaling needs no handling here.
    auto pointer = [&](float lx, float ly, bool down) {
        // Logical (frame) pixels with y down, to the engine's y up.
        m_down = down;
        engine::Input::InjectPointer(lx, static_cast<float>(m_height) - ly, down);
    };
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                m_closed = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) m_closed = true;
                break;
            case SDL_MOUSEMOTION:
                // Half a pixel moves the point to the pixel's centre: y 0 in a 720-high frame
                // becomes 719.5. Motion repeats the last button state, so a drag stays pressed.
                pointer(static_cast<float>(e.motion.x) + 0.5f, static_cast<float>(e.motion.y) + 0.5f, m_down);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT)
                    pointer(static_cast<float>(e.button.x) + 0.5f, static_cast<float>(e.button.y) + 0.5f,
                            e.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_MOUSEWHEEL:
                engine::ui::EventSystem::InjectScroll(
                    static_cast<float>(e.wheel.x),
                    static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
                break;
            case SDL_TEXTINPUT:
                // Committed text (an input method's composition arrives here once it is committed).
                engine::Input::InjectText(e.text.text);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // Held keys repeat in SDL, but the engine gets one press and one release.
                if (e.key.repeat) break;
                if (int code = engineKey(e.key.keysym.sym))
                    engine::Input::InjectKey(static_cast<KeyCode>(code), e.type == SDL_KEYDOWN);
                break;
            default:
                break;
        }
    }
}

}  // namespace rh::render
