// Host events for the scripts as a whole: EvtMgr.Send(name, args...) in a script environment (app pause
// and resume, plugin messages, ad results).
#pragma once

#include <lua.hpp>
#include <utility>

#include "platform/lua/call.h"

namespace rh::script {

// Pushes the global `name`. The read runs under a protected call: a global table whose __index raises (a
// "strict" bundle) makes it throw ScriptError, where a bare lua_getglobal would panic and end the process.
void pushGlobal(lua_State* L, const char* name);

// Reads the global EvtMgr; when it is a table whose Send is a function, calls Send(args...) as a plain
// function (no self). Both references are obtained afresh and released at the end (on an error, by
// unwinding: these locals are their only holders). Missing pieces drop the event; an error raised in Send
// throws lua::ScriptError.
template <class... A>
void sendToEvtMgr(lua::State& env, A&&... args) {
    lua_State* L = env.L();
    pushGlobal(L, "EvtMgr");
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

}  // namespace rh::script
