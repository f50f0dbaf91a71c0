// Main's service operations as scripts see them (on the class Main).
#include "platform/lua/bind.h"
#include "platform/sdk/sdk_bind.h"
#include "services/services.h"
#include "services/services_bind.h"

namespace rh::services {

// The operations are free functions that take the Main as their first argument, which is how they
// attach to the class without being its members.
void bindMainServices(lua::State& s) {
    lua::Class<script::Main>(s, "Main")
        .method("CapruerScreen", &CapruerScreen)
        .method("CopyString", &CopyString)
        .method("GetBangsInfo", &GetBangsInfo)
        .method("GetDeviceID", &GetDeviceID)
        .method("GetWebTexture", &GetWebTexture, lua::defaults(false))
        .method("PluginCallBack", &PluginCallBack)
        .method("SendAnalyticsEventValues",
                [](script::Main& m, const std::string& EventName, lua::Args a) {
                    // Reads the event values straight from the Lua stack at a.first, since they
                    // are not declared as a typed parameter here.
                    SendAnalyticsEventValues(m, EventName, sdk::eventValuesAt(a.L, a.first, 2));
                })
        .method("TestCall", &TestCall);
}

}  // namespace rh::services
