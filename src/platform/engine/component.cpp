// Component lifecycle delivery and routine ownership.
//
// Sections: state and identity - lifecycle delivery - routines - destruction.
#include "platform/engine/component.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "platform/engine/boundary.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace rh::engine {

namespace {
// One counter serves all components, so a handle passed to the wrong component's StopRoutine
// matches nothing there.
std::atomic<uint64_t> g_nextRoutineId{1};
}  // namespace

// ------------------------------------------------------------------------------- state and identity
Component::Component() = default;
Component::~Component() = default;

GameObject& Component::gameObject() const {
    if (!m_gameObject) throw std::logic_error(std::string(typeName()) + " is not attached to a GameObject");
    return *m_gameObject;
}

// Empty when never attached or when the object is gone, where gameObject() would throw for a
// detached component.
std::shared_ptr<GameObject> Component::gameObjectPtr() const { return m_gameObjectWeak.lock(); }

Transform& Component::transform() const { return gameObject().transform(); }

const std::string& Component::name() const { return m_gameObject ? m_gameObject->name() : Object::name(); }

void Component::setName(std::string name) {
    if (m_gameObject)
        m_gameObject->setName(std::move(name));
    else
        Object::setName(std::move(name));
}

bool Component::isActiveAndEnabled() const {
    return m_enabled && !destroyed() && m_gameObject && m_gameObject->activeInHierarchy();
}

// The raw pointer serves the component's own calls, the weak one hands out shared ownership
// without keeping the object alive. The object must already be held by a shared_ptr, or
// shared_from_this throws.
void Component::attachTo(GameObject* go, Player*) {
    m_gameObject = go;
    m_gameObjectWeak = std::static_pointer_cast<GameObject>(go->shared_from_this());
}

// ------------------------------------------------------------------------------- lifecycle delivery
void Component::setEnabled(bool on) {
    if (m_enabled == on) return;
    m_enabled = on;
    // Before Awake only the flag is recorded; deliverActivated reads it later to decide about
    // OnEnable.
    if (destroyed() || !m_gameObject || !m_awoken) return;
    // Holds the component until the callback has returned, even if the callback drops the last
    // other reference.
    auto keep = weak_from_this().lock();
    if (on && !m_live && m_gameObject->activeInHierarchy()) {
        // Set before the call, so that an OnEnable which disables its own component gets the
        // matching OnDisable at once.
        m_live = true;
        guarded([&] { OnEnable(); });
    } else if (!on && m_live) {
        m_live = false;
        guarded([&] { OnDisable(); });
    }
}

void Component::deliverActivated() {
    if (destroyed() || !m_gameObject) return;
    auto keep = weak_from_this().lock();
    if (!m_awoken) {
        // Set before the call, so a nested activation cannot awake it twice. It also lets
        // setEnabled deliver callbacks from inside Awake: switching off and on again there already
        // sends OnEnable, and the m_live test below prevents a second one.
        m_awoken = true;
        guarded([&] { Awake(); });
    }
    // Awake may have disabled, deactivated or destroyed it.
    if (!destroyed() && m_enabled && !m_live && m_gameObject && m_gameObject->activeInHierarchy()) {
        m_live = true;
        guarded([&] { OnEnable(); });
    }
}

void Component::deliverDeactivated() {
    auto keep = weak_from_this().lock();
    if (m_live) {
        m_live = false;
        guarded([&] { OnDisable(); });
    }
    // Outside the m_live test, because a disabled component may still have routines running.
    StopAllRoutines();
}

void Component::deliverStart() {
    if (m_started) return;
    auto keep = weak_from_this().lock();
    // Marked first, so a Start that throws is logged once and not tried again.
    m_started = true;
    guarded([&] { Start(); });
}

