/*
 * Presents host maps to scripts as userdata that can be indexed, measured and iterated. pushMapBox
 * wraps a shared map together with its MapOps and attaches the metatable that installMaps must
 * have stored in the registry beforehand. Each metamethod checks argument 1 and then works through
 * those operations, so key and value types stay unknown here. Lookups try the map's own keys
 * before the member names.
 */
#include "platform/lua/map.h"

#include <string_view>

#include "platform/lua/class.h"
#include "platform/lua/trampoline.h"

namespace rh::lua::detail {

namespace {
char kMapMeta;

MapBox* checkMap(lua_State* L) {
    MapBox* mb = toMapBox(L, 1);
    if (!mb) throw BindError("Map expected");
    return mb;
}

// Nil is refused before acceptsKey is asked, so a key type whose conversion takes nil still cannot
// use it as a key.
void checkKey(lua_State* L, MapBox* mb, int i) {
    if (lua_isnoneornil(L, i) || !mb->ops->acceptsKey(L, i)) throw BindError("map key of the wrong type");
}

int mapContainsKey(lua_State* L) {
    MapBox* mb = checkMap(L);
    checkKey(L, mb, 2);
    // A successful get leaves the value on the stack, which is popped because only the answer is
    // wanted.
    const bool found = mb->ops->get(L, mb->map.get(), 2);
    if (found) lua_pop(L, 1);
    lua_pushboolean(L, found);
    return 1;
}

int mapRemove(lua_State* L) {
    MapBox* mb = checkMap(L);
    checkKey(L, mb, 2);
    lua_pushboolean(L, mb->ops->remove(L, mb->map.get(), 2));
    return 1;
}

int mapClear(lua_State* L) {
    MapBox* mb = checkMap(L);
    mb->ops->clear(mb->map.get());
    return 0;
}

// Members by name; a map with string keys answers its own keys first.
bool pushMember(lua_State* L, MapBox* mb, std::string_view k) {
    if (k == "Count") {
        lua_pushinteger(L, static_cast<lua_Integer>(mb->ops->size(mb->map.get())));
    } else if (k == "ContainsKey") {
        lua_pushcfunction(L, trampoline<mapContainsKey>);
    } else if (k == "Remove") {
        lua_pushcfunction(L, trampoline<mapRemove>);
    } else if (k == "Clear") {
        lua_pushcfunction(L, trampoline<mapClear>);
    } else {
        return false;
    }
    return true;
}

int mapIndex(lua_State* L) {
    MapBox* mb = checkMap(L);
    // Unlike checkKey this does not throw on a key of the wrong type, so map.Remove still resolves
    // when the keys are numbers.
    const bool keyed = !lua_isnoneornil(L, 2) && mb->ops->acceptsKey(L, 2);
    // A stored key named "Count" hides the member of that name; #map still gives the size.
    if (keyed && mb->ops->get(L, mb->map.get(), 2)) return 1;
    if (lua_type(L, 2) == LUA_TSTRING && pushMember(L, mb, lua_tostring(L, 2))) return 1;
    lua_pushnil(L);
    return 1;
}

int mapNewindex(lua_State* L) {
    MapBox* mb = checkMap(L);
    checkKey(L, mb, 2);
    // The value at index 3 gets no type check here; it goes to the set operation as it is.
    mb->ops->set(L, mb->map.get(), 2, 3);
    return 0;
}

int mapLen(lua_State* L) {
    MapBox* mb = checkMap(L);
    lua_pushinteger(L, static_cast<lua_Integer>(mb->ops->size(mb->map.get())));
    return 1;
}

// pairs(map): the iterator keeps a position (upvalue) and walks the keys in order; a change to the map
// while iterating is seen from the next position on.
int mapNext(lua_State* L) {
    MapBox* mb = checkMap(L);
    // The position comes from the upvalue, and the key that the for loop passes in is ignored.
    // With two entries, positions 0 and 1 return pairs and position 2 returns nil, which ends the
    // loop.
    const auto n = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(1)));
    lua_pushinteger(L, static_cast<lua_Integer>(n + 1));
    lua_replace(L, lua_upvalueindex(1));
    if (!mb->ops->nth(L, mb->map.get(), n)) {
        lua_pushnil(L);
        return 1;
    }
    return 2;
}

int mapPairs(lua_State* L) {
    checkMap(L);
    lua_pushinteger(L, 0);
    // Every pairs call makes its own closure, so nested loops over one map keep separate
    // positions.
    lua_pushcclosure(L, trampoline<mapNext>, 1);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int mapGc(lua_State* L) {
    if (MapBox* mb = toMapBox(L, 1)) {
        // Only this box's share of the map is released; a map the host still holds lives on.
        mb->~MapBox();
        mb->magic = 0;
    }
    return 0;
}

}  // namespace

MapBox* toMapBox(lua_State* L, int index) {
    // Light userdata has raw length 0 and fails the size test, so the magic is read only from a
    // block of the right size.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(MapBox)) return nullptr;
    MapBox* mb = static_cast<MapBox*>(lua_touserdata(L, index));
    return mb->magic == kMapMagic ? mb : nullptr;
}

void pushMapBox(lua_State* L, const MapOps* ops, std::shared_ptr<void> map) {
    void* mem = lua_newuserdatauv(L, sizeof(MapBox), 0);
    new (mem) MapBox{kMapMagic, ops, std::move(map)};
    // Before installMaps has run this lookup yields nil, and the box would get no metatable and
    // hence no __gc.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kMapMeta);
    lua_setmetatable(L, -2);
}

void installMaps(lua_State* L) {
    lua_newtable(L);
    lua_pushcfunction(L, trampoline<mapIndex>);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, trampoline<mapNewindex>);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, trampoline<mapLen>);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, trampoline<mapPairs>);
    lua_setfield(L, -2, "__pairs");
    lua_pushcfunction(L, mapGc);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, "Map");
    lua_setfield(L, -2, "__name");
    // Storing the metatable also pops it, leaving the stack as it was on entry.
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kMapMeta);
}

}  // namespace rh::lua::detail
