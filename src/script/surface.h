// The whole script surface, registered once when the environment is created, before any script runs.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::script {
void registerSurface(lua::State& s);
}
