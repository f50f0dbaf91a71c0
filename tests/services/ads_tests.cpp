// The ad manager: start-up, handlers (subscribed once), reward texts, the retry timeline, banner set-up.
#include "services/max_sdk_mgr.h"
#include "tests/services/services_fixture.h"

namespace rh::testing {
namespace {

using V = std::vector<std::string>;
using services::MaxSDKMgr;

class AdsTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // Scripts reach EvtMgr through SDKUtil.LuaState, which the analytics set-up in GameStart set.
        ads->configure(R"({"closeAfterFrames": 0})");
    }
    void init() {
        run("CS.MaxSDKMgr.MaxSdkInit('player-1', 'inter', 'video', 'banner', 'mrec')");
        player.Step(0.5f);  // the SDK reports initialised, the set-ups ask for one ad of each kind
    }
    // The retry pass runs in a MaxSDKMgr component's per-frame call; the default root carries one.
    MaxSDKMgr& manager() { return *main->gameObject().GetComponent<MaxSDKMgr>(); }
};

TEST_F(AdsTest, InitialisationHandsOverKeyAndUserThenLoadsOneOfEach) {
    init();
    EXPECT_EQ(ads->sdkKey(), MaxSDKMgr::MaxSdkKey);
    EXPECT_EQ(ads->sdkKey().size(), 86u);
    EXPECT_EQ(ads->userId(), "player-1");
    EXPECT_EQ(sent(), (V{"OnSdkInitializedEvent"}));
    EXPECT_EQ(ads->LoadCount("inter"), 1);
    EXPECT_EQ(ads->LoadCount("video"), 1);
    EXPECT_EQ(eval<std::string>("CS.MaxSDKMgr.VideoUnitId"), "video");
    run("CS.MaxSDKMgr.MaxSdkInit()");  // defaults: the placeholder user and empty units
    EXPECT_EQ(ads->userId(), "USER_ID");
    EXPECT_EQ(eval<std::string>("CS.MaxSDKMgr.VideoUnitId"), "");
}

TEST_F(AdsTest, ARewardIsPaidOnceWhateverIsInitialisedAgain) {
    init();
    run("CS.MaxSDKMgr.MaxSdkInit('player-1', 'inter', 'video', 'banner', 'mrec')"
        "CS.MaxSDKMgr.InitializeRewardedAds() CS.MaxSDKMgr.InitializeInterstitialAds()");
    step(2);
    sent();
    run("CS.AdSdk.ShowRewardedAd('video') CS.AdSdk.ShowInterstitial('inter')");
    step();
    ads->GrantReward("video", "Coins", 50, true);
    ads->Close("video");
    ads->Close("inter");
    int loadsBefore = ads->LoadCount("video");
    step();
    EXPECT_EQ(sent(), (V{"OnRewardedAdReceivedRewardEvent|Coins|50", "OnInterstitialDismissedEvent"}));
    EXPECT_EQ(ads->LoadCount("video"), loadsBefore + 1);  // closing a rewarded ad loads the next at once
    EXPECT_EQ(ads->sdkInitialized.size(), 1u);
    EXPECT_EQ(ads->rewardedReceivedReward.size(), 1u);
    EXPECT_EQ(ads->interstitialHidden.size(), 1u);
}

// A script error in the reward handler is logged; the hidden event still arrives and reloads, so the
// next rewarded ad shows and pays.
TEST_F(AdsTest, AFailingRewardHandlerStopsNeitherTheReloadNorTheNextAd) {
    ads->configure(R"({"closeAfterFrames": 2, "reward": {"label": "Coins", "amount": 5}})");  // pays, then hides
    init();
    step(2);
    run("rewards = 0 EvtMgr = {Send = function(n) if n == 'OnRewardedAdReceivedRewardEvent' then "
        "rewards = rewards + 1 if rewards == 1 then error('reward handler broke') end end end}");
    for (int ad = 1; ad <= 2; ++ad) {
        ASSERT_TRUE(ads->IsRewardedAdReady("video")) << "ad " << ad;
        const int loads = ads->LoadCount("video");
        log.clear();
        run("CS.AdSdk.ShowRewardedAd('video')");
        step(4);
        EXPECT_EQ(eval<int>("rewards"), ad);
        EXPECT_EQ(ads->LoadCount("video"), loads + 1) << "ad " << ad;
        const bool logged = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("reward handler broke") != std::string::npos;
        });
        EXPECT_EQ(logged, ad == 1) << "ad " << ad;
        step(3);
    }
}

