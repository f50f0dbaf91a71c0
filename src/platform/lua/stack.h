// Conversions between host values and Lua values: Conv<T>::accepts / get / push.
//
// Sections: scalars (bool, checked integers, floats) - strings and byte strings - references (Value,
// Function, Table) - enumerations - host objects (shared_ptr, pointer, reference, engine::Ref, value types) -
// optional - vectors (from tables or lists; pushed as list userdata) - multiple results.
//
// `get` never raises a Lua error: a value that does not convert throws ArgError, which the trampoline of the
// bound function turns into "bad argument #N to 'name' (...)".
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <lua.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/object.h"
#include "platform/lua/box.h"
#include "platform/lua/error.h"
#include "platform/lua/ref.h"
#include "platform/lua/state.h"

namespace rh::lua {

using Bytes = std::vector<uint8_t>;

template <class T, class = void>
struct Conv;

namespace detail {
std::string typeNameAt(lua_State* L, int index);  // "number", "GameObject", "nil", ...
[[noreturn]] void expected(lua_State* L, int index, int arg, const char* what);
[[noreturn]] void destroyed(const Box* box, int arg);

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<engine::Ref<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

ClassInfo* classFor(lua_State* L, std::type_index t);  // throws BindError for an unregistered class
// A share of the box's object that also holds the userdata at `index` in the registry until the last copy
// of the share goes.
std::shared_ptr<void> anchor(lua_State* L, int index, const Box* box);
}  // namespace detail

// A placeholder parameter for functions that take the raw Lua state (variadic or dynamic work).
struct Args {
    lua_State* L;
    int first;  // stack index of the first argument
    int count;
};

// Several results from one bound function.
template <class... T>
struct Results {
    std::tuple<T...> values;
};

// ---- scalars ---------------------------------------------------------------------------------------------

template <>
struct Conv<bool> {
    static bool accepts(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "boolean");
        return lua_toboolean(L, i) != 0;
    }
    static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

template <class T>
struct Conv<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static bool accepts(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        return inRange(L, i);
    }
    static bool inRange(lua_State* L, int i) {
        if (lua_isinteger(L, i)) {
            lua_Integer v = lua_tointeger(L, i);
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0) return false;
                return static_cast<uint64_t>(v) <= std::numeric_limits<T>::max();
            } else {
                return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
            }
        }
        lua_Number n = lua_tonumber(L, i);
        if (n != std::floor(n)) return false;  // also rejects NaN and infinities
        // Below 64 bits max + 1 is exact; at 64 bits double(max) already rounds up to 2^63 or 2^64.
        constexpr lua_Number lo = static_cast<lua_Number>(std::numeric_limits<T>::min());
        constexpr lua_Number hiExclusive = sizeof(T) < 8 ? static_cast<lua_Number>(std::numeric_limits<T>::max()) + 1.0
                                                         : static_cast<lua_Number>(std::numeric_limits<T>::max());
        return n >= lo && n < hiExclusive;
    }
    static T get(lua_State* L, int i, int arg) {
        if (lua_type(L, i) != LUA_TNUMBER) detail::expected(L, i, arg, "number");
        if (!inRange(L, i)) {
            throw ArgError(arg, lua_isinteger(L, i) ? "number out of range" : "number has no integer representation");
        }
        if (lua_isinteger(L, i)) return static_cast<T>(lua_tointeger(L, i));
        return static_cast<T>(lua_tonumber(L, i));
    }
    static void push(lua_State* L, T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(lua_Integer)) {
            lua_pushinteger(L, static_cast<lua_Integer>(v));  // wraps like Lua's own unsigned handling
        } else {
            lua_pushinteger(L, static_cast<lua_Integer>(v));
        }
    }
};

template <class T>
struct Conv<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool accepts(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "number");
        return static_cast<T>(lua_tonumber(L, i));
    }
    static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

// ---- strings and byte strings ----------------------------------------------------------------------------

