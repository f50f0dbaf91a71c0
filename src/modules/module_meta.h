// Metatables of the modules' userdata.
#pragma once

#include <lua.hpp>

namespace rh::modules {

// Creates the metatable `name` in the registry with the finalizer `gc` and, when given, the to-be-closed
// handler `close`, and leaves it on the stack.
inline void newFinalizedMeta(lua_State* L, const char* name, lua_CFunction gc, lua_CFunction close) {
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    if (close) {
        lua_pushcfunction(L, close);
        lua_setfield(L, -2, "__close");
    }
}

}  // namespace rh::modules
