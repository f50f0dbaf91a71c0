// LuaBehaviour: relays every event-system event of its object to at most one script function per kind,
// and runs a script function when it is destroyed.
//
// The eleven pointer kinds pass (event data, local point, inside flag): the pointer's current screen
// position in the object's layout rectangle (read at the first event that needs it), and whether that point lies
// strictly inside the rectangle measured by its size delta and pivot, so a point on an edge is outside.
// The other six kinds pass the event data alone. An empty slot drops the event.
#pragma once

#include "platform/engine/transform.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/lua/ref.h"

namespace rh::components {

using engine::ui::AxisEventData;
using engine::ui::BaseEventData;
using engine::ui::PointerEventData;

class LuaBehaviour : public engine::ui::EventTrigger {
public:
    const char* typeName() const override { return "LuaBehaviour"; }

    // Event slots, in declaration order (the order ClearAllLuaFunction releases them in). All but
    // OnDestroyFunc are script-visible fields; a script that writes one directly bypasses the release
    // of the previous function.
    lua::Function OnDestroyFunc;
    lua::Function onClick, onDown, onEnter, onExit, onUp, onSelect, onUpdateSelect, onBeginDrag, onCancel, onDeselect,
        onDrag, onDrop, onEndDrag, onMove, onInitializePotentialDrag, onScroll, onSubmit;
    lua::Function onDestroy;  // stored by AddOnDestroy, never called
    engine::Ref<engine::RectTransform> RectTra;

    // Registration: release what the slot held, then store `fun` (an empty one clears the slot).
    void AddOnPointerClick(lua::Function fun) { fill(onClick, std::move(fun)); }
    void AddOnPointerDown(lua::Function fun) { fill(onDown, std::move(fun)); }
    void AddOnPointerEnter(lua::Function fun) { fill(onEnter, std::move(fun)); }
    void AddOnPointerExit(lua::Function fun) { fill(onExit, std::move(fun)); }
    void AddOnPointerUp(lua::Function fun) { fill(onUp, std::move(fun)); }
    void AddOnSelect(lua::Function fun) { fill(onSelect, std::move(fun)); }
    void AddOnUpdateSelected(lua::Function fun) { fill(onUpdateSelect, std::move(fun)); }
    void AddOnCancel(lua::Function fun) { fill(onCancel, std::move(fun)); }
    void AddOnDeselect(lua::Function fun) { fill(onDeselect, std::move(fun)); }
    void AddOnBeginDrag(lua::Function fun) { fill(onBeginDrag, std::move(fun)); }
    void AddOnDrag(lua::Function fun) { fill(onDrag, std::move(fun)); }
    void AddOnEndDrag(lua::Function fun) { fill(onEndDrag, std::move(fun)); }
    void AddOnDrop(lua::Function fun) { fill(onDrop, std::move(fun)); }
    void AddOnMove(lua::Function fun) { fill(onMove, std::move(fun)); }
    void AddOnInitializePotentialDrag(lua::Function fun) { fill(onInitializePotentialDrag, std::move(fun)); }
    void AddOnScroll(lua::Function fun) { fill(onScroll, std::move(fun)); }
    void AddOnSubmit(lua::Function fun) { fill(onSubmit, std::move(fun)); }
    void AddOnDestroy(lua::Function fun) { fill(onDestroy, std::move(fun)); }
    void AddOnDestroyFunc(lua::Function func) { fill(OnDestroyFunc, std::move(func)); }
    void RemoveOnDestroyFunc() { fill(OnDestroyFunc, {}); }
    void ClearAllLuaFunction();

    // The event handlers; scripts may call them with event data of their own.
    void OnPointerClick(PointerEventData& e) override { relay(onClick, e); }
    void OnPointerDown(PointerEventData& e) override { relay(onDown, e); }
    void OnPointerEnter(PointerEventData& e) override { relay(onEnter, e); }
    void OnPointerExit(PointerEventData& e) override { relay(onExit, e); }
    void OnPointerUp(PointerEventData& e) override { relay(onUp, e); }
    void OnBeginDrag(PointerEventData& e) override { relay(onBeginDrag, e); }
    void OnDrag(PointerEventData& e) override { relay(onDrag, e); }
    void OnDrop(PointerEventData& e) override { relay(onDrop, e); }
    void OnEndDrag(PointerEventData& e) override { relay(onEndDrag, e); }
    void OnInitializePotentialDrag(PointerEventData& e) override { relay(onInitializePotentialDrag, e); }
    void OnScroll(PointerEventData& e) override { relay(onScroll, e); }
    void OnSelect(BaseEventData& e) override { relay(onSelect, e); }
    void OnUpdateSelected(BaseEventData& e) override { relay(onUpdateSelect, e); }
    void OnDeselect(BaseEventData& e) override { relay(onDeselect, e); }
    void OnCancel(BaseEventData& e) override { relay(onCancel, e); }
    void OnSubmit(BaseEventData& e) override { relay(onSubmit, e); }
    void OnMove(AxisEventData& e) override;

    // Where a screen point lies in `rect` and whether it is strictly inside (size delta and pivot).
    static bool insideFlag(const engine::RectTransform& rect, engine::Vector2 local);

    void OnDestroy() override;

private:
    static void fill(lua::Function& slot, lua::Function fun);
    engine::RectTransform* rect();  // RectTra, read from the object the first time it is needed
    void relay(const lua::Function& slot, PointerEventData& e);
    void relay(const lua::Function& slot, BaseEventData& e);
};

}  // namespace rh::components
