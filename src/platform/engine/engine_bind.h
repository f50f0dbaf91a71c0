// Publishes the engine's basics to scripts under CS.Engine.
#pragma once

namespace rh::lua {
class State;
void bindEngine(State& s);     // calls bindAnimation and bindDebug too
void bindAnimation(State& s);  // animators, controllers, audio sources (animation_bind.cpp)
void bindDebug(State& s);      // CS.Engine.Debug (debug_bind.cpp)
}  // namespace rh::lua
