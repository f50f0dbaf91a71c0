// Reference lists, control bindings and the clear walk.
//
// Sections: entries - control bindings - clear.
#include "components/reference_component.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "components/lua_behaviour.h"
#include "components/lua_fixed_update.h"
#include "components/lua_update.h"
#include "components/similar_scroll_rect_y.h"
#include "components/timer_manager.h"
#include "platform/engine/game_object.h"
#include "platform/lua/bind.h"

namespace rh::components {

using namespace engine::ui;

// ------------------------------------------------------------------------------------------- entries
ObjectHandle::ObjectHandle(std::shared_ptr<engine::Object> obj) {
    if (!obj) return;
    // Scene objects are held weakly, so a list entry never keeps a GameObject or component alive.
    // Anything else is held strongly, since the handle may be its only owner. The casts also match
    // derived component types.
    if (dynamic_cast<engine::GameObject*>(obj.get()) || dynamic_cast<engine::Component*>(obj.get()))
        m_weak = obj;
    else
        m_strong = std::move(obj);
}

// An expired weak pointer and an object already marked destroyed both come back as null, so
// callers need only one check. A strongly held object goes through the same destroyed test.
std::shared_ptr<engine::Object> ObjectHandle::lock() const {
    auto p = m_strong ? m_strong : m_weak.lock();
    return p && !p->destroyed() ? p : nullptr;
}

ResolvedObject ReferenceComponent::resolve(const RefList& list, int32_t index) {
    // Valid positions run from 0 to size - 1: index 3 in a list of 3 throws with "index 3 is out
    // of range (list of 3)".
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range("index " + std::to_string(index) + " is out of range (list of " +
                                std::to_string(list.size()) + ")");
    ResolvedObject r;
    const auto& e = list[static_cast<size_t>(index)];
    // A null entry is no error: the result keeps its defaults, with none true and kind UnityType.
    // Callers therefore have to test none before relying on kind.
    if (!e) return r;
    r.kind = e->_type;
    // There is no default case: an unlisted type value is passed on in kind while none stays true.
    switch (e->_type) {
        case ObjectReferenceType::UnityType:
            r.none = false;
            // A destroyed object gives none == false with a null object, which differs from an
            // entry that resolves to nothing at all.
            r.object = e->_unityObject.lock();
            break;
        case ObjectReferenceType::UnityArrayType:
            r.none = false;
            // Dead elements are kept as nulls, so the array has the same length and positions as
            // the entry's own.
            for (const auto& h : e->_unityArrayObject) r.array.push_back(h.lock());
            break;
        case ObjectReferenceType::ReferenceType:
            r.none = false;
            r.object = e->_referenceComponent.lock();
            break;
    }
    return r;
}

void ReferenceComponent::addTo(RefList& list, std::shared_ptr<ObjectReference> obj) {
    if (!obj) throw std::invalid_argument("an ObjectReference entry is required");
    // Only the single objects are compared: entries without one (arrays, nested panels, emptied
    // entries) all count as equal, and the newer replaces the older.
    engine::Object* want = obj->_unityObject.get();
    // A replacement keeps its position, so indices held by scripts stay valid. With entries for A,
    // B and an array, adding another entry for B overwrites index 1, while adding a nested panel
    // overwrites index 2.
    for (auto& e : list) {
        // A null slot compares like an entry without a single object, so such an entry can fill
        // it.
        engine::Object* have = e ? e->_unityObject.get() : nullptr;
        if (have == want) {
            e = std::move(obj);
            return;
        }
    }
    list.push_back(std::move(obj));
}

// ---------------------------------------------------------------------------------- control bindings
namespace {

template <class C>
std::shared_ptr<C> sharedOf(C& c) {
    // The static cast is enough because the argument is already known to be a C; shared_from_this
    // only loses that type.
    return std::static_pointer_cast<C>(c.shared_from_this());
}

// The listener calls the script function with the control (held weakly: the listener lives on the
// control's own event) and the event's value.
void listen(Button& b, const lua::Function& f) {
    std::weak_ptr<Button> w = sharedOf(b);
    b.onClick()->AddListener([f, w] { f.call(w.lock()); });
}
void listen(Slider& s, const lua::Function& f) {
    std::weak_ptr<Slider> w = sharedOf(s);
    s.onValueChanged()->AddListener([f, w](float v) { f.call(w.lock(), v); });
}
void listen(Scrollbar& s, const lua::Function& f) {
    std::weak_ptr<Scrollbar> w = sharedOf(s);
    s.onValueChanged()->AddListener([f, w](float v) { f.call(w.lock(), v); });
}
void listen(Toggle& t, const lua::Function& f) {
    std::weak_ptr<Toggle> w = sharedOf(t);
    t.onValueChanged()->AddListener([f, w](bool on) { f.call(w.lock(), on); });
}
void listen(InputField& i, const lua::Function& f) {
    std::weak_ptr<InputField> w = sharedOf(i);
    i.onValueChanged()->AddListener([f, w](std::string text) { f.call(w.lock(), text); });
}
void listen(Dropdown& d, const lua::Function& f) {
    std::weak_ptr<Dropdown> w = sharedOf(d);
    d.onValueChanged()->AddListener([f, w](int index) { f.call(w.lock(), static_cast<int32_t>(index)); });
}

// One overload per control type lets unbind and unlistenAll share a single body, although a
// button's event is onClick and the others use onValueChanged.
void unlisten(Button& b) { b.onClick()->RemoveAllListeners(); }
void unlisten(Slider& s) { s.onValueChanged()->RemoveAllListeners(); }
void unlisten(Scrollbar& s) { s.onValueChanged()->RemoveAllListeners(); }
void unlisten(Toggle& t) { t.onValueChanged()->RemoveAllListeners(); }
void unlisten(InputField& i) { i.onValueChanged()->RemoveAllListeners(); }
void unlisten(Dropdown& d) { d.onValueChanged()->RemoveAllListeners(); }

}  // namespace

template <class C>
void ReferenceComponent::bind(C* go, lua::Function fn, std::map<int32_t, engine::Ref<C>>& kind) {
    // An empty function does not unbind: a control that is already bound keeps its binding.
    if (!go || go->destroyed() || !fn.valid()) return;
    const int32_t id = go->GetInstanceID();
    if (ObjEvent.count(id)) return;  // the first binding stays; `fn` is not kept
    // The listener takes its own copy of fn, so this has to come before the move into ObjEvent
    // below.
    listen(*go, fn);
    ObjEvent[id] = std::move(fn);
    // ObjEvent and the map of the control's type are filled and erased together under the same id.
    // ObjEvent alone decides whether a control counts as bound.
    kind[id] = sharedOf(*go);
}

template <class C>
void ReferenceComponent::unbind(C* go, std::map<int32_t, engine::Ref<C>>& kind) {
    if (!go || go->destroyed()) return;
    const int32_t id = go->GetInstanceID();
    auto it = ObjEvent.find(id);
    // A control without a binding here is left alone, including listeners that others added to it.
    if (it == ObjEvent.end()) return;
    unlisten(*go);  // every run-time listener of the event, whoever added it
    // Released only after the listeners are gone, so the event cannot call a released function.
    it->second.Release();
    kind.erase(id);
    ObjEvent.erase(it);
}

// The overloads only pair a control type with its map. AddEvent and RemoveEvent for one type must
// name the same map, or the erase in unbind would miss the entry.
void ReferenceComponent::AddEvent(Button* go, lua::Function f) { bind(go, std::move(f), AllButton); }
void ReferenceComponent::AddEvent(Slider* go, lua::Function f) { bind(go, std::move(f), AllSlider); }
void ReferenceComponent::AddEvent(Scrollbar* go, lua::Function f) { bind(go, std::move(f), AllScrollbar); }
void ReferenceComponent::AddEvent(Toggle* go, lua::Function f) { bind(go, std::move(f), AllToggle); }
void ReferenceComponent::AddEvent(InputField* go, lua::Function f) { bind(go, std::move(f), AllInputField); }
void ReferenceComponent::AddEvent(Dropdown* go, lua::Function f) { bind(go, std::move(f), AllDropdown); }
void ReferenceComponent::RemoveEvent(Button* go) { unbind(go, AllButton); }
void ReferenceComponent::RemoveEvent(Slider* go) { unbind(go, AllSlider); }
void ReferenceComponent::RemoveEvent(Scrollbar* go) { unbind(go, AllScrollbar); }
void ReferenceComponent::RemoveEvent(Toggle* go) { unbind(go, AllToggle); }
void ReferenceComponent::RemoveEvent(InputField* go) { unbind(go, AllInputField); }
void ReferenceComponent::RemoveEvent(Dropdown* go) { unbind(go, AllDropdown); }

void ReferenceComponent::bindScroll(ChildScrollRect* go, lua::Function fn, ChildScrollRectEvent& event) {
    if (!go || go->destroyed() || !fn.valid()) return;
    const int32_t id = go->GetInstanceID();
    std::weak_ptr<ChildScrollRect> w = sharedOf(*go);
    event.AddListener([fn, w](std::shared_ptr<PointerEventData> e) { fn.call(w.lock(), e); });
    // Functions are filed by view, not by drag event. Two begin-drag bindings and one drag binding
    // on a view give three functions here but one entry in AllScrollRect.
    ScrollRectEvent[id].push_back(std::move(fn));
    if (!AllScrollRect.count(id)) AllScrollRect[id] = sharedOf(*go);
}

void ReferenceComponent::AddScrollRectBeginDrag(ChildScrollRect* go, lua::Function f) {
    // The null test is needed here although bindScroll has its own: the event argument
    // dereferences go before bindScroll is entered.
    if (go) bindScroll(go, std::move(f), *go->BeginDragEvent);
}
void ReferenceComponent::AddScrollRectDrag(ChildScrollRect* go, lua::Function f) {
    if (go) bindScroll(go, std::move(f), *go->OnDragEvent);
}
void ReferenceComponent::AddScrollRectEndDrag(ChildScrollRect* go, lua::Function f) {
    if (go) bindScroll(go, std::move(f), *go->OnEndDragEvent);
}

void ReferenceComponent::RemoveEvent(ChildScrollRect* go) {
    if (!go || go->destroyed()) return;
    const int32_t id = go->GetInstanceID();
    if (auto it = AllScrollRect.find(id); it != AllScrollRect.end()) {
        // The view drops its listeners first; the functions they call are released below.
        go->ClearAllLuaFunction();
        AllScrollRect.erase(it);
    }
    if (auto it = ScrollRectEvent.find(id); it != ScrollRectEvent.end()) {
        for (auto& fn : it->second) fn.Release();
        ScrollRectEvent.erase(it);
    }
}

// --------------------------------------------------------------------------------------------- clear
namespace {

using Kind = ReferenceComponent::ClearKind;

struct ClearEntry {
    Kind kind;
    std::function<void(engine::GameObject&)> clear;
};

template <class C>
void clearFirst(engine::GameObject& go) {
    // Only the component GetComponent returns is cleared; further ones of the same type on the
    // object are not touched.
    if (auto c = go.GetComponent<C>()) c->ClearAllLuaFunction();
}

std::vector<ClearEntry>& clearKinds() {
    // One table serves all ReferenceComponents. Being a function-local static, it is built on
    // first use, so a registration made during static initialisation still finds it ready.
    static std::vector<ClearEntry> kinds{
        {Kind::LuaBehaviour, clearFirst<LuaBehaviour>},
        {Kind::LuaFixedUpdate, clearFirst<LuaFixedUpdate>},
        {Kind::LuaUpdate, clearFirst<LuaUpdate>},
        {Kind::PageScrollRect, clearFirst<PageScrollRect>},
        {Kind::SimilarScrollRectY, clearFirst<SimilarScrollRectY>},
        {Kind::TimerManager, clearFirst<TimerManager>},
    };
    return kinds;
}

void walk(engine::GameObject& go, std::vector<std::shared_ptr<engine::GameObject>>& out) {
    // The list shares ownership, so an object stays in memory for the whole walk even if a clear
    // drops other references to it.
    out.push_back(std::static_pointer_cast<engine::GameObject>(go.shared_from_this()));
    for (auto& child : go.transform().childObjects())
        if (!child->destroyed()) walk(*child, out);
}

template <class M>
void unlistenAll(M& kind) {
    for (auto& [id, ref] : kind)
        if (auto* c = ref.get()) unlisten(*c);
}

}  // namespace

void ReferenceComponent::registerClearKind(ClearKind kind, std::function<void(engine::GameObject&)> clear) {
    auto& kinds = clearKinds();
    // Removing the old entry first keeps one clear per kind.
    std::erase_if(kinds, [kind](const ClearEntry& k) { return k.kind == kind; });
    kinds.push_back({kind, std::move(clear)});
    // The enum's order is the walk's order, so reordering ClearKind changes it. SlotRoll, appended
    // last, moves between SimilarScrollRectY and TimerManager.
    std::stable_sort(kinds.begin(), kinds.end(), [](auto& a, auto& b) { return a.kind < b.kind; });
}

void ReferenceComponent::ClearAllLuaFunction() {
    // 1 listeners, kind by kind
    unlistenAll(AllButton);
    unlistenAll(AllSlider);
    unlistenAll(AllScrollbar);
    unlistenAll(AllToggle);
    unlistenAll(AllInputField);
    unlistenAll(AllDropdown);
    // 2 the scroll views' drag events; 3 their functions
    for (auto& [id, ref] : AllScrollRect)
        if (auto* view = ref.get()) view->ClearAllLuaFunction();
    // The listeners were removed above, so no control or scroll event can reach these functions
    // once they are released.
    for (auto& [id, fns] : ScrollRectEvent)
        for (auto& fn : fns) fn.Release();
    // 4 the bound functions
    for (auto& [id, fn] : ObjEvent) fn.Release();
    // 5 the walk: each kind over the whole subtree before the next kind. It goes on below nested
    // reference components, whose own bindings stay.
    if (attached()) {
        // The subtree is collected before anything is cleared, so a clear that changes the
        // hierarchy cannot disturb the traversal. Three objects and the six built-in kinds make 18
        // calls.
        std::vector<std::shared_ptr<engine::GameObject>> objects;
        walk(gameObject(), objects);
        auto kinds = clearKinds();  // a copy: a clear may not register kinds, but be safe
        for (auto& k : kinds)
            for (auto& go : objects) k.clear(*go);
    }
    // 6 the maps
    AllScrollRect.clear();
    ScrollRectEvent.clear();
    AllButton.clear();
    AllSlider.clear();
    AllScrollbar.clear();
    AllToggle.clear();
    AllInputField.clear();
    AllDropdown.clear();
    // Emptying ObjEvent also makes the controls bindable again, since bind refuses an id found
    // there. All maps are empty before LuaOnDestroy runs, so a nested clear finds no bindings left
    // to undo.
    ObjEvent.clear();
    // 7 the destruction function, once. It is released and the slot emptied even when it raises an
    // error, so that it cannot run a second time. A clear made by the function itself (a panel's close
    // routine that clears its own panel) does steps 1-6 but does not call it again, which would recurse
    // without end.
    if (LuaOnDestroy.valid() && !m_inLuaOnDestroy) {
        // The local copy keeps hold of the function even if the script assigns LuaOnDestroy while
        // it runs. It is declared before the guard, which refers to it, and so outlives it.
        lua::Function fn = LuaOnDestroy;
        lua::AfterCall release([this, &fn] {
            fn.Release();
            LuaOnDestroy = {};
            m_inLuaOnDestroy = false;
        });
        // Set before the call, because a nested clear tests this flag while the function is still
        // running.
        m_inLuaOnDestroy = true;
        fn.call();
    }
}

}  // namespace rh::components
