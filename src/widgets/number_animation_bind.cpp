#include "platform/lua/bind.h"
#include "widgets/number_animation.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

void bindNumberAnimation(lua::State& s) {
    lua::Class<NumberAnimation> cls(s, "NumberAnimation");
    cls.base<engine::Component>()
        .constructor<>()
        .method("SetCurrentNumber", &NumberAnimation::SetCurrentNumber)
        .method("SetTargetNumber", &NumberAnimation::SetTargetNumber);
    NumberAnimation::publicFields([&cls](const char* name, auto member) { cls.field(name, member); });
}

}  // namespace rh::widgets
