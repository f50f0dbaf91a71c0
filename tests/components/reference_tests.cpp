// ReferenceComponent: reference lists, control bindings driven by real clicks, the clear walk, and a
// template-built screen released with one ClearAllLuaFunction.
#include "components/component_templates.h"
#include "components/lua_behaviour.h"
#include "components/lua_update.h"
#include "components/reference_component.h"
#include "components/timer_manager.h"
#include "components_fixture.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/toggle.h"
#include "platform/engine/ui/ui_templates.h"

namespace rh::components::testing {
namespace {

using namespace engine::ui;

// Each test starts with a ReferenceComponent on a panel that fills the 720 x 1280 screen, known to
// Lua as rc and root. Tests add controls under that panel, bind Lua functions through rc and drive
// them with pointer positions, so the path from the pointer to the Lua call is exercised. The
// functions record words with rec; takeLog returns them joined by single spaces and starts afresh,
// so an expectation covers just what was recorded since the previous takeLog.
class ReferenceTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        root = panel("Screen", 360, 640, 720, 1280);
        // The panel's image covers the whole screen, so it must not take pointer hits meant for
        // the controls placed on it.
        root->GetComponent<Image>()->raycastTarget = false;
        rc = root->AddComponent<ReferenceComponent>();
        lua.setGlobal("rc", rc);
        lua.setGlobal("root", root);
    }
    // Makes a 100 x 40 control centred on (cx, cy) under the screen panel and publishes it as a
    // Lua global. A control at (100, 500) spans x 50 to 150 and y 480 to 520; pointer positions in
    // the tests are worked out from this size.
    template <class C>
    std::shared_ptr<C> control(const std::string& name, float cx, float cy, const std::string& global) {
        auto go = panel(name, cx, cy, 100, 40, &root->transform());
        auto c = go->AddComponent<C>();
        lua.setGlobal(global.c_str(), c);
        return c;
    }
    std::shared_ptr<engine::GameObject> root;
    std::shared_ptr<ReferenceComponent> rc;
};

TEST_F(ReferenceTest, ButtonBindsOnceUntilRemoved) {
    control<Button>("Ok", 100, 100, "ok");
    // The second AddEvent on a control that is already bound is ignored, not queued and not
    // swapped in: one click records the first function alone. RemoveEvent frees the control for a
    // new binding.
    run("rc:AddEvent(ok, function(b) rec('first:' .. tostring(b == ok)) end)\n"
        "rc:AddEvent(ok, function(b) rec('second') end)");
    click(100, 100);
    EXPECT_EQ(takeLog(), "first:true");
    run("rc:RemoveEvent(ok); rc:AddEvent(ok, function(b) rec('again') end)");
    click(100, 100);
    EXPECT_EQ(takeLog(), "again");
    // RemoveEvent for a control never bound, or nil, does nothing.
    control<Button>("Other", 300, 100, "other");
    // The listener is added straight to onClick, so the component has no binding for this control
    // and RemoveEvent must leave the listener in place. A clear treats the listeners of a bound
    // control differently, as a later test shows.
    run("other.onClick:AddListener(function() rec('own') end); rc:RemoveEvent(other); rc:RemoveEvent(nil)");
    click(300, 100);
    EXPECT_EQ(takeLog(), "own");
}

// Each kind of control hands its function the control itself, then its new value: a bool for a
// toggle, a zero-based index for a dropdown, a number for a slider.
TEST_F(ReferenceTest, ControlsPassTheControlAndTheValue) {
    control<Toggle>("Sound", 100, 300, "sound");
    auto dd = control<Dropdown>("Mode", 400, 300, "mode");
    dd->AddOptions({"easy", "normal", "hard"});
    control<Slider>("Volume", 100, 500, "volume");
    run("rc:AddEvent(sound, function(t, on) rec('toggle:' .. tostring(t == sound) .. ':' .. tostring(on)) end)\n"
        "rc:AddEvent(mode, function(d, i) rec('dropdown:' .. tostring(d == mode) .. ':' .. i) end)\n"
        "rc:AddEvent(volume, function(s, v) rec(string.format('slider:%g', v)) end)");
    click(100, 300);
    EXPECT_EQ(takeLog(), "toggle:true:true");
    // The dropdown opens on a click; its third item lies two rows below the control.
    click(400, 300);
    ASSERT_TRUE(dd->IsExpanded());
    ASSERT_EQ(dd->shownItems().size(), 3u);
    // Worked from the control's centre: 300 - 20 is its lower edge, two rows of 40 lead down to
    // 200, and 20 more reach the middle of the third row at y 180. That row is index 2.
    click(400, 300 - 20 - 40 * 2 - 20);
    EXPECT_EQ(takeLog(), "dropdown:true:2");
    EXPECT_FALSE(dd->IsExpanded());
    // Pressing the slider's track at 3/4 of its width sets 0.75.
    pointer(100 + 25, 500, true);
    // The release must add no second record, since the value does not change between press and
    // release.
    pointer(100 + 25, 500, false);
    EXPECT_EQ(takeLog(), "slider:0.75");
}

