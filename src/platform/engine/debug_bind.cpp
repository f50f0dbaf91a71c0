// CS.Engine.Debug: the engine log at its three levels, and the debug text of any value.
#include <lua.hpp>

#include "platform/engine/log.h"
#include "platform/lua/bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/lua/format.h"

namespace rh::lua {

namespace {

struct DebugTag {};

int tostringBody(lua_State* L) {
    luaL_tolstring(L, 1, nullptr);
    return 1;
}
int tracebackBody(lua_State* L) {
    luaL_traceback(L, L, nullptr, 2);
    return 1;
}

// Runs `body` protected on the value at `index` (or on nothing) and returns its string result. A raising
// __tostring reaches the calling script as its error.
std::string protectedString(lua_State* L, lua_CFunction body, int index) {
    lua_pushcfunction(L, body);
    int nargs = 0;
    if (index) {
        lua_pushvalue(L, index);
        nargs = 1;
    }
    pcall(L, nargs, 1);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out = s ? std::string(s, n) : std::string();
    lua_pop(L, 1);
    return out;
}

// The message as tostring gives it (nil when no argument is given).
std::string messageOf(const Args& a) {
    if (a.count == 0) return "nil";
    if (lua_type(a.L, a.first) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(a.L, a.first, &n);
        return std::string(s, n);
    }
    return protectedString(a.L, tostringBody, a.first);
}

}  // namespace

void bindDebug(State& s) {
    using engine::Log;
    Class<DebugTag>(s, "Engine.Debug")
        .staticMethod("Log", [](Args a) { Log::Info(messageOf(a)); })
        .staticMethod("LogWarning", [](Args a) { Log::Warning(messageOf(a)); })
        .staticMethod("LogError", [](Args a) {
            std::string message = messageOf(a);
            Log::Error(message, protectedString(a.L, tracebackBody, 0));
        })
        .staticMethod("Format", [](Args a) {
            int depth = kFormatDepth;
            if (a.count >= 2 && !lua_isnil(a.L, a.first + 1)) depth = Conv<int>::get(a.L, a.first + 1, 2);
            return format(a.L, a.count ? a.first : lua_gettop(a.L) + 1, depth);
        });
}

}  // namespace rh::lua
