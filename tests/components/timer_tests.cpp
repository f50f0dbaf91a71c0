// The timer service's pass, frame by frame, as scripts see it through the "Timer" global.
#include <map>

#include "components/timer_manager.h"
#include "components_fixture.h"

namespace rh::components::testing {
namespace {

// Drives a real TimerManager from Lua and C++ at once: scripts add and change timers through the
// "Timer" global, while the tests read the list through `timer`. Results arrive as one string of
// "name@frame" entries, so a single comparison checks which functions ran, in what order and in
// which frame.
class TimerTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        auto go = engine::GameObject::Create("Timer");
        timer = go->AddComponent<TimerManager>();
        // Ids come from a counter that starts over with each test's fixture, so the first timer
        // gets id 1, the second 2, and a test can compare ids with fixed numbers.
        timer->generateId = [this] { return ++nextId; };
        lua.setGlobal("Timer", timer);
        // f(name) / e(name) make a firing / end function that records "name@frame" / "name!end@frame".
        run("frame = 0\n"
            "function f(n) return function(id) rec(n .. '@' .. frame) end end\n"
            "function e(n) return function(id) rec(n .. '!end@' .. frame) end end");
    }
    // Steps `frames` frames of `dt`, running before[k] (Lua) ahead of frame k (1-based).
    void frames(int count, float dt, const std::map<int, std::string>& before = {}) {
        // Numbering restarts at 1 on each call, so a second call in the same test records its
        // firings as @1, @2 and so on again.
        for (int k = 1; k <= count; ++k) {
            run("frame = " + std::to_string(k));
            // The script runs ahead of the step, so what it adds, stops or pauses is already in
            // place for this frame's pass. A 0.1 s timer added here in frame 2 with dt 0.1
            // therefore fires as "a@2", not "a@3".
            if (auto it = before.find(k); it != before.end()) run(it->second);
            step(1, dt);
        }
    }
    std::shared_ptr<TimerManager> timer;
    int64_t nextId = 0;
};

// One row of the table: `setup` runs once before frame 1, `before` holds Lua chunks keyed by the
// frame they precede, and the log and list are checked after `frames` steps of `dt` seconds.
struct TimerCase {
    const char* name;
    const char* setup;
    std::map<int, std::string> before;
    float dt;
    int frames;
    const char* expected;
    // Paused timers count as well: the PlayPausedAllTimer row ends with 2, the paused old timer
    // and the running new one.
    size_t left;  // timers still in the list afterwards
};

