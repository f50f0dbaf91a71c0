// Host records and events a script constructs, with functions that refer back to them: collected with the
// script's last handle while only Lua holds them; kept, and firing, while a component holds them.
#include "components_fixture.h"

namespace rh::components::testing {
namespace {

class ScriptMadeTest : public ComponentsTest {};

TEST_F(ScriptMadeTest, ScriptMadeRecordsAndEventsLiveAsLongAsSomeoneHoldsThem) {
    struct Case {
        const char* name;
        const char* code;   // makes the objects and drops every script handle to them
        const char* fire;   // what makes a held event fire (empty: nothing holds one)
        int keptRefs;       // live references left after a full collection
    };
    const Case cases[] = {
        {"timer records, Lua only",
         "for i = 1, 200 do local t = CS.TimerInfo() t['function'] = function() return t end"
         " t.Endfunction = function() return t end end",
         "", 0},
        {"drag events, Lua only",
         "for i = 1, 200 do local e = CS.ChildScrollRect.ChildScrollRectEvent()"
         " e:AddListener(function() return e end) end",
         "", 0},
        {"drag event held by a ChildScrollRect",
         "local go = CS.Engine.GameObject('csr', CS.Engine.RectTransform) csr = go:AddComponent(CS.ChildScrollRect)"
         " local e = CS.ChildScrollRect.ChildScrollRectEvent() e:AddListener(function() rec('drag') return e end)"
         " csr.BeginDragEvent = e",
         "csr:OnBeginDrag(CS.Engine.EventSystems.PointerEventData())", 2},  // the listener and the anchor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("collectgarbage() collectgarbage()");
        const int base = lua.liveRefs();
        run(std::string("do ") + c.code + " end");
        run("collectgarbage() collectgarbage()");
        step(2);
        run("collectgarbage() collectgarbage()");
        EXPECT_EQ(lua.liveRefs(), base + c.keptRefs);
        if (*c.fire) {
            run(c.fire);
            EXPECT_EQ(takeLog(), "drag");
        }
    }
}

}  // namespace
}  // namespace rh::components::testing
