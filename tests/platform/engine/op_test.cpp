// Op<T>: completion at once or later, main-thread completion from other threads, Release, AnyOp.
#include "platform/engine/op.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/engine/player.h"
#include "recorder.h"

namespace rh::engine {
namespace {

TEST(Op, CompletedRunsAtOnceWhenFinishedElseOnCompletion) {
    int calls = 0;
    auto done = Op<int>::Done(5);
    done.Completed([&](Op<int>& o) {
        ++calls;
        EXPECT_EQ(o.result(), 5);
    });
    EXPECT_EQ(calls, 1);

    auto op = Op<std::string>::Make();
    std::string seen;
    op.Completed([&](Op<std::string>& o) { seen = o.result(); });
    // Callbacks run in the order they were added: the first sets "x" and the second appends "+x".
    op.Completed([&](Op<std::string>& o) { seen += "+" + o.result(); });
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(op.isDone());
    // Until it completes, an operation reads as None, with neither a result nor an error.
    EXPECT_EQ(op.status(), OpStatus::None);
    op.Succeed("x");
    EXPECT_EQ(seen, "x+x");
    op.Succeed("again");  // a second completion is ignored
    op.Fail("late");
    EXPECT_EQ(op.result(), "x");
    EXPECT_EQ(op.status(), OpStatus::Succeeded);
    EXPECT_TRUE(op.error().empty());
}

TEST(Op, FailureCarriesTheErrorAndResultThrows) {
    auto op = Op<int>::Make();
    OpStatus seen = OpStatus::None;
    op.Completed([&](Op<int>& o) { seen = o.status(); });
    op.Fail("timeout");
    EXPECT_EQ(seen, OpStatus::Failed);
    EXPECT_EQ(op.error(), "timeout");
    EXPECT_THROW((void)op.result(), std::logic_error);
    // Asking before completion throws just as asking after a failure does, so callers must check
    // the status first.
    EXPECT_THROW((void)Op<int>::Make().result(), std::logic_error);
    EXPECT_EQ(Op<int>::Failed("f").status(), OpStatus::Failed);
}

TEST(Op, VoidOperations) {
    auto op = Op<void>::Make();
    bool called = false;
    op.Completed([&](Op<void>& o) { called = o.status() == OpStatus::Succeeded; });
    op.Succeed();
    EXPECT_TRUE(called);
    EXPECT_TRUE(Op<void>::Done().isDone());
}

TEST(Op, ReleaseIsIdempotentInvalidatesCopiesAndCallsHookOnce) {
    auto op = Op<std::vector<int>>::Make();
    int hook = 0, completions = 0;
    op.onRelease([&] { ++hook; });
    op.Completed([&](auto&) { ++completions; });
    // Copies are handles to one shared operation, so releasing through either of them ends both.
    auto copy = op;
    op.Release();
    op.Release();
    copy.Release();
    // Three Release calls through two handles, one run of the hook.
    EXPECT_EQ(hook, 1);
    EXPECT_FALSE(op.valid());
    EXPECT_FALSE(copy.valid());
    // A released operation reads as None, even if it was about to complete.
    EXPECT_EQ(copy.status(), OpStatus::None);
    copy.Succeed({1, 2});  // the producer finishing late reaches nobody
    EXPECT_EQ(completions, 0);
    // Attaching to a released operation throws, as the callback could never run.
    EXPECT_THROW(copy.Completed([](auto&) {}), std::logic_error);
    EXPECT_FALSE(Op<int>().valid());
    Op<int>().Release();  // harmless on an empty handle

    auto finished = Op<int>::Done(3);
    finished.Release();
    EXPECT_THROW((void)finished.result(), std::logic_error);  // result dropped
}

TEST(Op, CallbackThatReleasesStopsLaterCallbacks) {
    test::LogCapture logs;
    auto op = Op<int>::Make();
    int later = 0;
    // The release happens halfway through the callbacks, and the one still waiting is dropped
    // although the operation did succeed.
    op.Completed([](Op<int>& o) { o.Release(); });
    op.Completed([&](Op<int>&) { ++later; });
    op.Succeed(1);
    EXPECT_EQ(later, 0);
}

TEST(Op, ThrowingCallbackIsLoggedAndOthersStillRun) {
    test::LogCapture logs;
    auto op = Op<int>::Make();
    int second = 0;
    op.Completed([](Op<int>&) { throw std::runtime_error("callback broke"); });
    op.Completed([&](Op<int>&) { ++second; });
    op.Succeed(1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(logs.contains("callback broke"));
}

TEST(Op, CompletionFromAnotherThreadRunsOnTheMainThread) {
    // Completions from other threads are queued for the player, so the test needs one, and a Step
    // to run them.
    Player player;
    auto op = Op<int>::Make();
    std::thread::id ranOn;
    int value = 0;
    op.Completed([&](Op<int>& o) {
        ranOn = std::this_thread::get_id();
        value = o.result();
    });
    std::thread worker([op]() mutable {
        op.setProgress(0.5f);
        op.Succeed(99);
    });
    worker.join();
    // Progress set by the worker can be read straight away, unlike the completion, which waits for
    // Step.
    EXPECT_FLOAT_EQ(op.progress(), 0.5f);
    EXPECT_FALSE(op.isDone());  // nothing changes until the main thread runs the posted completion
    player.Step(0.0f);
    EXPECT_TRUE(op.isDone());
    EXPECT_EQ(value, 99);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Success brings the progress to 1, whatever the producer last reported.
    EXPECT_FLOAT_EQ(op.progress(), 1.0f);

    // Attaching from another thread to a finished op still runs the callback on the main thread.
    std::thread::id lateOn;
    std::thread([op]() mutable { op.Completed([](Op<int>&) {}); }).join();
    std::thread([op, &lateOn]() mutable {
        op.Completed([&lateOn](Op<int>&) { lateOn = std::this_thread::get_id(); });
    }).join();
    // A default id stands for no thread: the operation is finished, but the callback did not run
    // on the worker and is still waiting for Step.
    EXPECT_EQ(lateOn, std::thread::id());
    player.Step(0.0f);
    EXPECT_EQ(lateOn, std::this_thread::get_id());
}

TEST(Op, AnyOpHoldsAnyTypeAndReleases) {
    auto a = Op<int>::Make();
    int hook = 0;
    a.onRelease([&] { ++hook; });
    // One list holds operations with different result types, which plain Op handles could not do.
    std::vector<AnyOp> handles{AnyOp(a), AnyOp(Op<std::string>::Failed("no")), AnyOp(Op<void>::Done())};
    EXPECT_FALSE(handles[0].isDone());
    EXPECT_EQ(handles[1].status(), OpStatus::Failed);
    EXPECT_EQ(handles[1].error(), "no");
    EXPECT_EQ(handles[2].status(), OpStatus::Succeeded);
    a.Succeed(4);
    // The typed handle leads back to the same operation, so it sees the result set after the AnyOp
    // was made.
    EXPECT_EQ(handles[0].as<int>().result(), 4);
    // Asking for the wrong type gives an empty handle and does not throw.
    EXPECT_FALSE(handles[0].as<float>().valid());
    EXPECT_TRUE(handles[0] == AnyOp(a));
    handles[0].Release();
    handles[0].Release();
    // Releasing through AnyOp follows the same rules as through Op: the hook runs once and the
    // typed handle becomes invalid too.
    EXPECT_EQ(hook, 1);
    EXPECT_FALSE(a.valid());
}

}  // namespace
}  // namespace rh::engine
