// Log: listeners on the main thread only, other threads to stderr, removal and recursion rules.
#include "platform/engine/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace rh::engine {
namespace {

// One delivered message, held by value because the checks run after the listener's reference
// arguments are gone.
struct Seen {
    LogLevel level;
    std::string message, trace;
};

// The stdout switch is shared by the whole process. It is saved and turned off before each test
// and put back afterwards, so no test depends on what another left behind.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        wasStdout = Log::stdoutEnabled();
        Log::setStdout(false);
    }
    void TearDown() override { Log::setStdout(wasStdout); }
    bool wasStdout = true;
};

TEST_F(LogTest, ListenersGetLevelMessageAndTrace) {
    std::vector<Seen> seen;
    int id = Log::addListener([&](LogLevel l, const std::string& m, const std::string& t) {
        seen.push_back({l, m, t});
    });
    Log::Info("hello");
    Log::Error("bad", "at line 3");
    // The message logged after this must not arrive, which the size of 2 below confirms.
    Log::removeListener(id);
    Log::Info("after removal");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].level, LogLevel::Info);
    EXPECT_EQ(seen[0].message, "hello");
    EXPECT_EQ(seen[1].level, LogLevel::Error);
    EXPECT_EQ(seen[1].message, "bad");
    EXPECT_EQ(seen[1].trace, "at line 3");
}

TEST_F(LogTest, OtherThreadsGoToStderrOnly) {
    int calls = 0;
    int id = Log::addListener([&](LogLevel, const std::string&, const std::string&) { ++calls; });
    testing::internal::CaptureStderr();
    // The join makes sure the worker's line is written before the capture is read. The counter
    // needs no lock because listeners are not run on that thread.
    std::thread([] { Log::Error("from a worker"); }).join();
    std::string err = testing::internal::GetCapturedStderr();
    Log::removeListener(id);
    EXPECT_EQ(calls, 0);
    EXPECT_NE(err.find("error: from a worker"), std::string::npos);
    EXPECT_TRUE(Log::isMainThread());
}

TEST_F(LogTest, StdoutSinkPrefixesWarningsAndErrorsAndCanBeSwitchedOff) {
    std::vector<LogLevel> levels;
    int id = Log::addListener([&](LogLevel l, const std::string&, const std::string&) { levels.push_back(l); });
    Log::setStdout(true);
    testing::internal::CaptureStdout();
    Log::Info("plain line");
    Log::Warning("odd line");
    Log::Error("broken line");
    // The capture is still running, so the muted line would show up in it if the switch did not
    // work. The listener hears all four messages either way.
    Log::setStdout(false);
    Log::Info("muted line");
    std::string out = testing::internal::GetCapturedStdout();
    Log::removeListener(id);
    EXPECT_EQ(out, "plain line\nwarning: odd line\nerror: broken line\n");
    EXPECT_EQ(levels, (std::vector<LogLevel>{LogLevel::Info, LogLevel::Warning, LogLevel::Error, LogLevel::Info}));
}

TEST_F(LogTest, ListenerRemovedDuringDeliveryAndLoggingListener) {
    int second = 0, nested = 0;
    // Declared before the first listener, which captures it by reference, and filled in before any
    // message is logged.
    int secondId = 0;
    // Runs before the second listener and removes it in the middle of the delivery, so the second
    // must be skipped although it was registered when the message was logged. If the nested
    // message were delivered to listeners, this one would call itself without end.
    int first = Log::addListener([&](LogLevel, const std::string& m, const std::string&) {
        Log::removeListener(secondId);
        Log::Info("logged by a listener: " + m);  // reaches the sinks, not the listeners again
    });
    secondId = Log::addListener([&](LogLevel, const std::string&, const std::string&) { ++second; });
    int third = Log::addListener([&](LogLevel, const std::string& m, const std::string&) {
        if (m.rfind("logged by", 0) == 0) ++nested;
    });
    Log::Info("x");
    Log::removeListener(first);
    Log::removeListener(third);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(nested, 0);
}

// Deliveries reuse one copy of the listener list while it holds: a listener added later still hears the
// next message, and a removed one is let go at once (nothing keeps what it captured alive).
TEST_F(LogTest, TheListenerListKeptBetweenMessagesFollowsChanges) {
    auto token = std::make_shared<int>(0);
    int heard = 0;
    // Captures the token by value, so the listener owns a second reference and the use count shows
    // whether any copy of the listener is still alive.
    int a = Log::addListener([token](LogLevel, const std::string&, const std::string&) { ++*token; });
    Log::Info("one");
    Log::Info(std::string("two"));
    int b = Log::addListener([&](LogLevel, const std::string& m, const std::string&) { heard += m == "three"; });
    Log::Info("three");
    EXPECT_EQ(*token, 3);
    EXPECT_EQ(heard, 1);
    Log::removeListener(a);
    // A count of 1 leaves only the test's own reference, so the list kept for deliveries no longer
    // holds the listener either, even before another message is logged.
    EXPECT_EQ(token.use_count(), 1) << "the removed listener was released";
    Log::Info("four");
    EXPECT_EQ(*token, 3);
    Log::removeListener(b);
}

TEST_F(LogTest, ThrowingListenerDoesNotStopOthers) {
    int ok = 0;
    // Registered ahead of the counting listener, so the count of 1 shows that delivery went on
    // after the exception. The failure itself is reported on stderr.
    int a = Log::addListener([](LogLevel, const std::string&, const std::string&) { throw std::runtime_error("x"); });
    int b = Log::addListener([&](LogLevel, const std::string&, const std::string&) { ++ok; });
    testing::internal::CaptureStderr();
    Log::Info("m");
    std::string err = testing::internal::GetCapturedStderr();
    Log::removeListener(a);
    Log::removeListener(b);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(err.find("log listener failed"), std::string::npos);
}

}  // namespace
}  // namespace rh::engine
