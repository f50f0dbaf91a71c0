/*
 * Registers the counting label component with Lua: its engine base class, a constructor without
 * arguments, the two number setters and its own field list.
 */
#include "platform/lua/bind.h"
#include "widgets/number_animation.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

void bindNumberAnimation(lua::State& s) {
    lua::Class<NumberAnimation>(s, "NumberAnimation")
        .base<engine::Component>()
        .constructor<>()
        .method("SetCurrentNumber", &NumberAnimation::SetCurrentNumber)
        .method("SetTargetNumber", &NumberAnimation::SetTargetNumber)
        .fields(NumberAnimation::fields());
}

}  // namespace rh::widgets
