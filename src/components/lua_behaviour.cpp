#include "components/lua_behaviour.h"

#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/lua/bind.h"

namespace rh::components {

using engine::Vector2;

void LuaBehaviour::ClearAllLuaFunction() { lua::releaseFunctions(*this, fields()); }

engine::RectTransform* LuaBehaviour::rect() {
    // Read when an event needs it, not at Start: scripts call handlers on components that have not started.
    if (!RectTra) RectTra = std::dynamic_pointer_cast<engine::RectTransform>(gameObject().transformPtr());
    return RectTra.get();
}

bool LuaBehaviour::insideFlag(const engine::RectTransform& rect, Vector2 p) {
    const Vector2 s = rect.sizeDelta(), pv = rect.pivot();
    return p.x > -s.x * pv.x && p.x < s.x * (1 - pv.x) && p.y > -s.y * pv.y && p.y < s.y * (1 - pv.y);
}

void LuaBehaviour::relay(const lua::Function& slot, PointerEventData& e) {
    engine::RectTransform* rt = rect();
    if (!rt) return;  // no layout rectangle: pointer kinds are not relayed
    Vector2 local{0, 0};
    // The success result does not matter: on failure the point stays (0, 0).
    engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, e.position, e.pressEventCamera.get(),
                                                                         local);
    const bool inside = insideFlag(*rt, local);
    if (!slot.valid()) return;
    lua::Function fn = slot;  // the call may clear the slot
    fn.call(engine::ui::sharedEventData(e), local, inside);
}

void LuaBehaviour::relay(const lua::Function& slot, BaseEventData& e) {
    if (!slot.valid()) return;
    lua::Function fn = slot;
    fn.call(engine::ui::sharedEventData(e));
}

void LuaBehaviour::OnMove(AxisEventData& e) {
    if (!onMove.valid()) return;
    lua::Function fn = onMove;
    fn.call(engine::ui::sharedEventData(e));
}

void LuaBehaviour::OnDestroy() {
    // The slots are released even when the destruction function raises an error, so that a failing
    // script cannot keep the component's references alive.
    lua::AfterCall clear([this] { ClearAllLuaFunction(); });
    if (OnDestroyFunc.valid()) {
        lua::Function fn = OnDestroyFunc;
        fn.call();
    }
}

}  // namespace rh::components
