// Routines: first step inside the start call, the four awaitables, stopping, ownership, errors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "recorder.h"

namespace rh::engine {
namespace {

// Counts live frames: every routine below holds one in its frame, so a leaked frame shows as a count.
struct FrameProbe {
    static inline int live = 0;
    FrameProbe() { ++live; }
    ~FrameProbe() { --live; }
    // A copy would run the destructor without having been counted, and live would drop too low.
    FrameProbe(const FrameProbe&) = delete;
};

// Adds nothing to Component; it gives the tests something that can own routines.
struct Host : Component {};

// Members are destroyed in reverse order: the test's references to host and go are dropped before
// the Player, and logs goes last, so messages written while the Player shuts down are still
// captured.
class RoutineTest : public ::testing::Test {
protected:
    test::LogCapture logs;
    Player player;
    std::shared_ptr<GameObject> go = GameObject::Create("host");
    std::shared_ptr<Host> host = go->AddComponent<Host>();
    std::vector<std::string> trace;

    // Frames left by an earlier test die with that test's Player, after its TearDown.
    void SetUp() override { FrameProbe::live = 0; }
};

// The frame keeps a reference to the vector, not a copy, so the vector must outlive the routine.
// The frame number in each entry shows when that step ran.
Routine framesRoutine(std::vector<std::string>& trace) {
    FrameProbe probe;
    trace.push_back("step0@" + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    trace.push_back("step1@" + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    trace.push_back("step2@" + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, FirstStepRunsInsideStartThenOncePerFrame) {
    player.Step(0.0f);  // frame 1
    auto h = host->StartRoutine(framesRoutine(trace));
    // No Step has run since the start, so this entry can only come from inside StartRoutine.
    EXPECT_EQ(trace, (std::vector<std::string>{"step0@1"}));
    EXPECT_TRUE(h.running());
    EXPECT_EQ(FrameProbe::live, 1);
    player.Step(0.0f);
    player.Step(0.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"step0@1", "step1@2", "step2@3"}));
    EXPECT_FALSE(h.running());
    EXPECT_EQ(FrameProbe::live, 0);
    EXPECT_EQ(host->routineCount(), 0u);
}

TEST_F(RoutineTest, StartedDuringUpdateResumesNextFrame) {
    struct Starter : Component {
        std::vector<std::string>* trace;
        // Without this flag each Update would start another routine and mix its entries into the
        // trace.
        bool once = false;
        void Update() override {
            if (!once) StartRoutine(framesRoutine(*trace));
            once = true;
        }
    };
    auto s = go->AddComponent<Starter>();
    s->trace = &trace;
    player.Step(0.0f);  // frame 1: Update starts it, the routine step of the same frame must not resume it
    EXPECT_EQ(trace, (std::vector<std::string>{"step0@1"}));
    player.Step(0.0f);
    EXPECT_EQ(trace.back(), "step1@2");
}

Routine waitRoutine(float seconds, bool& done) {
    FrameProbe probe;
    co_await WaitSeconds{seconds};
    done = true;
}

// The wait ends in the first frame where the summed scaled time reaches the limit. With 0.5 s, dt
// 0.1 and scale 2, the sums are 0.2, 0.4 and 0.6, so it takes three frames. A wait of zero seconds
// still takes one frame.
TEST_F(RoutineTest, WaitSecondsUsesScaledTime) {
    struct Case {
        float seconds, dt, scale;
        int framesUntilDone;
    };
    const Case cases[] = {{0.5f, 0.1f, 1.0f, 5}, {0.5f, 0.1f, 2.0f, 3}, {0.0f, 0.1f, 1.0f, 1}, {1.0f, 0.25f, 1.0f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << "s at dt " << c.dt << " x" << c.scale);
        Time::setTimeScale(c.scale);
        bool done = false;
        host->StartRoutine(waitRoutine(c.seconds, done));
        int frames = 0;
        // The limit of 100 turns a wait that doesn't end into a failed comparison instead of a
        // hanging test.
        while (!done && frames < 100) {
            player.Step(c.dt);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilDone);
    }
    Time::setTimeScale(0.0f);  // paused time: never elapses
    bool done = false;
    host->StartRoutine(waitRoutine(0.1f, done));
    for (int i = 0; i < 10; ++i) player.Step(0.1f);
    EXPECT_FALSE(done);
    // The scale is static state and would carry over into later tests.
    Time::setTimeScale(1.0f);
}

// Takes the op by value, so the frame has its own handle while it waits. The result is read only
// after a success; a failed or released op gives -1.
Routine awaitOp(Op<int> op, int& got, OpStatus& status) {
    FrameProbe probe;
    Op<int> r = co_await op;
    status = r.status();
    got = r.isDone() && r.status() == OpStatus::Succeeded ? r.result() : -1;
}

TEST_F(RoutineTest, AwaitOpResumesInTheRoutineStepAfterCompletion) {
    auto op = Op<int>::Make();
    int got = 0;
    OpStatus st = OpStatus::None;
    host->StartRoutine(awaitOp(op, got, st));
    player.Step(0.0f);
    EXPECT_EQ(got, 0);
    op.Succeed(42);
    EXPECT_EQ(got, 0);  // not from inside Succeed
    player.Step(0.0f);
    EXPECT_EQ(got, 42);

    auto failing = Op<int>::Make();
    host->StartRoutine(awaitOp(failing, got, st));
    // The op completes between two frames, while the routine is already waiting; the next Step
    // hands over the failure as a status, not as an exception.
    failing.Fail("nope");
    player.Step(0.0f);
    EXPECT_EQ(st, OpStatus::Failed);
    EXPECT_EQ(got, -1);

    // A finished op does not suspend at all.
    host->StartRoutine(awaitOp(Op<int>::Done(7), got, st));
    // No Step lies between the start and this check: the routine ran to its end inside
    // StartRoutine.
    EXPECT_EQ(got, 7);

    // A released op wakes the waiter instead of leaving it stuck.
    auto released = Op<int>::Make();
    got = 0;
    host->StartRoutine(awaitOp(released, got, st));
    released.Release();
    player.Step(0.0f);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(FrameProbe::live, 0);
}

// The throw comes after a suspension, so it happens in a resumed step and not while the parent is
// still starting the child.
Routine child(std::vector<std::string>& trace, bool fail) {
    FrameProbe probe;
    trace.push_back("child start");
    co_await NextFrame{};
    if (fail) throw std::runtime_error("child failed");
    trace.push_back("child end");
}

// The try block surrounds the co_await, because an exception from the child surfaces at that
// expression.
Routine parent(std::vector<std::string>& trace, bool fail) {
    FrameProbe probe;
    trace.push_back("parent start");
    try {
        co_await child(trace, fail);
        trace.push_back("parent after child");
    } catch (const std::exception& e) {
        trace.push_back(std::string("parent caught ") + e.what());
    }
}

// Starting the parent also runs the child's first step. A single Step then finishes the child and
// continues the parent in the same frame, so awaiting a child costs no extra frame.
TEST_F(RoutineTest, AwaitRoutineRunsChildToItsEnd) {
    host->StartRoutine(parent(trace, false));
    EXPECT_EQ(trace, (std::vector<std::string>{"parent start", "child start"}));
    EXPECT_EQ(FrameProbe::live, 2);
    player.Step(0.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"parent start", "child start", "child end", "parent after child"}));
    EXPECT_EQ(FrameProbe::live, 0);
}

TEST_F(RoutineTest, ChildExceptionReachesTheAwaitingRoutine) {
    host->StartRoutine(parent(trace, true));
    player.Step(0.0f);
    EXPECT_EQ(trace.back(), "parent caught child failed");
    // An exception that the parent catches doesn't count as escaped and must not be logged.
    EXPECT_EQ(logs.errors(), 0);
}

Routine throwsLater() {
    FrameProbe probe;
    co_await NextFrame{};
    throw std::runtime_error("routine broke");
}

// Both routines are due in the same Step: one throws, the other has waited 0.1 s of the 0.05 s it
// asked for. That the second still finishes shows that the exception doesn't cut the step short
// for the others.
TEST_F(RoutineTest, EscapingExceptionIsLoggedAndEndsOnlyThatRoutine) {
    auto bad = host->StartRoutine(throwsLater());
    bool done = false;
    auto good = host->StartRoutine(waitRoutine(0.05f, done));
    player.Step(0.1f);
    EXPECT_FALSE(bad.running());
    EXPECT_TRUE(logs.contains("routine broke"));
    EXPECT_TRUE(done);
    EXPECT_FALSE(good.running());
    EXPECT_EQ(FrameProbe::live, 0);
}

// Has no end of its own, so the frame count can fall only when the frame is destroyed from
// outside.
Routine forever(int& steps) {
    FrameProbe probe;
    for (;;) {
        ++steps;
        co_await NextFrame{};
    }
}

// Both counters are 1 after the start and 2 after the first Step. Stopping the first routine
// leaves a at 2, while b goes on to 3.
TEST_F(RoutineTest, StopRoutineAndStopAllDestroyFrames) {
    int a = 0, b = 0;
    auto ha = host->StartRoutine(forever(a));
    auto hb = host->StartRoutine(forever(b));
    player.Step(0.0f);
    host->StopRoutine(ha);
    EXPECT_FALSE(ha.running());
    EXPECT_TRUE(hb.running());
    EXPECT_EQ(FrameProbe::live, 1);
    player.Step(0.0f);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    host->StopAllRoutines();
    EXPECT_EQ(FrameProbe::live, 0);
    host->StopRoutine(ha);  // stopping a stopped routine does nothing
}

TEST_F(RoutineTest, RoutinesEndWithTheirOwner) {
    int steps = 0;
    auto h = host->StartRoutine(forever(steps));
    // The test still holds go and host during the checks, so it is the destruction that ends the
    // routine, not the loss of the last reference.
    Object::Destroy(go);
    player.Step(0.0f);
    EXPECT_FALSE(h.running());
    EXPECT_EQ(FrameProbe::live, 0);
    host.reset();
    go.reset();
}

// Disabling lets the routine go on: a is 1 after the start and 2 after the Step. SetActive(false)
// ends it at once, without waiting for another Step.
TEST_F(RoutineTest, DeactivatingTheObjectStopsRoutinesButDisablingDoesNot) {
    int a = 0;
    auto h = host->StartRoutine(forever(a));
    host->setEnabled(false);
    player.Step(0.0f);
    EXPECT_EQ(a, 2);
    go->SetActive(false);
    EXPECT_FALSE(h.running());
    EXPECT_EQ(FrameProbe::live, 0);
    auto refused = host->StartRoutine(forever(a));  // inactive object: refused
    EXPECT_FALSE(refused.running());
    // A refused start must also free the frame of the routine that was passed in.
    EXPECT_EQ(FrameProbe::live, 0);
    EXPECT_EQ(logs.errors(), 1);
}

struct SelfStopper : Component {
    RoutineHandle handle;
    bool destroyOwner = false;
    int after = 0;
    Routine run() {
        FrameProbe probe;
        // This suspension has to come before handle is read: the first step runs inside
        // StartRoutine, before the caller can assign the returned handle.
        co_await NextFrame{};
        if (destroyOwner)
            Object::DestroyImmediate(gameObjectPtr());
        else
            StopRoutine(handle);
        ++after;  // still running until the next suspension
        // The stop takes effect here. The frame is not resumed again, so the increment below is
        // not reached and after stays at 1.
        co_await NextFrame{};
        ++after;
    }
};

TEST_F(RoutineTest, RoutineThatStopsItselfOrDestroysItsOwnerIsSafe) {
    for (bool destroyOwner : {false, true}) {
        SCOPED_TRACE(destroyOwner ? "destroys owner" : "stops itself");
        auto obj = GameObject::Create("s");
        auto s = obj->AddComponent<SelfStopper>();
        s->destroyOwner = destroyOwner;
        // run is a member routine that uses this, so the component must outlive the frame.
        s->handle = s->StartRoutine(s->run());
        std::weak_ptr<SelfStopper> weak = s;
        obj.reset();
        player.Step(0.0f);
        // A second Step gives a routine that was wrongly kept the chance to raise after to 2.
        player.Step(0.0f);
        EXPECT_EQ(s->after, 1);
        EXPECT_FALSE(s->handle.running());
        EXPECT_EQ(FrameProbe::live, 0);
        // Drops the last reference held by the test. If the owner was destroyed, the component
        // must now be freed, which shows that the ended routine doesn't keep it alive.
        s.reset();
        if (destroyOwner) {
            EXPECT_TRUE(weak.expired());
        }
    }
}

}  // namespace
}  // namespace rh::engine
