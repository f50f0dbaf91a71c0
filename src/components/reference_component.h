// ReferenceComponent: the root of a template-built panel. It holds the panel's reference lists (reached
// by position), binds script functions to the click / value-changed events of the panel's controls
// (one binding per control), and, when cleared, undoes every binding and releases the script functions
// of every script-bound component on its object and below it.
//
// Clearing (ClearAllLuaFunction, also run at destruction), in order: remove the run-time listeners of
// every bound control (buttons, sliders, scrollbars, toggles, input fields, dropdowns) and of every
// ChildScrollRect with scroll bindings; release the scroll functions, then every bound function; walk the object and everything below it (depth-first pre-order, inactive objects
// included) once per kind of script-bound component, clearing the first component of that kind on each
// object; empty the maps; call LuaOnDestroy once and release it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "components/object_reference.h"
#include "components/page_scroll_rect.h"
#include "platform/engine/clone.h"
#include "platform/engine/component.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/toggle.h"
#include "platform/lua/ref.h"

namespace rh::components {

// What GetObject and its siblings resolve an entry to.
struct ResolvedObject {
    ObjectReferenceType kind = ObjectReferenceType::UnityType;
    bool none = true;  // a type outside 0-2
    std::shared_ptr<engine::Object> object;
    std::vector<std::shared_ptr<engine::Object>> array;
};

class ReferenceComponent : public engine::Component {
public:
    using RefList = std::vector<std::shared_ptr<ObjectReference>>;
    const char* typeName() const override { return "ReferenceComponent"; }

    lua::Function LuaOnDestroy;
    std::shared_ptr<RefList> _objectReference = std::make_shared<RefList>();
    std::shared_ptr<RefList> _autoReference = std::make_shared<RefList>();
    std::shared_ptr<RefList> _autoLanguageReference = std::make_shared<RefList>();

    // ---- reference lists
    const std::shared_ptr<RefList>& GetAllRef() const { return _objectReference; }
    const std::shared_ptr<RefList>& GetAllAutoRef() const { return _autoReference; }
    const std::shared_ptr<RefList>& GetAllAutoLanguageRef() const { return _autoLanguageReference; }
    // Throw std::out_of_range for a position outside the list.
    ResolvedObject GetObject(int32_t index) const { return resolve(*_objectReference, index); }
    ResolvedObject GetAutoObject(int32_t index) const { return resolve(*_autoReference, index); }
    ResolvedObject GetAutoLanguageObject(int32_t index) const { return resolve(*_autoLanguageReference, index); }
    // Replace the first entry with the same single object (engine equality), else append. Throw
    // std::invalid_argument without an entry.
    void AddRef(std::shared_ptr<ObjectReference> obj) { addTo(*_autoReference, std::move(obj)); }
    void AddLanguageRef(std::shared_ptr<ObjectReference> obj) { addTo(*_autoLanguageReference, std::move(obj)); }
    void ClearRef() { _autoReference->clear(); }
    void ClearLanguageRef() { _autoLanguageReference->clear(); }

    // ---- control bindings: one per control; empty or destroyed controls and empty functions are ignored
    void AddEvent(engine::ui::Button* go, lua::Function luafunc);
    void AddEvent(engine::ui::Slider* go, lua::Function luafunc);
    void AddEvent(engine::ui::Scrollbar* go, lua::Function luafunc);
    void AddEvent(engine::ui::Toggle* go, lua::Function luafunc);
    void AddEvent(engine::ui::InputField* go, lua::Function luafunc);
    void AddEvent(engine::ui::Dropdown* go, lua::Function luafunc);
    void RemoveEvent(engine::ui::Button* go);
    void RemoveEvent(engine::ui::Slider* go);
    void RemoveEvent(engine::ui::Scrollbar* go);
    void RemoveEvent(engine::ui::Toggle* go);
    void RemoveEvent(engine::ui::InputField* go);
    void RemoveEvent(engine::ui::Dropdown* go);

    // ---- scroll bindings on ChildScrollRect views: every call adds one more listener and function
    void AddScrollRectBeginDrag(ChildScrollRect* go, lua::Function luafunc);
    void AddScrollRectDrag(ChildScrollRect* go, lua::Function luafunc);
    void AddScrollRectEndDrag(ChildScrollRect* go, lua::Function luafunc);
    // Per view, never per drag kind: the view's three drag events lose their run-time listeners and every
    // function bound to the view is released.
    void RemoveEvent(ChildScrollRect* go);

