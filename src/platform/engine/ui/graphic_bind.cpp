/*
 * Exposes RichText to Lua on top of the Text binding, using the class's own field list.
 */
#include "platform/engine/ui/graphic_bind.h"

#include "platform/engine/ui/graphic.h"
#include "platform/lua/bind.h"

namespace rh::engine::ui {

void bindRichText(lua::State& s) {
    lua::Class<RichText>(s, "Engine.UI.RichText").base<Text>().fields(RichText::fields());
}

}  // namespace rh::engine::ui