TEST_F(TimerTest, PassConsequencesOverFrames) {
    // The rows pin down the order inside a pass. Timers are visited newest first, and an end
    // function follows the last firing within the same visit. A stop only marks the timer, and its
    // next visit removes it without calling the end function. Elapsed time goes back to 0 after
    // the timer function returns, which is why ResetTimerTime(i, 5) from inside a 0.3 s timer is
    // overwritten and the firings stay at frames 3 and 6. A function that raises an error leaves
    // its firing uncounted, so a timer with count 1 fires again in frame 2.
    const TimerCase cases[] = {
        {"three firings then end in the same frame",
         "Timer:AddTimerEvent(1.0, f'a', e'a', 3)",
         {},
         0.25f,
         13,
         "a@4 a@8 a@12 a!end@12",
         0},
        {"a long frame fires once, remainder dropped",
         "Timer:AddTimerEvent(0.1, f'a', e'a', 1)",
         {},
         0.35f,
         1,
         "a@1 a!end@1",
         0},
        {"count 0 is like 1", "Timer:AddTimerEvent(0.5, f'a', e'a', 0)", {}, 0.25f, 4, "a@2 a!end@2", 0},
        {"negative count never ends", "Timer:AddTimerEvent(0.5, f'a', e'a', -1)", {}, 0.25f, 6, "a@2 a@4 a@6", 1},
        {"interval 0 fires every frame",
         "Timer:AddTimerEvent(0, f'a', e'a', 3)",
         {},
         0.1f,
         4,
         "a@1 a@2 a@3 a!end@3",
         0},
        {"newest first within a frame",
         "Timer:AddTimerEvent(0.1, f'old', nil, 1); Timer:AddTimerEvent(0.1, f'new', nil, 1)",
         {},
         0.1f,
         1,
         "new@1 old@1",
         0},
        {"a timer added by a timer function waits for the next pass",
         "Timer:AddTimerEvent(0, function() rec('a@' .. frame); Timer:AddTimerEvent(0, f'c', nil, 1) end, nil, 1)",
         {},
         0.1f,
         2,
         "a@1 c@2",
         0},
        {"a timer added before the pass already counts this frame",
         "",
         {{2, "Timer:AddTimerEvent(0.1, f'a', nil, 1)"}},
         0.1f,
         3,
         "a@2",
         0},
        {"stop from its own non-last firing: removed next pass without end",
         "id = Timer:AddTimerEvent(0, function(i) rec('a@' .. frame); Timer:StopTimer(i) end, e'a', 3)",
         {},
         0.1f,
         3,
         "a@1",
         0},
        {"stop from its own last firing: end still called",
         "Timer:AddTimerEvent(0, function(i) rec('a@' .. frame); Timer:StopTimer(i) end, e'a', 1)",
         {},
         0.1f,
         2,
         "a@1 a!end@1",
         0},
        {"ResetTimerLoop(self, 0) ends at once",
         "Timer:AddTimerEvent(0, function(i) rec('a@' .. frame); Timer:ResetTimerLoop(i, 0) end, e'a', 5)",
         {},
         0.1f,
         3,
         "a@1 a!end@1",
         0},
        {"ResetTimerLoop(self, 3) leaves two more",
         "n = 0; Timer:AddTimerEvent(0, function(i) rec('a@' .. frame); n = n + 1; if n == 1 then "
         "Timer:ResetTimerLoop(i, 3) end end, e'a', 1)",
         {},
         0.1f,
         5,
         "a@1 a@2 a@3 a!end@3",
         0},
        {"ResetTimerTime(self) has no lasting effect",
         "Timer:AddTimerEvent(0.3, function(i) rec('a@' .. frame); Timer:ResetTimerTime(i, 5) end, nil, -1)",
         {},
         0.1f,
         6,
         "a@3 a@6",
         1},
        {"stopping an older timer removes it later in the same pass",
         "old = Timer:AddTimerEvent(0, f'old', e'old', -1); Timer:AddTimerEvent(0, function() rec('new@' .. frame); "
         "Timer:StopTimer(old) end, nil, 1)",
         {},
         0.1f,
         2,
         "new@1",
         0},
        {"stopping a newer timer removes it in the next pass",
         "new = nil; Timer:AddTimerEvent(0, function() rec('old@' .. frame); if new then Timer:StopTimer(new) end end, "
         "nil, 2); new = Timer:AddTimerEvent(0, f'new', e'new', -1)",
         {},
         0.1f,
         3,
         "new@1 old@1 old@2",
         0},
        {"a clear from a timer function abandons the pass",
         "Timer:AddTimerEvent(0, f'old', e'old', -1); Timer:AddTimerEvent(0, function() rec('new@' .. frame); "
         "Timer:ClearAllLuaFunction() end, nil, -1)",
         {},
         0.1f,
         3,
         "new@1",
         0},
        {"an error ends the pass; the failed timer fires again next pass",
         "Timer:AddTimerEvent(0.1, f'old', nil, 1); failed = false; Timer:AddTimerEvent(0.1, function() "
         "rec('bad@' .. frame); if not failed then failed = true; error('boom') end end, nil, 1)",
         {},
         0.1f,
         3,
         "bad@1 bad@2 old@2",
         0},
        {"a failed end function is not called again",
         "Timer:AddTimerEvent(0, f'a', function() rec('a!end@' .. frame); error('end boom') end, 1)",
         {},
         0.1f,
         3,
         "a@1 a!end@1",
         0},
        {"removing a middle timer leaves the others with their own interval, id and functions",
         "Timer:AddTimerEvent(0.2, f'a', nil, -1); b = Timer:AddTimerEvent(0, f'b', e'b', -1); "
         "Timer:AddTimerEvent(0.3, f'c', nil, -1); Timer:StopTimer(b)",
         {},
         0.1f,
         6,
         "a@2 c@3 a@4 c@6 a@6",
         2},
        {"stop, then a pause, keeps the timer until resumed",
         "id = Timer:AddTimerEvent(0.1, f'a', e'a', -1)",
         {{2, "Timer:StopTimer(id); Timer:PlayPausedTimer(id, true)"}, {4, "Timer:PlayPausedTimer(id, false)"}},
         0.1f,
         5,
         "a@1",
         0},
        {"PlayPausedAllTimer(true) then a new timer: only the new one runs",
         "Timer:AddTimerEvent(0.1, f'old', nil, -1)",
         {{2, "Timer:PlayPausedAllTimer(true); Timer:AddTimerEvent(0.1, f'new', nil, -1)"}},
         0.1f,
         3,
         "old@1 new@2 new@3",
         2},
        {"unknown ids change nothing",
         "Timer:AddTimerEvent(0.2, f'a', e'a', 1); Timer:StopTimer(12345); Timer:PlayPausedTimer(12345, true); "
         "Timer:ResetTimerLoop(12345, 9); Timer:ResetTimerTime(12345, 9)",
         {},
         0.1f,
         2,
         "a@2 a!end@2",
         0},
        {"an empty list does nothing", "", {}, 0.1f, 2, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one service, and some leave timers with count -1 behind, which would fire
        // into the next row's log. Ids are not reset here and keep rising from row to row, so the
        // scripts use the id that AddTimerEvent returned.
        timer->ClearAllLuaFunction();
        run("log = {}");
        run(c.setup);
        frames(c.frames, c.dt, c.before);
        EXPECT_EQ(takeLog(), c.expected);
        EXPECT_EQ(timer->timers().size(), c.left);
    }
}

// Enough timers for the pass to take them in several runs (and a tail of fewer than four), some runs with
// nothing due in a frame, others with timers due: the due ones fire newest first across run boundaries,
// and every timer not due advances exactly once per frame.
TEST_F(TimerTest, ManyTimersFireNewestFirstAcrossRuns) {
    // Large enough for several runs, and not a multiple of four, so the last run has a tail.
    constexpr int kCount = 150;
    // frames between firings of timer k: 2 for even k from 100, 3 below 40, else never (1000 s)
    auto every = [](int k) { return k >= 100 && k % 2 == 0 ? 2 : k < 40 ? 3 : 0; };
    // The Lua expression repeats the rule of `every` and must change together with it. Its 8000
    // stands for "never": 8000 * 0.125 = 1000 s. Steps of 0.125 are exact in binary, so a timer of
    // 3 * 0.125 = 0.375 s is due in exactly the third frame, with no rounding drift.
    run("for k = 0, " + std::to_string(kCount - 1) +
        " do local n = (k >= 100 and k % 2 == 0) and 2 or (k < 40 and 3 or 8000)\n"
        " Timer:AddTimerEvent(n * 0.125, f('t' .. k), nil, -1) end");
    // Seven frames cover the different mixes: nothing is due in frames 1, 5 and 7, one group is
    // due in 2, 3 and 4, and both groups in 6.
    frames(7, 0.125f);
    std::string expected;
    // Frames go up while k goes down, because the newest timer fires first. Frame 6 gives t148,
    // t146 down to t100, then t39 down to t0.
    for (int frame = 1; frame <= 7; ++frame)
        for (int k = kCount - 1; k >= 0; --k)
            if (every(k) && frame % every(k) == 0) expected += (expected.empty() ? "t" : " t") + std::to_string(k) + "@" + std::to_string(frame);
    EXPECT_EQ(takeLog(), expected);
    // The list is in order of creation, oldest first, so with nothing removed index k is timer k.
    const auto all = timer->timers();
    ASSERT_EQ(all.size(), static_cast<size_t>(kCount));
    for (int k = 0; k < kCount; ++k) {
        // Both firing groups last fired in frame 6, since 7 % 2 and 7 % 3 are 1, and must hold
        // 0.125 s. The others hold 7 * 0.125 = 0.875 s. A timer skipped or advanced twice at a run
        // boundary shows up here even if it never fires.
        const int since = every(k) ? 7 % every(k) : 7;  // frames since the last firing
        EXPECT_FLOAT_EQ(all[static_cast<size_t>(k)].time, 0.125f * static_cast<float>(since)) << k;
    }
}

// A timer function changes older timers further down the same pass, in other runs: what it did is what
// their visit sees (paused: no time; reset to its interval: fires now; stopped: removed now).
TEST_F(TimerTest, ChangesFromATimerFunctionReachOlderRunsInTheSamePass) {
    // The changing timer is added last so that it is visited first, with all 130 older timers
    // still to come. Their 1000 s interval keeps them silent unless something moves their time, as
    // the reset does for t70.
    run("ids = {} for k = 0, 129 do ids[k] = Timer:AddTimerEvent(1000, f('t' .. k), nil, -1) end\n"
        "Timer:AddTimerEvent(0.125, function() rec('new@' .. frame); Timer:PlayPausedTimer(ids[3], true); "
        "Timer:ResetTimerTime(ids[70], 1000); Timer:StopTimer(ids[10]) end, nil, 1)");
    frames(1, 0.125f);
    EXPECT_EQ(takeLog(), "new@1 t70@1");
    const auto all = timer->timers();
    // 131 timers were added. Removing t10 shifts those after it down by one, so below index 10 the
    // index equals k, while t70 is at 69 and t129 at 128.
    ASSERT_EQ(all.size(), 129u) << "the stopped timer and the finished one are gone";
    EXPECT_FLOAT_EQ(all[3].time, 0) << "paused before its visit";
    EXPECT_TRUE(all[3].paused);
    EXPECT_FLOAT_EQ(all[4].time, 0.125f);
    EXPECT_FLOAT_EQ(all[69].time, 0) << "t70 (after the stopped t10) fired and restarted";
    EXPECT_FLOAT_EQ(all[128].time, 0.125f);
    EXPECT_FLOAT_EQ(all[0].time, 0.125f) << "in a run with nothing to do";
}

// The end function stores the negated id, so one list shows both that the two functions got the
// same id and that the end came second.
TEST_F(TimerTest, FunctionsGetTheIdAndPausedTimersKeepTheirTime) {
    run("got = {}; tid = Timer:AddTimerEvent(1.0, function(i) got[#got + 1] = i end, function(i) got[#got + 1] = -i "
        "end, 1)");
    EXPECT_EQ(eval<int64_t>("tid"), 1);
    frames(2, 0.25f);
    run("Timer:PlayPausedTimer(tid, true)");
    frames(40, 0.25f);  // ten seconds paused
    // Two frames of 0.25 s ran before the pause. The forty paused frames would have been ten times
    // the interval, yet add nothing.
    EXPECT_FLOAT_EQ(timer->timers().at(0).time, 0.5f);
    run("Timer:PlayPausedTimer(tid, false)");
    // 0.5 s kept plus 2 * 0.25 s reaches the 1.0 s interval. Had the pause cleared the time, `got`
    // would still be empty here.
    frames(2, 0.25f);
    EXPECT_EQ(eval<std::string>("table.concat(got, ',')"), "1,-1");
}

TEST_F(TimerTest, ResetTimerTimeAtIntervalFiresAtTheNextPass) {
    run("id = Timer:AddTimerEvent(10, f'a', nil, -1); Timer:ResetTimerTime(id, 10)");
    // The step is tiny on purpose: without the reset, 0.01 s would be far from the 10 s interval,
    // so the firing can only come from the time set by the script.
    frames(1, 0.01f);
    EXPECT_EQ(takeLog(), "a@1");
}

TEST_F(TimerTest, ReleasesItsReferencesWhenTimersLeaveAndWhenCleared) {
    // Taken after SetUp, so references the fixture itself holds do not count.
    const int base = lua.liveRefs();
    run("Timer:AddTimerEvent(0, f'a', e'a', 1); Timer:AddTimerEvent(0, f'b', e'b', -1); "
        "id = Timer:AddTimerEvent(0, f'c', e'c', -1); Timer:StopTimer(id)");
    // A firing function and an end function take one reference each: three timers, six references.
    // The stopped timer still holds its two until a pass removes it.
    EXPECT_EQ(lua.liveRefs(), base + 6);
    frames(1, 0.1f);  // a finishes, c is removed: four references go
    EXPECT_EQ(lua.liveRefs(), base + 2);
    timer->ClearAllLuaFunction();
    EXPECT_EQ(lua.liveRefs(), base);
    EXPECT_TRUE(timer->timers().empty());
}

TEST_F(TimerTest, DestroyingTheServiceReleasesEverything) {
    const int base = lua.liveRefs();
    // Count -1 means the timer never finishes by itself, so only the destruction can give its two
    // references back.
    run("Timer:AddTimerEvent(1, f'a', e'a', -1)");
    engine::Object::Destroy(timer->gameObjectPtr());
    // Destroy takes effect at the end of a frame, hence the step. `timer` still holds the
    // component afterwards, so the release has to happen on destruction and not when the last
    // shared pointer goes.
    step();
    EXPECT_EQ(lua.liveRefs(), base);
}

}  // namespace
}  // namespace rh::components::testing
