// The map: the grid formulas and their inverse, footprints and placement steps, the slider's clamps,
// drags and inertia, and selection by opaque pixels with its order, part and skipping rules.
#include <cmath>
#include <string>
#include <vector>

#include "platform/content/object_template.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine_templates.h"
#include "platform/engine/physics2d.h"
#include "platform/engine/renderer.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/event_data.h"
#include "platform/skeletal/skeletal_bind.h"
#include "widgets/map.h"
#include "widgets/widgets_templates.h"
#include "widgets_fixture.h"

namespace rh::widgets::testing {
namespace {

using engine::Rect;
using engine::Vector2;
using engine::Vector2Int;

// The map cell size is global state that scripts can change through CS.Util.MapCellSize, so this
// fixture sets it to 1.7 x 0.85 on both sides of a test. Without the reset in TearDown, a test
// that assigns another size would shift the expected positions of whatever runs next.
class MapTest : public WidgetsTest {
protected:
    void SetUp() override {
        WidgetsTest::SetUp();
        MapUtil::setMapCellSize({1.7f, 0.85f});
    }
    void TearDown() override {
        MapUtil::setMapCellSize({1.7f, 0.85f});
        WidgetsTest::TearDown();
    }
};

// ------------------------------------------------------------------------------------------------ grid

TEST_F(MapTest, ConvertPointFollowsTheDiamondFormula) {
    // The rows follow x = (gx + gy) * width / 2 and y = (gy - gx) * height / 2. For (-2, 3) with
    // 1.7 x 0.85 cells that is 1 * 0.85 = 0.85 and 5 * 0.425 = 2.125.
    struct Row {
        Vector2Int p;
        Vector2 want;
    } rows[] = {{{0, 0}, {0, 0}},          {{1, 0}, {0.85f, -0.425f}}, {{0, 1}, {0.85f, 0.425f}},
                {{1, 1}, {1.7f, 0}},       {{-2, 3}, {0.85f, 2.125f}}, {{4, -4}, {0, -3.4f}}};
    for (const auto& r : rows) {
        lua.setGlobal("p", r.p);
        EXPECT_NEAR(eval<float>("CS.Util.ConvertPoint(p).x"), r.want.x, 1e-5) << r.p.x << "," << r.p.y;
        EXPECT_NEAR(eval<float>("CS.Util.ConvertPoint(p).y"), r.want.y, 1e-5) << r.p.x << "," << r.p.y;
    }
    // The conversion reads the global size at call time: with 2 x 1 cells, (1, 0) now lands at y =
    // (0 - 1) * 0.5 = -0.5.
    run("CS.Util.MapCellSize = CS.Engine.Vector2(2, 1)");
    EXPECT_FLOAT_EQ(eval<float>("CS.Util.MapCellSize.x"), 2);
    EXPECT_FLOAT_EQ(eval<float>("CS.Util.ConvertPoint(CS.Engine.Vector2Int(1, 0)).y"), -0.5f);
}

TEST_F(MapTest, ConvertWorldPositionInvertsEveryCellAndRoundsToTheNearest) {
    // The negative width is included because the inverse only divides by the sides, so a mirrored
    // layout must round-trip as well.
    for (Vector2 cell : {Vector2{1.7f, 0.85f}, Vector2{2, 1}, Vector2{1, 1}, Vector2{-1.5f, 0.5f}}) {
        for (int gx = -6; gx <= 6; ++gx) {
            for (int gy = -6; gy <= 6; ++gy) {
                // The forward conversion produces the input for the inverse, so a mistake shared
                // by both would pass here; the fixed rows of the formula test above pin the
                // forward half.
                const Vector2 l = MapGrid::ConvertPoint({gx, gy}, cell);
                EXPECT_EQ(MapGrid::ConvertWorldPosition(l.x, l.y, cell), Vector2Int(gx, gy)) << gx << "," << gy;
                // A little off the centre is still that cell.
                EXPECT_EQ(MapGrid::ConvertWorldPosition(l.x + cell.x * 0.2f, l.y + cell.y * 0.1f, cell),
                          Vector2Int(gx, gy));
            }
        }
    }
    // Far outside the int32 range the cell saturates instead of overflowing.
    EXPECT_EQ(MapGrid::ConvertWorldPosition(1e30f, 0, {1, 1}).x, INT32_MAX);
}

// The global cell size is only multiplied: zero sides are flat layouts, not an error; the grid's own
// cell size, which conversions divide by, refuses zero.
TEST_F(MapTest, GlobalCellSizeTakesZeroSidesAndTheGridsRefusesThem) {
    // For cell (1, 2) the expected y is (2 - 1) * height / 2, so a height of 1 gives 0.5 and a
    // height of 0 gives 0. In Lua 0/0 is NaN and 1/0 is infinity, and a size with either is
    // refused.
    struct Case {
        const char* size;
        bool taken;
        float y;  // ConvertPoint((1, 2)).y when taken
    } cases[] = {{"1.7, 0", true, 0}, {"0, 0", true, 0}, {"0, 1", true, 0.5f}, {"1, 0/0", false, 0},
                 {"1/0, 1", false, 0}};
    for (auto c : cases) {
        // Each case starts from the known size again, so the check that a refused assignment keeps
        // 1.7 cannot be met by a value left over from the previous case.
        MapUtil::setMapCellSize({1.7f, 0.85f});
        const std::string error = runError(std::string("CS.Util.MapCellSize = CS.Engine.Vector2(") + c.size + ")");
        EXPECT_EQ(error.empty(), c.taken) << c.size << ": " << error;
        if (c.taken) {
            EXPECT_FLOAT_EQ(eval<float>("CS.Util.ConvertPoint(CS.Engine.Vector2Int(1, 2)).y"), c.y) << c.size;
        } else {
            EXPECT_FLOAT_EQ(MapUtil::MapCellSize().x, 1.7f) << c.size;  // kept
        }
    }
    MapUtil::setMapCellSize({1.7f, 0.85f});
    auto gridGo = engine::GameObject::Create("Grid");
    auto grid = gridGo->AddComponent<engine::Grid>();
    grid->cellSize = {0, 1, 0};
    lua.setGlobal("grid", grid);
    // The inverse divides by both sides of the grid's cell, so a zero width must raise a script
    // error rather than return a cell.
    EXPECT_NE(runError("CS.PositionTools.ConvertWorldPosition(1, 1, grid)"), "");
    grid->cellSize = {2, 1, 0};
    // With 2 x 1 cells the inverse is gx = x / width - y / height, here 2 / 2 - 0 = 1.
    EXPECT_EQ(eval<int>("CS.PositionTools.ConvertWorldPosition(2, 0, grid).x"), 1);
}

TEST_F(MapTest, FootprintRectangles) {
    // The minimum corner is x - ceil(size / 2), y - floor(size / 2), so an odd size leans one cell
    // towards negative x. Size 3 at (5, 5) starts at (5 - 2, 5 - 1) = (3, 4), and size 5 at (-3,
    // 2) at (-6, 0). Size 0 is an empty rectangle on the cell itself.
    struct Row {
        int x, y, size;
        Rect want;
    } rows[] = {{5, 5, 2, {4, 4, 2, 2}}, {5, 5, 3, {3, 4, 3, 3}}, {5, 5, 1, {4, 5, 1, 1}},
                {0, 0, 4, {-2, -2, 4, 4}}, {-3, 2, 5, {-6, 0, 5, 5}}, {1, 1, 0, {1, 1, 0, 0}}};
    for (const auto& r : rows) {
        EXPECT_EQ(MapGrid::GetCalcRect({r.x, r.y}, r.size), r.want) << r.size;
        const std::string args = std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.size);
        // The same footprint is asked for through three script forms, plain integers on both
        // classes and a Vector2Int overload on Util, so a binding that picks the wrong overload or
        // swaps arguments shows up.
        for (const std::string& call : {"CS.Util.GetCalcRect(" + args + ")", "CS.PositionTools.GetCalcRect(" + args + ")",
                                       "CS.Util.GetCalcRect(CS.Engine.Vector2Int(" + std::to_string(r.x) + ", " +
                                           std::to_string(r.y) + "), " + std::to_string(r.size) + ")"}) {
            EXPECT_FLOAT_EQ(eval<float>(call + ".x"), r.want.x) << call;
            EXPECT_FLOAT_EQ(eval<float>(call + ".y"), r.want.y) << call;
            EXPECT_FLOAT_EQ(eval<float>(call + ".width"), r.want.width) << call;
        }
    }
}

// --------------------------------------------------------------------------------------- PositionTools

class PositionToolsTest : public MapTest {
protected:
    // The tool sits under the grid object because it takes its cell size from that grid. The 2 x 1
    // cell differs from the global 1.7 x 0.85, so a position computed with the wrong size fails.
    void SetUp() override {
        MapTest::SetUp();
        gridGo = engine::GameObject::Create("Grid");
        gridGo->AddComponent<engine::Grid>()->cellSize = {2, 1, 0};
        toolGo = engine::GameObject::Create("Tool");
        toolGo->transform().SetParent(&gridGo->transform(), false);
        tool = toolGo->AddComponent<PositionTools>();
        lua.setGlobal("tool", tool);
    }
    std::shared_ptr<engine::GameObject> gridGo, toolGo;
    std::shared_ptr<PositionTools> tool;
};

TEST_F(PositionToolsTest, UnitStepsMoveAndPlaceAfterEachStep) {
    // Diagonal steps change both coordinates. AddUp nets (-1, 1), which with 2 x 1 cells moves the
    // local position by (0, 1), one full cell height.
    struct Row {
        const char* op;
        Vector2Int net;
        std::vector<Vector2Int> visited;
    } rows[] = {
        {"AddX", {1, 0}, {{1, 0}}},           {"SubX", {-1, 0}, {{-1, 0}}},
        {"AddY", {0, 1}, {{0, 1}}},           {"SubY", {0, -1}, {{0, -1}}},
        {"AddUp", {-1, 1}, {{0, 1}, {-1, 1}}}, {"AddRight", {-1, -1}, {{0, -1}, {-1, -1}}},
        {"AddLeft", {1, 1}, {{0, 1}, {1, 1}}}, {"AddDown", {1, -1}, {{0, -1}, {1, -1}}},
    };
    for (const auto& r : rows) {
        // Every row starts from (10, 20) again, so the steps do not add up across rows, and the
        // unequal coordinates reveal a swapped axis.
        run("tool.Position = CS.Engine.Vector2Int(10, 20)");
        run(std::string("tool:") + r.op + "()");
        const Vector2Int want{10 + r.net.x, 20 + r.net.y};
        EXPECT_EQ(tool->Position(), want) << r.op;
        EXPECT_EQ(eval<int>("tool.Position.x"), want.x) << r.op;
        // For AddX the cell is (11, 20), which lies at (31 * 1, 9 * 0.5) = (31, 4.5). No half-cell
        // lift is expected, so this relies on the default Size not being odd.
        const Vector2 l = MapGrid::ConvertPoint(want, {2, 1});
        EXPECT_EQ(toolGo->transform().localPosition(), engine::Vector3(l.x, l.y, 0)) << r.op;
    }
}

TEST_F(PositionToolsTest, SetWorldPositionSizeAndGridLookup) {
    EXPECT_EQ(tool->_Grid(), gridGo->GetComponent<engine::Grid>().get());
    EXPECT_TRUE(eval<bool>("tool._Grid ~= nil"));
    // Cell (3, -2) lies at (1 * 1, -5 * 0.5) = (1, -2.5).
    const Vector2 l = MapGrid::ConvertPoint({3, -2}, {2, 1});
    // Size is set before the move so that the placement already sees an odd size: the tool ends at
    // y = -2.5 + 0.5 = -2, while the cell is still found from the unlifted point.
    run("tool.Size = 3; tool:SetWorldPosition(" + std::to_string(l.x) + ", " + std::to_string(l.y) + ")");
    EXPECT_EQ(tool->Position(), Vector2Int(3, -2));
    // An odd size stands half a cell height higher.
    EXPECT_NEAR(toolGo->transform().localPosition().y, l.y + 0.5f, 1e-5);
    // The left edge is 3 - ceil(3 / 2) = 1.
    EXPECT_FLOAT_EQ(eval<float>("tool:GetCalcRect().x"), 1);  // centre (2.5, -1.5)
    // Without a grid the conversion gives (0, 0) and SetWorldPosition is refused.
    auto loose = engine::GameObject::Create("Loose")->AddComponent<PositionTools>();
    loose->setPosition({4, 4});
    EXPECT_EQ(loose->transform().localPosition(), engine::Vector3(0, 0, 0));
    lua.setGlobal("loose", loose);
    EXPECT_NE(runError("loose:SetWorldPosition(1, 1)"), "");
}

TEST_F(PositionToolsTest, MarkersAndTablesDroppedOnDestroy) {
    auto range = engine::GameObject::Create("Range");
    auto pivot = engine::GameObject::Create("Pivot");
    tool->_range = range;
    tool->_pivot = pivot;
    // ShowRange takes an optional argument, and both forms must work on a range object that is
    // already assigned.
    run("tool:ShowRange(); tool:ShowRange(3); tool:ShowPivot()");
    EXPECT_TRUE(range->activeSelf());
    run("tool:ShowOrHidePivot()");
    EXPECT_FALSE(pivot->activeSelf());
    run("tool:ShowOrHidePivot()");  // inactive: nothing
    EXPECT_FALSE(pivot->activeSelf());
    // The range is active here, so this call hides it by destroying the object, unlike the pivot,
    // which is only deactivated. The destruction takes effect in the following step, and the
    // tool's reference then reads as empty.
    run("tool:ShowOrHideRange()");
    step();
    EXPECT_TRUE(range->destroyed());
    EXPECT_FALSE(tool->_range);
    run("tool:HideRange(); tool:HidePivot()");  // nothing left to hide
    // The count is taken before the tables are assigned, so the difference is what the tool itself
    // holds: one Lua reference each for Conf and UserData.
    const int before = lua.liveRefs();
    run("tool.Conf = {a = 1}; tool.UserData = {b = 2}");
    EXPECT_EQ(eval<int>("tool.Conf.a"), 1);
    EXPECT_EQ(lua.liveRefs(), before + 2);
    // Destroying the object must release both references, or the tables would stay alive in the
    // Lua state for as long as it runs.
    engine::Object::Destroy(toolGo);
    step();
    EXPECT_EQ(lua.liveRefs(), before);
}

// --------------------------------------------------------------------------------------- KingdomEntity

TEST_F(MapTest, EntityPlacementOddSizesHalfACellHigher) {
    auto go = engine::GameObject::Create("House");
    auto e = go->AddComponent<KingdomEntity>();
    lua.setGlobal("house", e);
    run("house.Size = 2; house.Position = CS.Engine.Vector2Int(2, 1)");
    // With 1.7 x 0.85 cells, (2, 1) lies at (3 * 0.85, -1 * 0.425) = (2.55, -0.425).
    const Vector2 l = MapGrid::ConvertPoint({2, 1}, {1.7f, 0.85f});
    EXPECT_EQ(go->transform().localPosition(), engine::Vector3(l.x, l.y, 0));
    // The odd size lifts the house by half a cell height, 0.425, which brings y to 0.
    // UpdatePosition is called explicitly because the cell itself has not changed.
    run("house.Size = 3; house:UpdatePosition()");
    EXPECT_NEAR(go->transform().localPosition().y, l.y + 0.425f, 1e-5);
    // Size 3 at (2, 1) starts at (2 - 2, 1 - 1) = (0, 0).
    EXPECT_FLOAT_EQ(eval<float>("house:GetCalcRect().x"), 0);
    EXPECT_FLOAT_EQ(eval<float>("house:GetCalcRect().y"), 0);
    auto sr = go->AddComponent<engine::SpriteRenderer>();
    // With a single sprite in the list only index 0 is valid; indices past the end or below zero
    // give nil to the script instead of an error.
    e->AllBuildRangeSprite->push_back(sr);
    EXPECT_TRUE(eval<bool>("house:GetBuildRangeSprite(0) ~= nil"));
    EXPECT_TRUE(eval<bool>("house:GetBuildRangeSprite(1) == nil"));
    EXPECT_TRUE(eval<bool>("house:GetBuildRangeSprite(-1) == nil"));
    EXPECT_EQ(eval<std::string>("house.SelectType"), "");
    // The skeletal types are bound before a SkeletonAnimation is handed to the script, which then
    // has to get the same object back from the property.
    skeletal::bindSkeletal(lua);
    auto anim = go->AddComponent<skeletal::SkeletonAnimation>();
    lua.setGlobal("anim", anim);
    run("house.BuildAnimation = anim");
    EXPECT_EQ(e->BuildAnimation.get(), anim.get());
    EXPECT_TRUE(eval<bool>("house.BuildAnimation == anim"));
}

// ------------------------------------------------------------------------------------------- MapSlider

class MapSliderTest : public MapTest {
protected:
    // The view is 400 wide and the layers 1200, 800 and 2000, so their travels are 800, 400 and
    // 1600. View and layers are assigned before the step that runs Start, after which the tests
    // expect the measured widths.
    void SetUp() override {
        MapTest::SetUp();
        view = rect("View", 400, 300);
        auto go = rect("Map", 400, 300);
        slider = go->AddComponent<MapSlider>();
        slider->_view = std::dynamic_pointer_cast<engine::RectTransform>(view->transformPtr());
        for (float w : {1200.0f, 800.0f, 2000.0f}) {
            auto layer = rect("Layer", w, 300);
            slider->_layer->push_back(std::dynamic_pointer_cast<engine::RectTransform>(layer->transformPtr()));
        }
        lua.setGlobal("slider", slider);
        step();  // Start
    }
    float layerX(int i) const { return (*slider->_layer)[static_cast<size_t>(i)]->anchoredPosition().x; }
    // Only the horizontal parts are filled in: position.x is where the pointer is, and delta.x is
    // its movement since the last event.
    engine::ui::PointerEventData event(float x, float dx) {
        engine::ui::PointerEventData e;
        e.position = {x, 0};
        e.delta = {dx, 0};
        return e;
    }
    std::shared_ptr<engine::GameObject> view;
    std::shared_ptr<MapSlider> slider;
};

TEST_F(MapSliderTest, ValueClampsAndMovesTheLayersByTheirWidths) {
    EXPECT_FLOAT_EQ(slider->_viewWidth, 400);
    // This equals the width of the narrowest layer, not its travel of 400, and it is the 800 that
    // drag distances are divided by in the next test.
    EXPECT_FLOAT_EQ(slider->_minWidth, 800);
    // Each layer moves by -(its width - view width) * Value: half of 800, 400 and 1600 gives -400,
    // -200 and -800. Different speeds per layer come from this alone.
    run("slider.Value = 0.5");
    EXPECT_FLOAT_EQ(layerX(0), -400);
    EXPECT_FLOAT_EQ(layerX(1), -200);
    EXPECT_FLOAT_EQ(layerX(2), -800);
    run("slider.Value = 1.5");
    EXPECT_FLOAT_EQ(eval<float>("slider.Value"), 1);
    EXPECT_FLOAT_EQ(layerX(2), -1600);
    // Lowering the limit also moves the layers, not just the number: 0.6 * 800 = 480.
    run("slider.LimitMax = 0.6");
    EXPECT_FLOAT_EQ(eval<float>("slider.Value"), 0.6f);  // lowered below the value: back to the limit
    EXPECT_FLOAT_EQ(layerX(0), -480);
    run("slider.Value = 1.5");
    EXPECT_FLOAT_EQ(slider->Value(), 0.6f);
    run("slider.LimitMin = 0.2; slider.Value = -1");
    EXPECT_FLOAT_EQ(slider->Value(), 0.2f);
    // Reversed limits hold the value at the lower limit, whatever is asked.
    run("slider.LimitMin = 0.9");
    for (const char* v : {"0", "0.7", "5"}) {
        run(std::string("slider.Value = ") + v);
        EXPECT_FLOAT_EQ(slider->Value(), 0.9f) << v;
    }
    // NaN compares false with both limits, so a plain clamp could let it through into the layer
    // positions; the value must remain 0.9.
    run("slider.Value = 0/0");
    EXPECT_FLOAT_EQ(slider->Value(), 0.9f);
}

TEST_F(MapSliderTest, DragThenInertiaDecaysToRest) {
    auto begin = event(500, 0);
    slider->OnBeginDrag(begin);
    EXPECT_TRUE(slider->_downFlag);
    auto drag = event(460, -40);
    // Dragging left raises the value: the pointer's travel is divided by 800 and multiplied by 10.
    slider->OnDrag(drag);
    EXPECT_FLOAT_EQ(slider->Value(), 0.5f);  // 0 - (-40 / 800) * 10
    auto end = event(460, 0);
    slider->OnEndDrag(end);
    EXPECT_FALSE(slider->_downFlag);
    EXPECT_FLOAT_EQ(slider->_speed, 0.5f);  // 10 * (500 - 460) / 800
    // The speed drops from 0.5 to 0.38 before it is applied, so the value grows by 0.38 * 0.1 * 10
    // = 0.38, from 0.5 to 0.88.
    slider->step(0.1f, 460);
    EXPECT_NEAR(slider->_speed, 0.38f, 1e-6);
    EXPECT_NEAR(slider->Value(), 0.5f + 0.38f * 0.1f * 10, 1e-5);
    // The cap of 100 frames turns a speed that never reaches exactly zero into a failed check
    // instead of an endless loop.
    int frames = 0;
    while (slider->_speed != 0 && frames++ < 100) slider->step(0.1f, 460);
    EXPECT_EQ(slider->_speed, 0);
    const float rest = slider->Value();
    // Once the speed is zero, further steps must leave the value alone.
    slider->step(0.1f, 460);
    EXPECT_FLOAT_EQ(slider->Value(), rest);
}

TEST_F(MapSliderTest, SamplingAndAReleaseWithoutTravel) {
    auto begin = event(300, 0);
    slider->OnBeginDrag(begin);
    // While a drag is held, the start point is sampled again at intervals, so the release speed
    // reflects recent movement rather than the whole drag. 0.05 + 0.06 = 0.11 seconds has built up
    // after two steps, but the third step is the one that takes the sample.
    slider->step(0.05f, 250);
    slider->step(0.06f, 250);  // interval reached on the next step
    EXPECT_FLOAT_EQ(slider->_downPosX, 300);
    slider->step(0.016f, 250);
    EXPECT_FLOAT_EQ(slider->_downPosX, 250);
    EXPECT_FLOAT_EQ(slider->_curInterval, 0);
    // The release speed is computed from the last sample, 250, and not from the 300 where the drag
    // began, so the distance is 0.
    auto end = event(250, 0);
    slider->OnEndDrag(end);
    EXPECT_EQ(slider->_speed, 0);  // no travel since the sample: no inertia
    // A new drag stops coasting at once.
    slider->_speed = 3;
    slider->OnBeginDrag(begin);
    EXPECT_EQ(slider->_speed, 0);
}

TEST_F(MapSliderTest, WithoutUsableLayersTheValueStaysFinite) {
    // The width -1 stands for no layer at all, and 0 for a layer without width. Both leave nothing
    // usable to divide the drag distance by.
    for (float width : {-1.0f, 0.0f}) {
        auto go = rect("Empty", 400, 300);
        auto s = go->AddComponent<MapSlider>();
        if (width >= 0) {
            auto layer = rect("Flat", width, 300);
            s->_layer->push_back(std::dynamic_pointer_cast<engine::RectTransform>(layer->transformPtr()));
        }
        step();
        // The drag and the release each cover 100 pixels or more, so an unguarded division by the
        // width would give infinity rather than zero.
        auto begin = event(300, 0), drag = event(200, -100), end = event(100, 0);
        s->OnBeginDrag(begin);
        s->OnDrag(drag);
        s->OnEndDrag(end);
        s->step(0.1f, 100);
        EXPECT_TRUE(std::isfinite(s->Value())) << width;
        EXPECT_FLOAT_EQ(s->Value(), 0) << width;
        EXPECT_EQ(s->_speed, 0) << width;
    }
}

TEST_F(MapSliderTest, EngineDragEventsReachTheSlider) {
    auto panelGo = panel("Drag", 360, 640, 720, 1280);
    auto s = panelGo->AddComponent<MapSlider>();
    // The second slider borrows the fixture's layers, so that it has widths to turn a drag
    // distance into a value.
    s->_layer = slider->_layer;
    step();
    // The pointer hovers first, is then pressed, and moves left twice while held, so the begin and
    // drag events come from the engine's own event handling instead of direct calls.
    pointer(400, 640, false);
    pointer(400, 640, true);
    pointer(380, 640, true);
    pointer(360, 640, true);
    EXPECT_TRUE(s->_downFlag);
    EXPECT_GT(s->Value(), 0);
    pointer(360, 640, false);
    EXPECT_FALSE(s->_downFlag);
}

// ------------------------------------------------------------------------------------------------- Map

// A 10 x 10 texture whose left half is opaque and right half transparent, shown at 100 pixels a unit
// (0.1 world units square, pivot in the middle).
std::shared_ptr<engine::Texture2D> halfTexture(int w = 10, int h = 10, int opaqueFrom = 0, int opaqueTo = 5) {
    // Only the columns from opaqueFrom up to, but not including, opaqueTo are painted; the others
    // keep the new texture's transparent pixels.
    auto tex = std::make_shared<engine::Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = opaqueFrom; x < opaqueTo; ++x) tex->SetPixel(x, y, engine::Color(1, 1, 1, 1));
    return tex;
}

class SelectTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        tex = halfTexture();
        auto camGo = engine::GameObject::Create("Camera");
        // Select converts the pointer through the main camera, which is found by this tag.
        // SelectAt takes a world point and does not need the camera.
        camGo->tag = "MainCamera";
        camGo->transform().setPosition({0, 0, -10});
        camGo->AddComponent<engine::Camera>();
        auto mapGo = engine::GameObject::Create("Map");
        map = mapGo->AddComponent<Map>();
        lua.setGlobal("map", map);
    }
    // An object with a sprite of `t` (or the whole default texture) and a collider the sprite's size times
    // `colliderScale`, on layer 8, under `parent`.
    std::shared_ptr<engine::GameObject> part(const std::string& name, engine::Transform* parent, Vector2 at,
                                             int order = 0, std::shared_ptr<engine::Sprite> sp = nullptr,
                                             float colliderScale = 1) {
        auto go = engine::GameObject::Create(name);
        if (parent) go->transform().SetParent(parent, false);
        // The position is set in world space after parenting, so `at` means the same place for a
        // root object and a nested part.
        go->transform().setPosition({at.x, at.y, 0});
        go->layer = Map::kHitLayer;
        auto sr = go->AddComponent<engine::SpriteRenderer>();
        sr->sprite = sp ? sp : engine::Sprite::Create(tex, {0, 0, 10, 10}, {0.5f, 0.5f});
        sr->sortingOrder = order;
        // The sprite has to be assigned before this line because the collider takes its size: 10
        // pixels at 100 a unit gives 0.1.
        go->AddComponent<engine::BoxCollider2D>()->size = sr->sprite->worldSize() * colliderScale;
        return go;
    }
    // An entity at `at` with its main sprite.
    std::shared_ptr<KingdomEntity> entity(const std::string& name, Vector2 at, int order = 0) {
        // The child's name matters: a hit on "BuildSprite" resolves to the entity on its parent,
        // while other names are treated as parts and resolve one level higher.
        auto go = engine::GameObject::Create(name);
        go->transform().setPosition({at.x, at.y, 0});
        auto e = go->AddComponent<KingdomEntity>();
        part("BuildSprite", &go->transform(), at, order);
        return e;
    }
    std::shared_ptr<engine::Texture2D> tex;
    std::shared_ptr<Map> map;
};

