// Publishes the engine's basics to scripts under CS.Engine.
#pragma once

namespace rh::lua {
class State;
void bindEngine(State& s);     // calls bindAnimation too
void bindAnimation(State& s);  // animators, controllers, audio sources (animation_bind.cpp)
}  // namespace rh::lua
