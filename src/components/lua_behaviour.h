// LuaBehaviour: relays every event-system event of its object to at most one script function per kind,
// and runs a script function when it is destroyed.
//
// The eleven pointer kinds pass (event data, local point, inside flag): the pointer's current screen
// position in the object's layout rectangle (read at the first event that needs it), and whether that point lies
// strictly inside the rectangle measured by its size delta and pivot, so a point on an edge is outside.
// The other six kinds pass the event data alone. An empty slot drops the event.
#pragma once

#include "platform/engine/fields.h"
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

    // Event slots. All but OnDestroyFunc are script-visible fields; every slot has its adder.
    lua::Function OnDestroyFunc;
    lua::Function onClick, onDown, onEnter, onExit, onUp, onSelect, onUpdateSelect, onBeginDrag, onCancel, onDeselect,
        onDrag, onDrop, onEndDrag, onMove, onInitializePotentialDrag, onScroll, onSubmit;
    lua::Function onDestroy;  // stored by AddOnDestroy, never called
    engine::Ref<engine::RectTransform> RectTra;

    // The slots with their adders, in the order ClearAllLuaFunction releases them. An adder releases what
    // the slot held, then stores its function (nil clears the slot).
    static constexpr auto fields() {
        using engine::kScript;
        return engine::fields(
            RH_FIELD(LuaBehaviour, OnDestroyFunc, 0).adder("AddOnDestroyFunc").remover("RemoveOnDestroyFunc"),
            RH_FIELD(LuaBehaviour, onClick, kScript).adder("AddOnPointerClick"),
            RH_FIELD(LuaBehaviour, onDown, kScript).adder("AddOnPointerDown"),
            RH_FIELD(LuaBehaviour, onEnter, kScript).adder("AddOnPointerEnter"),
            RH_FIELD(LuaBehaviour, onExit, kScript).adder("AddOnPointerExit"),
            RH_FIELD(LuaBehaviour, onUp, kScript).adder("AddOnPointerUp"),
            RH_FIELD(LuaBehaviour, onSelect, kScript).adder("AddOnSelect"),
            RH_FIELD(LuaBehaviour, onUpdateSelect, kScript).adder("AddOnUpdateSelected"),
            RH_FIELD(LuaBehaviour, onBeginDrag, kScript).adder("AddOnBeginDrag"),
            RH_FIELD(LuaBehaviour, onCancel, kScript).adder("AddOnCancel"),
            RH_FIELD(LuaBehaviour, onDeselect, kScript).adder("AddOnDeselect"),
            RH_FIELD(LuaBehaviour, onDrag, kScript).adder("AddOnDrag"),
            RH_FIELD(LuaBehaviour, onDrop, kScript).adder("AddOnDrop"),
            RH_FIELD(LuaBehaviour, onEndDrag, kScript).adder("AddOnEndDrag"),
            RH_FIELD(LuaBehaviour, onMove, kScript).adder("AddOnMove"),
            RH_FIELD(LuaBehaviour, onInitializePotentialDrag, kScript).adder("AddOnInitializePotentialDrag"),
            RH_FIELD(LuaBehaviour, onScroll, kScript).adder("AddOnScroll"),
            RH_FIELD(LuaBehaviour, onSubmit, kScript).adder("AddOnSubmit"),
            RH_FIELD(LuaBehaviour, onDestroy, kScript).adder("AddOnDestroy"));
    }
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
    engine::RectTransform* rect();  // RectTra, read from the object the first time it is needed
    void relay(const lua::Function& slot, PointerEventData& e);
    void relay(const lua::Function& slot, BaseEventData& e);
};

}  // namespace rh::components
