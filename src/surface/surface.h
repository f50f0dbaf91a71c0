// The whole script surface, registered once when an environment is created, before any script runs. Main
// does not link it: whoever builds a Main hands it `registerSurface` (Main::registerSurface), so this
// library can sit above every subsystem it lists.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::surface {
void registerSurface(lua::State& s);
}
