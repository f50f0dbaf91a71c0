// Injected input, latched once per frame.
#include "platform/engine/input.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace rh::engine {

namespace {

struct Event {
    int key;  // a key code; kPointerMove for a pointer move without a button change
    bool down;
    Vector3 pos;
    bool hasPos;
};
constexpr int kPointerMove = -1;

// Injection writes only pending and pendingText. The members the queries read change only in
// latch() and reset(), so answers stay the same within a frame.
struct State {
    std::array<uint8_t, Input::kMaxKeyCode> now{}, before{};
    std::deque<Event> pending;
    Vector3 mouse;
    std::string pendingText, text;
};

// Well-formed UTF-8 of `s` without control characters (C0, DEL, C1): what a single line of typing holds.
std::string cleanText(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes, or -1 if it cannot start a
        // character. For E2 82 AC, n is 2, the mask 0x3F >> 2 keeps the value 2, and the loop
        // builds 0x20AC, the euro sign.
        const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        std::uint32_t cp = n <= 0 ? c : c & (0x3F >> n);
        // A sequence cut off by the end of the string fails here, before the loop could read past
        // it.
        bool ok = n >= 0 && i + static_cast<std::size_t>(n) < s.size() + (n == 0 ? 1 : 0);
        for (int k = 1; ok && k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            ok = (cc >> 6) == 2;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static const std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && n > 0 && (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // One U+FFFD stands for the bad byte and the continuation bytes right after it, so E2
            // 82 41 gives U+FFFD and then A.
            out += "\xEF\xBF\xBD";
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) >> 6) == 2) ++i;
            continue;
        }
        const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
        if (!control) out.append(s, i, static_cast<std::size_t>(n) + 1);
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}
State g_in;

// Refuses code 0 (None) and keeps indices inside the now and before arrays.
bool validKey(int k) { return k > 0 && k < Input::kMaxKeyCode; }
int mouseKey(int button) { return static_cast<int>(KeyCode::Mouse0) + button; }

}  // namespace

bool Input::GetKeyDown(KeyCode key) {
    int k = static_cast<int>(key);
    return validKey(k) && g_in.now[k] && !g_in.before[k];
}
bool Input::GetKey(KeyCode key) {
    int k = static_cast<int>(key);
    return validKey(k) && g_in.now[k];
}
bool Input::GetKeyUp(KeyCode key) {
    int k = static_cast<int>(key);
    return validKey(k) && !g_in.now[k] && g_in.before[k];
}
bool Input::anyKey() {
    for (auto v : g_in.now)
        if (v) return true;
    return false;
}
bool Input::anyKeyDown() {
    for (int k = 0; k < kMaxKeyCode; ++k)
        if (g_in.now[k] && !g_in.before[k]) return true;
    return false;
}

namespace {
// Kept outside State, so reset() leaves the filter installed.
Input::Filter g_filter;
}  // namespace

void Input::setFilter(Filter filter) { g_filter = std::move(filter); }

void Input::InjectKey(KeyCode key, bool down) {
    int k = static_cast<int>(key);
    if (!validKey(k)) return;
    if (g_filter && !g_filter(InputEvent{false, k, 0, 0, down, {}})) return;
    g_in.pending.push_back({k, down, {}, false});
}

void Input::InjectPointer(float x, float y, bool down) {
    if (g_filter && !g_filter(InputEvent{true, static_cast<int>(KeyCode::Mouse0), x, y, down, {}})) return;
    g_in.pending.push_back({static_cast<int>(KeyCode::Mouse0), down, {x, y, 0}, true});
}

void Input::InjectText(const std::string& utf8) {
    // Cleaning comes first, so the filter sees exactly the text that would be queued.
    std::string text = cleanText(utf8);
    if (text.empty()) return;
    InputEvent e;
    e.text = text;
    if (g_filter && !g_filter(e)) return;
    g_in.pendingText += text;
}

// The reference is to live state: the next latch() or reset() changes the string behind it.
const std::string& Input::inputString() { return g_in.text; }

Vector3 Input::mousePosition() { return g_in.mouse; }
bool Input::GetMouseButtonDown(int button) {
    // The range check is needed because button 3 would map to 326, a code validKey() accepts.
    return button >= 0 && button < 3 && GetKeyDown(static_cast<KeyCode>(mouseKey(button)));
}
bool Input::GetMouseButton(int button) {
    return button >= 0 && button < 3 && GetKey(static_cast<KeyCode>(mouseKey(button)));
}
bool Input::GetMouseButtonUp(int button) {
    return button >= 0 && button < 3 && GetKeyUp(static_cast<KeyCode>(mouseKey(button)));
}

void Input::reset() { g_in = State{}; }

void Input::latch() {
    // Must precede the queue loop, because the down and up queries compare the two arrays.
    g_in.before = g_in.now;
    g_in.text = std::move(g_in.pendingText);
    g_in.pendingText.clear();
    // Apply queued changes in order, but at most one change of state per key per frame, so that a press
    // and a release injected together are seen in two frames rather than cancelling out.
    std::array<uint8_t, kMaxKeyCode> changed{};
    while (!g_in.pending.empty()) {
        const Event& e = g_in.pending.front();
        uint8_t want = e.down ? 1 : 0;
        // An event that repeats the current state, such as a pointer move with the button still
        // held, does not count as the key's change for this frame.
        if (e.key != kPointerMove && g_in.now[e.key] != want) {
            // Stops rather than skips, to keep the order: this event and everything behind it,
            // other keys and pointer positions included, wait for the next frame. Press, release,
            // press of one key takes three frames.
            if (changed[e.key]) break;
            changed[e.key] = 1;
            g_in.now[e.key] = want;
        }
        if (e.hasPos) g_in.mouse = e.pos;
        g_in.pending.pop_front();
    }
}

}  // namespace rh::engine
