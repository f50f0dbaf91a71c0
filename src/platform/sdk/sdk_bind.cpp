/*
 * Exposes the ad SDK, its desktop test controls and analytics to Lua as tables of static
 * functions. Each binding is a thin lambda that looks up the SDK in use when it is called, so
 * nothing here holds on to an SDK object. Event values take a longer way: a Lua table is checked
 * and copied into a C++ list before it reaches analytics.
 */
#include "platform/sdk/sdk_bind.h"

#include <stdexcept>

#include "platform/lua/bind.h"
#include "platform/sdk/analytics.h"
#include "platform/sdk/desktop_ads.h"

namespace rh::sdk {

namespace {

// Empty types that give each Lua table a C++ type of its own, since lua::Class is told apart by
// its type argument and these tables have no object behind them.
struct AdSdkTag {};
struct DesktopTag {};
struct AnalyticsTag {};
struct EventNameTag {};

DesktopAdSdk& desktop() {
    // Looked up on every call, so the desktop controls fail with a clear error while another SDK
    // is in use.
    auto d = desktopAds();
    if (!d) throw std::runtime_error("the ad SDK in use is not the desktop one");
    return *d;
}

}  // namespace

EventValues eventValuesAt(lua_State* L, int t, int arg) {
    EventValues out;
    if (lua_isnoneornil(L, t)) return out;
    if (!lua_istable(L, t)) throw lua::ArgError(arg, "table of text values expected");
    // A relative index must be made absolute before anything is pushed: -1 would name the nil key
    // pushed next instead of the table.
    t = lua_absindex(L, t);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        if (!lua::isText(L, -2) || !lua::isText(L, -1)) {
            // Removes the key and the value, so the stack is back at its starting height when the
            // error leaves.
            lua_pop(L, 2);
            throw lua::ArgError(arg, "event values must be text keys with text values");
        }
        lua_pushvalue(L, -2);  // converted on a copy: converting the key in place would confuse lua_next
        std::string k = lua_tostring(L, -1);
        lua_pop(L, 1);
        out.emplace_back(std::move(k), lua::Conv<std::string>::get(L, -1, arg));
        // Drops the value only; the key stays on top because lua_next continues from it.
        lua_pop(L, 1);
    }
    return out;
}

void bindSdk(lua::State& s) {
    lua::Class<AdSdkTag>(s, "AdSdk")
        .staticReadonly("IsInitialized", [] { return ads().IsInitialized(); })
        .staticMethod("LoadInterstitial", [](const std::string& u) { ads().LoadInterstitial(u); })
        .staticMethod("IsInterstitialReady", [](const std::string& u) { return ads().IsInterstitialReady(u); })
        .staticMethod("ShowInterstitial", [](const std::string& u) { ads().ShowInterstitial(u); })
        .staticMethod("LoadRewardedAd", [](const std::string& u) { ads().LoadRewardedAd(u); })
        .staticMethod("IsRewardedAdReady", [](const std::string& u) { return ads().IsRewardedAdReady(u); })
        .staticMethod("ShowRewardedAd", [](const std::string& u) { ads().ShowRewardedAd(u); })
        .staticMethod("ShowBanner", [](const std::string& u) { ads().ShowBanner(u); })
        .staticMethod("HideBanner", [](const std::string& u) { ads().HideBanner(u); })
        .staticMethod("DestroyBanner", [](const std::string& u) { ads().DestroyBanner(u); })
        .staticMethod("ShowMRec", [](const std::string& u) { ads().ShowMRec(u); })
        .staticMethod("HideMRec", [](const std::string& u) { ads().HideMRec(u); })
        .staticMethod("DestroyMRec", [](const std::string& u) { ads().DestroyMRec(u); });

    lua::Class<AdView>(s, "AdSdk.AdView")
        .readonly("kind", [](const AdView& v) { return v.kind; })
        .readonly("position", [](const AdView& v) { return v.position; })
        .readonly("visible", [](const AdView& v) { return v.visible; })
        .readonly("color", [](const AdView& v) { return v.color; })
        .method("Extra", &AdView::Extra);

    lua::Class<DesktopTag>(s, "AdSdk.Desktop")
        .staticMethod("Configure", [](const std::string& json) { desktop().configure(json); })
        .staticMethod("SetFill", [](const std::string& u, bool ok) { desktop().SetFill(u, ok); })
        .staticMethod("LoadCount", [](const std::string& u) { return desktop().LoadCount(u); })
        .staticMethod("FailDisplay", [](const std::string& u) { desktop().FailDisplay(u); })
        .staticMethod("Close", [](const std::string& u) { desktop().Close(u); })
        .staticMethod("IsShowing", [](const std::string& u) { return desktop().IsShowing(u); })
        .staticMethod("GrantReward", [](const std::string& u, const std::string& label, int amount,
                                        bool valid) { desktop().GrantReward(u, label, amount, valid); })
        .staticMethod("AdView", [](const std::string& u) { return std::make_shared<AdView>(desktop().View(u)); });

    lua::Class<AnalyticsTag>(s, "Analytics").staticMethod("SendEvent", [](lua::Args a) {
        // a.first is the stack index of the first argument, while 1 and 2 are the argument numbers
        // used in error messages. The second argument may be left out, which sends the event
        // without values.
        std::string name = lua::Conv<std::string>::get(a.L, a.first, 1);
        analytics().SendEvent(name, eventValuesAt(a.L, a.first + 1, 2));
    });
    lua::Class<EventNameTag> names(s, "Analytics.EventName");
    for (const auto& e : standardEvents()) names.constant(e.name, std::string(e.event));
}

}  // namespace rh::sdk