// Text parameters take numbers too, as Lua's own string functions do ("score: " .. 5 and label.text = 5
// mean the same); byte strings below take strings only.
inline bool isText(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

template <>
struct Conv<std::string> {
    static bool accepts(lua_State* L, int i) { return isText(L, i); }
    static std::string get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Conv<std::string_view> {
    static bool accepts(lua_State* L, int i) { return isText(L, i); }
    // Valid while the string stays on the stack, which holds for the duration of a bound call.
    static std::string_view get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Conv<const char*> {
    static void push(lua_State* L, const char* v) {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
};

template <size_t N>
struct Conv<char[N]> {
    static void push(lua_State* L, const char* v) { lua_pushstring(L, v); }
};

template <>
struct Conv<Bytes> {
    static bool accepts(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static Bytes get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return Bytes(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    }
    static void push(lua_State* L, const Bytes& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

// A byte array shared with the host (DataAsset keeps the array it is given). Lua strings are immutable, so
// crossing into Lua copies the bytes; crossing back makes a new array.
template <>
struct Conv<std::shared_ptr<Bytes>> {
    static bool accepts(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_isnil(L, i); }
    static std::shared_ptr<Bytes> get(lua_State* L, int i, int arg) {
        if (lua_isnil(L, i)) return nullptr;
        return std::make_shared<Bytes>(Conv<Bytes>::get(L, i, arg));
    }
    static void push(lua_State* L, const std::shared_ptr<Bytes>& v) {
        if (v)
            Conv<Bytes>::push(L, *v);
        else
            lua_pushnil(L);
    }
};

// ---- references ------------------------------------------------------------------------------------------

template <>
struct Conv<Value> {
    static bool accepts(lua_State*, int) { return true; }
    static Value get(lua_State* L, int i, int) { return Value::fromStack(L, i); }
    static void push(lua_State* L, const Value& v) { v.push(L); }
};

template <>
struct Conv<Function> {
    static bool accepts(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnil(L, i); }
    static Function get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "function");
        return Function::fromStack(L, i);
    }
    static void push(lua_State* L, const Function& v) { v.push(L); }
};

template <>
struct Conv<Table> {
    static bool accepts(lua_State* L, int i) { return lua_istable(L, i) || lua_isnil(L, i); }
    static Table get(lua_State* L, int i, int arg) {
        if (!accepts(L, i)) detail::expected(L, i, arg, "table");
        return Table::fromStack(L, i);
    }
    static void push(lua_State* L, const Table& v) { v.push(L); }
};

template <>
struct Conv<std::nullptr_t> {
    static void push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};

// ---- enumerations ----------------------------------------------------------------------------------------

template <class E>
struct Conv<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static bool accepts(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TSTRING) return lookup(L, i).has_value();
        return Conv<U>::accepts(L, i);
    }
    static std::optional<E> lookup(lua_State* L, int i) {
        EnumTable* t = State::from(L).findEnum(typeid(E));
        if (!t) return std::nullopt;
        auto it = t->values.find(lua_tostring(L, i));
        if (it == t->values.end()) return std::nullopt;
        return static_cast<E>(it->second);
    }
    static E get(lua_State* L, int i, int arg) {
        if (lua_type(L, i) == LUA_TSTRING) {
            if (auto v = lookup(L, i)) return *v;
            throw ArgError(arg, std::string("no enumeration value named '") + lua_tostring(L, i) + "'");
        }
        if (lua_type(L, i) != LUA_TNUMBER) detail::expected(L, i, arg, "number or enumeration name");
        return static_cast<E>(Conv<U>::get(L, i, arg));
    }
    static void push(lua_State* L, E v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

// ---- host objects ----------------------------------------------------------------------------------------

namespace detail {

// The class of T in L's State, cached per thread: the lookup by type_index hashes the type's name.
template <class T>
ClassInfo* staticClass(lua_State* L) {
    thread_local uint64_t serial = 0;
    thread_local ClassInfo* cached = nullptr;
    const State& s = State::from(L);
    if (serial != s.serial()) {
        cached = classFor(L, typeid(T));  // throws for an unregistered class; nothing is cached then
        serial = s.serial();
    }
    return cached;
}

// The object at index i as a T*, or nullptr for nil (and, where nil is allowed, for a destroyed object).
// Throws for a wrong type, or a destroyed object where nil is not allowed.
template <class T>
T* toObject(lua_State* L, int i, int arg, bool allowNil) {
    if (lua_isnil(L, i) || lua_isnone(L, i)) {
        if (allowNil) return nullptr;
        expected(L, i, arg, staticClass<T>(L)->name.c_str());
    }
    Box* box = toBox(L, i);
    void* p = nullptr;
    if (box && box->cls->type == typeid(T)) {
        p = box->ptr;
    } else {
        ClassInfo* want = staticClass<T>(L);
        p = box ? castBox(box, want) : nullptr;
        if (!p) expected(L, i, arg, want->name.c_str());
    }
    // A destroyed object is an empty reference where the parameter can be one, so the host's own
    // checks for an absent object apply; a reference parameter cannot be empty.
    if (!box->alive()) {
        if (allowNil) return nullptr;
        destroyed(box, arg);
    }
    return static_cast<T*>(p);
}

template <class T>
bool isObject(lua_State* L, int i, bool allowNil) {
    if (lua_isnil(L, i)) return allowNil;
    Box* box = toBox(L, i);
    if (!box) return false;
    return box->cls->type == typeid(T) || castBox(box, staticClass<T>(L)) != nullptr;
}

// By value: a result the host hands over moves into the box without touching the reference count.
template <class T>
void pushShared(lua_State* L, std::shared_ptr<T> p) {
    if (!p) {
        lua_pushnil(L);
        return;
    }
    ClassInfo* cls = nullptr;
    void* ptr = const_cast<std::remove_cv_t<T>*>(p.get());
    if constexpr (std::is_polymorphic_v<T>) {
        // Push under the most derived registered class so that its members are visible.
        std::type_index dyn = typeid(*p);
        if (dyn != std::type_index(typeid(T))) {
            if (ClassInfo* d = State::from(L).classOf(dyn)) {
                cls = d;
                ptr = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p.get()));
            }
        }
    }
    if (!cls) cls = staticClass<std::remove_cv_t<T>>(L);
    if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
        if (cls->inlineSize == sizeof(T)) {  // a plain value is copied inline, whatever it came in
            new (pushInlineValue(L, cls)) std::remove_cv_t<T>(*p);
            return;
        }
    }
    constexpr bool isEngineObject = std::is_base_of_v<engine::Object, T>;
    if constexpr (isEngineObject) {
        if (p->destroyed()) {
            lua_pushnil(L);
            return;
        }
    }
    pushBox(L, cls, ptr, std::const_pointer_cast<std::remove_cv_t<T>>(std::move(p)), isEngineObject);
}

}  // namespace detail

template <class T>
struct Conv<std::shared_ptr<T>,
            std::enable_if_t<!std::is_same_v<T, Bytes> && !detail::IsVector<T>::value && !detail::IsMap<T>::value>> {
    static bool accepts(lua_State* L, int i) { return detail::isObject<T>(L, i, true); }
    static std::shared_ptr<T> get(lua_State* L, int i, int arg) {
        T* p = detail::toObject<T>(L, i, arg, true);
        if (!p) return nullptr;
        Box* box = toBox(L, i);
        if constexpr (std::is_copy_constructible_v<T>) {
            // An inline value lives in Lua's memory: the host gets a copy of its own.
            if (box->cls->inlineSize) return std::make_shared<T>(*p);
        }
        // Aliasing: shares the object's ownership, points at the base.
        if (!box->lent) return std::shared_ptr<T>(box->share(), p);
        // The object keeps script functions in its userdata: the host's share anchors that userdata.
        return std::shared_ptr<T>(detail::anchor(L, i, box), p);
    }
    static void push(lua_State* L, const std::shared_ptr<T>& p) { detail::pushShared(L, p); }
    static void push(lua_State* L, std::shared_ptr<T>&& p) { detail::pushShared(L, std::move(p)); }
};

template <class T>
struct Conv<engine::Ref<T>> {
    static bool accepts(lua_State* L, int i) { return detail::isObject<T>(L, i, true); }
    static engine::Ref<T> get(lua_State* L, int i, int arg) {
        return engine::Ref<T>(Conv<std::shared_ptr<T>>::get(L, i, arg));
    }
    static void push(lua_State* L, const engine::Ref<T>& r) { detail::pushShared(L, r.lock()); }
};

template <class T>
struct Conv<T*, std::enable_if_t<std::is_class_v<T>>> {
    static bool accepts(lua_State* L, int i) { return detail::isObject<T>(L, i, true); }
    static T* get(lua_State* L, int i, int arg) { return detail::toObject<T>(L, i, arg, true); }
    // Only engine objects can be pushed from a raw pointer: their ownership is recovered from the object.
    static void push(lua_State* L, T* p) {
        static_assert(std::is_base_of_v<engine::Object, T>, "push host objects as std::shared_ptr");
        if (!p) {
            lua_pushnil(L);
            return;
        }
        detail::pushShared(L, std::static_pointer_cast<T>(const_cast<std::remove_cv_t<T>*>(p)->shared_from_this()));
    }
};

// A class type by value: a bound value type (Vector3, Color...) copied in and out, or a reference parameter.
template <class T>
struct Conv<T, std::enable_if_t<std::is_class_v<T> && !detail::IsSharedPtr<T>::value && !detail::IsVector<T>::value &&
                                !detail::IsMap<T>::value && !detail::IsOptional<T>::value && !detail::IsRef<T>::value &&
                                !std::is_base_of_v<Value, T>>> {
    static bool accepts(lua_State* L, int i) { return detail::isObject<T>(L, i, false); }
    static T& get(lua_State* L, int i, int arg) { return *detail::toObject<T>(L, i, arg, false); }
    static void push(lua_State* L, const T& v) {
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            Conv<T*>::push(L, const_cast<T*>(&v));
        } else if constexpr (std::is_copy_constructible_v<T>) {
            ClassInfo* cls = detail::staticClass<T>(L);
            if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
                if (cls->inlineSize == sizeof(T)) {
                    new (pushInlineValue(L, cls)) T(v);
                    return;
                }
            }
            auto copy = std::make_shared<T>(v);
            pushBox(L, cls, copy.get(), copy, false);
        } else {
            static_assert(std::is_copy_constructible_v<T>, "cannot push this type by value");
        }
    }
};