TEST_F(SelectTest, OpaquePixelsSelectAndTransparentOnesDoNot) {
    auto house = entity("House", {1, 1});
    // The sprite spans x from 0.95 to 1.05, so 0.97 falls on pixel column 2 and 1.03 on column 8.
    // Both points are inside the collider; the pixel's alpha decides.
    EXPECT_EQ(Map::SelectAt({0.97f, 1.0f}), house.get());   // left half: opaque
    EXPECT_EQ(Map::SelectAt({1.03f, 1.0f}), nullptr);       // right half: transparent
    EXPECT_EQ(Map::SelectAt({3, 3}), nullptr);              // empty space
    house->transform().GetChild(0)->gameObject().layer = 0;  // another layer
    EXPECT_EQ(Map::SelectAt({0.97f, 1.0f}), nullptr);
}

TEST_F(SelectTest, SelectUsesThePointerThroughTheMainCamera) {
    auto house = entity("House", {0, 0});
    lua.setGlobal("house", house);
    // The main camera shows 10 world units over 1280 pixels: 128 pixels a unit, (0, 0) at the centre.
    pointer(360 - 0.03f * 128, 640, false);
    // 0.03 units either side of the centre again means columns 2 and 8 of the sprite, now reached
    // from screen pixels.
    EXPECT_TRUE(eval<bool>("map:Select() == house"));
    pointer(360 + 0.03f * 128, 640, false);
    EXPECT_TRUE(eval<bool>("map:Select() == nil"));
}

