// MaxSDKMgr and AdType as scripts see them.
#include "platform/lua/bind.h"
#include "services/max_sdk_mgr.h"
#include "services/services_bind.h"

namespace rh::services {

namespace {
// The field is a template argument, so the lambda needs no capture. It returns a copy of the
// string as it is at the time of the call.
template <std::string* Field>
auto text() {
    return [] { return *Field; };
}
template <std::string* Field>
auto setText() {
    return [](const std::string& v) { *Field = v; };
}
}  // namespace

void bindMaxSdk(lua::State& s) {
    // Runs before the properties exist, so the first read by a script finds the settings key, and
    // later initClass calls do not replace a key that scripts have set.
    MaxSDKMgr::initClass();
    // A call that leaves out pos uses 7 for the banner and 3 for the rectangle, both inside the
    // 0..8 that the position check accepts.
    lua::Class<MaxSDKMgr>(s, "MaxSDKMgr")
        .base<engine::Component>()
        .constructor<>()
        .staticMethod("MaxSdkInit", &MaxSDKMgr::MaxSdkInit,
                      lua::defaults(std::string("USER_ID"), std::string(), std::string(), std::string(), std::string()))
        .staticMethod("InitializeInterstitialAds", &MaxSDKMgr::InitializeInterstitialAds)
        .staticMethod("InitializeRewardedAds", &MaxSDKMgr::InitializeRewardedAds)
        .staticMethod("InitializeBannerAds", &MaxSDKMgr::InitializeBannerAds, lua::defaults(7))
        .staticMethod("InitializeMRecAds", &MaxSDKMgr::InitializeMRecAds, lua::defaults(3))
        .staticProperty("MaxSdkKey", text<&MaxSDKMgr::MaxSdkKey>(), setText<&MaxSDKMgr::MaxSdkKey>())
        .staticProperty("IntersUnitId", text<&MaxSDKMgr::IntersUnitId>(), setText<&MaxSDKMgr::IntersUnitId>())
        .staticProperty("VideoUnitId", text<&MaxSDKMgr::VideoUnitId>(), setText<&MaxSDKMgr::VideoUnitId>())
        .staticProperty("BannersUnitId", text<&MaxSDKMgr::BannersUnitId>(), setText<&MaxSDKMgr::BannersUnitId>())
        .staticProperty("MrecsUnitId", text<&MaxSDKMgr::MrecsUnitId>(), setText<&MaxSDKMgr::MrecsUnitId>());
    // Scripts look the values up by these exact names, so a changed spelling would break them.
    lua::enumeration<AdType>(s, "AdType",
                             {{"Interstitial", AdType::Interstitial},
                              {"RewadedVideo", AdType::RewadedVideo},
                              {"Banners", AdType::Banners},
                              {"MRECs", AdType::MRECs}});
}

}  // namespace rh::services