// Destroyed or nil controls and nil functions are skipped without an error, so scripts may unbind
// late. An object of an unsupported kind does raise one. runError returns the error text, which is
// empty on success.
TEST_F(ReferenceTest, DestroyedAndEmptyArgumentsAreIgnored) {
    auto b = control<Button>("Gone", 100, 100, "gone");
    engine::Object::Destroy(b->gameObjectPtr());
    // Destroy takes effect when the frame ends, so a step is needed before the Lua global refers
    // to a destroyed control.
    step();
    EXPECT_EQ(runError("rc:AddEvent(gone, function() end); rc:RemoveEvent(gone); rc:AddEvent(nil, function() end)"),
              "");
    control<Button>("Ok", 300, 100, "ok");
    EXPECT_EQ(runError("rc:AddEvent(ok, nil)"), "");
    // The nil function must leave no empty binding behind, because a bound control ignores later
    // AddEvent calls.
    EXPECT_EQ(rc->bindingCount(), 0u);
    // A live game object is neither nil nor a control that can be bound, so this is a script error
    // and not a silent skip.
    EXPECT_NE(runError("rc:AddEvent(root, function() end)"), "");
}

// GetObject takes a zero-based position and picks the field to return by the entry's type: the
// single object, the array or the nested component.
TEST_F(ReferenceTest, ResolvingEntriesByPositionAndType) {
    auto a = panel("A", 10, 10, 10, 10, &root->transform());
    auto b = panel("B", 30, 10, 10, 10, &root->transform());
    lua.setGlobal("a", a);
    lua.setGlobal("b", b);
    // A reference to the component's own list, so the assignment below changes what GetObject and
    // GetAllRef see.
    auto& list = *rc->_objectReference;
    auto single = std::make_shared<ObjectReference>();
    single->_fieldName = "A";
    single->_unityObject = std::shared_ptr<engine::Object>(a);
    single->_param = "p";
    auto array = std::make_shared<ObjectReference>();
    array->_type = ObjectReferenceType::UnityArrayType;
    array->_unityArrayObject = {std::shared_ptr<engine::Object>(a), std::shared_ptr<engine::Object>(b)};
    auto nested = std::make_shared<ObjectReference>();
    nested->_type = ObjectReferenceType::ReferenceType;
    nested->_referenceComponent = b->AddComponent<ReferenceComponent>();
    // The value 5 matches none of the types used above. The entry has a single object set all the
    // same, which shows that the type decides and that the result is nil instead of a fallback to
    // that object.
    auto odd = std::make_shared<ObjectReference>();
    odd->_type = static_cast<ObjectReferenceType>(5);
    odd->_unityObject = std::shared_ptr<engine::Object>(a);
    list = {single, array, nested, odd};

    EXPECT_TRUE(eval<bool>("rc:GetObject(0) == a"));
    EXPECT_TRUE(eval<bool>("rc:GetObject(1)[1] == b and rc:GetObject(1).Count == 2"));
    EXPECT_TRUE(eval<bool>("rc:GetObject(2) == b:GetComponent(CS.ReferenceComponent)"));
    EXPECT_TRUE(eval<bool>("rc:GetObject(3) == nil"));
    // Four entries make 3 the last valid position; 4 raises an error, whereas an entry that merely
    // resolves to nothing gives nil.
    EXPECT_NE(runError("rc:GetObject(4)").find("out of range"), std::string::npos);
    // The automatic list is separate from the one filled above and is still empty, so even
    // position 0 is out of its range.
    EXPECT_NE(runError("rc:GetAutoObject(0)"), "");
    // Scripts build their own name table from the live list.
    EXPECT_EQ(eval<std::string>("(function() local l = rc:GetAllRef(); local e = l[0]; "
                                "return e.FieldName .. ':' .. e.Type .. ':' .. e.Param .. ':' .. l.Count end)()"),
              "A:0:p:4");
    // A destroyed single object reads as nil.
    engine::Object::Destroy(a);
    step();
    EXPECT_TRUE(eval<bool>("rc:GetObject(0) == nil"));
}

