// Host events for the scripts as a whole: EvtMgr.Send(name, args) in a script environment.
#pragma once

#include <lua.hpp>
#include <string>
#include <utility>

#include "platform/lua/call.h"

namespace rh::services {

namespace detail {
// Pushes the global EvtMgr read under a protected call (a "strict" global table may raise).
void pushEvtMgr(lua_State* L);
}  // namespace detail

// Reads the global EvtMgr; when it is a table whose Send is a function, calls Send(args...) as a plain
// function. Both references are released at the end. Missing pieces drop the event; an error raised in
// Send throws lua::ScriptError.
template <class... A>
void sendToEvtMgr(lua::State& env, A&&... args) {
    lua_State* L = env.L();
    detail::pushEvtMgr(L);
    lua::Table evt = lua_istable(L, -1) ? lua::Table::fromStack(L, -1) : lua::Table();
    lua_pop(L, 1);
    if (!evt) return;
    lua::Function send = evt.getFunction("Send");
    if (send) {
        send.call(std::forward<A>(args)...);
        send.Release();
    }
    evt.Release();
}

}  // namespace rh::services
