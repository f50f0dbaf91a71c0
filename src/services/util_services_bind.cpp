// The platform services' share of Util as scripts see it (static members of CS.Util).
#include "platform/lua/bind.h"
#include "script/util.h"
#include "services/services_bind.h"
#include "services/util_services.h"

namespace rh::services {

// Attaches the operations to the script class Util although they are implemented in UtilServices,
// so scripts see a single table. isMailAddress() is not bound; scripts have only CheckEmail(),
// which follows a different rule.
void bindUtilServices(lua::State& s) {
    using U = UtilServices;
    // The three constants go through getter and setter pairs, so a write from a script changes the
    // same static that C++ code reads. ipcmd accepts any Lua value and drops it, since the call
    // throws whatever the argument is.
    lua::Class<script::Util>(s, "Util")
        .staticMethod("md5file", &U::md5file)
        .staticMethod("cmd", &U::cmd)
        .staticMethod("ipcmd", [](lua::Value) { U::ipcmd({}); })
        .staticMethod("RunCMD", &U::RunCMD)
        .staticMethod("SendEmail", &U::SendEmail)
        .staticMethod("CheckEmail", &U::CheckEmail)
        .staticMethod("CreatUserID", &U::CreatUserID)
        .staticMethod("RandomInt", &U::RandomInt)
        .staticMethod("RandomFloat", &U::RandomFloat)
        .staticMethod("StringContainsChinese", &U::StringContainsChinese)
        .staticProperty(
            "AppPrefix", [] { return U::AppPrefix; }, [](const std::string& v) { U::AppPrefix = v; })
        .staticProperty(
            "ChannelID", [] { return U::ChannelID; }, [](int32_t v) { U::ChannelID = v; })
        .staticProperty(
            "IsTest", [] { return U::IsTest; }, [](bool v) { U::IsTest = v; })
        .staticReadonly("isEditor", &U::isEditor)
        .staticReadonly("isApplePlatform", &U::isApplePlatform)
        .staticReadonly("isAndroidPlatform", &U::isAndroidPlatform)
        .staticReadonly("NetAvailable", &U::NetAvailable)
        .staticReadonly("IsWifi", &U::IsWifi);
}

}  // namespace rh::services
