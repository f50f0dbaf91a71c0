// What the module fuzz targets share: one Lua state with the native modules registered, reached only the
// way scripts reach them (require, then plain Lua calls), so the targets do not depend on how the modules
// are built inside.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

#include "modules/modules.h"

namespace rh::fuzz {

// bug(message): a target's own check failed. Aborts at once, so that no pcall can swallow it.
inline int bug(lua_State* L) {
    std::fprintf(stderr, "BUG: %s\n", luaL_optstring(L, 1, "?"));
    std::abort();
}

// The state, created on first use with `setup` run once in it (aborts if the setup raises).
inline lua_State* moduleState(const char* setup) {
    static lua_State* L = [setup] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        rh::modules::registerAll(s);
        lua_register(s, "bug", bug);
        if (luaL_dostring(s, setup) != LUA_OK) {
            std::fprintf(stderr, "fuzz setup failed: %s\n", lua_tostring(s, -1));
            std::abort();
        }
        return s;
    }();
    return L;
}

// Calls the global function `name` with the input as one Lua string under pcall. Errors are expected
// answers to bad input (a script would see them too) and are dropped; the target's own checks call bug().
inline void callWithInput(lua_State* L, const char* name, const uint8_t* data, size_t size) {
    lua_settop(L, 0);
    lua_getglobal(L, name);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
}

}  // namespace rh::fuzz

// The libFuzzer entry of a target whose Lua setup defines run(input).
#define RH_LUA_FUZZ_TARGET(setup)                                                 \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
        rh::fuzz::callWithInput(rh::fuzz::moduleState(setup), "run", data, size); \
        return 0;                                                                 \
    }
