// Running script snippets in tests: a chunk's error as text, an expression's value as a host type.
#pragma once

#include <lua.hpp>
#include <string>

#include "platform/lua/bind.h"

namespace rh::testing {

// Runs `code` as a chunk; "" on success, else the error message with its traceback.
inline std::string runChunk(lua::State& state, const std::string& code) {
    try {
        state.run(code, "=test");
        return "";
    } catch (const lua::ScriptError& e) {
        return e.what();
    }
}

// The value of a Lua expression converted to T (T{} when it yields nothing); throws on a script error.
template <class T>
T evalAs(lua::State& state, const std::string& expr) {
    auto r = state.run("return " + expr, "=test");
    if (r.empty()) return T{};
    lua_State* L = state.L();
    r[0].push(L);
    T v = lua::Conv<T>::get(L, -1, 1);
    lua_pop(L, 1);
    return v;
}

// A table of snippets, each expected to succeed (error "") or to fail with a message containing `error`.
struct ChunkCase {
    const char* code;
    const char* error;
};

template <size_t N>
void expectOutcomes(lua::State& state, const ChunkCase (&cases)[N]) {
    for (const auto& c : cases) {
        std::string err = runChunk(state, c.code);
        if (*c.error == 0) {
            EXPECT_EQ(err, "") << c.code;
        } else {
            EXPECT_NE(err.find(c.error), std::string::npos) << c.code << " -> " << err;
        }
    }
}

}  // namespace rh::testing