// ------------------------------------------------------------------------------------------ routines
RoutineHandle Component::StartRoutine(Routine r) {
    if (!r.valid()) return {};
    if (destroyed() || !m_gameObject || !m_gameObject->activeInHierarchy()) {
        Log::Error(std::string("StartRoutine on ") + typeName() +
                   (destroyed() ? ": the component is destroyed" : ": the object is not active"));
        return {};
    }
    auto keep = weak_from_this().lock();
    auto e = std::make_shared<RoutineEntry>();
    e->state = std::make_shared<detail::RoutineState>();
    e->state->id = g_nextRoutineId.fetch_add(1, std::memory_order_relaxed);
    e->routine = std::move(r);
    // Listed before its first step, so that the routine can already be found by StopAllRoutines or
    // counted while it runs. The step may finish it, in which case the returned handle refers to a
    // routine that is already over.
    m_routines.push_back(e);
    RoutineHandle h(e->state->id, e->state);
    stepRoutine(e);
    return h;
}

int Component::routineDepth() const {
    int deepest = 0;
    for (const auto& e : m_routines) deepest = std::max(deepest, e->routine.depth());
    return deepest;
}

void Component::stepRoutines() {
    if (m_routines.empty()) return;
    // A snapshot: routines started during the pass already ran their first step, and the copies keep
    // every frame alive until its resume has returned, even if the routine stops itself or its owner.
    auto snapshot = m_routines;
    for (auto& e : snapshot) {
        if (destroyed()) break;
        stepRoutine(e);
    }
}

void Component::stepRoutine(const std::shared_ptr<RoutineEntry>& e) {
    // The snapshot in stepRoutines may still hold a routine that an earlier one in the same pass
    // has stopped.
    if (e->state->finished) return;
    bool done = e->routine.step();
    if (e->state->finished) return;  // stopped from inside; already removed
    if (!done) return;
    e->state->finished = true;
    // A routine that threw counts as done; its exception is logged here and the other routines go
    // on.
    if (auto ex = e->routine.exception()) logEscaped(ex);
    eraseRoutine(e.get());
}

void Component::eraseRoutine(const RoutineEntry* e) {
    auto it = std::find_if(m_routines.begin(), m_routines.end(), [e](auto& p) { return p.get() == e; });
    if (it == m_routines.end()) return;
    auto held = std::move(*it);  // destroyed after the vector is consistent again
    m_routines.erase(it);
}

void Component::StopRoutine(const RoutineHandle& h) {
    for (auto& e : m_routines)
        if (e->state->id == h.id()) {
            // Erasing alone would not be enough, since a running pass steps from its own copy of
            // the list and checks this flag. The loop must be left right after the erase, which
            // invalidates its iterators.
            e->state->finished = true;
            eraseRoutine(e.get());
            return;
        }
}

void Component::StopAllRoutines() {
    // Frames are destroyed after the list is empty, because destroying one runs its locals' destructors,
    // which may start or stop routines here.
    auto all = std::move(m_routines);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    m_routines.clear();
    for (auto& e : all) e->state->finished = true;
}

// --------------------------------------------------------------------------------------- destruction
void Component::destroyNow() {
    if (destroyed()) return;
    // A Transform goes only once its object is marked destroyed, since the object's other code
    // reaches its position through it.
    if (dynamic_cast<Transform*>(this) && m_gameObject && !m_gameObject->destroyed()) {
        Log::Error("a Transform cannot be destroyed alone; destroy its GameObject");
        return;
    }
    auto keep = weak_from_this().lock();
    if (m_live) {
        m_live = false;
        guarded([&] { OnDisable(); });
    }
    if (destroyed()) return;  // OnDisable destroyed it
    // OnDisable has come first if it was live; a component that never awoke gets neither callback.
    if (m_awoken) guarded([&] { OnDestroy(); });
    finishDestruction();
    if (m_gameObject) m_gameObject->removeComponent(this);
}

void Component::finishDestruction() {
    m_live = false;
    // Marked before the routines end, so that a destructor in a routine's frame which calls
    // StartRoutine is refused instead of adding to the list.
    markDestroyed();
    StopAllRoutines();
}

}  // namespace rh::engine
