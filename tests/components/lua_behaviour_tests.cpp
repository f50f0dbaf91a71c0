// LuaBehaviour driven through the real event system: injected pointer and key input, raycasts, the
// local point and the inside flag, slots and their references, destruction.
#include "components/lua_behaviour.h"
#include "components_fixture.h"

namespace rh::components::testing {
namespace {

class LuaBehaviourTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        // A 100 x 40 rectangle, pivot (0.5, 0.5), centred at screen (360, 640).
        go = panel("Panel", 360, 640, 100, 40);
        lua.setGlobal("go", go);
        run("lb = go:AddComponent(CS.LuaBehaviour)\n"
            "function pt(name) return function(e, p, inside, extra) rec(string.format('%s(%g,%g,%s,%s)', name, p.x, "
            "p.y, "
            "tostring(inside), tostring(extra))) end end\n"
            "function one(name) return function(e, x) rec(name .. '(' .. type(e) .. ',' .. tostring(x) .. ')') end "
            "end");
        step();
    }
    std::shared_ptr<engine::GameObject> go;
};

TEST_F(LuaBehaviourTest, ClickGetsLocalPointAndInsideFlag) {
    run("lb:AddOnPointerClick(pt'click'); lb:AddOnPointerDown(pt'down'); lb:AddOnPointerUp(pt'up')");
    click(360 + 49, 640 + 19);
    EXPECT_EQ(takeLog(), "down(49,19,true,nil) up(49,19,true,nil) click(49,19,true,nil)");
    // A press inside and a release outside: up, but no click.
    pointer(360, 640, true);
    pointer(100, 100, false);
    EXPECT_EQ(takeLog(), "down(0,0,true,nil) up(-260,-540,false,nil)");
}

// The strict edges: dragging over them gives inside = false exactly on an edge, true one unit in.
TEST_F(LuaBehaviourTest, DragReportsTheEdgeRule) {
    run("lb:AddOnDrag(pt'drag')");
    struct Case {
        float x, y;
        const char* expected;
    };
    const Case cases[] = {
        {50, 0, "drag(50,0,false,nil)"},    // right edge: x = w(1 - px)
        {49, 0, "drag(49,0,true,nil)"},     // one unit inside
        {-50, 0, "drag(-50,0,false,nil)"},  // left edge: x = -w px
        {0, 20, "drag(0,20,false,nil)"},    // top edge
        {0, -19, "drag(0,-19,true,nil)"},  {49, 19, "drag(49,19,true,nil)"},
        {200, 0, "drag(200,0,false,nil)"},  // far outside: still the drag target
    };
    pointer(360, 640, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        pointer(360 + c.x, 640 + c.y, true);
        EXPECT_EQ(takeLog(), c.expected);
    }
    pointer(360, 640, false);
}

TEST_F(LuaBehaviourTest, DragSequenceWithThresholdAndPivot) {
    // Pivot (0, 0): the local origin is the lower-left corner.
    auto* rt = dynamic_cast<engine::RectTransform*>(&go->transform());
    rt->setPivot({0, 0});
    rt->setPosition({300, 600, 0});
    run("lb:AddOnInitializePotentialDrag(pt'init'); lb:AddOnBeginDrag(pt'begin'); lb:AddOnDrag(pt'drag'); "
        "lb:AddOnEndDrag(pt'end'); lb:AddOnDrop(pt'drop'); lb:AddOnPointerClick(pt'click')");
    pointer(310, 610, true);
    EXPECT_EQ(takeLog(), "init(10,10,true,nil)");
    pointer(315, 610, true);  // 5 px: below the 10 px threshold
    EXPECT_EQ(takeLog(), "");
    pointer(330, 610, true);
    EXPECT_EQ(takeLog(), "begin(30,10,true,nil) drag(30,10,true,nil)");
    pointer(330, 650, true);
    EXPECT_EQ(takeLog(), "drag(30,50,false,nil)");
    pointer(330, 650, false);  // released outside: no click, no drop on us
    EXPECT_EQ(takeLog(), "end(30,50,false,nil)");
}

