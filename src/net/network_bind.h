// Registers NetWork and NetWork.DataPackage with the script bridge (CS.NetWork, CS.NetWork.DataPackage).
#pragma once

namespace rh::lua {
class State;
}

namespace rh::net {

void bindNetwork(lua::State& state);

}  // namespace rh::net
