// The game widgets as scripts see them: SlotRoll, NumberAnimation, and Util.TextConvertNum /
// Util.TMPConvertNum. Needs the engine, interface and curve bindings registered before.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::widgets {
void bindSlotRoll(lua::State& s);
void bindNumberAnimation(lua::State& s);
void bindNumberFormat(lua::State& s);

inline void bindWidgets(lua::State& s) {
    bindSlotRoll(s);
    bindNumberAnimation(s);
    bindNumberFormat(s);
}
}  // namespace rh::widgets
