// The script environment's side of the script store and its globals: the require searcher that finds
// modules in the store, and protected reads of globals for the host's calls into scripts.
#pragma once

#include <memory>

#include "platform/lua/ref.h"

struct lua_State;

namespace rh::lua {
class State;
}

namespace rh::script {

struct ScriptStore;

// Inserts a searcher into package.searchers right after the preload searcher, before the file searchers:
// require(name) then finds `name` in `store` exactly as given. The searcher shares the store.
void installStoreSearcher(lua_State* L, std::shared_ptr<ScriptStore> store);

// Pushes the global `name`. The read runs under a protected call: a global table whose __index raises (a
// "strict" bundle) makes it throw ScriptError, where a bare lua_getglobal would panic and end the process.
void pushGlobal(lua_State* L, const char* name);

// The global `name` when it is a table (a function), else an empty handle. Reads as pushGlobal does.
lua::Table globalTable(lua::State& env, const char* name);
lua::Function globalFunction(lua::State& env, const char* name);

}  // namespace rh::script
