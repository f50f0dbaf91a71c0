// The require searcher over the script store and protected reads of globals.
#include "script/script_store_bind.h"

#include <lua.hpp>

#include "platform/lua/call.h"
#include "platform/lua/state.h"
#include "script/main.h"

namespace rh::script {

namespace {

int readGlobal(lua_State* L) {
    lua_getglobal(L, lua_tostring(L, 1));
    return 1;
}

// The searcher's hold on the store, as a userdata (shared, so the searcher stays valid whatever outlives
// what). Scripts reach it through `debug` with its finalizer: it is type-checked on use, and a finalised
// one loses its metatable, so a second finalizer call does nothing and the searcher no longer takes it.
constexpr const char* kStoreMeta = "rh.script.store";
using StoreHold = std::shared_ptr<ScriptStore>;

StoreHold* toStoreHold(lua_State* L, int index) {
    auto* hold = static_cast<StoreHold*>(luaL_testudata(L, index, kStoreMeta));
    return hold && lua_rawlen(L, index) == sizeof(StoreHold) && *hold ? hold : nullptr;
}

// A searcher of package.searchers: require(name) finds `name` in the script store exactly as given.
// Upvalue 1 is the store's hold.
int storeSearcher(lua_State* L) {
    size_t n = 0;
    const char* name = luaL_checklstring(L, 1, &n);
    StoreHold* store = toStoreHold(L, lua_upvalueindex(1));
    if (!store) {
        lua_pushliteral(L, "no script store");
        return 1;
    }
    const std::shared_ptr<Bytes>* bytes = (*store)->find(std::string(name, n));
    if (!bytes) {
        lua_pushfstring(L, "no script store entry '%s'", name);
        return 1;
    }
    // Compiled from a Lua copy of the bytes: a finalizer run while parsing may replace the store entry.
    lua_pushlstring(L, reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    size_t len = 0;
    const char* source = lua_tolstring(L, -1, &len);
    if (luaL_loadbufferx(L, source, len, name, "t") != LUA_OK) {
        return lua_error(L);  // a syntax error in the module reaches the require call
    }
    lua_pushvalue(L, 1);
    return 2;
}

int gcStore(lua_State* L) {
    if (StoreHold* hold = toStoreHold(L, 1)) {
        hold->~StoreHold();
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
    return 0;
}

}  // namespace

void installStoreSearcher(lua_State* L, std::shared_ptr<ScriptStore> store) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    int searchers = lua_gettop(L);
    lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, searchers));
    for (lua_Integer i = count; i >= 2; --i) {
        lua_rawgeti(L, searchers, i);
        lua_rawseti(L, searchers, i + 1);
    }
    new (lua_newuserdatauv(L, sizeof(StoreHold), 0)) StoreHold(std::move(store));
    if (luaL_newmetatable(L, kStoreMeta)) {
        lua_pushcfunction(L, gcStore);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, storeSearcher, 1);
    lua_rawseti(L, searchers, 2);
    lua_pop(L, 2);
}

void pushGlobal(lua_State* L, const char* name) {
    lua_pushcfunction(L, readGlobal);
    lua_pushstring(L, name);
    lua::pcall(L, 1, 1);
}

lua::Table globalTable(lua::State& env, const char* name) {
    lua_State* L = env.L();
    pushGlobal(L, name);
    lua::Table t = lua_istable(L, -1) ? lua::Table::fromStack(L, -1) : lua::Table();
    lua_pop(L, 1);
    return t;
}

lua::Function globalFunction(lua::State& env, const char* name) {
    lua_State* L = env.L();
    pushGlobal(L, name);
    lua::Function f = lua_isfunction(L, -1) ? lua::Function::fromStack(L, -1) : lua::Function();
    lua_pop(L, 1);
    return f;
}

}  // namespace rh::script