// Two entries count as equal when their single objects are the same; the names play no part.
// AddRef replaces the first such entry in place, so positions held by scripts stay valid, and
// appends when there is none.
TEST_F(ReferenceTest, AddRefReplacesTheFirstEqualEntry) {
    auto a = panel("A", 10, 10, 10, 10, &root->transform());
    auto b = panel("B", 30, 10, 10, 10, &root->transform());
    lua.setGlobal("a", a);
    lua.setGlobal("b", b);
    // Objects by position are b, b, a, b, b, a. Adding 'new' with object a hits position 2 first
    // and leaves the later match at position 5 alone.
    run("function entry(name, obj) local e = CS.ObjectReference(); e.FieldName = name; e.UnityObject = obj; return e "
        "end\n"
        "local l = rc:GetAllAutoRef()\n"
        "l:Add(entry('0', b)); l:Add(entry('1', b)); l:Add(entry('2', a)); l:Add(entry('3', b)); l:Add(entry('4', b)); "
        "l:Add(entry('5', a))\n"
        "rc:AddRef(entry('new', a))\n"
        "rc:AddRef(CS.ObjectReference())  -- no single object: appended (no entry lacks one yet)\n"
        "rc:AddRef(CS.ObjectReference())  -- equal to the previous empty entry: replaces it\n"
        "names = {}; for i = 0, l.Count - 1 do names[#names + 1] = l[i].FieldName end");
    // The trailing comma is the empty name of the seventh entry. Had the second empty entry been
    // appended as well, the string would end in two commas.
    EXPECT_EQ(eval<std::string>("table.concat(names, ',')"), "0,1,new,3,4,5,");
    EXPECT_NE(runError("rc:AddRef(nil)"), "");
    // The language list follows the same replacement rule, so y takes the place of x. It is a list
    // of its own: the automatic one stays empty after both calls.
    run("rc:ClearRef(); rc:AddLanguageRef(entry('x', a)); rc:AddLanguageRef(entry('y', a))");
    EXPECT_EQ(eval<int>("rc:GetAllAutoRef().Count"), 0);
    EXPECT_EQ(eval<std::string>("rc:GetAllAutoLanguageRef()[0].FieldName"), "y");
}

// The clear goes down through nested reference components and inactive objects to the Lua
// components there, but leaves the nested component's own bindings alone.
TEST_F(ReferenceTest, ClearWalksTheSubtreeAndCallsLuaOnDestroyOnce) {
    // A LuaBehaviour two levels below, behind a nested reference component, and an inactive object.
    auto mid = panel("Mid", 300, 300, 200, 200, &root->transform());
    auto nested = mid->AddComponent<ReferenceComponent>();
    auto deep = panel("Deep", 300, 300, 100, 40, &mid->transform());
    auto hidden = engine::GameObject::Create("Hidden");
    hidden->transform().SetParent(&root->transform(), false);
    hidden->SetActive(false);
    auto nestedButton = control<Button>("NestedOk", 600, 100, "nestedOk");
    // Passing true keeps the world position, so the button can still be clicked at (600, 100)
    // after moving under Mid.
    nestedButton->transform().SetParent(&mid->transform(), true);
    lua.setGlobal("deep", deep);
    lua.setGlobal("hidden", hidden);
    lua.setGlobal("nested", nested);
    step();
    // Taken after the step, so that the differences below count just the functions handed over by
    // the script.
    const int base = lua.liveRefs();
    run("lb = deep:AddComponent(CS.LuaBehaviour); lb:AddOnPointerClick(function() rec('click') end)\n"
        "lb:AddOnDestroyFunc(function() rec('lb destroyed') end)\n"
        "hu = hidden:AddComponent(CS.LuaUpdate); hu:AddUpdateFunc(function() end)\n"
        "nested:AddEvent(nestedOk, function() rec('nested binding') end)\n"
        "rc.LuaOnDestroy = function() rec('panel closed') end");
    const int bound = lua.liveRefs();
    // The five are the click and destruction functions of the LuaBehaviour, the update function on
    // the hidden object, the nested binding and LuaOnDestroy.
    EXPECT_EQ(bound, base + 5);
    run("rc:ClearAllLuaFunction()");
    EXPECT_EQ(takeLog(), "panel closed");
    EXPECT_EQ(lua.liveRefs(), base + 1);  // the nested component's own binding stays
    click(600, 100);
    EXPECT_EQ(takeLog(), "nested binding");
    // This lands on Deep, whose click function the clear has dropped.
    click(300, 300);
    EXPECT_EQ(takeLog(), "");
    engine::Object::Destroy(root);
    step();
    EXPECT_EQ(takeLog(), "");  // neither LuaOnDestroy again nor the behaviour's destruction function
    // Destroying the nested component releases the last reference, its button binding, so nothing
    // outlives the screen.
    EXPECT_EQ(lua.liveRefs(), base);
}

