// Registers TestLog with the script surface.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::diag {
void bindTestLog(lua::State& s);
}
