// How host objects live inside Lua: every instance is a full userdata holding a Box.
//
// A Box points at the object typed as its ClassInfo's C++ type and shares its ownership: a script's handle is
// one of the object's owners, so nothing a script holds disappears because some C++ owner let go. An engine
// object reads as destroyed only because it was destroyed (Destroy, an unload, its scene object destroyed);
// then every use raises "attempt to use a destroyed X". Value types (vectors, colours) are copied into a
// Box of their own and never shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/engine/object.h"

struct lua_State;

namespace rh::engine {
class Component;
}

namespace rh::lua {

struct Property;

struct ClassInfo {
    std::string name;  // last path component: "GameObject"
    std::string path;  // "Engine.GameObject"
    std::type_index type = typeid(void);
    ClassInfo* base = nullptr;
    void* (*upcast)(void*) = nullptr;              // this class -> base
    engine::Object* (*asObject)(void*) = nullptr;  // set for engine objects
    bool value = false;                            // copied, not shared
    size_t inlineSize = 0;                         // a plain value stored inline in its userdata (no __gc)
    size_t (*hostBytes)(const void*) = nullptr;    // host memory an instance holds, told to the collector
    bool isComponent = false;
    // Some member keeps script functions (a function property, or a method marked keepsFunctions): the
    // instances get a user value for functions held while only Lua holds the object.
    bool holdsFunctions = false;
    // Instances can hand out shares of themselves (enable_shared_from_this): host code may hold one without
    // the bridge seeing it, so their functions always stay anchored in the registry.
    bool sharesItself = false;
    int metatable = -2;   // registry refs
    int members = -2;     // name -> C closure (method) | property id (State::propertyById)
    int classTable = -2;  // CS.<path>
    // Component classes: a factory for go:AddComponent(CS.X) (null when abstract) and the type test behind
    // go:GetComponent(CS.X).
    std::shared_ptr<engine::Component> (*makeComponent)() = nullptr;
    bool (*isInstance)(const engine::Component*) = nullptr;
    std::vector<std::shared_ptr<void>> storage;  // methods and properties referenced from closures
};

constexpr uint32_t kBoxMagic = 0x52484258;  // "RHBX"

struct Box {
    uint32_t magic = kBoxMagic;
    ClassInfo* cls = nullptr;
    void* ptr = nullptr;            // typed as cls->type
    engine::Object* obj = nullptr;  // the same object seen as an engine object, for the destroyed check
    std::shared_ptr<void> strong;   // the script's share of the object
    // Scene objects and components: the scene owns them and destroys them before it lets go, so the
    // script's handle refers to them weakly (a strong one would keep, say, the component that owns the
    // Lua state alive from inside that state). An expired handle therefore always means destroyed.
    std::weak_ptr<void> scene;
    // Functions were stored in this object while only Lua held it; they sit in the user value and are
    // referred to weakly, so a host that takes a share of the object must anchor the userdata (see Conv).
    bool lent = false;

    bool alive() const {
        if (!obj) return true;
        if (!strong && scene.expired()) return false;
        return !obj->destroyed();
    }
    // A share of the object for host code that takes it from the script (empty once it is gone).
    std::shared_ptr<void> share() const { return strong ? strong : scene.lock(); }
};

// The Box at `index`, or nullptr when the value is not a host object of ours.
Box* toBox(lua_State* L, int index);

// Casts the Box's object to `target` (a base or the class itself); nullptr when unrelated.
void* castBox(const Box* box, const ClassInfo* target);

// Pushes a new Box userdata for `ptr` (typed as `cls`) sharing `owner`. With `identity`, the existing
// userdata of an object already known to Lua is reused, so that the same engine object is always the same
// Lua value.
void pushBox(lua_State* L, ClassInfo* cls, void* ptr, std::shared_ptr<void> owner, bool identity);

// Pushes a new userdata holding a plain value of `cls` inline and returns where the value goes (the caller
// constructs it there). The userdata has no finalizer.
void* pushInlineValue(lua_State* L, ClassInfo* cls);

// The class behind a class table (CS.X) at `index`, or nullptr.
ClassInfo* toClass(lua_State* L, int index);

}  // namespace rh::lua
