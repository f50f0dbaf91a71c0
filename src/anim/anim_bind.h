// The animation bridge as scripts see it: Util's tween and skeletal operations, Main's waits.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::anim {
void bindAnim(lua::State& s);  // after script::bindUtil and script::bindMain
}  // namespace rh::anim
