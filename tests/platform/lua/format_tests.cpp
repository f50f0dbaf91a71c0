// Debug text of values (CS.Engine.Debug.Format) and the script log (CS.Engine.Debug.Log/LogWarning/LogError).
#include "platform/lua/format.h"

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "platform/engine/engine_bind.h"
#include "tests/support/lua_run.h"

namespace rh::lua {
namespace {

// Each case builds Lua source text, runs it in a fresh state with the engine bound, and compares
// the string that comes back. Globals set by one chunk stay visible to the later chunks of the
// same test.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listeners still get messages with this off; ScriptsLogAtThreeLevels depends on that.
        engine::Log::setStdout(false);
        bindEngine(state);
    }
    // The text is pasted in as the whole argument list, so "a, 5" also passes a depth and "" calls
    // Format with no argument.
    std::string fmt(const std::string& expr) { return testing::evalAs<std::string>(state, "CS.Engine.Debug.Format(" + expr + ")"); }

    // Declared before the state, so it is destroyed after it.
    engine::Player player;
    State state;
};

// Without a depth, three table levels are written and the fourth becomes {...}; depth 0 elides
// even the outermost. Keys come out in the order of their written form, bracketed ones before
// plain names, so the result doesn't hang on table iteration order. The last case has metamethods
// that raise, so "{}" shows that neither was run.
TEST_F(FormatTest, ValuesReadAsLuaConstructors) {
    struct Case {
        const char* expr;
        const char* text;
    } cases[] = {
        {"nil", "nil"},
        {"", "nil"},
        {"true", "true"},
        {"42", "42"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1/0", "inf"},
        {"'a\"b\\n\\0'", "\"a\\\"b\\n\\0\""},
        {"{}", "{}"},
        {"{1, 2, nil, 4}", "{1, 2, nil, 4}"},
        {"{b = 1, a = 2, [10] = 'x', ['not id'] = 3, [true] = 0, ['end'] = 1}",
         "{[\"end\"] = 1, [\"not id\"] = 3, [10] = \"x\", [true] = 0, a = 2, b = 1}"},
        {"{1, {2, {3, {4}}}}", "{1, {2, {3, {...}}}}"},
        {"{1, {2, {3, {4}}}}, 1", "{1, {...}}"},
        {"{1, {2, {3, {4}}}}, 0", "{...}"},
        {"{x = {}}, 0", "{...}"},
        {"CS.Engine.GameObject", "class Engine.GameObject"},
        {"CS.Engine.Vector3(1, 2.5, -3)", "Vector3(x = 1.0, y = 2.5, z = -3.0)"},
        {"{pos = CS.Engine.Color(1, 0, 0)}", "{pos = Color(r = 1.0, g = 0.0, b = 0.0, a = 1.0)}"},
        {"print", "function (host)"},
        {"load('return function() end', '=chunk')()", "function chunk:1"},
        {"setmetatable({}, {__tostring = function() error('never called') end, __pairs = error})", "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt(c.expr), c.text) << c.expr;
}

// Only a table met again inside itself is a cycle: a.next.back leads back to a, while the two
// entries of pair are siblings and are both written out.
TEST_F(FormatTest, CyclesAreMarkedAndSharedTablesAreNot) {
    ASSERT_EQ(testing::runChunk(state, R"(
        a = {name = "a"}; b = {name = "b", back = a}; a.next = b; a.me = a
        shared = {1}; pair = {shared, shared}
    )"),
              "");
    EXPECT_EQ(fmt("a, 5"), "{me = <cycle>, name = \"a\", next = {back = <cycle>, name = \"b\"}}");
    EXPECT_EQ(fmt("pair"), "{{1}, {1}}");
    // Every table has a cycle through the globals; the depth still bounds the text.
    EXPECT_EQ(fmt("_G, 1").rfind("{CS = {...}, ", 0), 0u);
}

// A deep nesting with a huge depth asked for is walked to the clamped depth only (no stack overflow).
TEST_F(FormatTest, DeepNestingIsClampedToTheMaximumDepth) {
    // Built in a loop, with more levels than the 15000 asked for below, so the text ends at the
    // clamp and not at the innermost table.
    ASSERT_EQ(testing::runChunk(state, "deep = {} local t = deep for i = 1, 20000 do t.n = {} t = t.n end"), "");
    struct Case {
        const char* depth;
        // Depth 2 gives "{n = {n = {...}}}", so 2; -5 acts as 0 and gives a bare "{...}".
        size_t levels;  // "{n = " prefixes before the "{...}"
    } cases[] = {{"15000", size_t(kMaxFormatDepth)}, {"2^31 - 1", size_t(kMaxFormatDepth)}, {"2", 2}, {"-5", 0}};
    for (auto c : cases) {
        const std::string text = fmt(std::string("deep, ") + c.depth);
        size_t levels = 0;
        for (size_t at = text.find("{n = "); at != std::string::npos; at = text.find("{n = ", at + 1)) ++levels;
        EXPECT_EQ(levels, c.levels) << c.depth;
        EXPECT_NE(text.find("{...}"), std::string::npos) << c.depth;
    }
}

TEST_F(FormatTest, HostObjectsShowClassNameAndId) {
    auto go = engine::GameObject::Create("Panel \"1\"");
    state.setGlobal("go", go);
    // Quotes inside an object's name are not escaped, unlike those in a Lua string.
    EXPECT_EQ(fmt("go"), "GameObject \"Panel \"1\"\" #" + std::to_string(go->GetInstanceID()));
    EXPECT_EQ(fmt("{go.transform}"), "{Transform \"Panel \"1\"\" #" + std::to_string(go->transform().GetInstanceID()) + "}");
    engine::Object::DestroyImmediate(go);
    // The Lua global still holds the object after its destruction, but name and id are no longer
    // shown.
    EXPECT_EQ(fmt("go"), "destroyed GameObject");
}

TEST_F(FormatTest, ScriptsLogAtThreeLevels) {
    struct Seen {
        engine::LogLevel level;
        std::string message, trace;
    };
    std::vector<Seen> seen;
    // The listener writes to a local by reference, so it must be removed before this test returns.
    int id = engine::Log::addListener([&](engine::LogLevel l, const std::string& m, const std::string& t) {
        seen.push_back({l, m, t});
    });
    std::string err = testing::runChunk(state, R"(
        local D = CS.Engine.Debug
        D.Log("plain")
        D.LogWarning(12)
        D.LogError(setmetatable({}, {__tostring = function() return "custom" end}))
        D.Log()
    )");
    // Runs with the listener still attached, so the count of four below also proves that a raising
    // __tostring logs nothing.
    std::string raised = testing::runChunk(
        state, "CS.Engine.Debug.Log(setmetatable({}, {__tostring = function() error('from tostring') end}))");
    // Comes before the assertions because a failing ASSERT_EQ returns at once and would leave the
    // listener registered.
    engine::Log::removeListener(id);
    EXPECT_EQ(err, "");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].level, engine::LogLevel::Info);
    EXPECT_EQ(seen[0].message, "plain");
    EXPECT_EQ(seen[1].level, engine::LogLevel::Warning);
    EXPECT_EQ(seen[1].message, "12");
    EXPECT_EQ(seen[2].level, engine::LogLevel::Error);
    EXPECT_EQ(seen[2].message, "custom");
    EXPECT_NE(seen[2].trace.find("stack traceback"), std::string::npos) << seen[2].trace;
    EXPECT_EQ(seen[3].message, "nil");
    EXPECT_NE(raised.find("from tostring"), std::string::npos) << raised;
}

}  // namespace
}  // namespace rh::lua
