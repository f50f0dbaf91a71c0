// CS.Engine.UI.RichText (text, color, spriteAsset), bound beside its class. Needs the Text binding first.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::engine::ui {
void bindRichText(lua::State& s);
}