TEST_F(SelectTest, OrderHundredWinsAtOnceOtherwiseTheLowestCandidate) {
    // High covers y from 0.97 to 1.07 and Low from 0.93 to 1.03, so a point at y = 1.0 hits both.
    auto high = entity("High", {1, 1.02f});
    auto low = entity("Low", {1, 0.98f});
    EXPECT_EQ(Map::SelectAt({0.97f, 1.0f}), low.get());  // both hit: the lower one
    auto top = entity("Top", {1, 1.03f}, Map::kSelectOrder);
    EXPECT_EQ(Map::SelectAt({0.97f, 1.0f}), top.get());  // order 100 returns at once
    // At y = 0.94 only Low is under the point, since Top starts at 0.98: the high order wins only
    // where its own sprite is hit.
    EXPECT_EQ(Map::SelectAt({0.97f, 0.94f}), low.get());
    (void)high;
}

TEST_F(SelectTest, NamedPartsReturnTheirGrandparentWithTheirName) {
    auto house = entity("House", {1, 1});
    auto other = entity("Other", {1, 0.96f});  // a lower candidate, found before the part
    auto partsGo = engine::GameObject::Create("Parts");
    partsGo->transform().SetParent(&house->transform(), false);
    // At y = 1.0 this part overlaps both main sprites. A named part returns at once, so House wins
    // although Other is the lower candidate.
    part("Chimney", &partsGo->transform(), {1, 1.01f});
    EXPECT_EQ(Map::SelectAt({0.97f, 1.0f}), house.get());
    EXPECT_EQ(house->SelectType, "Chimney");
    // y = 0.93 lies below House's sprite, which starts at 0.95, so this hit does not touch House's
    // part name.
    EXPECT_EQ(Map::SelectAt({0.97f, 0.93f}), other.get());
    // A counting main-sprite hit clears the part name, even when another candidate wins.
    EXPECT_EQ(Map::SelectAt({0.97f, 0.955f}), other.get());
    // y = 0.955 is inside House's main sprite but just below Chimney, which starts at 0.96. If the
    // name stayed, a script would read a part that was not hit.
    EXPECT_EQ(house->SelectType, "");
}

