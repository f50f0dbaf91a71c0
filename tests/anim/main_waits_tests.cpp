// Main's animator and audio waits: their firing frames as tables, the registry's release paths, and the
// starters' handling of absent and destroyed objects.
#include <gtest/gtest.h>

#include "tests/script/host_fixture.h"

namespace rh::anim {
namespace {

// Idle loops (1 s), Win plays once (0.5 s) and goes back after 1.5 passes, Spin loops, Blank has no clip.
const char* kController = R"({
  "clips": [{"name": "Idle", "length": 1, "loop": true}, {"name": "Win", "length": 0.5},
            {"name": "Spin", "length": 1, "loop": true}],
  "parameters": [{"name": "win", "type": "Trigger"}, {"name": "spin", "type": "Bool"},
                 {"name": "speed", "type": "Float"}, {"name": "count", "type": "Int"}],
  "states": [{"name": "Idle", "motion": "Idle"}, {"name": "Win", "motion": "Win"},
             {"name": "Spin", "motion": "Spin"}, {"name": "Blank"}],
  "default": "Idle",
  "transitions": [
    {"from": "Idle", "to": "Win", "conditions": [{"parameter": "win", "mode": "If"}]},
    {"from": "Win", "to": "Idle", "exitTime": 1.5},
    {"from": "Idle", "to": "Spin", "conditions": [{"parameter": "spin", "mode": "If"}]},
    {"from": "Any", "to": "Blank", "conditions": [{"parameter": "count", "mode": "Equals", "threshold": 5}]},
    {"from": "Blank", "to": "Spin", "conditions": [{"parameter": "speed", "mode": "Greater", "threshold": 1}]}]})";

class MainWaitsTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        lua().globals().set("controllerJson", std::string(kController));
        ASSERT_EQ(run(R"(
            function newAnimator()
                local go = CS.Engine.GameObject("animated")
                local a = go:AddComponent(CS.Engine.Animator)
                a.runtimeAnimatorController = CS.Engine.AnimatorController.FromJson(controllerJson)
                return a
            end
            function newSource(seconds)
                local go = CS.Engine.GameObject("sound")
                local s = go:AddComponent(CS.Engine.AudioSource)
                s.clip = CS.Engine.AudioClip.Create("coin", math.floor(seconds * 8000), 1, 8000, false)
                return s
            end
            calls = 0
            function f() calls = calls + 1; firedAt = frames end
            frames = 0
        )"), "");
    }
    // Frames stepped (of 0.125 s) before the wait called back: 0 inside the starter, -1 not within 20.
    int firingFrame(const std::string& start) {
        EXPECT_EQ(run("calls, firedAt, frames = 0, nil, 0\n" + start), "") << start;
        for (int i = 1; i <= 20 && eval<int>("calls") == 0; ++i) {
            EXPECT_EQ(run("frames = " + std::to_string(i)), "");
            step(1, 0.125f);
        }
        for (int i = 0; i < 10; ++i) step(1, 0.125f);
        EXPECT_LE(eval<int>("calls"), 1) << "a wait calls back at most once: " << start;
        return eval<int>("calls") == 0 ? -1 : eval<int>("firedAt");
    }
};

