// The script environment's side of a reload (see hot_reload.h): compiling, re-running modules and the
// OnHotReload call, through the Lua API.
#include <lua.hpp>

#include "platform/lua/state.h"
#include "script/evt_mgr.h"
#include "script/hot_reload.h"

namespace rh::script {

const char* const kEntryScript = "Assets/Games/SuperRes/Lua/EntryPoint.lua";

namespace {

std::string popMessage(lua_State* L) {
    const char* m = lua_tostring(L, -1);
    std::string text = m ? m : "(an error that is not a string)";
    lua_pop(L, 1);
    return text;
}

// Whether package.loaded[key] is set (it is left on the stack when it is).
bool pushLoaded(lua_State* L, const std::string& key) {
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "loaded");
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, key.c_str());
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    return true;  // stack: loaded table, old value
}

// A module's run-time error as "file:line: reason": the store loads a module under its key, so Lua names
// the place `[string "KEY"]:LINE:`; an error raised elsewhere (a function it called) keeps its own place
// after the file's.
std::string placed(const std::string& why, const ScriptChange& c) {
    for (const std::string& prefix : {"[string \"" + c.key + "\"]:", c.key + ":"})
        if (why.rfind(prefix, 0) == 0) return c.shownPath + ":" + why.substr(prefix.size());
    return c.shownPath + ":1: " + why;
}

}  // namespace

ScriptReload reloadScripts(Main& main, const std::vector<ScriptChange>& changes) {
    ScriptReload r;
    if (!main.LuaState()) return r;
    lua_State* L = main.LuaState()->L();
    const int top = lua_gettop(L);
    std::vector<const ScriptChange*> good;
    for (const auto& c : changes) {
        const Bytes& b = *c.bytes;
        // Named "@file" so that the message reads "file:line: reason".
        const std::string chunk = "@" + c.shownPath;
        if (luaL_loadbufferx(L, reinterpret_cast<const char*>(b.data()), b.size(), chunk.c_str(), "t") != LUA_OK) {
            r.problems.push_back(popMessage(L));
            continue;
        }
        lua_pop(L, 1);
        good.push_back(&c);
    }
    // The old texts, for the modules whose new run fails.
    std::vector<std::shared_ptr<Bytes>> old;
    for (const ScriptChange* c : good) {
        const std::shared_ptr<Bytes>* entry = main.store().find(c->key);
        old.push_back(entry ? *entry : nullptr);
        main.LoadLua(c->bytes, c->key);
    }
    std::size_t index = 0;
    for (const ScriptChange* c : good) {
        const std::shared_ptr<Bytes> before = old[index++];
        if (c->key == kEntryScript || !pushLoaded(L, c->key)) {
            r.applied.push_back(c->key);
            continue;
        }
        // stack: loaded, old. Cleared so that require runs the module again; the old value comes back
        // when the new run fails.
        lua_pushnil(L);
        lua_setfield(L, -3, c->key.c_str());
        lua_getglobal(L, "require");
        lua_pushstring(L, c->key.c_str());
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            r.problems.push_back(placed(popMessage(L), *c));
            lua_setfield(L, -2, c->key.c_str());  // the old value back into package.loaded
            if (before) main.LoadLua(before, c->key);  // and the old text into the store
            else main.store().items.erase(c->key);
        } else {
            lua_pop(L, 1);
            r.applied.push_back(c->key);
            r.rerun.push_back(c->key);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return r;
}

std::string callOnHotReload(Main& main, const std::vector<std::string>& keys) {
    if (!main.LuaState()) return {};
    lua_State* L = main.LuaState()->L();
    const int top = lua_gettop(L);
    pushGlobal(L, "OnHotReload");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return {};
    }
    lua_createtable(L, static_cast<int>(keys.size()), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        lua_pushstring(L, keys[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    std::string error;
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) error = popMessage(L);
    lua_settop(L, top);
    return error;
}

}  // namespace rh::script
