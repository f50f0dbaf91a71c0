// The game widgets as scripts see them: SlotRoll, NumberAnimation, Util.TextConvertNum /
// Util.TMPConvertNum, the map classes with Util's grid statics, and the visual helpers. Needs the engine,
// interface and curve bindings registered before.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::widgets {
void bindSlotRoll(lua::State& s);
void bindNumberAnimation(lua::State& s);
void bindNumberFormat(lua::State& s);
void bindMap(lua::State& s);
void bindVisualHelpers(lua::State& s);

inline void bindWidgets(lua::State& s) {
    bindSlotRoll(s);
    bindNumberAnimation(s);
    bindNumberFormat(s);
    bindMap(s);
    bindVisualHelpers(s);
}
}  // namespace rh::widgets