TEST_F(MainWaitsTest, FiringRulesOverFrames) {
    struct Case {
        const char* start;
        int frame;
    };
    const Case cases[] = {
        // play state: T rises 0.25 a frame in Win; the routine step reads it before the animator advances
        {"Main:PlayAni(newAnimator(), 'Win', f)", 5},
        {"Main:PlayAni(newAnimator(), 'Win', f, 0.5)", 3},
        {"Main:PlayAni(newAnimator(), 'Win', f, 0, 0, 0.5)", 0},  // falling test only: T = 0 at once
        {"Main:PlayAni(newAnimator(), 'Win', f, 0, 0, 1)", -1},   // both tests off
        {"Main:PlayAni(newAnimator(), 'Win', f, 0, 0.5, 1)", 3},  // T = 0.5 in the third check
        {"Main:PlayAni(newAnimator(), 'Win', f, 0, 0.5, 0)", 0},  // T = 0 <= 0: at once
        {"Main:PlayAni(newAnimator(), 'Nope', f)", -1},           // unknown state: stays in Idle
        // state progress on the looping Idle: once, however often it loops
        {"Main:CkeckAniEnd(newAnimator(), 'Idle', f)", 9},
        {"Main:CkeckAniEnd(newAnimator(), 'Base Layer.Idle', f, 0.5)", 5},
        {"Main:CkeckAniEnd(newAnimator(), 'Win', f)", -1},
        // parameter waits: a new clip state played to 0.99
        {"Main:SetAniTrigger(newAnimator(), 'win', f)", 6},
        {"Main:SetAniBool(newAnimator(), 'spin', true, f)", 10},
        {"Main:SetAniBool(newAnimator(), 'spin', false, f)", -1},  // stays in Idle
        {"Main:SetAniInteger(newAnimator(), 'count', 5, f)", -1},  // Blank is named after no clip
        {"local a = newAnimator(); a:Play('Blank'); Main:SetAniFloat(a, 'speed', 2, f)", 10},  // from "NoAni"
        {"local a = newAnimator(); a:Play('Blank'); Main:SetAniFloat(a, 'speed', 0.5, f)", -1},
        // audio and delay
        {"Main:CkeckAudioEnd(newSource(0.5), 'coin', 7, f)", 0},  // not playing: inside the call
        {"local s = newSource(0.5); s:Play(); Main:CkeckAudioEnd(s, 'coin', 7, f)", 5},
        {"local s = newSource(0.5); s:Play(); s:Pause(); Main:CkeckAudioEnd(s, '', 0, f)", 0},
        {"Main:CSCoroutine(0.5, f)", 4},
        {"Main:CSCoroutine(0, f)", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(firingFrame(c.start), c.frame) << c.start;
}

TEST_F(MainWaitsTest, RegistryReleasePathsBringReferencesBack) {
    const int base = lua().liveRefs();
    ASSERT_EQ(run(R"(
        a = newAnimator()
        key = a:GetHashCode()
        Main:CkeckAniEnd(a, 'Idle', function() calls = calls + 1 end)
        Main:SetAniTrigger(a, 'win', function() calls = calls + 1 end)
        Main:PlayAni(a, 'Idle')  -- no function: an empty entry
    )"), "");
    const auto* list = main->MainLuaCallBack.find(eval<int32_t>("key"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(lua().liveRefs(), base + 2);
    ASSERT_EQ(run("Main:RemoveMainLuaCallBack(key); Main:RemoveMainLuaCallBack(424242)"), "");
    EXPECT_EQ(main->MainLuaCallBack.find(eval<int32_t>("key")), nullptr);
    EXPECT_EQ(lua().liveRefs(), base);
    step(30, 0.125f);
    EXPECT_EQ(eval<int>("calls"), 0) << "released references are never called";

    // A wait that called back leaves its released entry; removing the key later changes nothing more.
    ASSERT_EQ(run(R"(
        s = newSource(0.25)
        Main:CkeckAudioEnd(s, '', 0, function() calls = calls + 1 end)
        Main:CSCoroutine(0.25, function() calls = calls + 1 end)
    )"), "");
    EXPECT_EQ(eval<int>("calls"), 1);
    step(3, 0.125f);
    EXPECT_EQ(eval<int>("calls"), 2);
    EXPECT_EQ(lua().liveRefs(), base);
    EXPECT_EQ(main->MainLuaCallBack.size(), 1u);
    ASSERT_EQ(run("Main:RemoveAllMainLuaCallBack()"), "");
    EXPECT_EQ(main->MainLuaCallBack.size(), 0u);
    EXPECT_EQ(lua().liveRefs(), base);
}

TEST_F(MainWaitsTest, AbsentDestroyedAndControllerlessAnimators) {
    const int base = lua().liveRefs();
    ASSERT_EQ(run(R"(
        dead = newAnimator()
        CS.Engine.Object.Destroy(dead.gameObject)
    )"), "");
    step();
    ASSERT_EQ(run(R"(
        Main:PlayAni(nil, 'Idle', f)
        Main:PlayAni(dead, 'Idle', f)
        Main:CkeckAudioEnd(nil, '', 0, f)
        bare = CS.Engine.GameObject("bare"):AddComponent(CS.Engine.Animator)
        Main:SetAniTrigger(bare, 'win', f)
    )"), "");
    EXPECT_EQ(main->MainLuaCallBack.size(), 0u);
    EXPECT_EQ(lua().liveRefs(), base);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("error: ", 0) == 0 && l.find("has no controller") != std::string::npos;
    }));
    // A wait whose animator is destroyed while it runs ends without a call; its entry stays.
    ASSERT_EQ(run("a = newAnimator(); Main:CkeckAniEnd(a, 'Idle', f); CS.Engine.Object.Destroy(a.gameObject)"), "");
    step(20, 0.125f);
    EXPECT_EQ(eval<int>("calls"), 0);
    EXPECT_EQ(main->MainLuaCallBack.size(), 1u);
}

// The most common controller: Win plays once and goes back to Idle at its exit time, with or without a
// transition duration. Every wait on Win calls back exactly once at any frame rate and clip length, as Win
// stays current through the step in which its exit time (and the duration after it) is reached.
TEST_F(MainWaitsTest, WaitsOnAStateThatLeavesAtItsEndFireAtAnyFrameRate) {
    struct Controller {
        float exitTime;
        float outDuration;  // Win -> Idle, in passes of Win
        float inDuration;   // Idle -> Win on the trigger, in seconds
    };
    const Controller controllers[] = {
        {1.0f, 0.0f, 0.0f}, {0.95f, 0.1f, 0.0f}, {0.9f, 0.1f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.95f, 0.1f, 0.25f},
    };
    for (const auto& c : controllers) {
        for (float length : {0.3f, 0.45f, 0.6f, 1.2f}) {
            const std::string json = R"({"clips": [{"name": "Idle", "length": 1, "loop": true},
                {"name": "Win", "length": )" + std::to_string(length) + R"(}],
              "parameters": [{"name": "win", "type": "Trigger"}],
              "states": [{"name": "Idle", "motion": "Idle"}, {"name": "Win", "motion": "Win"}],
              "transitions": [{"from": "Idle", "to": "Win", "duration": )" + std::to_string(c.inDuration) +
                                     R"(, "conditions": [{"parameter": "win", "mode": "If"}]},
                              {"from": "Win", "to": "Idle", "exitTime": )" + std::to_string(c.exitTime) +
                                     R"(, "duration": )" + std::to_string(c.outDuration * length) + "}]}";
            lua().globals().set("winJson", json);
            for (float fps : {30.0f, 60.0f, 144.0f}) {
                for (const char* start : {"Main:PlayAni(a, 'Win', f)", "a:Play('Win'); Main:CkeckAniEnd(a, 'Win', f)",
                                          "Main:SetAniTrigger(a, 'win', f)"}) {
                    ASSERT_EQ(run("calls = 0 a = CS.Engine.GameObject('w'):AddComponent(CS.Engine.Animator) "
                                  "a.runtimeAnimatorController = CS.Engine.AnimatorController.FromJson(winJson) " +
                                  std::string(start)),
                              "");
                    const float seconds = c.inDuration + length * (c.exitTime + c.outDuration);
                    step(int(std::ceil(seconds * fps)) + 3, 1.0f / fps);
                    EXPECT_EQ(eval<int>("calls"), 1) << start << " at " << fps << " fps, clip " << length
                                                     << ", exit time " << c.exitTime << ", durations "
                                                     << c.outDuration << " passes / " << c.inDuration << " s";
                    ASSERT_EQ(run("a:Play('Idle') CS.Engine.Object.Destroy(a.gameObject)"), "");
                    step();
                }
            }
        }
    }
}

// Nil and destroyed objects are the silent case; a value of another kind is a script error.
TEST_F(MainWaitsTest, AWrongKindOfObjectIsABadArgument) {
    for (const char* call : {"Main:PlayAni(CS.Engine.GameObject('g'), 'Idle', f)", "Main:PlayAni(42, 'Idle', f)",
                             "Main:CkeckAniEnd('x', 'Idle', f)", "Main:SetAniTrigger({}, 'win', f)",
                             "Main:CkeckAudioEnd('x', '', 0, f)", "Main:CkeckAudioEnd(newAnimator(), '', 0, f)"}) {
        const std::string error = run(call);
        EXPECT_NE(error.find("bad argument #1"), std::string::npos) << call << ": " << error;
    }
    EXPECT_EQ(main->MainLuaCallBack.size(), 0u);
    EXPECT_EQ(run("Main:PlayAni(nil, 'Idle', f) Main:CkeckAudioEnd(nil, '', 0, f)"), "");
}

TEST_F(MainWaitsTest, RaisingCallbackEndsTheWaitAndKeepsTheEntry) {
    ASSERT_EQ(run("a = newAnimator(); Main:PlayAni(a, 'Win', function() calls = calls + 1; error('boom') end)"), "");
    step(10, 0.125f);
    EXPECT_EQ(eval<int>("calls"), 1);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("boom") != std::string::npos; }));
    const auto* list = main->MainLuaCallBack.find(eval<int32_t>("a:GetHashCode()"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE((*list)[0].valid()) << "the raising call skipped the release; the registry still holds it";
}

}  // namespace
}  // namespace rh::anim
