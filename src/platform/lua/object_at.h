// The host object at a stack index, for binding code that tells kinds of argument apart itself.
#pragma once

#include "platform/lua/stack.h"

namespace rh::lua {

// The live object of class T (or of a class derived from it) at `index`, else nullptr: for a value that is
// no host object, an object of another class, or a destroyed object. Never raises a script error.
template <class T>
T* objectAt(lua_State* L, int index) {
    Box* box = toBox(L, index);
    if (!box || !box->alive()) return nullptr;
    if (box->cls->type == typeid(T)) return static_cast<T*>(box->ptr);
    return static_cast<T*>(castBox(box, detail::staticClass<T>(L)));
}

}  // namespace rh::lua
