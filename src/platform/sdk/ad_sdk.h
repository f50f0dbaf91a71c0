// The ad-mediation SDK as the game sees it: initialisation with a key and a user id, interstitial and
// rewarded ads loaded and shown per ad unit, banners and medium rectangles placed at a screen position,
// and the events the SDK reports back. Every event is delivered on the main thread.
//
// ads() is the SDK the host uses; by default the desktop implementation (desktop_ads.h).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/engine/math.h"
#include "platform/sdk/event.h"

namespace rh::sdk {

// Screen positions of banners and medium rectangles, in the SDK's numbering.
enum class AdViewPosition : int {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    Centered = 3,
    CenterLeft = 4,
    CenterRight = 5,
    BottomLeft = 6,
    BottomCenter = 7,
    BottomRight = 8,
};

struct AdError {
    int code = 0;
    std::string message;
};

// What a rewarded ad pays. `valid` is the SDK's verdict (a reward the SDK could not confirm is invalid).
struct AdReward {
    std::string label;
    int amount = 0;
    bool valid = true;
};

class AdSdk {
public:
    virtual ~AdSdk() = default;

    // ---- events (main thread)
    Event<> sdkInitialized;
    Event<const std::string&> interstitialLoaded;
    Event<const std::string&, const AdError&> interstitialLoadFailed;
    Event<const std::string&, const AdError&> interstitialDisplayFailed;
    Event<const std::string&> interstitialDisplayed;
    Event<const std::string&> interstitialHidden;
    Event<const std::string&> rewardedLoaded;
    Event<const std::string&, const AdError&> rewardedLoadFailed;
    Event<const std::string&, const AdError&> rewardedDisplayFailed;
    Event<const std::string&> rewardedDisplayed;
    Event<const std::string&> rewardedClicked;
    Event<const std::string&> rewardedHidden;
    Event<const std::string&, const AdReward&> rewardedReceivedReward;

    // ---- initialisation
    virtual void SetSdkKey(const std::string& key) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void InitializeSdk() = 0;  // reports sdkInitialized later
    virtual bool IsInitialized() const = 0;

    // ---- interstitial and rewarded ads
    virtual void LoadInterstitial(const std::string& unit) = 0;
    virtual bool IsInterstitialReady(const std::string& unit) const = 0;
    virtual void ShowInterstitial(const std::string& unit) = 0;
    virtual void LoadRewardedAd(const std::string& unit) = 0;
    virtual bool IsRewardedAdReady(const std::string& unit) const = 0;
    virtual void ShowRewardedAd(const std::string& unit) = 0;

    // ---- banners and medium rectangles (one view per unit)
    virtual void CreateBanner(const std::string& unit, AdViewPosition position) = 0;
    virtual void SetBannerExtraParameter(const std::string& unit, const std::string& key, const std::string& value) = 0;
    virtual void SetBannerBackgroundColor(const std::string& unit, engine::Color color) = 0;
    virtual void ShowBanner(const std::string& unit) = 0;
    virtual void HideBanner(const std::string& unit) = 0;
    virtual void DestroyBanner(const std::string& unit) = 0;
    virtual void CreateMRec(const std::string& unit, AdViewPosition position) = 0;
    virtual void ShowMRec(const std::string& unit) = 0;
    virtual void HideMRec(const std::string& unit) = 0;
    virtual void DestroyMRec(const std::string& unit) = 0;
};

// The SDK in use. Replacing it drops the old one and its subscriptions.
AdSdk& ads();
void setAds(std::shared_ptr<AdSdk> sdk);
// Changes whenever setAds installs another SDK: lets subscribers tell an SDK from an earlier one.
uint64_t adsGeneration();

}  // namespace rh::sdk
