// The desktop ad SDK: results in later frames, fill plans, shows, rewards, closes and views.
#include "platform/sdk/desktop_ads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/player.h"

namespace rh::sdk {
namespace {

// Runs the desktop ad SDK against a stepped player and turns its callbacks into short strings, so
// that a test can compare what happened and in which order. A test asks for loads, shows or
// closes, steps some frames, then takes the list, which also empties it for the next check.
// Nothing is reported inside the requesting call, so a step has to come between a request and its
// result. Banner and rectangle views are the exception: they are read back directly, without
// stepping.
class DesktopAdsTest : public ::testing::Test {
protected:
    // The handlers must be in place before a test steps the player. An interstitial being
    // displayed is not recorded, so no test can expect an event for it; the error code is kept for
    // failed interstitial loads only.
    void SetUp() override {
        sdk = std::make_shared<DesktopAdSdk>();
        sdk->interstitialLoaded.add([this](const std::string& u) { events.push_back("iloaded " + u); });
        sdk->interstitialLoadFailed.add([this](const std::string& u, const AdError& e) {
            events.push_back("ifailed " + u + " " + std::to_string(e.code));
        });
        sdk->interstitialHidden.add([this](const std::string& u) { events.push_back("ihidden " + u); });
        sdk->interstitialDisplayFailed.add(
            [this](const std::string& u, const AdError&) { events.push_back("idisplayfailed " + u); });
        sdk->rewardedLoaded.add([this](const std::string& u) { events.push_back("rloaded " + u); });
        sdk->rewardedLoadFailed.add([this](const std::string& u, const AdError&) { events.push_back("rfailed " + u); });
        sdk->rewardedDisplayed.add([this](const std::string& u) { events.push_back("rdisplayed " + u); });
        sdk->rewardedDisplayFailed.add(
            [this](const std::string& u, const AdError&) { events.push_back("rdisplayfailed " + u); });
        sdk->rewardedHidden.add([this](const std::string& u) { events.push_back("rhidden " + u); });
        sdk->rewardedReceivedReward.add([this](const std::string& u, const AdReward& r) {
            events.push_back("reward " + u + " " + r.label + " " + std::to_string(r.amount) +
                             (r.valid ? " valid" : ""));
        });
        sdk->sdkInitialized.add([this] { events.push_back("init"); });
    }
    void step(int n = 1) {
        // Waits in the ad plan are counted in frames, so the number of steps matters and not the
        // length of each.
        for (int i = 0; i < n; ++i) player.Step(1.0f / 60);
    }
    // Hands over the events and leaves an empty list, so each check sees only what came since the
    // last one.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    engine::Player player;
    std::shared_ptr<DesktopAdSdk> sdk;
    std::vector<std::string> events;
};

using V = std::vector<std::string>;

TEST_F(DesktopAdsTest, ResultsArriveInALaterFrameAndLoadsAreCounted) {
    sdk->InitializeSdk();
    sdk->LoadInterstitial("i1");
    EXPECT_TRUE(take().empty());  // nothing inside the call
    EXPECT_FALSE(sdk->IsInitialized());
    step();
    // Both requests were made before the frame, and their results come out in request order.
    EXPECT_EQ(take(), (V{"init", "iloaded i1"}));
    EXPECT_TRUE(sdk->IsInterstitialReady("i1"));
    EXPECT_FALSE(sdk->IsRewardedAdReady("i1"));
    sdk->SetFill("i1", false);
    sdk->LoadInterstitial("i1");
    step();
    EXPECT_EQ(take(), (V{"ifailed i1 204"}));
    // The failed load counts as well as the filled one, and a unit that was never asked for counts
    // 0.
    EXPECT_EQ(sdk->LoadCount("i1"), 2);
    EXPECT_EQ(sdk->LoadCount("other"), 0);
}

TEST_F(DesktopAdsTest, PlanGivesFillsPerLoadAndFrameDelays) {
    // With three load frames nothing shows after two steps and the result comes on the third. The
    // fill list is used up one entry per load: the first load fails and the second is filled.
    sdk->configure(R"({"loadFrames": 3, "units": {"v": {"fill": [false, true]}}})");
    sdk->LoadRewardedAd("v");
    step(2);
    EXPECT_TRUE(take().empty());
    step();
    EXPECT_EQ(take(), (V{"rfailed v"}));
    sdk->LoadRewardedAd("v");
    sdk->LoadRewardedAd("v");  // the last entry repeats
    step(3);
    EXPECT_EQ(take(), (V{"rloaded v", "rloaded v"}));
}

TEST_F(DesktopAdsTest, PlanErrorsLeaveThePlanAsItWas) {
    const char* bad[] = {"[]",
                         "{\"fill\": 1}",
                         "{\"units\": {\"u\": {\"colour\": 1}}}",
                         "{\"loadFrames\": -1}",
                         "{\"reward\": {\"amount\": \"x\"}}",
                         "{\"bogus\": true}",
                         "{"};
    // The list mixes broken JSON, a wrong top-level type, wrong value types, a negative count and
    // unknown keys. Each must throw, and the load below must still be filled after a single frame,
    // as with no plan at all.
    for (const char* text : bad) EXPECT_THROW(sdk->configure(text), std::runtime_error) << text;
    sdk->LoadInterstitial("i");
    step();
    EXPECT_EQ(take(), (V{"iloaded i"}));
}

TEST_F(DesktopAdsTest, ARewardedShowPaysThenClosesAfterItsFrames) {
    sdk->configure(R"({"closeAfterFrames": 2, "reward": {"label": "Gems", "amount": 50}})");
    sdk->LoadRewardedAd("v");
    step();
    take();
    sdk->ShowRewardedAd("v");
    // Showing uses up the loaded ad at once, before the display is reported.
    EXPECT_FALSE(sdk->IsRewardedAdReady("v"));
    step();
    EXPECT_EQ(take(), (V{"rdisplayed v"}));
    // The two close frames are counted from the display, so the ad is shown in the first frame and
    // closes in the third. The reward comes before the close.
    step(2);
    EXPECT_EQ(take(), (V{"reward v Gems 50 valid", "rhidden v"}));
    EXPECT_FALSE(sdk->IsShowing("v"));
}

TEST_F(DesktopAdsTest, TestControlsCloseFailAndGrant) {
    sdk->configure(R"({"closeAfterFrames": 0})");
    sdk->LoadRewardedAd("v");
    sdk->LoadInterstitial("i");
    step();
    take();
    sdk->ShowRewardedAd("v");
    // The interstitial is showing too, but its display leaves no entry in the list.
    sdk->ShowInterstitial("i");
    step(10);
    EXPECT_EQ(take(), (V{"rdisplayed v"}));  // no automatic close
    // An empty label and amount 0 leave two spaces in the recorded text, and the false flag leaves
    // out the word "valid". Grants and closes are queued like other results and keep their call
    // order.
    sdk->GrantReward("v", "", 0, false);
    sdk->Close("v");
    sdk->Close("i");
    step();
    EXPECT_EQ(take(), (V{"reward v  0", "rhidden v", "ihidden i"}));

    sdk->ShowRewardedAd("v");  // not loaded again
    step();
    EXPECT_EQ(take(), (V{"rdisplayfailed v"}));
    sdk->LoadRewardedAd("v");
    step();
    sdk->FailDisplay("v");  // the next show fails
    sdk->ShowRewardedAd("v");
    step();
    EXPECT_EQ(take(), (V{"rloaded v", "rdisplayfailed v"}));
}

TEST_F(DesktopAdsTest, BannerAndRectangleViews) {
    sdk->CreateBanner("b", AdViewPosition::BottomCenter);
    sdk->SetBannerExtraParameter("b", "adaptive_banner", "true");
    sdk->SetBannerBackgroundColor("b", engine::Color(1, 0, 0, 1));
    sdk->ShowBanner("b");
    sdk->CreateMRec("m", AdViewPosition::Centered);
    AdView b = sdk->View("b");
    EXPECT_EQ(b.kind, "banner");
    EXPECT_EQ(b.position, 7);
    EXPECT_TRUE(b.visible);
    EXPECT_EQ(b.Extra("adaptive_banner"), "true");
    EXPECT_EQ(b.color.r, 1.0f);
    // Positions are compared as plain numbers: BottomCenter is 7 and Centered is 3.
    EXPECT_EQ(sdk->View("m").position, 3);
    // A view stays hidden until it is shown.
    EXPECT_FALSE(sdk->View("m").visible);
    sdk->HideMRec("b");  // a banner is not a rectangle
    EXPECT_TRUE(sdk->View("b").visible);
    sdk->DestroyBanner("b");
    // Asking for a destroyed view gives an empty one and does not throw.
    EXPECT_EQ(sdk->View("b").kind, "");
}

TEST_F(DesktopAdsTest, ResultsOfAnSdkThatIsGoneAreDropped) {
    sdk->LoadInterstitial("i");
    // The fixture drops its reference while a load is still pending. The next frame must neither
    // reach the handlers nor use the SDK.
    sdk.reset();
    step();
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace rh::sdk
