// The desktop ad SDK: no network, every ad unit answers from a plan that tests and the demo control.
//
// Loads fill (or fail with "No Fill") by unit; a shown ad reports displayed, then after a number of frames
// pays its reward (rewarded ads) and closes, unless tests close it themselves. Banners and medium
// rectangles are kept as views whose position, extra parameters, colour and visibility can be read back.
// Every result is delivered on the main thread in a later frame, never inside the call that caused it.
//
// A JSON plan (configure(), or a file named by a setting) sets the defaults and per-unit behaviour:
//   {"initFrames": 1, "loadFrames": 1, "fill": true, "closeAfterFrames": 60,
//    "reward": {"label": "Coins", "amount": 10, "valid": true},
//    "units": {"UNIT": {"fill": true | false | [true, false, ...], "failDisplay": false,
//                       "closeAfterFrames": 0, "reward": {...}}}}
// A fill list answers one load each, its last entry repeating; closeAfterFrames 0 keeps a shown ad open.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/ad_sdk.h"

namespace rh::sdk {

// A banner or medium rectangle as the desktop SDK keeps it.
struct AdView {
    std::string kind;  // "banner" or "mrec"; empty when the unit has no view
    int position = 0;
    bool visible = false;
    engine::Color color{0, 0, 0, 0};
    std::map<std::string, std::string> extra;
    std::string Extra(const std::string& key) const {
        auto it = extra.find(key);
        return it == extra.end() ? std::string() : it->second;
    }
};

class DesktopAdSdk : public AdSdk, public std::enable_shared_from_this<DesktopAdSdk> {
public:
    DesktopAdSdk();

    // Replaces the plan; throws std::runtime_error for text that is not a plan (nothing changes then).
    void configure(const std::string& json);
    void configureFile(const std::string& path);

    // ---- test controls
    void SetFill(const std::string& unit, bool ok);  // later loads of the unit fill or fail
    int LoadCount(const std::string& unit) const;    // loads asked for the unit so far
    void FailDisplay(const std::string& unit);       // the ad shown now (or next) fails to display
    void Close(const std::string& unit);             // the user closes the shown ad
    void GrantReward(const std::string& unit, const std::string& label, int amount, bool valid);
    AdView View(const std::string& unit) const;
    bool IsShowing(const std::string& unit) const;
    const std::string& sdkKey() const { return m_key; }
    const std::string& userId() const { return m_userId; }

    // ---- AdSdk
    void SetSdkKey(const std::string& key) override { m_key = key; }
    void SetUserId(const std::string& userId) override { m_userId = userId; }
    void InitializeSdk() override;
    bool IsInitialized() const override { return m_initialized; }
    void LoadInterstitial(const std::string& unit) override { load(unit, false); }
    bool IsInterstitialReady(const std::string& unit) const override;
    void ShowInterstitial(const std::string& unit) override { show(unit, false); }
    void LoadRewardedAd(const std::string& unit) override { load(unit, true); }
    bool IsRewardedAdReady(const std::string& unit) const override;
    void ShowRewardedAd(const std::string& unit) override { show(unit, true); }
    void CreateBanner(const std::string& unit, AdViewPosition position) override { create(unit, "banner", position); }
    void SetBannerExtraParameter(const std::string& unit, const std::string& key, const std::string& value) override;
    void SetBannerBackgroundColor(const std::string& unit, engine::Color color) override;
    void ShowBanner(const std::string& unit) override { setVisible(unit, "banner", true); }
    void HideBanner(const std::string& unit) override { setVisible(unit, "banner", false); }
    void DestroyBanner(const std::string& unit) override { destroy(unit, "banner"); }
    void CreateMRec(const std::string& unit, AdViewPosition position) override { create(unit, "mrec", position); }
    void ShowMRec(const std::string& unit) override { setVisible(unit, "mrec", true); }
    void HideMRec(const std::string& unit) override { setVisible(unit, "mrec", false); }
    void DestroyMRec(const std::string& unit) override { destroy(unit, "mrec"); }

private:
    struct UnitPlan {
        std::optional<bool> fill;
        std::vector<bool> fills;
        std::optional<bool> failDisplay;
        std::optional<int> closeAfterFrames;
        std::optional<AdReward> reward;
    };
    struct Plan {
        int initFrames = 1;
        int loadFrames = 1;
        bool fill = true;
        int closeAfterFrames = 60;
        AdReward reward{"Coins", 10, true};
        std::map<std::string, UnitPlan> units;
    };
    struct Unit {
        int loads = 0;
        size_t fillAt = 0;
        bool rewarded = false;  // the kind of the last load
        bool ready = false;
        bool showing = false;
        bool failNextDisplay = false;
        uint64_t show = 0;  // counts shows, so a late auto-close does not close a later show
        AdView view;
    };

    void load(const std::string& unit, bool rewarded);
    void show(const std::string& unit, bool rewarded);
    void finishShow(const std::string& unit, bool paid);
    void create(const std::string& unit, const char* kind, AdViewPosition position);
    void setVisible(const std::string& unit, const char* kind, bool on);
    void destroy(const std::string& unit, const char* kind);
    // Runs fn on the main thread `frames` frames from now (at least one), while this SDK is alive.
    void later(int frames, std::function<void(DesktopAdSdk&)> fn);
    const UnitPlan* planOf(const std::string& unit) const;

    Plan m_plan;
    std::map<std::string, Unit> m_units;
    std::string m_key;
    std::string m_userId;
    bool m_initialized = false;
};

// The desktop SDK when it is the one in use (nullptr otherwise).
std::shared_ptr<DesktopAdSdk> desktopAds();

}  // namespace rh::sdk
