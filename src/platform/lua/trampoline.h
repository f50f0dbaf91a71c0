// The one exception trampoline of the bridge. Every bound method, property access and metamethod enters
// through it: a C++ exception becomes a Lua error message, and lua_error jumps only after the C++ frames
// below have unwound and the exception object is gone.
#pragma once

#include <lua.hpp>

namespace rh::lua::detail {

// Pushes the message of the exception being handled. `fn` names the bound function for argument errors.
void pushError(lua_State* L, const char* fn);

// Upvalue 2 of a trampolined closure, when present, is the function name used in messages.
template <int (*Body)(lua_State*)>
int trampoline(lua_State* L) {
    bool failed = false;
    try {
        return Body(L);
    } catch (...) {
        const char* name = lua_tostring(L, lua_upvalueindex(2));
        pushError(L, name ? name : "?");
        failed = true;
    }
    if (failed) return lua_error(L);
    return 0;
}

}  // namespace rh::lua::detail
