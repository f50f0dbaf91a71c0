// SlotRoll: the worked reel (600 / 200) frame by frame, the stop numbers, frame-rate independence, both
// Init forms, ResetRoll, the callbacks and their release, the refused and skipped cases, templates.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "components/reference_component.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/ui_templates.h"
#include "widgets/number_animation.h"
#include "widgets/slot_roll.h"
#include "widgets/widgets_templates.h"
#include "widgets_fixture.h"

namespace rh::widgets::testing {
namespace {

class SlotRollTest : public WidgetsTest {
protected:
    void SetUp() override {
        WidgetsTest::SetUp();
        reel = rect("Reel", 200, 600);
        roll = reel->AddComponent<SlotRoll>();
        mould = rect("Cell", 200, 200);
        mould->SetActive(false);
        lua.setGlobal("roll", roll);
        lua.setGlobal("reel", reel);
        lua.setGlobal("mould", mould);
        run("function fillrec(tr, n) rec(tr.gameObject.name .. ':' .. n) end");
    }
    int cells() const { return static_cast<int>(roll->ScrollItem->size()); }
    engine::Transform& cellAt(int i) const { return *(*roll->ScrollItem)[static_cast<size_t>(i)].get(); }
    float shown(int i) const { return cellAt(i).localPosition().y; }
    // Full speed from the first frame: positions then grow linearly with time at any frame rate.
    void fullSpeedCurve() { run("roll.Startcurve = CS.Engine.AnimationCurve.Linear(0, 1, 1, 1)"); }
    // Steps until the reel has settled (at most `limit` frames).
    int settle(float dt, int limit = 1000) {
        int frames = 0;
        while (roll->Rolling && frames < limit) {
            step(1, dt);
            ++frames;
        }
        return frames;
    }

    std::shared_ptr<engine::GameObject> reel, mould;
    std::shared_ptr<SlotRoll> roll;
};

TEST_F(SlotRollTest, MouldFormMakesTheCellsAndWrapsOnceAtInit) {
    run("roll:Init(fillrec, mould)");
    ASSERT_EQ(cells(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cellAt(i).gameObject().name(), "item" + std::to_string(i));
        EXPECT_EQ(cellAt(i).parent(), &reel->transform());
        EXPECT_TRUE(cellAt(i).gameObject().activeSelf());
    }
    // Slots 200, 0, -200, -400, -600; W = 400; cell 4 below -W moves to 200 + 200 and leads.
    EXPECT_EQ(takeLog(), "item0:1 item1:2 item2:3 item3:4 item4:5 item4:0");
    EXPECT_FLOAT_EQ(roll->wrapBound(), 400);
    const float laidOut[] = {200, 0, -200, -400, 400};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(roll->ItemPointPos[static_cast<size_t>(i)], laidOut[i]) << i;
        EXPECT_FLOAT_EQ(shown(i), laidOut[i]) << i;
        EXPECT_FLOAT_EQ(cellAt(i).localPosition().x, 0);
        EXPECT_FLOAT_EQ(cellAt(i).localPosition().z, 0);
    }
    EXPECT_EQ(roll->LastItem, 4);
    EXPECT_EQ(roll->Direction, -1);
    EXPECT_TRUE(roll->IsInit);

