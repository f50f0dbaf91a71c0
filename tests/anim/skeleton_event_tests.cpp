// A skeleton's own animation events as scripts receive them: `state:Event("+", f)` and an entry's
// `entry:Event("+", f)` with the event's values, once per pass in timeline order, unsubscribing from
// inside a handler, a second track's events on its own entry, and what a script gets wrong.
#include <gtest/gtest.h>

#include "tests/script/host_fixture.h"

namespace rh::anim {
namespace {

// Drives a skeletal animation from Lua and checks which of its events reach script handlers, with
// what values and in what order. SetUp builds one component from inline JSON and leaves its state,
// a log table and a handler factory as Lua globals, which the later run() chunks of a test rely
// on. Each test subscribes handlers, advances time with step(), then compares what the handlers
// recorded.
class SkeletonEventTest : public testing::HostTest {
protected:
    // The base SetUp must come first, since run() needs its host. An empty string from run() means
    // the chunk succeeded; a failure here keeps the test body from running. Each note(tag) call
    // returns a new closure, so two subscriptions with different tags are separate handlers.
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(run(R"lua(
            local go = CS.Engine.GameObject("walker")
            walker = go:AddComponent(CS.Skeletal.SkeletonAnimation)
            walker.skeletonDataAsset = CS.Skeletal.SkeletonData.FromJson([[{
              "events": {"step": {"int": 1, "float": 0.5, "string": "grass", "volume": 0.8, "balance": -0.25},
                         "wave": {}},
              "animations": {
                "walk": {"duration": 1, "events": [{"time": 0.25, "name": "step", "int": 2},
                                                   {"time": 0.75, "name": "step", "string": "stone", "float": 1.5}]},
                "hello": {"duration": 0.5, "events": [{"time": 0.125, "name": "wave"}]}}}]])
            state = walker.AnimationState
            log = {}
            function note(tag)
              return function(entry, e)
                log[#log + 1] = string.format("%s %d:%s %s %d %g %s %g %g @%g (%s %d)", tag, entry.TrackIndex,
                  entry.Animation.Name, e.Data.Name, e.Int, e.Float, e.String, e.Volume, e.Balance, e.Time,
                  e.Data.String, e.Data.Int)
              end
            end
        )lua"), "");
    }
    std::string joined() { return eval<std::string>("table.concat(log, ' | ')"); }
};

TEST_F(SkeletonEventTest, ALoopOverThreePassesGivesSixEventsInOrder) {
    ASSERT_EQ(run(R"lua(
        state:Event("+", note("state"))
        entry = state:SetAnimation(0, "walk", true)
        entry:Event("+", note("entry"))
    )lua"), "");
    // 24 steps of 0.125 s make 3 s, three passes of the 1 s loop. The step is exact in binary, so
    // no rounding error builds up around the event times.
    step(24, 0.125f);
    // The key at 0.25 overrides only the int: e.Int is 2 while e.Data.Int stays 1, and the other
    // values fall back to the event's declaration. The entry's handler runs before the state's.
    const std::string first = "entry 0:walk step 2 0.5 grass 0.8 -0.25 @0.25 (grass 1) | state 0:walk step 2 0.5 grass 0.8 -0.25 @0.25 (grass 1)";
    const std::string second = "entry 0:walk step 1 1.5 stone 0.8 -0.25 @0.75 (grass 1) | state 0:walk step 1 1.5 stone 0.8 -0.25 @0.75 (grass 1)";
    EXPECT_EQ(joined(), first + " | " + second + " | " + first + " | " + second + " | " + first + " | " + second);
}

TEST_F(SkeletonEventTest, UnsubscribingInsideTheHandlerStopsTheRest) {
    ASSERT_EQ(run(R"lua(
        calls, entryCalls = 0, 0
        function once(entry, e)
          calls = calls + 1
          state:Event("-", once)
        end
        state:Event("+", once)
        state:Event("+", note("kept"))
        local entry = state:SetAnimation(0, "walk", true)
        function entryOnce(en, e)
          entryCalls = entryCalls + 1
          en:Event("-", entryOnce)
        end
        entry:Event("+", entryOnce)
        state:Event("-", function() end)  -- a function never subscribed: nothing happens
    )lua"), "");
    step(24, 0.125f);
    EXPECT_EQ(eval<int>("calls"), 1);
    EXPECT_EQ(eval<int>("entryCalls"), 1);
    // Two events in each of three passes, including the first, during which `once` removed itself
    // ahead of this handler.
    EXPECT_EQ(eval<int>("#log"), 6) << "the other handler hears every event";
}

TEST_F(SkeletonEventTest, ASecondTracksEventsArriveOnItsOwnEntry) {
    ASSERT_EQ(run(R"lua(
        state:Event("+", note("state"))
        state:SetAnimation(0, "walk", true)
        hello = state:SetAnimation(1, "hello", false)
        hello:Event("+", note("own"))
        hello:Complete("+", function(entry) log[#log + 1] = "complete " .. entry.Animation.Name end)
    )lua"), "");
    // 0.5 s in all: hello plays to its end and completes, while walk passes its event at 0.25 but
    // not the one at 0.75.
    step(4, 0.125f);
    EXPECT_EQ(joined(),
              "own 1:hello wave 0 0  1 0 @0.125 ( 0) | state 1:hello wave 0 0  1 0 @0.125 ( 0)"
              " | state 0:walk step 2 0.5 grass 0.8 -0.25 @0.25 (grass 1) | complete hello");
}

TEST_F(SkeletonEventTest, MisuseIsAScriptError) {
    struct Case {
        const char* code;
        const char* error;
    };
    // In the last case the second SetAnimation on track 0 replaces the entry that `e` still holds.
    const Case cases[] = {
        {R"(state:Event("*", function() end))", "expected \"+\" or \"-\""},
        {R"(state:Complete("+", nil))", "expected a function"},
        {R"(local e = state:SetAnimation(0, "walk", true); state:SetAnimation(0, "hello", true); e:Event("+", function() end))",
         "disposed"},
    };
    for (const auto& c : cases) {
        const std::string err = run(c.code);
        // A chunk that wrongly succeeds returns an empty string, which contains none of the
        // expected texts, so it fails here too.
        EXPECT_NE(err.find(c.error), std::string::npos) << c.code << " -> " << err;
    }
}

}  // namespace
}  // namespace rh::anim
