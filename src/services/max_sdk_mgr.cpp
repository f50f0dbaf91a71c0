// Sections: class state - initialisation - handlers - banners and rectangles - retry pass.
#include "services/max_sdk_mgr.h"

#include <stdexcept>

#include "platform/engine/log.h"
#include "platform/engine/time.h"
#include "platform/sdk/ad_sdk.h"
#include "script/evt_mgr.h"
#include "services/sdk_util.h"
#include "services/settings.h"

namespace rh::services {

using engine::Log;

// ---- class state -----------------------------------------------------------------------------------------

std::string MaxSDKMgr::MaxSdkKey;
// The unit ids are read when a load or a create runs, not when handlers are added, so a value that
// scripts write takes effect on the next such call.
std::string MaxSDKMgr::IntersUnitId;
std::string MaxSDKMgr::VideoUnitId;
std::string MaxSDKMgr::BannersUnitId;
std::string MaxSDKMgr::MrecsUnitId;
// At most one entry per unit, because failed() searches before it adds.
std::vector<std::pair<std::string, AdType>> MaxSDKMgr::failedAD;

namespace {
// Stops a second initClass from putting the settings key back over one that scripts have written.
bool g_classReady = false;
// The SDK generation each handler group was subscribed to (0: never).
uint64_t g_initHandlers = 0;
uint64_t g_interstitialHandlers = 0;
uint64_t g_rewardedHandlers = 0;

// True the first time for the SDK in use: the caller subscribes then.
bool firstFor(uint64_t& group) {
    // With group 0 and generation 3, the first call stores 3 and returns true, and later calls
    // return false until the generation changes.
    uint64_t now = sdk::adsGeneration();
    if (group == now) return false;
    group = now;
    return true;
}
}  // namespace

void MaxSDKMgr::initClass() {
    if (g_classReady) return;
    g_classReady = true;
    MaxSdkKey = settings().adSdkKey;
}

void MaxSDKMgr::resetClass() {
    g_classReady = true;
    MaxSdkKey = settings().adSdkKey;
    IntersUnitId.clear();
    VideoUnitId.clear();
    BannersUnitId.clear();
    MrecsUnitId.clear();
    failedAD.clear();
    g_initHandlers = g_interstitialHandlers = g_rewardedHandlers = 0;
}

void MaxSDKMgr::LuaMgrCall(const std::string& EventName, const std::vector<std::string>& args) {
    // The lock keeps the environment alive while Send runs; with no live environment the event is
    // dropped.
    auto env = SDKUtil::LuaState.lock();
    if (!env) return;
    script::sendToEvtMgr(*env, EventName, args);
}

void MaxSDKMgr::failed(const std::string& unit, AdType kind) {
    for (const auto& entry : failedAD) {
        if (entry.first == unit) return;  // an existing entry keeps its kind
    }
    failedAD.emplace_back(unit, kind);
}

void MaxSDKMgr::removeFailed(const std::string& unit) {
    for (auto it = failedAD.begin(); it != failedAD.end(); ++it) {
        if (it->first == unit) {
            // Erasing invalidates the iterator, so the loop must end here; units are unique, so no
            // second match is left behind.
            failedAD.erase(it);
            return;
        }
    }
}

// ---- initialisation --------------------------------------------------------------------------------------

void MaxSDKMgr::MaxSdkInit(const std::string& UserId, const std::string& intersUnitId, const std::string& videoUnitId,
                           const std::string& bannersUnitId, const std::string& MRECsUnitId) {
    initClass();
    // The ids go in before InitializeSdk, because the initialized handler starts loads that read
    // them.
    IntersUnitId = intersUnitId;
    VideoUnitId = videoUnitId;
    BannersUnitId = bannersUnitId;
    MrecsUnitId = MRECsUnitId;
    sdk::AdSdk& ads = sdk::ads();
    // Subscribed before InitializeSdk is called, so an event raised during that call still reaches
    // the handler. Loading starts before scripts are told.
    if (firstFor(g_initHandlers)) {
        ads.sdkInitialized.add([] {
            Log::Info("Ad SDK initialized, start loading ads");
            InitializeInterstitialAds();
            InitializeRewardedAds();
            LuaMgrCall("OnSdkInitializedEvent", {});
        });
    }
    ads.SetSdkKey(MaxSdkKey);
    ads.SetUserId(UserId);
    ads.InitializeSdk();
}

void MaxSDKMgr::LoadInterstitial() { sdk::ads().LoadInterstitial(IntersUnitId); }
void MaxSDKMgr::LoadRewardedAd() { sdk::ads().LoadRewardedAd(VideoUnitId); }

// ---- handlers --------------------------------------------------------------------------------------------

void MaxSDKMgr::InitializeInterstitialAds() {
    sdk::AdSdk& ads = sdk::ads();
    if (firstFor(g_interstitialHandlers)) {
        ads.interstitialLoaded.add([](const std::string& unit) {
            // The unit has loaded after all, so a retry still queued for it would be a needless
            // second request.
            removeFailed(unit);
            Log::Info("Interstitial loaded: " + unit);
        });
        ads.interstitialLoadFailed.add([](const std::string& unit, const sdk::AdError& e) {
            Log::Info("Interstitial failed to load: " + unit + " code " + std::to_string(e.code));
            failed(unit, AdType::Interstitial);
        });
        // A display failure asks for a fresh ad at once, while a load failure only queues the
        // unit, which leaves the timing of the retry to Update.
        ads.interstitialDisplayFailed.add([](const std::string& unit, const sdk::AdError& e) {
            Log::Info("Interstitial failed to display: " + unit + " code " + std::to_string(e.code));
            LoadInterstitial();
        });
        ads.interstitialHidden.add([](const std::string&) { LuaMgrCall("OnInterstitialDismissedEvent", {}); });
    }
    // Outside the guard, so every call starts a load even when the handlers are already in place.
    LoadInterstitial();
}

void MaxSDKMgr::InitializeRewardedAds() {
    sdk::AdSdk& ads = sdk::ads();
    if (firstFor(g_rewardedHandlers)) {
        ads.rewardedLoaded.add([](const std::string& unit) {
            removeFailed(unit);
            Log::Info("Rewarded ad loaded: " + unit);
        });
        ads.rewardedLoadFailed.add([](const std::string& unit, const sdk::AdError& e) {
            Log::Info("Rewarded ad failed to load: " + unit + " code " + std::to_string(e.code));
            failed(unit, AdType::RewadedVideo);
        });
        ads.rewardedDisplayFailed.add([](const std::string& unit, const sdk::AdError& e) {
            LoadRewardedAd();
            Log::Info("Rewarded ad failed to display: " + unit + " code " + std::to_string(e.code));
        });
        ads.rewardedDisplayed.add([](const std::string&) {});
        ads.rewardedClicked.add([](const std::string&) {});
        ads.rewardedHidden.add([](const std::string&) { LoadRewardedAd(); });
        ads.rewardedReceivedReward.add([](const std::string& unit, const sdk::AdReward& reward) {
            Log::Info("Rewarded ad received reward: " + unit);
            // Scripts get two strings in either case: an invalid reward arrives as an empty label
            // and the amount 0.
            std::string label = reward.valid ? reward.label : "";
            std::string amount = reward.valid ? std::to_string(reward.amount) : "0";
            LuaMgrCall("OnRewardedAdReceivedRewardEvent", {label, amount});
        });
    }
    LoadRewardedAd();
}

// ---- banners and rectangles ------------------------------------------------------------------------------

namespace {
// Checks the range before the cast, so that no number outside 0..8 is passed on as a position. A
// pos of 9 given as argument 2 throws with the text "ad position 9 (argument 2) is not one of
// 0..8".
sdk::AdViewPosition position(int pos, int arg) {
    if (pos < 0 || pos > 8)
        throw std::out_of_range("ad position " + std::to_string(pos) + " (argument " + std::to_string(arg) +
                                ") is not one of 0..8");
    return static_cast<sdk::AdViewPosition>(pos);
}
}  // namespace

void MaxSDKMgr::InitializeBannerAds(engine::Color cl, int pos) {
    sdk::AdSdk& ads = sdk::ads();
    // An invalid pos throws while the arguments are evaluated, so no banner is created and none of
    // the later settings are applied.
    ads.CreateBanner(BannersUnitId, position(pos, 2));
    ads.SetBannerExtraParameter(BannersUnitId, "adaptive_banner", "true");
    ads.SetBannerBackgroundColor(BannersUnitId, cl);
}

void MaxSDKMgr::InitializeMRecAds(int pos) { sdk::ads().CreateMRec(MrecsUnitId, position(pos, 1)); }

// ---- retry pass ------------------------------------------------------------------------------------------

// Once 10 seconds have passed the pass runs every frame: a failed unit is loaded again in the first frame
// after its failure is reported. The list is taken out before loading, so a failure reported during a load
// waits for the next pass instead of being lost.
void MaxSDKMgr::Update() {
    time += engine::Time::deltaTime();
    // While time is below 10 the failures just collect in the list; with frames of 0.5 seconds the
    // first pass comes in the 20th frame.
    if (time < 10.0f) return;
    auto pass = std::move(failedAD);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    failedAD.clear();
    // Only the kind decides what is loaded: the load functions use the current unit id, not the
    // one recorded in the entry.
    for (const auto& [unit, kind] : pass) {
        if (kind == AdType::RewadedVideo) {
            LoadRewardedAd();
        } else if (kind == AdType::Interstitial) {
            LoadInterstitial();
        }
    }
}

}  // namespace rh::services