TEST_F(LuaBehaviourTest, EnterExitPassThreeSelectAndSubmitPassOne) {
    run("lb:AddOnPointerEnter(pt'enter'); lb:AddOnPointerExit(pt'exit'); lb:AddOnSelect(one'select'); "
        "lb:AddOnSubmit(one'submit'); lb:AddOnDeselect(one'deselect'); lb:AddOnUpdateSelected(one'update'); "
        "lb:AddOnCancel(one'cancel'); lb:AddOnMove(one'move')");
    pointer(360, 640, false);
    pointer(0, 0, false);
    EXPECT_EQ(takeLog(), "enter(0,0,true,nil) exit(-360,-640,false,nil)");
    run("CS.Engine.EventSystems.EventSystem.current:SetSelectedGameObject(go)");
    EXPECT_EQ(takeLog(), "select(userdata,nil)");
    engine::Input::InjectKey(engine::KeyCode::Return, true);
    step();
    EXPECT_EQ(takeLog(), "update(userdata,nil) submit(userdata,nil)");
    engine::Input::InjectKey(engine::KeyCode::Return, false);
    engine::Input::InjectKey(engine::KeyCode::Escape, true);
    step();
    engine::Input::InjectKey(engine::KeyCode::Escape, false);
    engine::Input::InjectKey(engine::KeyCode::LeftArrow, true);
    step();
    EXPECT_EQ(takeLog(), "update(userdata,nil) cancel(userdata,nil) update(userdata,nil) move(userdata,nil)");
    EXPECT_EQ(eval<int>("(function() local d; lb:AddOnMove(function(e) d = e.moveDir end); "
                        "lb:OnMove(CS.Engine.EventSystems.AxisEventData()); return d end)()"),
              static_cast<int>(engine::ui::MoveDirection::None));
    run("CS.Engine.EventSystems.EventSystem.current:SetSelectedGameObject(nil)");
    EXPECT_EQ(takeLog(), "deselect(userdata,nil)");
}

// The event data a script gets is the event system's own object: a script that uses the update-selected
// event keeps that frame's submit from being sent.
TEST_F(LuaBehaviourTest, ScriptUseOfUpdateSelectedStopsThatFramesSubmit) {
    run("lb:AddOnUpdateSelected(function(e) rec('update'); e:Use() end); lb:AddOnSubmit(one'submit')\n"
        "CS.Engine.EventSystems.EventSystem.current:SetSelectedGameObject(go)");
    engine::Input::InjectKey(engine::KeyCode::Return, true);
    step();
    engine::Input::InjectKey(engine::KeyCode::Return, false);
    step();
    EXPECT_EQ(takeLog(), "update update");
    run("lb:AddOnUpdateSelected(nil)");
    engine::Input::InjectKey(engine::KeyCode::Return, true);
    step();
    engine::Input::InjectKey(engine::KeyCode::Return, false);
    EXPECT_EQ(takeLog(), "submit(userdata,nil)");
}

TEST_F(LuaBehaviourTest, EventDataCarriesPositionsAndPointer) {
    run("lb:AddOnEndDrag(function(e) rec(string.format('%g,%g %g,%g %d %s', e.position.x, e.position.y, "
        "e.pressPosition.x, e.pressPosition.y, e.pointerId, tostring(e.pressEventCamera))) end)\n"
        "lb:AddOnDrag(function(e) rec(string.format('d%g,%g', e.delta.x, e.delta.y)) end)");
    pointer(360, 640, true);
    pointer(380, 645, true);
    pointer(380, 645, false);
    EXPECT_EQ(takeLog(), "d20,5 380,645 360,640 -1 nil");
}

