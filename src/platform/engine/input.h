// Input: keys and one pointer, fed by injection (tests, tools, replays, the window runner) and latched
// once per frame by the Player's input step, so a change injected now is seen from the next frame on.
// A key "went down this frame" only in the one frame in which it changed from up to down. A press and a
// release injected before the same latch are kept apart: the press is seen in one frame, the release in
// the next. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/math.h"

namespace rh::engine {

class Player;

// Numeric values are the engine's usual key codes (Escape 27, Home 278), which scripts pass as numbers.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A = 97,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Delete = 127,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    F1 = 282,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Menu = 319,
    Mouse0 = 323,
    Mouse1 = 324,
    Mouse2 = 325,
};

// One injected change, as a filter sees it: a key (pointer false), a pointer move with the primary button,
// or typed text (text non-empty, key 0).
struct InputEvent {
    bool pointer = false;
    int key = 0;
    float x = 0, y = 0;
    bool down = false;
    std::string text;
};

struct Input {
    static constexpr int kMaxKeyCode = 512;

    // Sees every valid injection before it is queued; answering false drops it. Recording logs through
    // one, a replay that owns the input drops everything but its own. nullptr removes it.
    using Filter = std::function<bool(const InputEvent&)>;
    static void setFilter(Filter filter);

    static bool GetKeyDown(KeyCode key);  // went down this frame
    static bool GetKey(KeyCode key);      // is down
    static bool GetKeyUp(KeyCode key);    // went up this frame
    static bool anyKey();
    static bool anyKeyDown();

    // Queues a key change for the next input step. Unknown codes are ignored.
    static void InjectKey(KeyCode key, bool down);
    // Queues a pointer move (screen pixels, origin bottom-left) with the state of the primary button,
    // which is also readable as KeyCode::Mouse0.
    static void InjectPointer(float x, float y, bool down);
    // Queues typed text (UTF-8, as a window's text input commits it) for the next input step; bytes that
    // are not UTF-8 become U+FFFD and control characters are dropped. Empty text is ignored.
    static void InjectText(const std::string& utf8);
    // The text typed for this frame (what the input step took from the queue), "" for none.
    static const std::string& inputString();

    static Vector3 mousePosition();
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonUp(int button);

private:
    friend class Player;
    static void reset();
    static void latch();  // the input step
};

}  // namespace rh::engine
