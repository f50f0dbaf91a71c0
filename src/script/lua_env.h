// What scripts get for a script environment (Main.LuaState, SDKUtil.LuaState): a handle that names the
// environment without keeping it alive.
#pragma once

#include <map>
#include <memory>

namespace rh::lua {
class State;
}

namespace rh::script {

struct LuaEnvHandle {
    std::weak_ptr<lua::State> env;
};

// The one handle of an environment while scripts hold it, so that every getter hands out the same
// object and scripts can compare handles (Main.LuaState == CS.SDKUtil.LuaState). Nothing for an
// environment that is gone. Main thread only.
inline std::shared_ptr<LuaEnvHandle> handleOf(const std::weak_ptr<lua::State>& env) {
    auto state = env.lock();
    if (!state) return nullptr;
    struct Entry {
        std::weak_ptr<lua::State> env;
        std::weak_ptr<LuaEnvHandle> handle;
    };
    static std::map<const lua::State*, Entry> handles;
    for (auto it = handles.begin(); it != handles.end();)  // drop the entries of closed environments
        it = it->second.env.expired() ? handles.erase(it) : std::next(it);
    Entry& e = handles[state.get()];
    if (auto h = e.handle.lock(); h && !e.env.owner_before(env) && !env.owner_before(e.env)) return h;
    auto h = std::make_shared<LuaEnvHandle>(LuaEnvHandle{env});
    e = {env, h};
    return h;
}

}  // namespace rh::script