    void ClearAllLuaFunction();

    // The kinds of script-bound components the clear walk goes over, in the order of the walk. All but
    // the reel strip are built in; the reel strip lies in a higher layer and registers itself when the
    // first reel is made (SlotRoll's constructor).
    enum class ClearKind { LuaBehaviour, LuaFixedUpdate, LuaUpdate, PageScrollRect, SimilarScrollRectY, SlotRoll, TimerManager };
    // `clear` gets each object of the walk and clears the first component of its kind there, if any. A
    // kind registered again replaces its earlier clear.
    static void registerClearKind(ClearKind kind, std::function<void(engine::GameObject&)> clear);

    size_t bindingCount() const { return ObjEvent.size(); }
    size_t scrollBindingCount() const {
        size_t n = 0;
        for (auto& [id, fns] : ScrollRectEvent) n += fns.size();
        return n;
    }

    void OnDestroy() override { ClearAllLuaFunction(); }

private:
    template <class C>
    void bind(C* go, lua::Function fn, std::map<int32_t, engine::Ref<C>>& kind);
    template <class C>
    void unbind(C* go, std::map<int32_t, engine::Ref<C>>& kind);
    static ResolvedObject resolve(const RefList& list, int32_t index);
    static void addTo(RefList& list, std::shared_ptr<ObjectReference> obj);
    void bindScroll(ChildScrollRect* go, lua::Function fn, ChildScrollRectEvent& event);

    std::map<int32_t, lua::Function> ObjEvent;
    std::map<int32_t, engine::Ref<engine::ui::Button>> AllButton;
    std::map<int32_t, engine::Ref<engine::ui::Slider>> AllSlider;
    std::map<int32_t, engine::Ref<engine::ui::Scrollbar>> AllScrollbar;
    std::map<int32_t, engine::Ref<engine::ui::Toggle>> AllToggle;
    std::map<int32_t, engine::Ref<engine::ui::InputField>> AllInputField;
    std::map<int32_t, engine::Ref<engine::ui::Dropdown>> AllDropdown;
    std::map<int32_t, engine::Ref<ChildScrollRect>> AllScrollRect;
    std::map<int32_t, std::vector<lua::Function>> ScrollRectEvent;
    bool m_inLuaOnDestroy = false;  // LuaOnDestroy is running: a nested clear must not call it again
};

}  // namespace rh::components

namespace rh::engine {

// A copied entry holds the copy of a scene object or component inside the copied tree, else the same thing.
template <>
struct CloneValue<components::ObjectHandle> {
    static components::ObjectHandle copy(const components::ObjectHandle& h, const CloneMap& map) {
        return map.remap(h.lock());
    }
    static bool same(const components::ObjectHandle& a, const components::ObjectHandle& b, const CloneMap& map) {
        return a == copy(b, map);
    }
};

// Entries are records of their own: a copied list holds new entries.
template <>
struct CloneValue<std::shared_ptr<components::ObjectReference>> {
    using P = std::shared_ptr<components::ObjectReference>;
    static P copy(const P& r, const CloneMap& map) {
        if (!r) return nullptr;
        auto out = std::make_shared<components::ObjectReference>();
        out->_fieldName = r->_fieldName;
        out->_type = r->_type;
        out->_unityObject = CloneValue<components::ObjectHandle>::copy(r->_unityObject, map);
        out->_unityArrayObject = CloneValue<std::vector<components::ObjectHandle>>::copy(r->_unityArrayObject, map);
        out->_referenceComponent = CloneValue<Ref<components::ReferenceComponent>>::copy(r->_referenceComponent, map);
        out->_param = r->_param;
        return out;
    }
    static bool same(const P& a, const P& b, const CloneMap& map) {
        if (!a || !b) return !a && !b;
        return a != b && a->_fieldName == b->_fieldName && a->_type == b->_type &&
               CloneValue<components::ObjectHandle>::same(a->_unityObject, b->_unityObject, map) &&
               CloneValue<std::vector<components::ObjectHandle>>::same(a->_unityArrayObject, b->_unityArrayObject,
                                                                        map) &&
               CloneValue<Ref<components::ReferenceComponent>>::same(a->_referenceComponent, b->_referenceComponent,
                                                                     map) &&
               a->_param == b->_param;
    }
};

}  // namespace rh::engine