TEST_F(ReferenceTest, ClearRemovesEveryRunTimeListenerOfBoundControls) {
    auto ok = control<Button>("Ok", 100, 100, "ok");
    // Persistent listeners are counted apart from run-time ones, which lets the test show that the
    // clear spares them.
    ok->onClick()->AddPersistentListener([] {});
    run("ok.onClick:AddListener(function() rec('other code') end); rc:AddEvent(ok, function() rec('bound') end)");
    click(100, 100);
    EXPECT_EQ(takeLog(), "other code bound");
    run("rc:ClearAllLuaFunction()");
    // Clearing a bound control drops all of its run-time listeners, including the one other code
    // added without the component. Code that shares a control with a ReferenceComponent has to add
    // its listener again afterwards.
    EXPECT_EQ(ok->onClick()->listenerCount(), 0);
    EXPECT_EQ(ok->onClick()->persistentCount(), 1);
    click(100, 100);
    EXPECT_EQ(takeLog(), "");
    run("rc:AddEvent(ok, function() rec('rebound') end)");  // the component can be used again
    click(100, 100);
    EXPECT_EQ(takeLog(), "rebound");
}

// The clear lets the error out to its caller, yet the reference to the failing function must
// already be gone; otherwise destruction would call it a second time.
TEST_F(ReferenceTest, DestructionClearsAndAnErrorInLuaOnDestroyStillReleasesIt) {
    const int base = lua.liveRefs();
    run("rc.LuaOnDestroy = function() rec('closing'); error('close failed') end");
    EXPECT_NE(runError("rc:ClearAllLuaFunction()").find("close failed"), std::string::npos);
    EXPECT_EQ(lua.liveRefs(), base);
    EXPECT_TRUE(eval<bool>("rc.LuaOnDestroy == nil"));
    run("rc.LuaOnDestroy = function() rec('destroyed') end");
    engine::Object::Destroy(root);
    step();
    // The log was not read after the failed clear, so it still starts with 'closing'. The single
    // 'destroyed' comes from the function assigned later, run by the destruction itself.
    EXPECT_EQ(takeLog(), "closing destroyed");
    EXPECT_EQ(lua.liveRefs(), base);
}

// A LuaOnDestroy that clears its own panel (a close routine) runs once; the nested clear still undoes
// the bindings.
TEST_F(ReferenceTest, LuaOnDestroyThatClearsItsOwnPanelRunsOnce) {
    control<Button>("Ok", 100, 100, "ok");
    const int base = lua.liveRefs();
    // The function binds ok again in the middle of the clear and then starts a nested one.
    // Whatever the inner AddEvent does, no binding and no reference may be left at the end.
    run("rc:AddEvent(ok, function() rec('ok') end)\n"
        "rc.LuaOnDestroy = function() rec('closing'); rc:AddEvent(ok, function() end); rc:ClearAllLuaFunction() end");
    EXPECT_EQ(runError("rc:ClearAllLuaFunction()"), "");
    EXPECT_EQ(takeLog(), "closing");
    EXPECT_EQ(rc->bindingCount(), 0u);
    EXPECT_EQ(lua.liveRefs(), base);
    click(100, 100);
    EXPECT_EQ(takeLog(), "");
}

// Every listed class has its parameterless constructor. (Components are owned by the scene: one made
// this way belongs to no object, so the bridge treats it as destroyed once made.)
TEST_F(ReferenceTest, ScriptsConstructEveryClass) {
    for (const char* name : {"LuaBehaviour", "LuaUpdate", "LuaFixedUpdate", "TimerManager", "TimerInfo",
                             "ReferenceComponent", "ObjectReference"}) {
        // Names the class in a failure message, as all of them go through the same expectation.
        SCOPED_TRACE(name);
        EXPECT_EQ(runError(std::string("made = CS.") + name + "()"), "");
    }
    // A timer record made by a script is set to run once unless the script changes loopnumber.
    EXPECT_EQ(eval<int>("CS.TimerInfo().loopnumber"), 1);
}

