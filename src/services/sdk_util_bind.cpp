// SDKUtil as scripts see it (all static).
#include "platform/lua/bind.h"
#include "script/lua_env.h"
#include "services/sdk_util.h"
#include "services/services_bind.h"

namespace rh::services {

void bindSdkUtil(lua::State& s) {
    lua::Class<SDKUtil>(s, "SDKUtil")
        .constructor<>()
        .staticMethod(
            "Init",
            [](std::shared_ptr<script::LuaEnvHandle> h) { SDKUtil::Init(h ? h->env : std::weak_ptr<lua::State>()); })
        .staticMethod("AppFlyerEvent", &SDKUtil::AppFlyerEvent, lua::defaults(std::string()))
        .staticProperty(
            "LuaState",
            [] {
                return script::handleOf(SDKUtil::LuaState);
            },
            [](std::shared_ptr<script::LuaEnvHandle> h) {
                SDKUtil::LuaState = h ? h->env : std::weak_ptr<lua::State>();
            })
        .staticProperty(
            "appKey", [] { return SDKUtil::appKey(); }, [](const std::string& v) { SDKUtil::appKey() = v; });
}

}  // namespace rh::services
