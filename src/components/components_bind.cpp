// The script surface of the script-bound components.
#include "components/components_bind.h"

#include <lua.hpp>

#include "components/lists_bind.h"
#include "components/lua_behaviour.h"
#include "components/lua_fixed_update.h"
#include "components/lua_update.h"
#include "components/reference_component.h"
#include "components/timer_manager.h"
#include "platform/lua/bind.h"

namespace rh::lua {

// GetObject's answer: the object, the array (a list), the nested component, or nil.
template <>
struct Conv<components::ResolvedObject> {
    // `none` is tested before the kind, so an array entry that resolved to nothing gives nil and
    // not an empty list. The last branch serves both remaining kinds: a nested component is pushed
    // as a plain engine object, like a UnityType one.
    static void push(lua_State* L, const components::ResolvedObject& r) {
        if (r.none) {
            lua_pushnil(L);
        } else if (r.kind == components::ObjectReferenceType::UnityArrayType) {
            Conv<std::vector<std::shared_ptr<engine::Object>>>::push(L, r.array);
        } else {
            Conv<std::shared_ptr<engine::Object>>::push(L, r.object);
        }
    }
};

}  // namespace rh::lua

namespace rh::components {

using namespace engine::ui;

namespace {

// A control argument as AddEvent / RemoveEvent take it: nil or a destroyed control is ignored (the
// operations do nothing then), so the script does not get the bridge's destroyed-object error.
template <class C>
C* controlArg(lua_State* L, int index) {
    // A null result means "not this kind"; withControl and removeEvent depend on that to move on
    // to their next candidate.
    return lua::objectAt<C>(L, index);
}

// Calls fn with the control at `index` typed as its kind; false when it is no control of these kinds
// (and not nil or destroyed).
template <class F>
bool withControl(lua_State* L, int index, F&& fn) {
    // The order of these tests decides between silence and an error. Nil or a missing argument
    // returns true without calling fn, a value with no box returns false, and a destroyed object
    // returns true. Only then are the kinds tried, so objectAt is not asked about a dead object
    // here.
    if (lua_isnoneornil(L, index)) return true;
    lua::Box* box = lua::toBox(L, index);
    if (!box) return false;
    if (!box->alive()) return true;
    // The comma runs fn, drops its result and returns true, so the first matching kind wins and fn
    // runs at most once. Since fn is compiled for all six kinds, it has to be a generic callable.
    // A new control kind needs a line here, an overload for it in ReferenceComponent, and its name
    // in both error texts.
    if (auto* b = controlArg<Button>(L, index)) return fn(b), true;
    if (auto* s = controlArg<Slider>(L, index)) return fn(s), true;
    if (auto* s = controlArg<Scrollbar>(L, index)) return fn(s), true;
    if (auto* t = controlArg<Toggle>(L, index)) return fn(t), true;
    if (auto* i = controlArg<InputField>(L, index)) return fn(i), true;
    if (auto* d = controlArg<Dropdown>(L, index)) return fn(d), true;
    return false;
}

// Script entry for AddEvent. The generic lambda leaves the choice of overload to the control's
// static type. The function is converted before the control is examined; with a single argument an
// empty Function is handed on.
void addEvent(ReferenceComponent& rc, lua::Args a) {
    lua::Function f = a.count >= 2 ? lua::Conv<lua::Function>::get(a.L, a.first + 1, 2) : lua::Function{};
    bool ok = withControl(a.L, a.first, [&](auto* control) { rc.AddEvent(control, f); });
    // Reached for a live value of the wrong kind. With nil or a destroyed control `ok` is true, so
    // the call ends quietly even though no handler was added.
    if (!ok)
        throw lua::ArgError(1, "a Button, Slider, Scrollbar, Toggle, InputField or Dropdown expected, got " +
                                   lua::detail::typeNameAt(a.L, a.first));
}

// Script entry for RemoveEvent. ChildScrollRect is tried first because withControl does not know
// that kind and would report it as an error. addEvent has no such branch: scroll handlers are
// added through the separate AddScrollRect methods. Nil falls through to withControl, which
// ignores it.
void removeEvent(ReferenceComponent& rc, lua::Args a) {
    if (auto* view = controlArg<ChildScrollRect>(a.L, a.first)) return rc.RemoveEvent(view);
    bool ok = withControl(a.L, a.first, [&](auto* control) { rc.RemoveEvent(control); });
    if (!ok)
        throw lua::ArgError(1, "a Button, Slider, Scrollbar, Toggle, InputField, Dropdown or ChildScrollRect expected, "
                               "got " + lua::detail::typeNameAt(a.L, a.first));
}

}  // namespace

// Every class can also be constructed without arguments. Components are normally added to objects; a
// constructed one stands alone and gets no frame or event calls from the engine.
void bindComponents(lua::State& s) {
    using lua::Class;

    // The fields come from the class's own list, so one added there reaches scripts without a
    // change here, while methods have to be listed by hand. The event handlers are bound as
    // ordinary methods, which lets a script call them directly as well.
    Class<LuaBehaviour>(s, "LuaBehaviour")
        .base<engine::Component>()
        .constructor<>()
        .fields(LuaBehaviour::fields())
        .method("ClearAllLuaFunction", &LuaBehaviour::ClearAllLuaFunction)
        .method("OnPointerClick", &LuaBehaviour::OnPointerClick)
        .method("OnPointerDown", &LuaBehaviour::OnPointerDown)
        .method("OnPointerEnter", &LuaBehaviour::OnPointerEnter)
        .method("OnPointerExit", &LuaBehaviour::OnPointerExit)
        .method("OnPointerUp", &LuaBehaviour::OnPointerUp)
        .method("OnBeginDrag", &LuaBehaviour::OnBeginDrag)
        .method("OnDrag", &LuaBehaviour::OnDrag)
        .method("OnDrop", &LuaBehaviour::OnDrop)
        .method("OnEndDrag", &LuaBehaviour::OnEndDrag)
        .method("OnInitializePotentialDrag", &LuaBehaviour::OnInitializePotentialDrag)
        .method("OnScroll", &LuaBehaviour::OnScroll)
        .method("OnSelect", &LuaBehaviour::OnSelect)
        .method("OnUpdateSelected", &LuaBehaviour::OnUpdateSelected)
        .method("OnDeselect", &LuaBehaviour::OnDeselect)
        .method("OnCancel", &LuaBehaviour::OnCancel)
        .method("OnSubmit", &LuaBehaviour::OnSubmit)
        .method("OnMove", &LuaBehaviour::OnMove);

    // Like LuaFixedUpdate below, this exposes the class's field list and one method to clear the
    // script functions.
    Class<LuaUpdate>(s, "LuaUpdate")
        .base<engine::Component>()
        .constructor<>()
        .fields(LuaUpdate::fields())
        .method("ClearAllLuaFunction", &LuaUpdate::ClearAllLuaFunction);

    Class<LuaFixedUpdate>(s, "LuaFixedUpdate")
        .base<engine::Component>()
        .constructor<>()
        .fields(LuaFixedUpdate::fields())
        .method("ClearAllLuaFunction", &LuaFixedUpdate::ClearAllLuaFunction);

    // Has no fields for scripts: timers are added, paused, reset and stopped through these methods
    // alone.
    Class<TimerManager>(s, "TimerManager")
        .base<engine::Component>()
        .constructor<>()
        .method("AddTimerEvent", &TimerManager::AddTimerEvent)
        .method("PlayPausedTimer", &TimerManager::PlayPausedTimer)
        .method("PlayPausedAllTimer", &TimerManager::PlayPausedAllTimer)
        .method("ResetTimerLoop", &TimerManager::ResetTimerLoop)
        .method("ResetTimerTime", &TimerManager::ResetTimerTime)
        .method("StopTimer", &TimerManager::StopTimer)
        .method("StopAllTimer", &TimerManager::StopAllTimer)
        .method("ClearAllLuaFunction", &TimerManager::ClearAllLuaFunction);

    // A plain record, not a component, hence no base. Its fields are bound straight to the
    // members, so a script's write changes the record itself and no method of TimerManager runs
    // because of it.
    Class<TimerInfo>(s, "TimerInfo")
        .constructor<>()
        .field("id", &TimerInfo::id)
        .field("interval", &TimerInfo::interval)
        .field("time", &TimerInfo::time)
        .field("loopnumber", &TimerInfo::loopnumber)
        .field("paused", &TimerInfo::paused)
        .field("release", &TimerInfo::release)
        .field("function", &TimerInfo::function)
        .field("Endfunction", &TimerInfo::Endfunction);

    // These names let scripts compare the Type of an ObjectReference. A new enumerator has to be
    // added here, and the conversion of ResolvedObject above would treat it as a single object
    // until it gets its own branch.
    lua::enumeration<ObjectReferenceType>(s, "ObjectReferenceType",
                                          {{"UnityType", ObjectReferenceType::UnityType},
                                           {"UnityArrayType", ObjectReferenceType::UnityArrayType},
                                           {"ReferenceType", ObjectReferenceType::ReferenceType}});

    bindLists(s);  // before ReferenceComponent, whose scroll bindings take ChildScrollRect views

    // Registered before ObjectReference, whose ReferenceComponent member pushes it.
    Class<ReferenceComponent>(s, "ReferenceComponent").base<engine::Component>();

    // Scripts can change the name and the object of an entry; its type, array, nested component
    // and parameter are read-only here. The handles are locked on each read, so a script gets the
    // object as it stands at that moment.
    Class<ObjectReference>(s, "ObjectReference")
        .constructor<>()
        .field("FieldName", &ObjectReference::_fieldName)
        .readonly("Type", [](const ObjectReference& r) { return r._type; })
        .property(
            "UnityObject", [](const ObjectReference& r) { return r._unityObject.lock(); },
            [](ObjectReference& r, std::shared_ptr<engine::Object> o) { r._unityObject = std::move(o); })
        .readonly("UnityArrayObject",
                  [](const ObjectReference& r) {
                      // Builds a new list on each read, so changes to it do not reach the entry. A
                      // handle that locks to null keeps its place: three handles with the second
                      // one gone still give three elements, and the positions match the entry's
                      // own array.
                      std::vector<std::shared_ptr<engine::Object>> out;
                      for (const auto& h : r._unityArrayObject) out.push_back(h.lock());
                      return out;
                  })
        .readonly("ReferenceComponent", [](const ObjectReference& r) { return r._referenceComponent.lock(); })
        .readonly("Param", [](const ObjectReference& r) { return r._param; });

    // Completes the class opened above under the same name, which is why the base is not repeated.
    // AddEvent and RemoveEvent are bound to the free functions of this file, because the members
    // are overloaded by control type and the overload can be chosen only once the script's
    // argument is known.
    Class<ReferenceComponent>(s, "ReferenceComponent")
        .constructor<>()
        .field("LuaOnDestroy", &ReferenceComponent::LuaOnDestroy)
        .method("GetAllRef", &ReferenceComponent::GetAllRef)
        .method("GetAllAutoRef", &ReferenceComponent::GetAllAutoRef)
        .method("GetAllAutoLanguageRef", &ReferenceComponent::GetAllAutoLanguageRef)
        .method("GetObject", &ReferenceComponent::GetObject)
        .method("GetAutoObject", &ReferenceComponent::GetAutoObject)
        .method("GetAutoLanguageObject", &ReferenceComponent::GetAutoLanguageObject)
        .method("AddRef", &ReferenceComponent::AddRef)
        .method("AddLanguageRef", &ReferenceComponent::AddLanguageRef)
        .method("ClearRef", &ReferenceComponent::ClearRef)
        .method("ClearLanguageRef", &ReferenceComponent::ClearLanguageRef)
        .method("AddEvent", addEvent)
        .method("RemoveEvent", removeEvent)
        .method("AddScrollRectBeginDrag", &ReferenceComponent::AddScrollRectBeginDrag)
        .method("AddScrollRectDrag", &ReferenceComponent::AddScrollRectDrag)
        .method("AddScrollRectEndDrag", &ReferenceComponent::AddScrollRectEndDrag)
        .method("ClearAllLuaFunction", &ReferenceComponent::ClearAllLuaFunction);
}

}  // namespace rh::components