TEST_F(SelectTest, CollidersItCannotTestAreSkipped) {
    auto house = entity("House", {1, 1});
    // No sprite renderer.
    auto bare = engine::GameObject::Create("BuildSprite");
    bare->layer = Map::kHitLayer;
    bare->transform().setPosition({1, 1, 0});
    bare->AddComponent<engine::BoxCollider2D>();
    // A main sprite whose parent has no entity, and a part without a grandparent.
    auto orphanParent = engine::GameObject::Create("NoEntity");
    // This sprite has the order that wins at once, so without the entity check the search would
    // end here and House would not be found.
    part("BuildSprite", &orphanParent->transform(), {1, 1}, Map::kSelectOrder);
    part("Roof", nullptr, {1, 1});
    auto rootPart = engine::GameObject::Create("Holder");
    // Flag has a parent but no grandparent, and Roof above has neither; both steps up the
    // hierarchy have to be checked.
    part("Flag", &rootPart->transform(), {1, 1});
    // A collider far larger than its sprite: the pointer off the sprite samples nothing.
    auto big = engine::GameObject::Create("Big");
    big->transform().setPosition({1, 1, 0});
    big->AddComponent<KingdomEntity>();
    // The collider is 0.1 * 40 = 4 units wide and reaches from -1 to 3, while the sprite still
    // ends at 1.05. Off the sprite the pixel index would fall outside the texture.
    part("BuildSprite", &big->transform(), {1, 1}, 0, nullptr, 40);
    EXPECT_EQ(Map::SelectAt({0.97f, 1.0f}), house.get());
    EXPECT_EQ(Map::SelectAt({2.5f, 1.0f}), nullptr);  // only the big collider, off its sprite
    EXPECT_EQ(Map::SelectAt({1.0f, 2.9f}), nullptr);
    // A zero scale tells nothing (no division by it); no sprite tells nothing either.
    auto flat = part("BuildSprite", nullptr, {1, 1});
    const auto& sr = *flat->GetComponent<engine::SpriteRenderer>();
    // The opaque result at normal scale is the baseline: it shows that the two refusals below come
    // from the scale and the missing sprite, not from the chosen point.
    EXPECT_TRUE(Map::opaqueAt(flat->transform(), sr, {0.97f, 1.0f}));
    flat->transform().setLocalScale({0, 1, 1});
    EXPECT_FALSE(Map::opaqueAt(flat->transform(), sr, {0.97f, 1.0f}));
    flat->transform().setLocalScale({1, 1, 1});
    flat->GetComponent<engine::SpriteRenderer>()->sprite = nullptr;
    EXPECT_FALSE(Map::opaqueAt(flat->transform(), sr, {0.97f, 1.0f}));
    // Skipping such colliders is normal operation and must not log errors either.
    EXPECT_TRUE(errors.empty());
}

