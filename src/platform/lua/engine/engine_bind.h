// Publishes the engine's basics to scripts under CS.Engine.
#pragma once

namespace rh::lua {
class State;
void bindEngine(State& s);
void bindAssets(State& s);  // content assets (rh_lua_assets)
}  // namespace rh::lua
