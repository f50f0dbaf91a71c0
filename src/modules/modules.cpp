#include "modules/modules.h"

#include <lua.hpp>

// Debian's header declares the opener without C linkage for C++ readers, so we declare it ourselves.
extern "C" int luaopen_lpeg(lua_State* L);

namespace rh::modules {

int luaopen_lpeg(lua_State* L) { return ::luaopen_lpeg(L); }

void registerAll(lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, luaopen_pb);
    lua_setfield(L, -2, "pb");
    lua_pushcfunction(L, luaopen_rapidjson);
    lua_setfield(L, -2, "rapidjson");
    lua_pushcfunction(L, luaopen_lpeg);
    lua_setfield(L, -2, "lpeg");
    lua_pop(L, 1);
}

}  // namespace rh::modules