template <class T>
struct Conv<std::optional<T>> {
    static bool accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || Conv<T>::accepts(L, i); }
    static std::optional<T> get(lua_State* L, int i, int arg) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Conv<T>::get(L, i, arg);
    }
    static void push(lua_State* L, const std::optional<T>& v) {
        if (v)
            Conv<T>::push(L, *v);
        else
            lua_pushnil(L);
    }
};

// ---- vectors and lists -----------------------------------------------------------------------------------

// Pushes a list userdata over `list` (zero-based indexing, Count/Length, #). With a shared vector the list is
// live: changes on either side are seen by the other.
template <class T>
void pushList(lua_State* L, std::shared_ptr<std::vector<T>> list);

template <class T>
struct Conv<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static bool accepts(lua_State* L, int i);
    static std::vector<T> get(lua_State* L, int i, int arg);
    static void push(lua_State* L, const std::vector<T>& v) { pushList(L, std::make_shared<std::vector<T>>(v)); }
};

template <class T>
struct Conv<std::shared_ptr<std::vector<T>>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static bool accepts(lua_State* L, int i);
    static std::shared_ptr<std::vector<T>> get(lua_State* L, int i, int arg);
    static void push(lua_State* L, const std::shared_ptr<std::vector<T>>& v) {
        if (v)
            pushList(L, v);
        else
            lua_pushnil(L);
    }
};

// ---- helpers ---------------------------------------------------------------------------------------------

template <class T>
using Decay = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
void push(lua_State* L, T&& v) {
    if constexpr (std::is_array_v<std::remove_reference_t<T>>) {
        lua_pushstring(L, v);
    } else {
        Conv<Decay<T>>::push(L, std::forward<T>(v));
    }
}

template <class T>
decltype(auto) get(lua_State* L, int i, int arg = 0) {
    return Conv<Decay<T>>::get(L, i, arg);
}

}  // namespace rh::lua
