// Shared handles to values held in the Lua registry: Value (any value), Function and Table.
//
// Copies of a handle share one registry reference. Release() frees it for every holder at once; releasing
// again, or calling a released function, does nothing. The reference is never unref'd twice (a double
// luaL_unref corrupts Lua's free list), and it is dropped automatically when the last copy goes away.
// The owning State counts live references and remembers where each function was defined, so tests and the
// leak report can tell which script functions are still held.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace rh::lua {

class State;

namespace detail {
struct RefCell;
}

class Value {
public:
    Value() = default;

    // Takes the value at `index` of L's stack (nil gives an empty handle).
    static Value fromStack(lua_State* L, int index);

    bool valid() const;  // holds a live reference
    explicit operator bool() const { return valid(); }
    void Release();                 // idempotent, for all copies
    void push(lua_State* L) const;  // pushes the value, or nil when released
    int type() const;               // LUA_T* of the value, LUA_TNIL when released
    lua_State* state() const;
    bool operator==(const Value& o) const { return m_cell == o.m_cell; }

protected:
    // Pushes the referenced value (the handle must be valid); false, with nil pushed, when a weakly held
    // value has been collected.
    bool pushRef(lua_State* L) const;
    std::shared_ptr<detail::RefCell> m_cell;
};

class Function : public Value {
public:
    Function() = default;
    static Function fromStack(lua_State* L, int index);  // nil gives an empty handle; any other non-function throws

    // Calls the function with the given host values; results are discarded. A script error throws ScriptError
    // (message with traceback). Calling an empty or released function does nothing.
    template <class... A>
    void call(A&&... args) const;

    // Calls and converts the first result to R (nil/absent results give R{} where that is meaningful).
    template <class R, class... A>
    R callR(A&&... args) const;

    std::string where() const;  // "source:line" of the function's definition
};

class Table : public Value {
public:
    Table() = default;
    static Table fromStack(lua_State* L, int index);  // nil gives an empty handle; any other non-table throws

    template <class V>
    V get(const char* key) const;  // raw read of t[key]; throws BindError when the value does not convert
    Function getFunction(const char* key) const;
    template <class V>
    void set(const char* key, V&& value) const;
};

// Stores `fn` in a slot that owns what it holds: the function it replaces is released (unless it is the
// same handle, whose release would empty `fn` too). An empty `fn` clears the slot.
void fillSlot(Function& slot, Function fn);

namespace detail {
struct RefCell {
    lua_State* L = nullptr;
    int ref = -2;               // LUA_NOREF; a live reference is >= 0 (nil is never referenced)
    // A function held by an object that only Lua holds sits in that object's user value, and the cell refers
    // to it through a weak table: the collector then sees the cycle object -> function -> object and can
    // collect it like a plain Lua cycle.
    bool weak = false;
    std::weak_ptr<void> alive;  // expires when the owning State is closed
    ~RefCell();
    void release();
};
}  // namespace detail

// Inline: these sit on the path of every host -> script call.
inline bool Value::valid() const { return m_cell && m_cell->ref >= 0 && !m_cell->alive.expired(); }
inline lua_State* Value::state() const { return m_cell ? m_cell->L : nullptr; }

}  // namespace rh::lua