TEST_F(SelectTest, AtlasSpritesAreSampledInsideTheirOwnRectangle) {
    // 20 x 10: the left 10 columns transparent, the right 10 opaque.
    auto atlas = halfTexture(20, 10, 10, 20);
    // Both sprites share one texture, so a pixel within the sprite has to be offset by the
    // rectangle's origin: column 8 of this sprite is column 18 of the atlas.
    auto right = engine::Sprite::Create(atlas, {10, 0, 10, 10}, {0.5f, 0.5f});
    auto left = engine::Sprite::Create(atlas, {0, 0, 10, 10}, {0.5f, 0.5f});
    auto a = engine::GameObject::Create("A");
    auto ea = a->AddComponent<KingdomEntity>();
    part("BuildSprite", &a->transform(), {1, 1}, 0, right);
    EXPECT_EQ(Map::SelectAt({1.03f, 1.0f}), ea.get());  // its right half lies inside its own (opaque) rect
    auto b = engine::GameObject::Create("B");
    b->AddComponent<KingdomEntity>();
    part("BuildSprite", &b->transform(), {3, 3}, 0, left);
    // Column 8 of this sprite is also column 8 of the atlas, which is transparent. Stretching the
    // point over the whole 20-pixel width would give column 16, an opaque one.
    EXPECT_EQ(Map::SelectAt({3.03f, 3.0f}), nullptr);  // not the opaque neighbour in the atlas
}

