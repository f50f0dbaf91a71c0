#include "platform/lua/ref.h"

#include <lua.hpp>

#include "platform/lua/call.h"
#include "platform/lua/error.h"
#include "platform/lua/state.h"

namespace rh::lua {

namespace detail {

RefCell::~RefCell() { release(); }

void RefCell::release() {
    if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
    int r = ref;
    ref = LUA_NOREF;              // first, so that nothing can unref twice
    if (alive.expired()) return;  // the state is gone, and with it the registry
    State& st = State::from(L);
    if (weak) {
        st.forgetRef(State::weakKey(r));
        lua_rawgeti(L, LUA_REGISTRYINDEX, st.weakRefs());
        luaL_unref(L, -1, r);
        lua_pop(L, 1);
        return;
    }
    st.forgetRef(r);
    luaL_unref(L, LUA_REGISTRYINDEX, r);
}

}  // namespace detail

namespace {
std::shared_ptr<detail::RefCell> makeCell(lua_State* L, int index, bool isFunction) {
    State& st = State::from(L);
    auto cell = std::make_shared<detail::RefCell>();
    // The main state, whatever thread the value comes from: a coroutine may be collected long before the
    // reference is called or released. The registry is shared by all threads.
    cell->L = st.L();
    cell->alive = st.aliveToken();
    std::string where;
    if (isFunction) {
        lua_Debug ar;
        lua_pushvalue(L, index);
        if (lua_getinfo(L, ">S", &ar)) where = std::string(ar.short_src) + ":" + std::to_string(ar.linedefined);
    }
    if (isFunction && st.functionHolder() != 0) {
        // Held by an object only Lua holds: the function goes into the object's user value (a set), and
        // the cell refers to it weakly.
        int holder = st.functionHolder();
        int abs = lua_absindex(L, index);
        if (lua_getiuservalue(L, holder, 1) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setiuservalue(L, holder, 1);
        }
        lua_pushvalue(L, abs);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, st.weakRefs());
        lua_pushvalue(L, abs);
        cell->ref = luaL_ref(L, -2);
        lua_pop(L, 1);
        cell->weak = true;
        st.noteRef(State::weakKey(cell->ref), where.empty() ? "?" : where);
        return cell;
    }
    lua_pushvalue(L, index);
    cell->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    st.noteRef(cell->ref, isFunction ? (where.empty() ? "?" : where) : std::string());
    return cell;
}
}  // namespace

Value Value::fromStack(lua_State* L, int index) {
    Value v;
    if (!lua_isnoneornil(L, index)) v.m_cell = makeCell(L, index, lua_isfunction(L, index));
    return v;
}

void Value::Release() {
    if (m_cell) m_cell->release();
}

void fillSlot(Function& slot, Function fn) {
    if (slot == fn) return;
    slot.Release();
    slot = std::move(fn);
}

void Value::push(lua_State* L) const {
    if (valid()) {
        pushRef(L);
    } else {
        lua_pushnil(L);
    }
}

int Value::type() const {
    if (!valid()) return LUA_TNIL;
    pushRef(m_cell->L);
    int t = lua_type(m_cell->L, -1);
    lua_pop(m_cell->L, 1);
    return t;
}

Function Function::fromStack(lua_State* L, int index) {
    Function f;
    if (lua_isnoneornil(L, index)) return f;
    if (!lua_isfunction(L, index)) throw BindError(std::string("function expected, got ") + luaL_typename(L, index));
    f.m_cell = makeCell(L, index, true);
    return f;
}

std::string Function::where() const {
    if (!valid()) return {};
    const std::string* w =
        State::from(m_cell->L).refWhere(m_cell->weak ? State::weakKey(m_cell->ref) : m_cell->ref);
    return w ? *w : std::string();
}

Table Table::fromStack(lua_State* L, int index) {
    Table t;
    if (lua_isnoneornil(L, index)) return t;
    if (!lua_istable(L, index)) throw BindError(std::string("table expected, got ") + luaL_typename(L, index));
    t.m_cell = makeCell(L, index, false);
    return t;
}

namespace {
int gettable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}
}  // namespace

// A normal (not raw) read, so that tables with an __index chain work; a failing metamethod throws ScriptError.
Function Table::getFunction(const char* key) const {
    if (!valid()) return {};
    lua_State* L = state();
    lua_pushcfunction(L, gettable);
    push(L);
    lua_pushstring(L, key);
    pcall(L, 2, 1);
    Function f;
    if (lua_isfunction(L, -1)) f = Function::fromStack(L, -1);
    lua_pop(L, 1);
    return f;
}

}  // namespace rh::lua
