// Publishes the engine's basics to scripts under CS.Engine.
#pragma once

namespace rh::lua {
class State;
void bindEngine(State& s);
}  // namespace rh::lua