TEST_F(LuaBehaviourTest, ReplacingAndClearingSlotsReleasesReferences) {
    const int base = lua.liveRefs();
    run("lb:AddOnPointerClick(pt'first')");
    EXPECT_EQ(lua.liveRefs(), base + 1);
    run("lb:AddOnPointerClick(pt'second')");
    EXPECT_EQ(lua.liveRefs(), base + 1);
    click(360, 640);
    EXPECT_EQ(takeLog(), "second(0,0,true,nil)");
    run("lb:AddOnPointerClick(nil)");
    EXPECT_EQ(lua.liveRefs(), base);
    click(360, 640);
    EXPECT_EQ(takeLog(), "");
    EXPECT_TRUE(eval<bool>("lb.onClick == nil"));

    run("lb:AddOnDestroy(function() rec('never') end); lb:AddOnDestroyFunc(function() rec('destroyed') end); "
        "lb:AddOnScroll(pt'scroll')");
    EXPECT_EQ(lua.liveRefs(), base + 3);
    run("lb:ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base);

    // A write to a slot's field owns what it stores, as the adder does.
    run("lb.onDrag = pt'a'; lb.onDrag = pt'b'");
    EXPECT_EQ(lua.liveRefs(), base + 1);
    run("lb.onDrag = nil");
    EXPECT_EQ(lua.liveRefs(), base);
    engine::Object::Destroy(go);
    step();
    EXPECT_EQ(takeLog(), "");
}

TEST_F(LuaBehaviourTest, DestructionCallsOnDestroyFuncOnceBeforeReleasing) {
    const int base = lua.liveRefs();
    run("lb:AddOnPointerClick(pt'click'); lb:AddOnDestroy(function() rec('never') end)\n"
        "lb:AddOnDestroyFunc(function(...) rec('destroyed:' .. select('#', ...) .. ':' .. tostring(lb.onClick ~= nil)) "
        "end)");
    engine::Object::Destroy(go);
    step();
    EXPECT_EQ(takeLog(), "destroyed:0:true");
    EXPECT_EQ(lua.liveRefs(), base);
}

TEST_F(LuaBehaviourTest, RemoveOnDestroyFuncMeansNothingRunsAtDestruction) {
    run("lb:AddOnDestroyFunc(function() rec('destroyed') end); lb:RemoveOnDestroyFunc()");
    engine::Object::Destroy(go);
    step();
    EXPECT_EQ(takeLog(), "");
}

TEST_F(LuaBehaviourTest, ScriptsCallHandlersAndWriteFieldsDirectly) {
    run("lb.onClick = pt'direct'\n"
        "local e = CS.Engine.EventSystems.PointerEventData()\n"
        "e.position = CS.Engine.Vector2(360 + 10, 640 - 5)\n"
        "lb:OnPointerClick(e)");
    EXPECT_EQ(takeLog(), "direct(10,-5,true,nil)");
    // An error in a handler called by the event system is logged and the frame goes on.
    run("lb:AddOnPointerDown(function() error('handler failed') end)");
    pointer(360, 640, true);
    pointer(360, 640, false);
    EXPECT_EQ(takeLog(), "direct(0,0,true,nil)");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("handler failed"), std::string::npos);
}

// A handler that a script calls on a component added in the same chunk (before its Start) still gets the
// local point: the rectangle is read when the event needs it.
TEST_F(LuaBehaviourTest, HandlersWorkBeforeStart) {
    run("local fresh = go:AddComponent(CS.LuaBehaviour)\n"
        "fresh:AddOnPointerClick(pt'early')\n"
        "local e = CS.Engine.EventSystems.PointerEventData()\n"
        "e.position = CS.Engine.Vector2(360 + 3, 640 + 4)\n"
        "fresh:OnPointerClick(e)");
    EXPECT_EQ(takeLog(), "early(3,4,true,nil)");
}

TEST_F(LuaBehaviourTest, WithoutLayoutRectangleOnlyTheSixPlainKindsAreRelayed) {
    auto plain = engine::GameObject::Create("Plain");
    lua.setGlobal("plain", plain);
    run("pb = plain:AddComponent(CS.LuaBehaviour); pb:AddOnPointerClick(pt'click'); pb:AddOnSubmit(one'submit')");
    step();
    run("pb:OnPointerClick(CS.Engine.EventSystems.PointerEventData()); "
        "pb:OnSubmit(CS.Engine.EventSystems.BaseEventData())");
    EXPECT_EQ(takeLog(), "submit(userdata,nil)");
}

}  // namespace
}  // namespace rh::components::testing
