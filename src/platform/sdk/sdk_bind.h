// The platform SDKs as scripts see them: CS.AdSdk (the ad SDK's own operations that scripts use) with its
// desktop test controls under CS.AdSdk.Desktop, and CS.Analytics (events and the standard event names).
#pragma once

namespace rh::lua {
class State;
}

namespace rh::sdk {
void bindSdk(lua::State& s);
}