    // A view of 500 gives 4 cells (c runs while c <= 500 / 200 + 1 = 3.5).
    auto small = rect("Small", 200, 500);
    auto r2 = small->AddComponent<SlotRoll>();
    r2->Init({}, mould.get(), 0);
    EXPECT_EQ(r2->ScrollItem->size(), 4u);
    // Init again with the mould replaces the cells; without it the cells are reused.
    run("roll:Init(nil, mould)");
    EXPECT_EQ(cells(), 5);
    run("roll:Init()");
    EXPECT_EQ(cells(), 5);
}

TEST_F(SlotRollTest, StopNumbersOfTheWorkedExample) {
    roll->Init({}, mould.get(), 0);
    ASSERT_TRUE(roll->StartRoll({}));
    roll->ItemPointPos[static_cast<size_t>(roll->LastItem)] = 350;
    roll->RollTime = 0.2f;
    ASSERT_TRUE(roll->EndRoll({}));
    EXPECT_FLOAT_EQ(roll->AllEndDis, 770);            // |350 + 400| + 20
    EXPECT_NEAR(roll->EndSpeed, 2566.6667f, 0.001f);  // 770 / 0.3
    EXPECT_FLOAT_EQ(roll->EndPingPong, 80);           // 2 * 30 + 20
    EXPECT_FLOAT_EQ(roll->RollTime, 0);
    EXPECT_TRUE(roll->EndRolling);
}

// The worked reel at 32 frames per second, accelerating over 0.125 s, stopped after frame 5. Positions
// worked out by hand from the rules (dyadic steps while spinning; the stop runs at 891.875 / 0.3).
TEST_F(SlotRollTest, WorkedReelFrameByFrame) {
    run("roll.Startcurve = CS.Engine.AnimationCurve.Linear(0, 0, 0.125, 1)\n"
        "roll:Init(fillrec, mould)");
    takeLog();
    run("roll:StartRoll(function(go) rec('start:' .. tostring(go == reel)) end)");
    struct Row {
        int frame;
        bool stopping;
        int lastItem;
        const char* log;
        float y[5];
    };
    const Row rows[] = {
        {1, false, 3, "item3:0", {176.5625f, -23.4375f, -223.4375f, 576.5625f, 376.5625f}},
        {2, false, 3, "", {129.6875f, -70.3125f, -270.3125f, 529.6875f, 329.6875f}},
        {3, false, 3, "", {59.375f, -140.625f, -340.625f, 459.375f, 259.375f}},
        {4, false, 2, "item2:0", {-34.375f, -234.375f, 565.625f, 365.625f, 165.625f}},
        {5, false, 2, "start:true", {-128.125f, -328.125f, 471.875f, 271.875f, 71.875f}},
        // stop travel: the counter numbers the recycled cells -1 ... -5, then is 0 again
        {6, true, 1, "item1:-1", {-221.029f, 578.971f, 378.971f, 178.971f, -21.029f}},
        {7, true, 1, "", {-313.932f, 486.068f, 286.068f, 86.068f, -113.932f}},
        {8, true, 0, "item0:-2", {593.164f, 393.164f, 193.164f, -6.836f, -206.836f}},
        {9, true, 0, "", {500.260f, 300.260f, 100.260f, -99.740f, -299.740f}},
        {10, true, 0, "", {407.357f, 207.357f, 7.357f, -192.643f, -392.643f}},
        {11, true, 4, "item4:-3", {314.453f, 114.453f, -85.547f, -285.547f, 514.453f}},
        {12, true, 4, "", {221.549f, 21.549f, -178.451f, -378.451f, 421.549f}},
        {13, true, 3, "item3:-4", {128.646f, -71.354f, -271.354f, 528.646f, 328.646f}},
        {14, true, 3, "", {35.742f, -164.258f, -364.258f, 435.742f, 235.742f}},
        {15, true, 2, "item2:-5", {-20, -220, 580, 380, 180}},
        // overshoot 30 further down, then 50 back, shown from the positions before the last recycling
        {16, true, 2, "", {-50, -250, -450, 350, 150}},
        {17, true, 2, "", {0, -200, -400, 400, 200}},
        // settle: the logical positions, 20 up, are shown; the end callback runs
        {18, false, 2, "end:true", {0, -200, 600, 400, 200}},
    };
    for (const Row& r : rows) {
        step(1, 1.0f / 32);
        EXPECT_EQ(roll->EndRolling, r.stopping) << "frame " << r.frame;
        EXPECT_EQ(roll->LastItem, r.lastItem) << "frame " << r.frame;
        EXPECT_EQ(takeLog(), r.log) << "frame " << r.frame;
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(shown(i), r.y[i], 0.01f) << "frame " << r.frame << " cell " << i;
        if (r.frame == 5) {
            ASSERT_EQ(eval<bool>("roll:EndRoll(function(go) rec('end:' .. tostring(go == reel)) end)"), true);
            EXPECT_FLOAT_EQ(roll->AllEndDis, 891.875f);
            EXPECT_NEAR(roll->EndSpeed, 891.875f / 0.3f, 0.001f);
        }
        if (r.frame == 15) {
            EXPECT_EQ(roll->UpdateItemNum, 0);
        }
    }
    EXPECT_FALSE(roll->Rolling);
    step(3, 1.0f / 32);
    EXPECT_EQ(takeLog(), "");
    EXPECT_NEAR(shown(2), 600, 0.01f);
    // The next roll may start at once.
    EXPECT_TRUE(eval<bool>("roll:StartRoll(nil)"));
}

TEST_F(SlotRollTest, SettlesOnTheSameCellsAt30And240Fps) {
    struct Outcome {
        std::string fills;
        int lastItem = 0;
        std::vector<float> y;
    };
    auto runAt = [this](int fps) {
        auto go = rect("Reel" + std::to_string(fps), 200, 600);
        auto r = go->AddComponent<SlotRoll>();
        lua.setGlobal("r", r);
        run("r.Startcurve = CS.Engine.AnimationCurve.Linear(0, 1, 1, 1)\n"
            "r:Init(fillrec, mould); r:StartRoll(nil)");
        takeLog();
        float dt = 1.0f / static_cast<float>(fps);
        step(fps * 11 / 10, dt);  // 1.1 s of full speed
        EXPECT_TRUE(r->EndRoll({}));
        int frames = 0;
        while (r->Rolling && frames++ < 10000) step(1, dt);
        Outcome o{takeLog(), r->LastItem, {}};
        for (auto& c : *r->ScrollItem) o.y.push_back(c->localPosition().y);
        return o;
    };
    Outcome slow = runAt(30), fast = runAt(240);
    EXPECT_FALSE(slow.fills.empty());
    EXPECT_EQ(slow.fills, fast.fills);
    EXPECT_EQ(slow.lastItem, fast.lastItem);
    ASSERT_EQ(slow.y.size(), fast.y.size());
    for (size_t i = 0; i < slow.y.size(); ++i) {
        EXPECT_NEAR(slow.y[i], fast.y[i], 0.05f) << i;
        // on the layout grid: a multiple of the 200 pitch
        EXPECT_NEAR(std::remainder(slow.y[i], 200.0f), 0, 0.05f) << i;
    }
}

// Cell k goes to slot((k - LastItem) mod N) + h going down and slot((k - LastItem - 1) mod N) + h going
// up: the leading cell on top or at the bottom, the others one pitch apart in the strip's own order.
TEST_F(SlotRollTest, ResetRollKeepsTheStripInOrderBothWays) {
    for (float speed : {-3000.0f, 3000.0f}) {
        SCOPED_TRACE(speed);
        fullSpeedCurve();
        roll->Init({}, mould.get(), speed);
        ASSERT_TRUE(roll->StartRoll({}));
        step(25, 1.0f / 60);  // 1250 units: the leading cell is then 2 going down, 0 going up
        ASSERT_TRUE(roll->EndRoll({}));
        settle(1.0f / 60);
        const int n = cells();
        ASSERT_NE(roll->LastItem, speed < 0 ? 0 : n - 1);  // not the leading cell of the initial layout
        auto topToBottom = [&] {
            std::vector<int> order(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
            std::sort(order.begin(), order.end(), [&](int a, int b) { return shown(a) > shown(b); });
            return order;
        };
        std::vector<int> before = topToBottom();
        ASSERT_TRUE(roll->ResetRoll());
        for (int k = 0; k < n; ++k) {
            int place = ((speed < 0 ? k - roll->LastItem : k - roll->LastItem - 1) % n + n) % n;
            EXPECT_FLOAT_EQ(shown(k), roll->slot(place) + 200) << "cell " << k;
            EXPECT_FLOAT_EQ(roll->ItemPointPos[static_cast<size_t>(k)], shown(k));
        }
        EXPECT_EQ(topToBottom(), before);
        if (speed < 0) {
            EXPECT_FLOAT_EQ(shown(roll->LastItem), roll->slot(0) + 200);
        } else {
            EXPECT_FLOAT_EQ(shown(roll->LastItem), roll->slot(n - 1) + 200);
        }
        // Refused while rolling.
        roll->StartRoll({});
        EXPECT_FALSE(roll->ResetRoll());
        roll->Init({}, mould.get(), 0);  // stops the roll
    }
}

TEST_F(SlotRollTest, UpwardReelLeadsWithTheLastCellAndRecyclesNothingAtInit) {
    run("roll:Init(fillrec, mould, 3000)");
    EXPECT_EQ(takeLog(), "item0:1 item1:2 item2:3 item3:4 item4:5");
    EXPECT_EQ(roll->Direction, 1);
    EXPECT_EQ(roll->LastItem, 4);
    EXPECT_FLOAT_EQ(roll->Speed, 3000);
    fullSpeedCurve();
    roll->StartRoll({});
    step(3, 1.0f / 30);  // 300 up: cell 0 passes 400 and goes below cell 4
    EXPECT_EQ(takeLog(), "item0:0");
    EXPECT_EQ(roll->LastItem, 0);
    EXPECT_FLOAT_EQ(roll->ItemPointPos[0], roll->ItemPointPos[4] - 200);
}

TEST_F(SlotRollTest, StartAndEndCallbacksRunOnceAndAreReleased) {
    const int base = lua.liveRefs();
    fullSpeedCurve();
    run("roll:Init(fillrec, mould)\n"
        "ok = roll:StartRoll(function(go) rec('start') end)\n"
        "again = roll:StartRoll(function(go) rec('start2') end)");
    EXPECT_TRUE(eval<bool>("ok"));
    EXPECT_FALSE(eval<bool>("again"));
    takeLog();
    step(2);
    EXPECT_EQ(takeLog().find("start"), 0u);
    EXPECT_FALSE(roll->StartAction.valid());
    run("first = roll:EndRoll(function(go) rec('end1') end)\n"
        "second = roll:EndRoll(function(go) rec('end2') end)");
    EXPECT_TRUE(eval<bool>("first"));
    EXPECT_FALSE(eval<bool>("second"));
    settle(1.0f / 60);
    std::string log = takeLog();
    EXPECT_NE(log.find("end1"), std::string::npos);
    EXPECT_EQ(log.find("end2"), std::string::npos);
    EXPECT_FALSE(roll->EndAction.valid());
    EXPECT_FALSE(eval<bool>("roll:EndRoll(nil)"));  // idle
    // Only the item callback is held now; ClearAllLuaFunction lets it go.
    EXPECT_EQ(lua.liveRefs(), base + 1);
    run("roll:ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base);

    // A stop requested while accelerating switches to the stop at once; the start callback never runs.
    run("roll.Startcurve = CS.Engine.AnimationCurve.Linear(0, 0, 10, 1)\n"
        "roll:StartRoll(function() rec('never') end); roll:EndRoll(function() rec('stopped') end)");
    settle(1.0f / 60);
    EXPECT_EQ(takeLog(), "stopped");
    EXPECT_TRUE(roll->StartAction.valid());  // held until the next StartRoll replaces it
    run("roll:StartRoll(nil)");
    EXPECT_EQ(lua.liveRefs(), base);
}

TEST_F(SlotRollTest, ClearWalkAndDestructionReleaseAllFourFunctions) {
    const int base = lua.liveRefs();
    auto screen = rect("Screen", 720, 1280);
    auto rc = screen->AddComponent<components::ReferenceComponent>();
    reel->transform().SetParent(&screen->transform(), false);
    lua.setGlobal("rc", rc);
    run("roll:Init(fillrec, mould)\n"
        "roll:StartRoll(function() end); roll:EndRoll(function() end)");
    lua_getglobal(lua.L(), "fillrec");  // both item callbacks at once, which no Init leaves
    roll->RollFunctionlua = lua::Function::fromStack(lua.L(), -1);
    lua_pop(lua.L(), 1);
    EXPECT_EQ(lua.liveRefs(), base + 4);
    run("rc:ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base);

    run("roll:Init(fillrec, mould); roll:StartRoll(function() end)");
    EXPECT_EQ(lua.liveRefs(), base + 2);
    engine::Object::Destroy(reel);
    step();
    EXPECT_EQ(lua.liveRefs(), base);
}

TEST_F(SlotRollTest, TablesFormFillsTheScriptTables) {
    for (int i = 0; i < 3; ++i)
        lua.setGlobal(("c" + std::to_string(i)).c_str(), rect("c" + std::to_string(i), 200, 200, &reel->transform()));
    run("cells = {{Transform = c0.transform, id = 'a'}, {Transform = c1.transform, id = 'b'},"
        "         {id = 'no cell'}, {Transform = c2.transform, id = 'c'}}\n"
        "roll:Init(cells, function(t, n) rec(t.id .. ':' .. n) end)");
    // A 600 view with three 200 cells: slots 200, 0, -200, W = 400, nothing wraps.
    EXPECT_EQ(takeLog(), "a:1 b:2 c:3");
    ASSERT_EQ(cells(), 3);
    EXPECT_EQ(roll->LuaScrollItem.size(), 3u);
    EXPECT_FLOAT_EQ(shown(2), -200);
    EXPECT_FALSE(roll->RollFunction.valid());
    // nil keeps the cells and tables; the new callback replaces the old one.
    run("roll:Init(nil, function(t, n) rec(t.id .. '=' .. n) end)");
    EXPECT_EQ(takeLog(), "a=1 b=2 c=3");
    // Destroyed cells are dropped with their tables.
    run("CS.Engine.Object.Destroy(c1)");
    step();
    run("roll:Init(cells, function(t, n) rec(t.id .. ':' .. n) end)");
    EXPECT_EQ(takeLog(), "a:1 c:2");
    // Only entries without cells: nothing to lay out.
    run("roll:Init({{id = 'x'}}, function(t, n) rec(t.id) end)");
    EXPECT_FALSE(roll->IsInit);
    EXPECT_EQ(cells(), 0);
    EXPECT_NE(runError("roll:Init({5}, nil)").find("not a table"), std::string::npos);
    // Cells without tables of their own (made by the mould form) give the callback nil.
    run("roll:Init(nil, mould); roll:Init(nil, function(t, n) rec(tostring(t) .. n) end)");
    EXPECT_EQ(takeLog(), "nil1 nil2 nil3 nil4 nil5 nil0");
}

// Cells as class instances (fields through __index) are read as Lua reads them; an Init whose tables are
// refused stops the roll over the old cells and holds none of the reel's callbacks.
TEST_F(SlotRollTest, TablesFormReadsClassCellsAndARefusedInitReleasesTheReel) {
    for (int i = 0; i < 3; ++i)
        lua.setGlobal(("c" + std::to_string(i)).c_str(), rect("c" + std::to_string(i), 200, 200, &reel->transform()));
    const int base = lua.liveRefs();
    fullSpeedCurve();
    run("Cell = {} Cell.__index = Cell\n"
        "function Cell.new(tr, id) return setmetatable({tr = tr, id = id}, Cell) end\n"
        "Cell.__index = function(self, k) if k == 'Transform' then return rawget(self, 'tr') end return Cell[k] end\n"
        "cells = {Cell.new(c0.transform, 'a'), Cell.new(c1.transform, 'b'), Cell.new(c2.transform, 'c')}\n"
        "roll:Init(cells, function(t, n) rec(t.id .. ':' .. n) end)");
    EXPECT_EQ(takeLog(), "a:1 b:2 c:3");
    ASSERT_EQ(cells(), 3);
    EXPECT_TRUE(roll->IsInit);

    struct Case {
        const char* tables;
        const char* error;
    } cases[] = {{"{cells[1], 5}", "entry 2 is not a table"},
                 {"{setmetatable({}, {__index = function() error('boom') end})}", "boom"},
                 {"{{Transform = 7}}", "not a Transform"}};
    for (auto c : cases) {
        run("roll:Init(cells, function(t, n) end) roll:StartRoll(function() rec('started') end)");
        step(2);
        ASSERT_TRUE(roll->Rolling);
        EXPECT_NE(runError(std::string("roll:Init(") + c.tables + ", function() end)").find(c.error), std::string::npos)
            << c.tables;
        EXPECT_FALSE(roll->Rolling) << c.tables;
        EXPECT_FALSE(roll->IsInit) << c.tables;
        EXPECT_FALSE(roll->StartAction.valid()) << c.tables;
        EXPECT_FALSE(roll->RollFunctionlua.valid()) << c.tables;
        takeLog();
        step(3);
        EXPECT_EQ(takeLog(), "") << c.tables;
    }
    // Only the old cells' tables stay held (with the cells); no function is.
    EXPECT_EQ(lua.liveRefs(), base + int(roll->LuaScrollItem.size()));
}

// ---- refused and skipped cases

TEST_F(SlotRollTest, EndRollOnANeverInitialisedReelIsRefused) {
    const int base = lua.liveRefs();
    EXPECT_TRUE(eval<bool>("roll:StartRoll(nil)"));  // StartRoll does not look at IsInit
    EXPECT_FALSE(eval<bool>("roll:EndRoll(function() rec('end') end)"));
    EXPECT_FALSE(roll->EndRolling);
    EXPECT_EQ(lua.liveRefs(), base);  // the refused callback is not kept
    step(10);
    EXPECT_EQ(takeLog(), "");
    EXPECT_FALSE(errors.empty());
}

TEST_F(SlotRollTest, InitFindingNoCellsEndsTheRoll) {
    const int base = lua.liveRefs();
    fullSpeedCurve();
    run("roll:Init(fillrec, mould); roll:StartRoll(function() end)");
    step(2);
    run("for i = 0, roll.ScrollItem.Count - 1 do CS.Engine.Object.Destroy(roll.ScrollItem[i].gameObject) end\n"
        "roll.ItemMould = nil");
    step();
    run("roll:Init(nil, nil)");
    EXPECT_FALSE(roll->IsInit);
    EXPECT_FALSE(roll->Rolling);
    EXPECT_FALSE(roll->StartAction.valid());
    // The reel can be built and started again.
    run("roll:Init(fillrec, mould)");
    EXPECT_TRUE(roll->IsInit);
    EXPECT_TRUE(eval<bool>("roll:StartRoll(nil)"));
    EXPECT_EQ(lua.liveRefs(), base + 1);
}

TEST_F(SlotRollTest, CellsWithoutHeightAreRefused) {
    auto flat = rect("Flat", 200, 0);
    roll->Init({}, flat.get(), 0);  // would loop without end
    EXPECT_EQ(cells(), 0);
    EXPECT_FALSE(roll->IsInit);
    EXPECT_FALSE(errors.empty());
    errors.clear();
    auto negative = rect("Neg", 200, -50, &reel->transform());
    roll->ScrollItem->push_back(negative->transformPtr());
    roll->ItemMould = {};
    roll->Init({}, nullptr, 0);
    EXPECT_FALSE(roll->IsInit);
    EXPECT_FALSE(errors.empty());
    roll->StartRoll({});
    step(5);
    EXPECT_FLOAT_EQ(negative->transform().localPosition().y, 0);
}

TEST_F(SlotRollTest, DestroyedCellsTakeNoCallbacksAndKeepTheirPlace) {
    fullSpeedCurve();
    run("roll:Init(fillrec, mould); roll:StartRoll(nil)");
    step(3);
    takeLog();
    run("CS.Engine.Object.Destroy(roll.ScrollItem[2].gameObject)");
    step(60);
    std::string log = takeLog();
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find("item2"), std::string::npos);
    // The living cells stay a whole number of pitches apart.
    for (int i : {0, 1, 3, 4})
        EXPECT_NEAR(std::remainder(roll->ItemPointPos[static_cast<size_t>(i)] - roll->ItemPointPos[0], 200.0f), 0,
                    0.01f);
    ASSERT_TRUE(roll->EndRoll({}));
    settle(1.0f / 60);
    EXPECT_EQ(takeLog().find("item2"), std::string::npos);
    EXPECT_TRUE(errors.empty());
    run("roll:Init(fillrec)");
    EXPECT_EQ(cells(), 4);
}

TEST_F(SlotRollTest, StopTimeNotAboveZeroIsRefused) {
    const int base = lua.liveRefs();
    fullSpeedCurve();
    roll->Init({}, mould.get(), 0);
    run("roll:StartRoll(nil)");
    step(2);
    for (const char* t : {"0", "-1", "0/0"}) {
        run(std::string("roll.LastTime = ") + t);
        EXPECT_FALSE(eval<bool>("roll:EndRoll(function() end)")) << t;
        EXPECT_FALSE(roll->EndRolling);
        EXPECT_EQ(lua.liveRefs(), base);
    }
    step(2);
    EXPECT_TRUE(roll->Rolling);  // still spinning
    run("roll.LastTime = 0.3");
    EXPECT_TRUE(eval<bool>("roll:EndRoll(nil)"));
}

// ---- surface and templates

TEST_F(SlotRollTest, ScriptsSeeThePublicFieldsOnly) {
    rh::testing::ChunkCase cases[] = {
        {"local r = CS.SlotRoll(); assert(r.Speed == -3000 and r.SpringbackDis == 30 and r.itemSpacing == 0)", ""},
        {"local r = CS.SlotRoll(); assert(math.abs(r.LastTime - 0.3) < 1e-6 and r.Startcurve:Evaluate(5) == 0)", ""},
        {"local r = CS.SlotRoll(); assert(r.ScrollItem.Count == 0 and r.ItemMould == nil)", ""},
        {"assert(roll.LastItem == nil and roll.Rolling == nil and roll.ItemPointPos == nil)", ""},
        {"roll.Speed = 1500; assert(roll.Speed == 1500)", ""},
        {"roll.Rolling = true", "Rolling"},
        {"local r = CS.SlotRoll(); r:Init(); assert(r:EndRoll(nil) == false)", ""},
    };
    rh::testing::expectOutcomes(lua, cases);
    // The live list: cells added by a script are the reel's cells.
    run("roll.ScrollItem:Add(CS.Engine.GameObject('x', CS.Engine.RectTransform).transform)");
    EXPECT_EQ(cells(), 1);
}

TEST_F(SlotRollTest, PlacedOnATemplateWithItsFields) {
    content::ComponentRegistry registry;
    engine::ui::registerTemplateTypes(registry);
    registerTemplateTypes(registry);
    std::string json = R"({"root": {"name": "Reel", "rect": true, "transform": {"sizeDelta": [200, 600]},
      "components": [{"type": "SlotRoll", "fields": {
          "ScrollItem": [{"ref": 2}, {"ref": 3}], "ItemMould": {"ref": 4},
          "Startcurve": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1, "inTangent": 2, "outTangent": 2}],
          "Speed": 2000, "SpringbackDis": 10, "itemSpacing": 4, "LastTime": 0.5}},
        {"type": "NumberAnimation", "fields": {"_duration": 2.5}}],
      "children": [
        {"id": 2, "name": "a", "rect": true, "transform": {"sizeDelta": [200, 200]}},
        {"id": 3, "name": "b", "rect": true, "transform": {"sizeDelta": [200, 200]}},
        {"id": 4, "name": "mould", "active": false, "rect": true}]}})";
    auto tpl = content::ObjectTemplate::parse(content::Bytes(json.begin(), json.end()), "Reel.prefab", registry);
    auto go = tpl->instantiate(&canvas->transform(), false);
    auto r = go->GetComponent<SlotRoll>();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ScrollItem->size(), 2u);
    EXPECT_EQ((*r->ScrollItem)[1]->gameObject().name(), "b");
    EXPECT_EQ(r->ItemMould->name(), "mould");
    EXPECT_FLOAT_EQ(r->Speed, 2000);
    EXPECT_FLOAT_EQ(r->SpringbackDis, 10);
    EXPECT_FLOAT_EQ(r->itemSpacing, 4);
    EXPECT_FLOAT_EQ(r->LastTime, 0.5f);
    ASSERT_EQ(r->Startcurve->length(), 2);
    EXPECT_FLOAT_EQ(r->Startcurve->keys()[1].inTangent, 2);
    EXPECT_FLOAT_EQ(r->Startcurve->Evaluate(0.5f), 1);
    EXPECT_FLOAT_EQ(go->GetComponent<NumberAnimation>()->_duration, 2.5f);
    // Pre-placed cells are used as they are: pitch 204.
    r->Init({}, nullptr, 0);
    EXPECT_FLOAT_EQ((*r->ScrollItem)[1]->localPosition().y, r->slot(1));
    EXPECT_FLOAT_EQ(r->slot(0) - r->slot(1), 204);

    std::string bad = R"({"root": {"components": [{"type": "SlotRoll", "fields": {"Startcurve": [{"time": 0}]}}]}})";
    EXPECT_THROW(content::ObjectTemplate::parse(content::Bytes(bad.begin(), bad.end()), "Bad.prefab", registry),
                 content::TemplateError);
}

}  // namespace
}  // namespace rh::widgets::testing
