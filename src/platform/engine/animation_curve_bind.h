// The keyframed curve as scripts see it: CS.Engine.Keyframe and CS.Engine.AnimationCurve.
#pragma once

namespace rh::lua {
class State;
void bindAnimationCurve(State& s);
}  // namespace rh::lua
