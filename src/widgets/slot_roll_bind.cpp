// SlotRoll as scripts see it. Init has two forms, told apart by their arguments: (function, mould,
// speed), each optional, and (tables, function).
#include "platform/engine/game_object.h"
#include "platform/lua/bind.h"
#include "widgets/slot_roll.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

void bindSlotRoll(lua::State& s) {
    lua::Class<SlotRoll>(s, "SlotRoll")
        .base<engine::Component>()
        .constructor<>()
        .method(
            "Init",
            [](SlotRoll& r, lua::Function luafun, engine::GameObject* mould, float initSpeed) {
                r.Init(std::move(luafun), mould, initSpeed);
            },
            lua::defaults(lua::Function{}, static_cast<engine::GameObject*>(nullptr), 0.0f))
        .method(
            "Init", [](SlotRoll& r, lua::Table tables, lua::Function action) { r.Init(tables, std::move(action)); },
            lua::defaults(lua::Function{}))
        .method("StartRoll", &SlotRoll::StartRoll, lua::defaults(lua::Function{}))
        .method("EndRoll", &SlotRoll::EndRoll, lua::defaults(lua::Function{}))
        .method("ResetRoll", &SlotRoll::ResetRoll)
        .method("ClearAllLuaFunction", &SlotRoll::ClearAllLuaFunction)
        .fields(SlotRoll::fields());
}

}  // namespace rh::widgets
