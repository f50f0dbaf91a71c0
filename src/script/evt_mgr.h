// Host events for the scripts as a whole: EvtMgr.Send(name, args...) in a script environment (app pause
// and resume, plugin messages, ad results).
#pragma once

#include <utility>

#include "platform/lua/call.h"
#include "script/script_store_bind.h"

namespace rh::script {

// Reads the global EvtMgr; when it is a table whose Send is a function, calls Send(args...) as a plain
// function (no self). Both references are obtained afresh and released at the end (on an error, by
// unwinding: these locals are their only holders). Missing pieces drop the event; an error raised in Send
// throws lua::ScriptError.
template <class... A>
void sendToEvtMgr(lua::State& env, A&&... args) {
    lua::Table evt = globalTable(env, "EvtMgr");
    if (!evt) return;
    lua::Function send = evt.getFunction("Send");
    if (send) {
        send.call(std::forward<A>(args)...);
        send.Release();
    }
    evt.Release();
}

}  // namespace rh::script
