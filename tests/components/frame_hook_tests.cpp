// LuaUpdate and LuaFixedUpdate: per-frame and fixed-step calls, key functions, slots.
#include "components/lua_fixed_update.h"
#include "components/lua_update.h"
#include "components_fixture.h"

namespace rh::components::testing {
namespace {

using engine::Input;
using engine::KeyCode;

// Puts both hook components on one object, reachable from Lua as lu and lf. Tests register
// functions that write to a log through rec, advance frames with step, then compare takeLog, which
// also empties the log.
class FrameHookTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        go = engine::GameObject::Create("Hooks");
        // The chunk below reads go as a Lua global, so it has to be set first.
        lua.setGlobal("go", go);
        run("lu = go:AddComponent(CS.LuaUpdate); lf = go:AddComponent(CS.LuaFixedUpdate)");
    }
    // An injected key stays down until the opposite call, so a second press needs a release with a
    // frame in between.
    void key(KeyCode k, bool down) { Input::InjectKey(k, down); }
    std::shared_ptr<engine::GameObject> go;
};

TEST_F(FrameHookTest, EscapeOncePerPressAndOrderWithinAFrame) {
    run("lu:AddEscapeFunc(function() rec('esc') end)");
    step();
    key(KeyCode::Escape, true);
    step(3);  // held for three frames
    key(KeyCode::Escape, false);
    step();
    EXPECT_EQ(takeLog(), "esc");

    run("lu:AddUpdateFunc(function() rec('u') end); lu:AddHomeFunc(function() rec('home') end)");
    key(KeyCode::Escape, true);
    key(KeyCode::Home, true);
    // The Escape function from the first half is still registered, so this one frame shows the
    // whole order: frame function, Escape, Home.
    step();
    EXPECT_EQ(takeLog(), "u esc home");
}

TEST_F(FrameHookTest, ReplacementRemovalAndClear) {
    const int base = lua.liveRefs();
    run("lu:AddUpdateFunc(function() rec('first') end)");
    step();
    run("lu:AddUpdateFunc(function() rec('second') end)");
    // Replacing a function releases the old reference, so the count is one above base, not two.
    EXPECT_EQ(lua.liveRefs(), base + 1);
    step();
    EXPECT_EQ(takeLog(), "first second");
    run("lu:RemoveUpdateFunc(); lu:RemoveUpdateFunc()");  // the second on an empty slot does nothing
    EXPECT_EQ(lua.liveRefs(), base);
    run("lu:AddUpdateFunc(function() rec('u') end); lu:AddEscapeFunc(function() rec('esc') end); "
        "lu:AddHomeFunc(function() rec('home') end); lu:ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base);
    // A fresh press after the clear would expose a key function that had survived it.
    key(KeyCode::Escape, true);
    step();
    EXPECT_EQ(takeLog(), "");
}

// Key functions registered by the frame function are first called at the component's next call, even in a
// frame whose key went down; one the frame function removes is not called any more.
TEST_F(FrameHookTest, KeyFunctionsRegisteredDuringTheUpdateCallWaitForTheNextCall) {
    // The global added starts as nil, so the key functions are registered in the first call only.
    run("lu:AddUpdateFunc(function() rec('u') if not added then added = true "
        "lu:AddEscapeFunc(function() rec('esc') end) lu:AddHomeFunc(function() rec('home') end) end end)");
    key(KeyCode::Escape, true);
    key(KeyCode::Home, true);
    step();
    EXPECT_EQ(takeLog(), "u");
    key(KeyCode::Escape, false);
    key(KeyCode::Home, false);
    step();
    key(KeyCode::Escape, true);
    step();
    // Frame one gives u despite both presses, the release frame u, and the new Escape press u esc.
    // Home is not pressed again.
    EXPECT_EQ(takeLog(), "u u esc");

    // This replaces the frame function but leaves the Escape function in place until u2 first
    // runs.
    run("lu:AddUpdateFunc(function() rec('u2') lu:RemoveEscapeFunc() end)");
    key(KeyCode::Escape, false);
    step();
    key(KeyCode::Escape, true);
    step();
    EXPECT_EQ(takeLog(), "u2 u2");
}

TEST_F(FrameHookTest, AnErrorSkipsTheKeyChecksOfThatFrameOnly) {
    run("n = 0; lu:AddUpdateFunc(function() n = n + 1; if n == 1 then error('frame failed') end end); "
        "lu:AddEscapeFunc(function() rec('esc' .. n) end)");
    key(KeyCode::Escape, true);
    step();
    key(KeyCode::Escape, false);
    step();
    key(KeyCode::Escape, true);
    step();
    // The press in frame 1 is lost with the error, not postponed: frame 2 logs nothing, and the
    // new press in frame 3 sees n as 3.
    EXPECT_EQ(takeLog(), "esc3");
    EXPECT_FALSE(errors.empty());
}

TEST_F(FrameHookTest, DisabledComponentKeepsItsFunctions) {
    run("lu:AddUpdateFunc(function() rec('u') end); lu.enabled = false");
    step(2);
    run("lu.enabled = true");
    step();
    // Three frames ran, but only the enabled one logs.
    EXPECT_EQ(takeLog(), "u");
}

TEST_F(FrameHookTest, FixedStepsFollowAccumulatedTime) {
    run("lf:AddFixedUpdateFunc(function() rec('f') end)");
    step(1, 0.0f);   // Start, without time for a fixed step
    step(1, 0.05f);  // two fixed steps of 0.02, 0.01 left
    EXPECT_EQ(takeLog(), "f f");
    step(1, 0.01f);  // the remainder completes a third
    EXPECT_EQ(takeLog(), "f");
    // Taken while the function is registered, so clearing it gives base - 1.
    const int base = lua.liveRefs();
    run("lf:ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base - 1);
    // Enough time for several fixed steps, so the empty log comes from the clear.
    step(1, 0.1f);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(FrameHookTest, DestructionReleasesWithoutCalling) {
    const int base = lua.liveRefs();
    run("lu:AddUpdateFunc(function() rec('u') end); lu:AddEscapeFunc(function() rec('esc') end); "
        "lf:AddFixedUpdateFunc(function() rec('f') end)");
    engine::Object::Destroy(go);
    step(1, 0.0f);
    EXPECT_EQ(lua.liveRefs(), base);
}

}  // namespace
}  // namespace rh::components::testing
