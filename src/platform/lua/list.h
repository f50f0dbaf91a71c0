// Host lists as scripts see them: a userdata over a std::vector with zero-based indexing (list[0]),
// `Count` and `Length`, `#list`, `Add(v)` and `Clear()`. Over a shared vector the list is live; a live list
// read from an engine object's member fails loudly once that object is destroyed.
#pragma once

#include <lua.hpp>
#include <memory>
#include <vector>

#include "platform/lua/stack.h"

namespace rh::lua {

namespace detail {

struct ListOps {
    size_t (*size)(void* vec);
    void (*get)(lua_State* L, void* vec, size_t i);
    void (*set)(lua_State* L, void* vec, size_t i, int valueIndex);
    void (*add)(lua_State* L, void* vec, int valueIndex);
    void (*clear)(void* vec);
    bool (*accepts)(lua_State* L, int index);  // is the value at index an element?
};

struct ListBox {
    uint32_t magic;
    const ListOps* ops;
    std::shared_ptr<void> vec;
    // A live list read from an engine object's member: the list belongs to that object and is unusable
    // once the object is destroyed (the list's memory itself stays valid through `vec`).
    std::shared_ptr<void> owner;
    std::weak_ptr<void> sceneOwner;  // an owner that the scene owns (see Box::scene)
    const engine::Object* ownerObj = nullptr;
    const ClassInfo* ownerClass = nullptr;
};

constexpr uint32_t kListMagic = 0x52484c53;  // "RHLS"

void pushListBox(lua_State* L, const ListOps* ops, std::shared_ptr<void> vec);
ListBox* toListBox(lua_State* L, int index);
// Ties the list on top of the stack (if it is one) to the object of `owner`.
void adoptList(lua_State* L, const Box* owner);

template <class T>
const ListOps* listOps() {
    static const ListOps ops{
        [](void* v) { return static_cast<std::vector<T>*>(v)->size(); },
        [](lua_State* L, void* v, size_t i) { push(L, (*static_cast<std::vector<T>*>(v))[i]); },
        [](lua_State* L, void* v, size_t i, int idx) {
            (*static_cast<std::vector<T>*>(v))[i] = Conv<T>::get(L, idx, 1);
        },
        [](lua_State* L, void* v, int idx) { static_cast<std::vector<T>*>(v)->push_back(Conv<T>::get(L, idx, 1)); },
        [](void* v) { static_cast<std::vector<T>*>(v)->clear(); },
        [](lua_State* L, int idx) { return Conv<T>::accepts(L, idx); },
    };
    return &ops;
}

}  // namespace detail

template <class T>
void pushList(lua_State* L, std::shared_ptr<std::vector<T>> list) {
    detail::pushListBox(L, detail::listOps<T>(), std::move(list));
}

template <class T>
bool Conv<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::accepts(lua_State* L, int i) {
    if (lua_istable(L, i)) return true;
    detail::ListBox* lb = detail::toListBox(L, i);
    return lb && lb->ops == detail::listOps<T>();
}

// From a list of the same element type (copied) or a Lua sequence t[1..n].
template <class T>
std::vector<T> Conv<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::get(lua_State* L, int i, int arg) {
    if (detail::ListBox* lb = detail::toListBox(L, i); lb && lb->ops == detail::listOps<T>()) {
        return *static_cast<std::vector<T>*>(lb->vec.get());
    }
    if (!lua_istable(L, i)) detail::expected(L, i, arg, "table or list");
    std::vector<T> out;
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, i));
    out.reserve(static_cast<size_t>(n));
    int t = lua_absindex(L, i);
    for (lua_Integer k = 1; k <= n; ++k) {
        lua_rawgeti(L, t, k);
        if (!Conv<T>::accepts(L, -1)) {
            lua_pop(L, 1);
            throw ArgError(arg, "element " + std::to_string(k) + " has the wrong type");
        }
        out.push_back(Conv<T>::get(L, -1, arg));
        lua_pop(L, 1);
    }
    return out;
}

template <class T>
bool Conv<std::shared_ptr<std::vector<T>>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::accepts(lua_State* L,
                                                                                                   int i) {
    return lua_isnil(L, i) || Conv<std::vector<T>>::accepts(L, i);
}

// A list userdata of the same element type is taken live; a table is copied into a new vector.
template <class T>
std::shared_ptr<std::vector<T>>
Conv<std::shared_ptr<std::vector<T>>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::get(lua_State* L, int i,
                                                                                          int arg) {
    if (lua_isnil(L, i)) return nullptr;
    if (detail::ListBox* lb = detail::toListBox(L, i); lb && lb->ops == detail::listOps<T>()) {
        return std::static_pointer_cast<std::vector<T>>(lb->vec);
    }
    return std::make_shared<std::vector<T>>(Conv<std::vector<T>>::get(L, i, arg));
}

}  // namespace rh::lua
