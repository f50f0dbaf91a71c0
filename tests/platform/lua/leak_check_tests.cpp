// The leak check on a bare environment: growth between checks, the paths that reach a grown table, the
// depth limit, functions the host still holds, and a clean state that reports nothing.
#include "platform/lua/leak_check.h"

#include <gtest/gtest.h>

#include "platform/engine/log.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::lua {
namespace {

// Takes a census of a Lua state, lets a script change its tables, takes a second census against
// the first and checks which tables grew and how they are reached. Tests build their tables with
// run() first, so that the first census sees them, and then call grow(). That leaves the second
// census in snapshot, where a test can count the leaks or report them again, while the listener
// collects each logged line.
class LeakCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        listener = engine::Log::addListener(
            [this](engine::LogLevel, const std::string& m, const std::string&) { logged.push_back(m); });
    }
    void TearDown() override { engine::Log::removeListener(listener); }

    // A failed ASSERT returns from this helper only; the calling test goes on.
    void run(const std::string& code) { ASSERT_EQ(testing::runChunk(state, code), ""); }
    // Two checks around `between`; the report of the second.
    std::vector<std::string> grow(const std::string& between, int depth = 10) {
        LeakSnapshot first = StartLeakCheck(state);
        run(between);
        snapshot = StartLeakCheck(state, first);
        return LeakReport(state, snapshot, depth);
    }
    static bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    State state;
    LeakSnapshot snapshot;
    std::vector<std::string> logged;
    int listener = 0;
};

TEST_F(LeakCheckTest, ATableAScriptKeepsGrowingIsNamedByItsPaths) {
    run("Cache = {items = {}}; Other = {same = Cache.items}; function add(n) for i = 1, n do "
        "Cache.items[#Cache.items + 1] = {i} end end; add(2)");
    // add(2) left two entries and add(5) appends five, hence 2 to 7. The table has two names but
    // counts as one leak with both paths on its line.
    auto lines = grow("add(5)");
    ASSERT_EQ(snapshot.PotentialLeakCount(), 1);
    EXPECT_EQ(snapshot.leaks[0].before, 2u);
    EXPECT_EQ(snapshot.leaks[0].after, 7u);
    EXPECT_TRUE(hasLine(lines, "potential leak: a table grew from 2 to 7 entries, reached by _G.Other.same; "
                               "_G.Cache.items"))
        << ::testing::PrintToString(lines);
    // The report went to the log as it was returned, total memory first.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged, lines);
    EXPECT_EQ(lines[0].rfind("LeakCheck: total memory ", 0), 0u);
    EXPECT_NE(lines[0].find(" " + std::to_string(snapshot.memoryKB) + " KB, "), std::string::npos);
    // LUA_GCCOUNT is in KB as well; the tolerance covers what changed between the census and this
    // reading.
    EXPECT_NEAR(static_cast<double>(snapshot.memoryKB), lua_gc(state.L(), LUA_GCCOUNT), 4.0);
}

TEST_F(LeakCheckTest, TablesHeldOnlyByUpvaluesMetatablesAndKeysAreFound) {
    // Each table has a single way in: hidden is an upvalue of push, store sits in a metatable, and
    // the third table is itself a key.
    run(R"(
        local hidden = {}
        function push() hidden[#hidden + 1] = true end
        Proxy = setmetatable({}, {store = {}})
        Keys = {}
        Keys[{}] = 1
    )");
    auto lines = grow(R"(
        push()
        getmetatable(Proxy).store.x = 1
        for k in pairs(Keys) do k.y = 2 end
    )");
    EXPECT_EQ(snapshot.PotentialLeakCount(), 3);
    EXPECT_TRUE(hasLine(lines, "reached by _G.push<upvalue hidden>")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(hasLine(lines, "reached by _G.Proxy<metatable>.store"));
    EXPECT_TRUE(hasLine(lines, "reached by _G.Keys<key>"));
}

TEST_F(LeakCheckTest, PathsLongerThanTheDepthLimitAreNotFollowed) {
    run("Deep = {a = {b = {c = {d = {}}}}}");
    // The table lies five steps below _G. With a limit of 3 it still counts as a leak, and only
    // its path is missing.
    auto lines = grow("Deep.a.b.c.d.x = 1", 3);
    ASSERT_EQ(snapshot.PotentialLeakCount(), 1);
    EXPECT_TRUE(hasLine(lines, "reached by no path within 3 steps")) << ::testing::PrintToString(lines);
    // Depth belongs to the report, so the same census can be reported again with a larger limit.
    lines = LeakReport(state, snapshot, 10);
    EXPECT_TRUE(hasLine(lines, "reached by _G.Deep.a.b.c.d")) << ::testing::PrintToString(lines);
}

TEST_F(LeakCheckTest, FunctionsTheHostHoldsAreListedWithTheirDefinition) {
    run("local t = {}\nfunction keep() t[#t + 1] = 1 end\nfunction other() end");
    LeakSnapshot first = StartLeakCheck(state);
    lua_State* L = state.L();
    lua_getglobal(L, "keep");
    Function held = Function::fromStack(L, -1);
    // A second reference to the same closure, which the report must count as 2 on one line.
    Function again = Function::fromStack(L, -1);
    lua_pop(L, 1);
    run("keep = nil");  // only the host reaches it now
    // Adds an entry to t, whose path now has to start at the held function instead of _G.
    held.call();
    snapshot = StartLeakCheck(state, first);
    auto lines = LeakReport(state, snapshot, 10);
    EXPECT_TRUE(hasLine(lines, "LeakCheck: held function test:2 (2 references)")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(hasLine(lines, "(function test:2)<upvalue t>")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(hasLine(lines, "test:3"));

    held.Release();
    // Both references have to go before the function stops being listed.
    again.Release();
    lines = LeakReport(state, StartLeakCheck(state, snapshot), 10);
    EXPECT_FALSE(hasLine(lines, "held function"));
}

TEST_F(LeakCheckTest, ACleanStateReportsNothing) {
    run("Data = {1, 2, 3}; function f() return #Data end");
    auto lines = grow("f(); local tmp = {} for i = 1, 100 do tmp[i] = i end");
    EXPECT_EQ(snapshot.PotentialLeakCount(), 0);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    // The leading space keeps a count such as 10 from matching.
    EXPECT_NE(lines[0].find(" 0 potential leaks"), std::string::npos);
    // Without an earlier census nothing counts as grown.
    EXPECT_EQ(StartLeakCheck(state).PotentialLeakCount(), 0);
}

}  // namespace
}  // namespace rh::lua
