// CS.Engine.Font: a font from content (Main:LoadObject of a "Font" location), for Text.font.
#include "platform/engine/font.h"
#include "platform/engine/graphics_bind.h"
#include "platform/lua/bind.h"

namespace rh::engine {

void bindFont(lua::State& s) { lua::Class<Font>(s, "Engine.Font").base<Object>(); }

}  // namespace rh::engine
