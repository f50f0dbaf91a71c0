// Publishes the interface layer to scripts: controls under CS.Engine.UI, the event system and its event
// data under CS.Engine.EventSystems, the control events under CS.Engine.Events, CS.Engine.Screen and
// CS.Engine.RectTransformUtility. Needs bindEngine first.
#pragma once

namespace rh::lua {
class State;
void bindUi(State& s);
}  // namespace rh::lua
