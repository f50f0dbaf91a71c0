// SlotRoll as scripts see it. Init has two forms, told apart by their arguments: (function, mould,
// speed), each optional, and (tables, function).
#include <algorithm>
#include <string>

#include "platform/engine/game_object.h"
#include "platform/lua/bind.h"
#include "widgets/slot_roll.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

namespace {

// Run protected: for t[1 ... #t] (the sequence read raw), the entry and its field "Transform" read as
// Lua reads it (through __index, so class-style cells work). Returns two arrays, entries and
// transforms, with false where an entry is nil or has no Transform. A non-table entry, or an __index
// that raises, is an error of the call.
int readCellTables(lua_State* L) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 1));
    lua_createtable(L, static_cast<int>(std::min<lua_Integer>(n, 1 << 16)), 0);  // 2: entries
    lua_createtable(L, static_cast<int>(std::min<lua_Integer>(n, 1 << 16)), 0);  // 3: transforms
    for (lua_Integer k = 1; k <= n; ++k) {
        const int type = lua_rawgeti(L, 1, k);
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushboolean(L, 0);
            lua_rawseti(L, 2, k);
            lua_pushboolean(L, 0);
            lua_rawseti(L, 3, k);
            continue;
        }
        if (type != LUA_TTABLE) return luaL_error(L, "entry %d is not a table", static_cast<int>(k));
        lua_getfield(L, -1, "Transform");
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_pushboolean(L, 0);
        }
        lua_rawseti(L, 3, k);
        lua_rawseti(L, 2, k);
    }
    lua_pushinteger(L, n);
    return 3;
}


}  // namespace

std::vector<CellEntry> cellEntries(const lua::Table& tables) {
    lua_State* L = tables.state();
    const int top = lua_gettop(L);
    lua_pushcfunction(L, readCellTables);
    tables.push(L);
    if (lua_pcall(L, 1, 3, 0) != LUA_OK) {
        std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "a cell table could not be read";
        lua_settop(L, top);
        throw lua::ArgError(1, msg);
    }
    const lua_Integer n = lua_tointeger(L, -1);
    const int entries = top + 1, transforms = top + 2;
    std::vector<CellEntry> out;
    bool wrongType = false;
    for (lua_Integer k = 1; k <= n && !wrongType; ++k) {
        lua_rawgeti(L, transforms, k);
        lua::Box* box = lua::toBox(L, -1);
        engine::Ref<engine::Transform> cell;
        if (box && box->alive()) {
            if (auto* t = lua::objectAt<engine::Transform>(L, -1))
                cell = std::static_pointer_cast<engine::Transform>(t->shared_from_this());
            else
                wrongType = true;
        } else if (!box && !(lua_isboolean(L, -1) && !lua_toboolean(L, -1))) {
            wrongType = true;
        }
        lua_pop(L, 1);
        if (!cell) continue;
        lua_rawgeti(L, entries, k);
        out.push_back({lua::Table::fromStack(L, -1), std::move(cell)});
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    if (wrongType) throw lua::ArgError(1, "a cell table's Transform is not a Transform");
    return out;
}

void bindSlotRoll(lua::State& s) {
    lua::Class<SlotRoll>(s, "SlotRoll")
        .base<engine::Component>()
        .constructor<>()
        .method(
            "Init",
            [](SlotRoll& r, lua::Function luafun, engine::GameObject* mould, float initSpeed) {
                r.Init(std::move(luafun), mould, initSpeed);
            },
            lua::defaults(lua::Function{}, static_cast<engine::GameObject*>(nullptr), 0.0f))
        .method(
            "Init", [](SlotRoll& r, lua::Table tables, lua::Function action) { r.Init(tables, std::move(action)); },
            lua::defaults(lua::Function{}))
        .method("StartRoll", &SlotRoll::StartRoll, lua::defaults(lua::Function{}))
        .method("EndRoll", &SlotRoll::EndRoll, lua::defaults(lua::Function{}))
        .method("ResetRoll", &SlotRoll::ResetRoll)
        .method("ClearAllLuaFunction", &SlotRoll::ClearAllLuaFunction)
        .fields(SlotRoll::fields());
}

}  // namespace rh::widgets
