// The platform services as scripts see them; the surface file calls these in the order of its table.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::services {
void bindMainServices(lua::State& s);  // Main's plugin, device id, analytics and media operations
void bindUtilServices(lua::State& s);  // Util's digests, mail, ids, random numbers, flags and constants
void bindSdkUtil(lua::State& s);       // SDKUtil
void bindMaxSdk(lua::State& s);        // MaxSDKMgr and AdType
void bindGpgsIds(lua::State& s);       // GPGSIds (gpgs_ids_bind.cpp)
}  // namespace rh::services
