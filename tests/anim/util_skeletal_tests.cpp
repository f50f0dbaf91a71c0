// Util's skeletal bindings driven from scripts: name filters, one firing each, raising handlers that stay
// armed, and the skeleton graphic's alpha tween.
#include <gtest/gtest.h>

#include "anim/util_tween.h"
#include "platform/tween/tween.h"
#include "tests/script/host_fixture.h"

namespace rh::anim {
namespace {

// Each test drives Util's skeletal bindings from a script and steps frames by hand. The hero has
// an idle of 0.5 s and a win of 1 s. note(tag) builds a handler that appends "tag:animation" to
// the Lua log, so one string shows which events fired, how often and in what order. key is the
// state's hash code, under which the bindings are listed in UtilTween's registry.
class UtilSkeletalTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(run(R"(
            local go = CS.Engine.GameObject("hero")
            hero = go:AddComponent(CS.Skeletal.SkeletonAnimation)
            hero.skeletonDataAsset = CS.Skeletal.SkeletonData.FromJson('{"animations": {"idle": 0.5, "win": 1}}')
            state = hero.AnimationState
            key = state:GetHashCode()
            log = {}
            function note(tag) return function(e) log[#log + 1] = tag .. ":" .. e.Animation.Name end end
        )"), "");
    }
    // The registries are static and would carry entries into the next test. They are emptied while
    // the script host still exists.
    void TearDown() override {
        tween::Tweens::KillAll();
        UtilTween::RemoveAllUtilLuaCallBack();
        HostTest::TearDown();
    }
    std::string joined() {
        return eval<std::string>("table.concat(log, ' ')");
    }
};

TEST_F(UtilSkeletalTest, FiltersFireOnceAndUnsubscribe) {
    ASSERT_EQ(run(R"(
        CS.Util.AnimationStateComplete(state, note("complete"), "win")
        CS.Util.AnimationStateEnd(state, note("end"))
        CS.Util.AnimationStateStart(state, note("start"), "win")
        CS.Util.AnimationStateInterrupt(state, note("interrupt"))
        CS.Util.AnimationStateDispose(state, note("dispose"))
        state:SetAnimation(0, "idle", true)
        state:AddAnimation(0, "win", false, 1.0)
    )"), "");
    step(8, 0.25f);  // idle completes twice, then win starts at 1 s and completes at 2 s
    // The complete binding asks for "win", so both idle completions pass it by and leave it armed.
    // The bindings without a name take the first entry that raises their event, here idle.
    EXPECT_EQ(joined(), "interrupt:idle start:win end:idle dispose:idle complete:win");
    EXPECT_EQ(UtilTween::UtilLuaCallBack.find(eval<int32_t>("key"))->size(), 5u);
    // Replacing win raises a new round of events, which would lengthen the log if a handler were
    // still subscribed.
    ASSERT_EQ(run("state:SetAnimation(0, 'idle', false)"), "");
    step(4, 0.25f);
    EXPECT_EQ(joined(), "interrupt:idle start:win end:idle dispose:idle complete:win") << "each fired once";
}

TEST_F(UtilSkeletalTest, RaisingHandlerStaysArmedAndEntriesStaleAfterDispose) {
    ASSERT_EQ(run(R"(
        calls = 0
        CS.Util.AnimationStateComplete(state, function(e)
            calls = calls + 1
            held = e
            if calls == 1 then error("not yet") end
        end)
        state:SetAnimation(0, "idle", true)
    )"), "");
    // At 1.25 s the 0.5 s loop has completed at 0.5 s and 1.0 s. The first call raises and stays
    // armed, so the second completion calls it again.
    step(5, 0.25f);
    EXPECT_EQ(eval<int>("calls"), 2);
    ASSERT_EQ(run("state:SetAnimation(0, 'win', false)"), "");
    // These frames let the replaced idle entry be disposed while the script still holds it;
    // reading it must then raise an error, not return old data.
    step(1, 0.25f);
    step(4, 0.25f);
    EXPECT_FALSE(eval<bool>("held.IsValid"));
    EXPECT_NE(run("return held.Animation.Name").find("disposed"), std::string::npos);
}

TEST_F(UtilSkeletalTest, SpineAlphaTweensTheGraphicsAlphaOnly) {
    ASSERT_EQ(run(R"(
        local go = CS.Engine.GameObject("ui", CS.Engine.RectTransform)
        g = go:AddComponent(CS.Skeletal.SkeletonGraphic)
        g.color = CS.Engine.Color(0.2, 0.4, 0.6, 1)
        t = CS.Util.DOTweenSpineAlpha(g, 0, 1):SetEase("Linear")
    )"), "");
    // Half of a linear 1 s fade from 1 to 0 gives alpha 0.5, while green keeps its 0.4.
    step(1, 0.5f);
    EXPECT_NEAR(eval<float>("g.color.a"), 0.5f, 1e-5);
    EXPECT_NEAR(eval<float>("g.color.g"), 0.4f, 1e-5);
    // run returns an empty string on success and the error text otherwise, so a nil state has to
    // raise.
    EXPECT_NE(run("CS.Util.AnimationStateStart(nil, function() end)"), "");
}

}  // namespace
}  // namespace rh::anim
