// Host maps as scripts see them: a userdata over a std::map. map[k] reads the value of key k (nil when
// absent), map[k] = v sets it and map[k] = nil removes it; `Count`, `#map`, `ContainsKey(k)`, `Remove(k)`,
// `Clear()`, and pairs(map) in ascending key order. Over a shared map the view is live.
#pragma once

#include <lua.hpp>
#include <map>
#include <memory>
#include <vector>

#include "platform/lua/stack.h"

namespace rh::lua {

namespace detail {

struct MapOps {
    size_t (*size)(void* map);
    bool (*get)(lua_State* L, void* map, int keyIndex);  // pushes the value; false (nothing pushed) when absent
    void (*set)(lua_State* L, void* map, int keyIndex, int valueIndex);  // a nil value removes the key
    bool (*remove)(lua_State* L, void* map, int keyIndex);
    void (*clear)(void* map);
    // The n-th entry in key order (key, value pushed); false past the end.
    bool (*nth)(lua_State* L, void* map, size_t n);
    bool (*acceptsKey)(lua_State* L, int index);
};

struct MapBox {
    uint32_t magic;
    const MapOps* ops;
    std::shared_ptr<void> map;
};

constexpr uint32_t kMapMagic = 0x52484d50;  // "RHMP"

void pushMapBox(lua_State* L, const MapOps* ops, std::shared_ptr<void> map);
MapBox* toMapBox(lua_State* L, int index);
void installMaps(lua_State* L);

template <class K, class V>
const MapOps* mapOps() {
    using M = std::map<K, V>;
    static const MapOps ops{
        [](void* m) { return static_cast<M*>(m)->size(); },
        [](lua_State* L, void* m, int k) {
            auto* map = static_cast<M*>(m);
            auto it = map->find(Conv<K>::get(L, k, 2));
            if (it == map->end()) return false;
            push(L, it->second);
            return true;
        },
        [](lua_State* L, void* m, int k, int v) {
            auto* map = static_cast<M*>(m);
            K key = Conv<K>::get(L, k, 2);
            if (lua_isnil(L, v))
                map->erase(key);
            else
                (*map)[key] = Conv<V>::get(L, v, 3);
        },
        [](lua_State* L, void* m, int k) { return static_cast<M*>(m)->erase(Conv<K>::get(L, k, 2)) > 0; },
        [](void* m) { static_cast<M*>(m)->clear(); },
        [](lua_State* L, void* m, size_t n) {
            auto* map = static_cast<M*>(m);
            if (n >= map->size()) return false;
            auto it = std::next(map->begin(), static_cast<std::ptrdiff_t>(n));
            push(L, it->first);
            push(L, it->second);
            return true;
        },
        [](lua_State* L, int k) { return Conv<K>::accepts(L, k); },
    };
    return &ops;
}

}  // namespace detail

template <class K, class V>
struct Conv<std::shared_ptr<std::map<K, V>>> {
    static bool accepts(lua_State* L, int i) { return lua_istable(L, i) || detail::toMapBox(L, i) != nullptr; }
    // A map of the same kind is taken live; a Lua table is copied into a new map (every key and value
    // must convert).
    static std::shared_ptr<std::map<K, V>> get(lua_State* L, int i, int arg) {
        if (lua_istable(L, i)) return fromTable(L, lua_absindex(L, i), arg);
        detail::MapBox* mb = detail::toMapBox(L, i);
        if (!mb || mb->ops != detail::mapOps<K, V>()) throw ArgError(arg, "a map of the right kind expected");
        return std::static_pointer_cast<std::map<K, V>>(mb->map);
    }
    static std::shared_ptr<std::map<K, V>> fromTable(lua_State* L, int t, int arg) {
        auto out = std::make_shared<std::map<K, V>>();
        lua_pushnil(L);
        while (lua_next(L, t)) {  // key at -2, value at -1
            if (!Conv<K>::accepts(L, -2) || !Conv<V>::accepts(L, -1)) {
                lua_pop(L, 2);
                throw ArgError(arg, "a table whose keys and values fit the map expected");
            }
            lua_pushvalue(L, -2);  // converted as a copy: a text conversion of the key would upset lua_next
            K key = Conv<K>::get(L, -1, arg);
            lua_pop(L, 1);
            (*out)[key] = Conv<V>::get(L, -1, arg);
            lua_pop(L, 1);
        }
        return out;
    }
    static void push(lua_State* L, const std::shared_ptr<std::map<K, V>>& m) {
        if (m)
            detail::pushMapBox(L, detail::mapOps<K, V>(), m);
        else
            lua_pushnil(L);
    }
};

}  // namespace rh::lua
