/*
 * Declares three of the registration functions that registerSurface calls in turn.
 */
#pragma once

namespace rh::lua {
class State;
}

namespace rh::script {
void bindMain(lua::State& s);
void bindDataAsset(lua::State& s);
void bindUtil(lua::State& s);
}  // namespace rh::script
