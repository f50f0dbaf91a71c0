// Util's tween bindings, To and the canvas-group tween, and the registries' release paths, driven from
// scripts over frames.
#include <gtest/gtest.h>

#include "anim/util_tween.h"
#include "platform/tween/tween.h"
#include "tests/script/host_fixture.h"

namespace rh::anim {
namespace {

// An empty tag type: it only gives the script class Test.Refs something to be registered on.
struct RefProbe {};

// Tests here create tweens from scripts, step frames, then compare three things: what the Lua
// callbacks recorded, how many entries the registries list under the tween's hash code, and how
// many Lua references are live. The last two are separate, since an entry can stay listed after
// its function has been released.
class UtilTweenTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The count is read at the time of the call, so a script can sample it from inside a
        // callback.
        lua::Class<RefProbe>(lua(), "Test.Refs").staticMethod("Live", [this] { return lua().liveRefs(); });
        // Taken after the registration above, so that references the registration itself holds do
        // not count as leaks.
        baseRefs = lua().liveRefs();
    }
    // Tweens and registries are static state shared by all tests, so both are cleared before the
    // host goes away.
    void TearDown() override {
        tween::Tweens::KillAll();
        UtilTween::RemoveAllUtilLuaCallBack();
        HostTest::TearDown();
    }
    // keyExpr is evaluated in Lua; a key that is not registered counts as an empty list.
    std::size_t listSize(const std::string& keyExpr) {
        const auto* l = UtilTween::UtilLuaCallBack.find(eval<int32_t>(keyExpr));
        return l ? l->size() : 0;
    }
    int baseRefs = 0;
};