// The whole flow on a screen built from an object template: references by position, buttons and a
// toggle bound, a LuaBehaviour dragged, a timer run, and one clear releasing everything.
TEST_F(ReferenceTest, TemplateScreenReleasedByOneClear) {
    // The template mixes Lua components with UI controls, so both sets of types must be in the
    // registry before the JSON is parsed. A local registry keeps them out of the global one.
    content::ComponentRegistry registry;
    registerTemplateTypes(registry);
    engine::ui::registerTemplateTypes(registry);
    // The refs 20, 30 and 50 name components, while 2 and 3 name whole game objects. Scripts find
    // the entries by their order in the list: 0 is the button, 1 the toggle, 2 the array of two
    // and 3 the timer manager.
    const std::string json = R"({"root": {
      "id": 1, "name": "Shop", "rect": true, "transform": {"sizeDelta": [720, 1280]},
      "components": [{"type": "ReferenceComponent", "fields": {
         "_objectReference": [
           {"_fieldName": "Buy", "_type": 0, "_unityObject": {"ref": 20}, "_param": "button"},
           {"_fieldName": "Music", "_type": 0, "_unityObject": {"ref": 30}},
           {"_fieldName": "Pieces", "_type": 1, "_unityArrayObject": [{"ref": 2}, {"ref": 3}]},
           {"_fieldName": "Timer", "_type": 0, "_unityObject": {"ref": 50}}]}}],
      "children": [
        {"id": 2, "name": "BuyButton", "transform": {"sizeDelta": [100, 40], "anchoredPosition": [-200, 0]},
         "components": [{"type": "Image"}, {"type": "Button", "id": 20}]},
        {"id": 3, "name": "MusicToggle", "transform": {"sizeDelta": [100, 40], "anchoredPosition": [0, -300]},
         "components": [{"type": "Image"}, {"type": "Toggle", "id": 30, "fields": {"isOn": false}}]},
        {"id": 4, "name": "Piece", "transform": {"sizeDelta": [80, 80], "anchoredPosition": [200, 200]},
         "components": [{"type": "Image"}, {"type": "LuaBehaviour"}]},
        {"id": 5, "name": "Timers", "components": [{"type": "TimerManager", "id": 50}]}]}})";
    auto tpl = content::ObjectTemplate::parse(content::Bytes(json.begin(), json.end()), "Shop.prefab", registry);
    auto screen = tpl->instantiate(&canvas->transform(), false);
    lua.setGlobal("screen", screen);
    step();  // Start of the new components
    const int base = lua.liveRefs();
    run("local rc = screen:GetComponent(CS.ReferenceComponent)\n"
        "local buy, music, timers = rc:GetObject(0), rc:GetObject(1), rc:GetObject(3)\n"
        "rc:AddEvent(buy, function() rec('buy') end)\n"
        "rc:AddEvent(music, function(t, on) rec('music:' .. tostring(on)) end)\n"
        "local piece = screen.transform:GetChild(2).gameObject:GetComponent(CS.LuaBehaviour)\n"
        "piece:AddOnBeginDrag(function(e, p, inside) rec(string.format('begin:%g,%g:%s', p.x, p.y, tostring(inside))) "
        "end)\n"
        "piece:AddOnEndDrag(function(e, p, inside) rec(string.format('end:%g,%g:%s', p.x, p.y, tostring(inside))) "
        "end)\n"
        "timers:AddTimerEvent(0.5, function() rec('tick') end, function() rec('tock') end, 1)\n"
        "rc.LuaOnDestroy = function() rec('closed') end\n"
        "shopRc = rc; pieces = rc:GetObject(2).Count");
    EXPECT_EQ(eval<int>("pieces"), 2);
    // Seven functions are held: two control bindings, two drag functions, the timer's firing and
    // end functions, and LuaOnDestroy.
    EXPECT_EQ(lua.liveRefs(), base + 7);
    // The screen is centred on the 720 x 1280 screen: (360, 640) is its centre.
    click(360 - 200, 640);
    click(360, 640 - 300);
    // Press at the centre of the piece, move 30 to the right to begin the drag, release at 50.
    // Positions are reported relative to the piece, which is 80 wide: 30 lies within its half
    // width of 40 and gives true, 50 lies beyond it and gives false.
    pointer(360 + 200, 640 + 200, true);
    pointer(360 + 200 + 30, 640 + 200, true);
    pointer(360 + 200 + 50, 640 + 200, false);
    EXPECT_EQ(takeLog(), "buy music:true begin:30,0:true end:50,0:false");
    run("shopRc:ClearAllLuaFunction()");
    EXPECT_EQ(takeLog(), "closed");
    EXPECT_EQ(lua.liveRefs(), base);
    // A surviving button binding would record this click, and a surviving timer would go on
    // counting in the frames that follow.
    click(360 - 200, 640);
    step(40);
    EXPECT_EQ(takeLog(), "");
}

}  // namespace
}  // namespace rh::components::testing
