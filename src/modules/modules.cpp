#include "modules/modules.h"

#include <lua.hpp>

#include "modules/pb_buffer.h"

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
    lua_pushcfunction(L, pb::luaopen_pb_buffer);
    lua_setfield(L, -2, "pb.buffer");
    lua_pushcfunction(L, pb::luaopen_pb_slice);
    lua_setfield(L, -2, "pb.slice");
    lua_pushcfunction(L, pb::luaopen_pb_conv);
    lua_setfield(L, -2, "pb.conv");
    lua_pushcfunction(L, pb::luaopen_pb_io);
    lua_setfield(L, -2, "pb.io");
    lua_pop(L, 1);
}

}  // namespace rh::modules
