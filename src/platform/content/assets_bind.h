// Publishes the content assets to scripts under CS.Engine (textures, sprites, atlases, sprite sets, clips,
// materials). Needs bindEngine first.
#pragma once

namespace rh::lua {
class State;
void bindAssets(State& s);
}  // namespace rh::lua