TEST_F(AdsTest, RewardTextsAndDisplayFailures) {
    init();
    sent();
    ads->GrantReward("video", "Gems", 7, false);  // an invalid reward still reaches scripts
    ads->GrantReward("video", "Gems", -3, true);
    step();
    EXPECT_EQ(sent(), (V{"OnRewardedAdReceivedRewardEvent||0", "OnRewardedAdReceivedRewardEvent|Gems|-3"}));
    int video = ads->LoadCount("video"), inter = ads->LoadCount("inter");
    ads->FailDisplay("video");
    ads->FailDisplay("inter");
    run("CS.AdSdk.ShowRewardedAd('video') CS.AdSdk.ShowInterstitial('inter')");
    step();
    EXPECT_EQ(ads->LoadCount("video"), video + 1);  // display failures reload at once, silently
    EXPECT_EQ(ads->LoadCount("inter"), inter + 1);
    EXPECT_TRUE(sent().empty());
}

// With no fill, a failure reported in the first 10 s waits for the pass at the 10-second mark; from then
// on the pass runs every frame and reloads in the frame after each reported failure.
TEST_F(AdsTest, RetryTimelineOverFrames) {
    ads->SetFill("video", false);
    init();  // t = 0.5: the load is asked for
    std::vector<int> counts;
    for (int frame = 0; frame < 24; ++frame) {  // frames ending at t = 1.0 ... 12.5 (dt exact in float)
        player.Step(0.5f);
        counts.push_back(ads->LoadCount("video"));
    }
    EXPECT_FLOAT_EQ(manager().time, 12.5f);
    // Until t = 9.5 the one failure waits; at t = 10.0 the pass reloads; each later frame reloads again.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(counts[i], 1) << "t=" << 1.0 + 0.5 * i;
    for (int i = 18; i < 24; ++i) EXPECT_EQ(counts[i], 2 + (i - 18)) << "t=" << 1.0 + 0.5 * i;
    EXPECT_EQ(ads->LoadCount("inter"), 1);  // the interstitial filled and is never reloaded
}

TEST_F(AdsTest, AUnitThatLoadsBeforeThePassIsNotReloaded) {
    ads->configure(R"({"closeAfterFrames": 0, "units": {"video": {"fill": [false, true]}}})");
    init();
    player.Step(0.5f);  // the failure is recorded
    EXPECT_EQ(MaxSDKMgr::failedAD.size(), 1u);
    ads->LoadRewardedAd("video");  // loads elsewhere and fills: the entry goes
    player.Step(0.5f);
    EXPECT_TRUE(MaxSDKMgr::failedAD.empty());
    for (int i = 0; i < 24; ++i) player.Step(0.5f);
    EXPECT_EQ(ads->LoadCount("video"), 2);
}

TEST_F(AdsTest, BannerAndRectangleSetUp) {
    init();
    run("CS.MaxSDKMgr.InitializeBannerAds(CS.Engine.Color(0.1, 0.2, 0.3, 1)) CS.MaxSDKMgr.InitializeMRecAds()");
    EXPECT_EQ(eval<int>("CS.AdSdk.Desktop.AdView('banner').position"), 7);
    EXPECT_EQ(eval<std::string>("CS.AdSdk.Desktop.AdView('banner'):Extra('adaptive_banner')"), "true");
    EXPECT_FLOAT_EQ(eval<float>("CS.AdSdk.Desktop.AdView('banner').color.b"), 0.3f);
    EXPECT_EQ(eval<std::string>("CS.AdSdk.Desktop.AdView('mrec').kind"), "mrec");
    EXPECT_EQ(eval<int>("CS.AdSdk.Desktop.AdView('mrec').position"), 3);
    run("CS.MaxSDKMgr.InitializeBannerAds(CS.Engine.Color(1, 1, 1, 1), 0) CS.MaxSDKMgr.InitializeMRecAds(8)");
    EXPECT_EQ(eval<int>("CS.AdSdk.Desktop.AdView('banner').position"), 0);
    EXPECT_EQ(eval<int>("CS.AdSdk.Desktop.AdView('mrec').position"), 8);
    expectOutcomes(lua(), {{"CS.MaxSDKMgr.InitializeMRecAds(9)", "not one of 0..8"},
                           {"return CS.AdType.RewadedVideo == 2 and CS.AdType.MRECs == 4", ""}});
}

TEST_F(AdsTest, WithoutAnEnvironmentOrEvtMgrEventsAreDropped) {
    run("EvtMgr = nil");
    init();
    run("EvtMgr = {Send = function() error('not to be called') end} CS.SDKUtil.LuaState = nil");
    ads->GrantReward("video", "Coins", 1, true);
    step();
    for (const auto& line : log) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    run("CS.SDKUtil.Init(Main.LuaState) sent = {} EvtMgr = {Send = function(n) sent[#sent + 1] = n end}");
    ads->GrantReward("video", "Coins", 1, true);
    step();
    EXPECT_EQ(sent(), (V{"OnRewardedAdReceivedRewardEvent"}));
}

}  // namespace
}  // namespace rh::testing
