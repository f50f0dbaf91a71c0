// Host -> script calls through Function and Table handles (template definitions; include this, or bind.h,
// where the host calls scripts).
#pragma once

#include <lua.hpp>

#include "platform/lua/list.h"
#include "platform/lua/stack.h"

namespace rh::lua {

inline bool Value::pushRef(lua_State* L) const {
    if (!m_cell->weak) [[likely]] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_cell->ref);
        return true;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, State::from(L).weakRefs());
    int t = lua_rawgeti(L, -1, m_cell->ref);
    lua_remove(L, -2);
    return t != LUA_TNIL;
}

// The traceback handler goes below the function, so no stack rotation is needed around the call.
template <class... A>
void Function::call(A&&... args) const {
    if (!valid()) return;
    lua_State* L = state();
    int top = lua_gettop(L);
    lua_pushcfunction(L, traceback);
    if (!pushRef(L)) {
        lua_settop(L, top);
        return;
    }
    (rh::lua::push(L, std::forward<A>(args)), ...);
    if (lua_pcall(L, static_cast<int>(sizeof...(A)), 0, top + 1) != LUA_OK) throwScriptError(L, top);
    lua_settop(L, top);
}

template <class R, class... A>
R Function::callR(A&&... args) const {
    if (!valid()) return R{};
    lua_State* L = state();
    int top = lua_gettop(L);
    pushTraceback(L);
    if (!pushRef(L)) {
        lua_settop(L, top);
        return R{};
    }
    (rh::lua::push(L, std::forward<A>(args)), ...);
    if (lua_pcall(L, static_cast<int>(sizeof...(A)), 1, top + 1) != LUA_OK) throwScriptError(L, top);
    try {
        R r = lua_isnil(L, -1) ? R{} : R(Conv<Decay<R>>::get(L, -1, 1));
        lua_settop(L, top);
        return r;
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
}

template <class V>
V Table::get(const char* key) const {
    if (!valid()) return V{};
    lua_State* L = state();
    push(L);
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    try {
        V v = Conv<Decay<V>>::get(L, -1, 1);
        lua_pop(L, 2);
        return v;
    } catch (...) {
        lua_pop(L, 2);
        throw BindError(std::string("field '") + key + "' has the wrong type");
    }
}

template <class V>
void Table::set(const char* key, V&& value) const {
    if (!valid()) return;
    lua_State* L = state();
    push(L);
    lua_pushstring(L, key);
    rh::lua::push(L, std::forward<V>(value));
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Runs `step` when the scope ends, also when a script error unwinds it. A script call throws ScriptError
// through the host's frames; what must follow the call (releasing its function or its operation, clearing a
// component's slots) sits in one of these, so that a script that raises cannot keep anything held.
template <class F>
class AfterCall {
public:
    explicit AfterCall(F step) : m_step(std::move(step)) {}
    ~AfterCall() { m_step(); }
    AfterCall(const AfterCall&) = delete;
    AfterCall& operator=(const AfterCall&) = delete;

private:
    F m_step;
};

// Releases the handles (script functions, tables, operations: anything with Release()), in the order given,
// when the scope ends.
template <class... H>
auto releaseOnExit(H&... handles) {
    return AfterCall([&handles...] { (handles.Release(), ...); });
}

template <class V>
void State::setGlobal(const char* name, V&& value) {
    rh::lua::push(m_L, std::forward<V>(value));
    lua_setglobal(m_L, name);
}

}  // namespace rh::lua