TEST_F(SelectTest, ScaledSpritesSampleScaledPixels) {
    auto house = entity("House", {0, 0});
    house->transform().GetChild(0)->setLocalScale({4, 4, 1});
    // The collider size is in local units, so the scale of 4 widens it to 0.4 and the points at
    // +-0.15 lie inside it.
    house->transform().GetChild(0)->gameObject().GetComponent<engine::BoxCollider2D>()->size = {0.1f, 0.1f};
    EXPECT_EQ(Map::SelectAt({-0.15f, 0.1f}), house.get());  // pixel 1 of 10 across a 0.4-unit sprite
    // (0.15 + 0.2) / 0.4 * 10 = 8.75, so this is column 8, in the transparent half.
    EXPECT_EQ(Map::SelectAt({0.15f, 0.1f}), nullptr);
}

TEST_F(SelectTest, AKingdomFromATemplateScriptedEndToEnd) {
    // Engine components and widget components are registered separately, and both are needed
    // before parsing because the template mixes them.
    content::ComponentRegistry registry;
    engine::registerTemplateTypes(registry);
    registerTemplateTypes(registry);
    // The refs point to the ids of child objects that come later in the text, so they can only be
    // resolved once the whole tree is known. Range is referenced twice, by BuildRange and by the
    // list.
    std::string json = R"({"root": {"name": "Kingdom", "components": [{"type": "Map", "fields": {}}],
      "children": [
        {"name": "House", "components": [{"type": "KingdomEntity", "fields": {
            "BuildSprite": {"ref": 2}, "_position": [2, 1], "Size": 3, "BuildRange": {"ref": 3},
            "AllBuildRangeSprite": [{"ref": 3}]}}],
         "children": [
           {"id": 2, "name": "BuildSprite", "layer": 8, "components": [
              {"type": "SpriteRenderer", "fields": {"sortingOrder": 4}},
              {"type": "BoxCollider2D", "fields": {"size": [0.1, 0.1]}}]},
           {"id": 3, "name": "Range", "components": [{"type": "SpriteRenderer", "fields": {}}]}]}]}})";
    auto tpl = content::ObjectTemplate::parse(content::Bytes(json.begin(), json.end()), "Kingdom.prefab", registry);
    auto go = tpl->instantiate(nullptr, false);
    auto house = go->transform().GetChild(0)->gameObject().GetComponent<KingdomEntity>();
    // The lines below dereference both, so a broken reference has to stop the test here.
    ASSERT_TRUE(house && house->BuildSprite);
    EXPECT_EQ(house->Position(), Vector2Int(2, 1));
    EXPECT_EQ(house->BuildSprite->sortingOrder, 4);
    EXPECT_EQ(house->BuildSprite->gameObject().layer, Map::kHitLayer);
    // The template names no sprite, so one is supplied here; at 0.1 units square it matches the
    // collider size written in the template.
    house->BuildSprite->sprite = engine::Sprite::Create(tex, {0, 0, 10, 10}, {0.5f, 0.5f});
    lua.setGlobal("kingdom", go->GetComponent<Map>());
    lua.setGlobal("house", house);
    // The script places the house at the middle of the view; the template's map has no camera of its own.
    run("CS.Util.MapCellSize = CS.Engine.Vector2(2, 1); house.Position = CS.Engine.Vector2Int(0, 0)");
    EXPECT_TRUE(eval<bool>("house:GetBuildRangeSprite(0) ~= nil"));
    // Size 3 lifts the house by half of the cell height 1, so its sprite is centred 0.5 * 128 = 64
    // pixels above the middle of the screen.
    pointer(360 - 0.03f * 128, 640 + 0.5f * 128, false);  // odd size: half a cell higher
    EXPECT_TRUE(eval<bool>("kingdom:Select() == house"));
    pointer(360 + 0.03f * 128, 640 + 0.5f * 128, false);
    EXPECT_TRUE(eval<bool>("kingdom:Select() == nil"));
}

}  // namespace
}  // namespace rh::widgets::testing
