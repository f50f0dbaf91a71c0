// The platform SDKs as scripts see them: CS.AdSdk (the ad SDK's own operations that scripts use) with its
// desktop test controls under CS.AdSdk.Desktop, and CS.Analytics (events and the standard event names).
#pragma once

#include "platform/sdk/analytics.h"

struct lua_State;

namespace rh::lua {
class State;
}

namespace rh::sdk {
void bindSdk(lua::State& s);
// Event values from the Lua table at `index` (nil: none), in the table's traversal order; a key or value
// that is not text throws lua::ArgError for argument `arg`.
EventValues eventValuesAt(lua_State* L, int index, int arg);
}  // namespace rh::sdk