TEST_F(UtilTweenTest, ToReportsEveryStepThenCompletesOnceAfterReleasingUpdate) {
    ASSERT_EQ(run(R"(
        values, completions = {}, 0
        t = CS.Util.To(0, 100, 2, function(v) values[#values + 1] = v end,
                       function() completions = completions + 1; refsInComplete = CS.Test.Refs.Live() end)
        key = t:GetHashCode()
    )"), "");
    // Update and complete are each listed, and each holds one Lua reference.
    EXPECT_EQ(listSize("key"), 2u);
    EXPECT_EQ(lua().liveRefs(), baseRefs + 2);
    // Out-quad gives 1 - (1 - t)^2: after 0.5 s of 2 s, t is 0.25 and the value 100 * (1 - 0.5625)
    // = 43.75. The tween ends on the fourth step, so the fifth must report nothing more.
    step(5, 0.5f);
    const float want[] = {43.75f, 75, 93.75f, 100};  // out-quad, the library's default
    ASSERT_EQ(eval<int>("#values"), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(eval<float>("values[" + std::to_string(i + 1) + "]"), want[i], 1e-3);
    EXPECT_EQ(eval<int>("completions"), 1);
    // The one reference left at this moment is that of the complete function being run.
    EXPECT_EQ(eval<int>("refsInComplete"), baseRefs + 1) << "update released before complete runs";
    EXPECT_EQ(lua().liveRefs(), baseRefs);
    EXPECT_EQ(listSize("key"), 2u) << "entries outlive the tween until scripts remove them";

    // Without callbacks To still lists both of its entries, and the tween must run to its end with
    // no function to call.
    ASSERT_EQ(run("bare = CS.Util.To(0, 1, 0.1)"), "");
    EXPECT_EQ(listSize("bare:GetHashCode()"), 2u);
    step(2, 0.1f);
    EXPECT_FALSE(eval<bool>("bare:IsActive()"));
}

TEST_F(UtilTweenTest, OneShotAndUpdateBindings) {
    ASSERT_EQ(run(R"(
        steps, firstUpdates, secondUpdates, completes, kills = 0, 0, 0, 0, 0
        local v = CS.Util.To(0, 1, 1)
        t = v:SetLoops(3):SetEase("Linear")
        CS.Util.DoTweenOnStepComplete(t, function() steps = steps + 1 end)
        CS.Util.DoTweenOnUpdate(t, function() firstUpdates = firstUpdates + 1 end)
        CS.Util.DoTweenOnUpdate(t, function() secondUpdates = secondUpdates + 1 end)
        CS.Util.DoTweenOnKill(t, function() kills = kills + 1 end)
        key = t:GetHashCode()
    )"), "");
    // Binding update twice leaves a single function for the tween: the second replaces the first,
    // which is then never called.
    EXPECT_EQ(UtilTween::UtilUpdateLuaCallBack.count(eval<int32_t>("key")), 1u);
    // Three loops of 1 s take three of the four steps. The step-complete binding fires once at 1 s
    // and is then spent, while the update binding runs on each of the three.
    step(4, 1.0f);
    EXPECT_EQ(eval<int>("steps"), 1) << "once, at the end of the first loop";
    EXPECT_EQ(eval<int>("firstUpdates"), 0);
    EXPECT_EQ(eval<int>("secondUpdates"), 3);
    EXPECT_EQ(eval<int>("kills"), 1);
    EXPECT_EQ(UtilTween::UtilUpdateLuaCallBack.count(eval<int32_t>("key")), 0u) << "the kill binding drops it";
    // To's own two, the four bindings: all still listed.
    EXPECT_EQ(listSize("key"), 6u);
    // Removing by key releases what the tween's bindings still hold, which brings the count back
    // to the baseline.
    UtilTween::RemoveUtilLuaCallBack(eval<int32_t>("key"));
    EXPECT_EQ(lua().liveRefs(), baseRefs);
    UtilTween::RemoveUtilLuaCallBack(12345);  // not registered: nothing happens
}

TEST_F(UtilTweenTest, CompleteBindingReplacesTosOwnAndDropsTheUpdateFunction) {
    ASSERT_EQ(run(R"(
        ownComplete, bound, updates = 0, 0, 0
        t = CS.Util.To(0, 1, 0.5, nil, function() ownComplete = ownComplete + 1 end)
        CS.Util.DoTweenOnUpdate(t, function() updates = updates + 1 end)
        CS.Util.DoTweenOnComplete(t, function() bound = bound + 1 end)
        key = t:GetHashCode()
    )"), "");
    // The first step already covers the whole 0.5 s, so it yields one update and the completion;
    // the second step finds nothing to run.
    step(2, 0.5f);
    EXPECT_EQ(eval<int>("bound"), 1);
    EXPECT_EQ(eval<int>("ownComplete"), 0) << "one callback per kind: the later binding replaced To's";
    EXPECT_EQ(eval<int>("updates"), 1);
    // The complete binding, like the kill binding, also removes the tween's update function.
    EXPECT_EQ(UtilTween::UtilUpdateLuaCallBack.count(eval<int32_t>("key")), 0u);
}

TEST_F(UtilTweenTest, RaisingOneShotStaysArmedAndKillsInsideCallbacksAreSafe) {
    ASSERT_EQ(run(R"(
        calls, killed = 0, 0
        t = CS.Util.To(0, 1, 1):SetLoops(3)
        CS.Util.DoTweenOnStepComplete(t, function()
            calls = calls + 1
            if calls == 1 then error("first pass fails") end
        end)
        k = CS.Util.To(0, 1, 1)
        CS.Util.DoTweenOnUpdate(k, function() k:Kill() end)
        CS.Util.DoTweenOnKill(k, function() killed = killed + 1; k:Kill() end)
    )"), "");
    // t ends a loop at 1 s, 2 s and 3 s: the first call raises, the second succeeds and disarms
    // the binding, so the third loop adds no call. k kills itself from its own update, and the
    // second Kill inside the kill handler must not run that handler again.
    step(4, 1.0f);
    EXPECT_EQ(eval<int>("calls"), 2) << "the raising call left the binding armed";
    EXPECT_EQ(eval<int>("killed"), 1);
    bool errorLogged = false;
    // This log is the fixture's list of host messages. A raising callback is reported there and
    // does not stop the frame.
    for (const auto& l : log) errorLogged = errorLogged || l.find("first pass fails") != std::string::npos;
    EXPECT_TRUE(errorLogged);
}

TEST_F(UtilTweenTest, RemoveAllReleasesEverythingAndRunningTweensCallNothing) {
    ASSERT_EQ(run(R"(
        hits = 0
        local bump = function() hits = hits + 1 end
        t = CS.Util.To(0, 1, 1, bump, bump)
        CS.Util.DoTweenOnUpdate(t, bump)
        CS.Util.DoTweenOnComplete(t, bump)
        CS.Util.DoTweenOnWaypointChange(t, bump)
        CS.Util.RemoveAllUtilLuaCallBack()
    )"), "");
    // One Lua function was bound five times, in To's two slots and three bindings; all five
    // references must be gone.
    EXPECT_EQ(UtilTween::UtilLuaCallBack.size(), 0u);
    EXPECT_TRUE(UtilTween::UtilUpdateLuaCallBack.empty());
    EXPECT_EQ(lua().liveRefs(), baseRefs);
    // The tween itself was not killed: it runs out its 1 s within these 1.5 s, calling nothing.
    step(3, 0.5f);
    EXPECT_EQ(eval<int>("hits"), 0);
    EXPECT_FALSE(eval<bool>("t:IsActive()"));
}

TEST_F(UtilTweenTest, CanvasGroupAlphaAndDestroyedGroup) {
    ASSERT_EQ(run(R"(
        go = CS.Engine.GameObject("panel")
        group = go:AddComponent(CS.Engine.CanvasGroup)
        t = CS.Util.DOTweenCanvasGroup(group, 0, 1)
        t:SetEase("Linear")
    )"), "");
    step(1, 0.5f);
    EXPECT_NEAR(eval<float>("group.alpha"), 0.5f, 1e-5);
    ASSERT_EQ(run("CS.Engine.Object.Destroy(go)"), "");
    // Only 0.7 s of the 1 s have passed by now, so the tween is inactive because its group was
    // destroyed and not because it finished.
    step(2, 0.1f);
    EXPECT_FALSE(eval<bool>("t:IsActive()"));
    EXPECT_NE(run("CS.Util.DOTweenCanvasGroup(nil, 0, 1)"), "");
}

}  // namespace
}  // namespace rh::anim
