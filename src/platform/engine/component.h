// Component: behaviour attached to a GameObject, with the engine's lifecycle.
//
// Lifecycle, as the Player delivers it:
//   Awake        once, when added to an object active in the hierarchy, else when the object first becomes
//                active (whether or not the component is enabled)
//   OnEnable     each time it becomes enabled and active in the hierarchy (after Awake)
//   Start        once, in the frame's Start step, before its first Update or FixedUpdate
//   FixedUpdate / Update / LateUpdate   every fixed step / frame while enabled and active
//   OnDisable    each time it stops being enabled and active, and before OnDestroy
//   OnDestroy    on destruction, if it had been awoken
// An exception escaping a callback is logged as an error and the frame goes on.
//
// Routines belong to the component: they stop when StopRoutine/StopAllRoutines is called, when the
// object becomes inactive in the hierarchy, and when the component is destroyed. Disabling the component
// alone does not stop them.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace rh::engine {

class GameObject;
class Transform;
class Player;

class Component : public Object {
public:
    Component();
    ~Component() override;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

    // A copy for Instantiate, not yet attached, for a type that declares no fields (platform/engine/clone.h;
    // a declared type is copied from its fields instead). The default has none (nullptr): such components
    // are skipped by Instantiate with an error on the log.
    virtual std::shared_ptr<Component> clone() const { return nullptr; }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;

    // The owning object. Throws std::logic_error when detached (not yet added, or the object is gone).
    GameObject& gameObject() const;
    std::shared_ptr<GameObject> gameObjectPtr() const;
    bool attached() const { return m_gameObject != nullptr; }
    Transform& transform() const;

    const std::string& name() const override;  // the object's name
    void setName(std::string name) override;
    const char* typeName() const override { return "Component"; }
    // A component on a game object belongs to it; one a script constructed on its own is the script's.
    bool ownedByScene() const override { return attached(); }

    // Runs the routine's first step now and keeps it for the routine step. On a destroyed component or
    // an inactive object nothing runs: an error is logged and the handle is not running.
    RoutineHandle StartRoutine(Routine r);
    void StopRoutine(const RoutineHandle& h);
    void StopAllRoutines();
    std::size_t routineCount() const { return m_routines.size(); }
    // The deepest chain of routines awaiting one another among this component's routines (0 without
    // any): what a retry written as nesting instead of a loop shows as growth.
    int routineDepth() const;

    bool awoken() const { return m_awoken; }
    bool started() const { return m_started; }

protected:
    void destroyNow() override;

private:
    friend class GameObject;
    friend class Player;

    struct RoutineEntry {
        std::shared_ptr<detail::RoutineState> state;
        Routine routine;
    };

    // Lifecycle plumbing, called by GameObject and Player.
    void attachTo(GameObject* go, Player* player);
    void deliverActivated();    // the object became active in the hierarchy
    void deliverDeactivated();  // the object stopped being active in the hierarchy
    void deliverStart();
    void stepRoutines();
    void stepRoutine(const std::shared_ptr<RoutineEntry>& e);
    void eraseRoutine(const RoutineEntry* e);
    void detachFromObject() { m_gameObject = nullptr; }
    void finishDestruction();  // marks it destroyed and ends its routines, without callbacks

    GameObject* m_gameObject = nullptr;
    std::weak_ptr<GameObject> m_gameObjectWeak;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_live = false;  // OnEnable delivered and not yet matched by OnDisable
    bool m_started = false;
    std::vector<std::shared_ptr<RoutineEntry>> m_routines;
};

}  // namespace rh::engine
