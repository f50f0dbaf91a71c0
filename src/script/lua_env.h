// What scripts get for a script environment (Main.LuaState, SDKUtil.LuaState): a handle that names the
// environment without keeping it alive.
#pragma once

#include <memory>

namespace rh::lua {
class State;
}

namespace rh::script {

struct LuaEnvHandle {
    std::weak_ptr<lua::State> env;
};

}  // namespace rh::script
