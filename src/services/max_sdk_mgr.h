// MaxSDKMgr: the game's side of the ad-mediation SDK. Class-level operations initialise the SDK, keep one
// interstitial and one rewarded ad loaded, and create the banner and the medium rectangle; a MaxSDKMgr
// component placed in the scene runs the retry pass of failed loads in its per-frame call. Scripts hear
// of the SDK being ready, an interstitial closing and a reward earned through EvtMgr.Send.
//
// Each group of SDK handlers is subscribed once per SDK, however often the operation that subscribes it
// is called again, so one close or one reward is reported once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace rh::services {

enum class AdType : int32_t { Interstitial = 1, RewadedVideo = 2, Banners = 3, MRECs = 4 };

class MaxSDKMgr : public engine::Component {
public:
    const char* typeName() const override { return "MaxSDKMgr"; }

    // ---- class-level fields (set at class initialisation; scripts read and write the strings)
    static std::string MaxSdkKey;
    static std::string IntersUnitId;
    static std::string VideoUnitId;
    static std::string BannersUnitId;
    static std::string MrecsUnitId;
    // Units whose last load failed, waiting for the retry pass, in the order they failed.
    static std::vector<std::pair<std::string, AdType>> failedAD;

    // ---- script operations
    static void MaxSdkInit(const std::string& UserId, const std::string& intersUnitId, const std::string& videoUnitId,
                           const std::string& bannersUnitId, const std::string& MRECsUnitId);
    static void InitializeInterstitialAds();
    static void InitializeRewardedAds();
    static void InitializeBannerAds(engine::Color cl, int pos);
    static void InitializeMRecAds(int pos);

    // ---- the component's retry pass
    void Update() override;
    float time = 0;  // scaled seconds since the component was created; never set back

    // Class initialisation: the SDK key from the settings, once (the binding runs it before scripts do).
    static void initClass();
    // Back to the state of class initialisation (tests): fields, failures and subscriptions.
    static void resetClass();

private:
    static void LoadInterstitial();
    static void LoadRewardedAd();
    static void LuaMgrCall(const std::string& EventName, const std::vector<std::string>& args);
    static void failed(const std::string& unit, AdType kind);
    static void removeFailed(const std::string& unit);
};

}  // namespace rh::services
