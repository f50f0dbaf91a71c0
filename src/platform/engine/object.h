// Object: the base of everything the engine hands out (scene objects, components, assets), and Ref<T>,
// the weak handle through which everything but the owner refers to one.
//
// An object is owned by exactly one holder through std::shared_ptr (the scene for scene objects, a parent
// for children, a game object for its components). A destroyed object may still be alive in memory for a
// while (someone locked it), but it reports destroyed() and every Ref to it reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rh::engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    explicit Object(std::string name = {});
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Unique for the run and never reused (ids count up from 1; running out is a fatal error).
    int32_t GetInstanceID() const { return m_instanceId; }
    // Identity hash: a fixed mix of the instance id, so it is stable for the object's life and differs
    // between objects; scripts use it as a registry key.
    int32_t GetHashCode() const;

    // A component shares its game object's name; these are virtual for that reason.
    virtual const std::string& name() const { return m_name; }
    virtual void setName(std::string name) { m_name = std::move(name); }

    bool destroyed() const { return m_destroyed; }
    virtual const char* typeName() const { return "Object"; }
    // Scene objects and components belong to the scene, which destroys them before it lets them go; other
    // objects (assets, host objects) are shared by whoever holds them.
    virtual bool ownedByScene() const { return false; }

    // Destroys `obj` at the end of the current frame (the Player's destruction step). Destroying a
    // GameObject destroys its components and children (OnDisable, then OnDestroy). Without a Player the
    // object is destroyed at once. Destroying an empty pointer or a destroyed object does nothing.
    static void Destroy(const std::shared_ptr<Object>& obj);
    // Destroys `obj` now. For the content layer, the Player's own destruction step and tests.
    static void DestroyImmediate(const std::shared_ptr<Object>& obj);

    // A fresh id from the instance-id sequence, for identities that are not Objects (tweens): their hash
    // keys then never collide with an object's.
    static int32_t newInstanceId();
    // `count` consecutive fresh ids at once; the first is returned (for layers that make many identities).
    static int32_t newInstanceIds(int32_t count);

    // Mix used by GetHashCode, exposed so that tests and registries can predict it.
    static int32_t hashOfId(int32_t id);

protected:
    // Performs the destruction. Overrides run their callbacks and detach from owners, then call the base,
    // which marks the object destroyed. Called at most once per object.
    virtual void destroyNow();
    void markDestroyed() { m_destroyed = true; }

private:
    int32_t m_instanceId;
    std::string m_name;
    bool m_destroyed = false;
};

// A weak handle to an engine object. It never keeps the object alive, and it reads as empty both when the
// object is gone from memory and when it has been destroyed (destruction may precede the release of the
// memory by a frame or by an outstanding lock()).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}  // NOLINT: lets `ref = nullptr` and `Ref<T> r = nullptr` read naturally
    Ref(const std::shared_ptr<T>& p) : m_ptr(p) {}  // NOLINT: implicit by design
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : m_ptr(o.weak()) {}  // NOLINT

    // The object, or nullptr when it expired or was destroyed. The pointer stays valid while the object's
    // owner holds it (for scene objects: at least until the next destruction step).
    T* get() const {
        auto p = m_ptr.lock();
        return (p && !p->destroyed()) ? p.get() : nullptr;
    }
    // A strong reference for work that may outlive the owner's hold; empty when destroyed.
    std::shared_ptr<T> lock() const {
        auto p = m_ptr.lock();
        if (p && p->destroyed()) p.reset();
        return p;
    }
    const std::weak_ptr<T>& weak() const { return m_ptr; }
    void reset() { m_ptr.reset(); }

    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    // Equality by target; every empty or destroyed handle equals every other one and nullptr.
    template <class U>
    bool operator==(const Ref<U>& o) const {
        return static_cast<const void*>(get()) == static_cast<const void*>(o.get());
    }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* p) const { return get() == (p && !p->destroyed() ? p : nullptr); }

private:
    std::weak_ptr<T> m_ptr;
};

}  // namespace rh::engine
