// The recycling list and the pagers, driven through the real input step and event system where a user
// would drive them.
#include <cmath>

#include "components/lists_bind.h"
#include "components/page_scroll_rect.h"
#include "components/reference_component.h"
#include "components/similar_scroll_rect_y.h"
#include "components_fixture.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/ui_templates.h"
#include "platform/tween/tween.h"
#include "components/component_templates.h"

namespace rh::components::testing {
namespace {

using engine::RectTransform;

RectTransform& rectOf(const std::shared_ptr<engine::GameObject>& go) {
    return *dynamic_cast<RectTransform*>(&go->transform());
}

class ListTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        // A 400 x 1000 list in the middle of the 720 x 1280 screen, items of 400 x 100.
        listObject = panel("List", 360, 640, 400, 1000);
        list = listObject->AddComponent<SimilarScrollRectY>();
        mould = engine::GameObject::Create("Mould", true);
        mould->transform().SetParent(&canvas->transform(), false);
        rectOf(mould).setSizeDelta({400, 100});
        mould->SetActive(false);
        lua.setGlobal("list", list);
        lua.setGlobal("mould", mould);
        run("fills = {}; function fill(item, i) fills[#fills + 1] = i; item.name = item.name end");
    }
    void init(int count) { run("list:Init(fill, " + std::to_string(count) + ", mould)"); }
    std::string fills() {
        std::string s = eval<std::string>("table.concat(fills, ' ')");
        run("fills = {}");
        return s;
    }
    // Local y of the item showing entry k (NAN when no item shows it).
    float yOf(int k) {
        auto item = list->GetNumItem(k);
        return item ? item->transform().localPosition().y : NAN;
    }
    // The entries the active items show, top to bottom.
    std::vector<int> shown() {
        std::vector<int> out;
        for (int32_t i = 0, slot = list->FirstPoint; i < int32_t(list->ScrollItem->size()); ++i) {
            if (auto item = (*list->ScrollItem)[size_t(slot)].lock(); item && item->activeSelf())
                out.push_back((*list->ItemPoint)[slot]);
            slot = (slot + 1) % int32_t(list->ScrollItem->size());
        }
        return out;
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> v;
        for (int k = from; k <= to; ++k) v.push_back(k);
        return v;
    }
    void drag(float x, float y0, float y1) {  // press, pass the drag threshold, move, release
        pointer(x, y0, false);
        pointer(x, y0, true);
        pointer(x, y0 + 10, true);
        pointer(x, y1 + 10, true);
    }

    std::shared_ptr<engine::GameObject> listObject, mould;
    std::shared_ptr<SimilarScrollRectY> list;
};

TEST_F(ListTest, InitBuildsThePoolOnceAndShowsTheTop) {
    init(50);
    ASSERT_EQ(list->ScrollItem->size(), 12u);  // floor(1000 / 100 + 1) + 1
    for (int i = 0; i < 12; ++i) EXPECT_EQ((*list->ScrollItem)[size_t(i)].lock()->name(), "item" + std::to_string(i));
    EXPECT_EQ(fills(), "0 1 2 3 4 5 6 7 8 9 10 11");
    EXPECT_FLOAT_EQ(yOf(0), 450);
    EXPECT_FLOAT_EQ(yOf(11), -650);
    EXPECT_EQ(list->ItemPointPos.size(), 50u);
    EXPECT_EQ(eval<int>("list.ItemPoint[11]"), 11);
    EXPECT_EQ(eval<int>("list.ItemPoint.Count"), 12);
    // The map as scripts see it: ordered pairs, live writes, nil removes.
    run("local keys = {} for k, v in pairs(list.ItemPoint) do keys[#keys + 1] = k .. '=' .. v end "
        "rec(table.concat(keys, ',', 1, 3)) list.ItemPoint[3] = 30 rec(list.ItemPoint[3]) "
        "list.ItemPoint[40] = 1 rec(tostring(list.ItemPoint:ContainsKey(40))) list.ItemPoint[40] = nil "
        "rec(#list.ItemPoint .. ' ' .. tostring(list.ItemPoint[40]))");
    EXPECT_EQ(takeLog(), "0=0,1=1,2=2 30 true 12 nil");
    EXPECT_EQ((*list->ItemPoint)[3], 30);
    (*list->ItemPoint)[3] = 3;

    // A second Init without a template keeps the pool.
    auto first = (*list->ScrollItem)[0].lock();
    run("list:Init(fill, 3)");
    EXPECT_EQ((*list->ScrollItem)[0].lock(), first);
    EXPECT_EQ(fills(), "0 1 2");  // only shown slots are filled
    EXPECT_EQ(shown(), range(0, 2));
    EXPECT_EQ(list->ItemPointPos.size(), 12u);  // at least one base position per slot
}

TEST_F(ListTest, ADragOfTwoHundredFiftyRecyclesTwoItems) {
    init(50);
    fills();
    drag(360, 640, 890);  // begins at 650, then moves by +250
    EXPECT_FLOAT_EQ(list->Difference, 250);
    EXPECT_EQ(shown(), range(2, 13));
    EXPECT_FLOAT_EQ(yOf(2), 500);
    EXPECT_FALSE(list->GetNumItem(0));
    EXPECT_EQ(list->GetItemNum("item0"), 12);  // the old top slot came back at the bottom
    EXPECT_EQ(list->GetItemNum(mould.get()), -1);
    EXPECT_EQ(list->GetNumItemIndex(13), 1);
    // Each recycle refills every shown slot.
    EXPECT_EQ(fills(), "12 1 2 3 4 5 6 7 8 9 10 11 12 13 2 3 4 5 6 7 8 9 10 11");
}

TEST_F(ListTest, SpringBackAtTheTopClosesTenTimesDtOfTheGapAndNeverOvershoots) {
    for (float dt : {1.0f / 60, 1.0f / 30, 0.1f, 0.25f}) {
        init(50);
        list->UpdateItem(-100);
        ASSERT_FLOAT_EQ(list->Difference, -100);
        float expected = -100;
        for (int frame = 0; frame < 40; ++frame) {
            step(1, dt);
            expected = 10 * dt >= 1 ? 0 : expected * (1 - 10 * dt);
            EXPECT_NEAR(list->Difference, expected, 1e-3f) << "dt " << dt << " frame " << frame;
            EXPECT_LE(list->Difference, 0.0f);
        }
        if (dt >= 0.1f) {
            EXPECT_EQ(list->Difference, 0.0f) << dt;
        }
    }
}

TEST_F(ListTest, JumpsToAnEntryAtTheBottomAndRefusesOnePastTheEnd) {
    init(50);
    run("list:LastPointGotoNum(49)");
    EXPECT_EQ(shown(), range(38, 49));
    EXPECT_FLOAT_EQ(yOf(49), -450);
    fills();
    run("list:LastPointGotoNum(50)");
    EXPECT_EQ(errors.back(), "超过总长度无法跳转");
    EXPECT_EQ(shown(), range(38, 49));
    EXPECT_EQ(fills(), "");
}

// Entries on the first screen keep entries 0 ... P-1 in the slots and still land at the bottom position
// (y = -T = -450) unless that would pull the top down; a negative entry is refused like one past the end.
TEST_F(ListTest, JumpsToAnEarlyEntryKeepingTheFirstEntriesInTheSlots) {
    struct Case {
        int num;
        float difference;  // with s = 20: pos(k) = 450 - 120 k
        float y;           // where entry num sits
    } cases[] = {{8, 60, -450}, {9, 180, -450}, {10, 300, -450}, {7, 0, -390}, {0, 0, 450}, {11, 420, -450}};
    list->itemSpacing = 20;
    for (auto c : cases) {
        init(50);
        run("list:LastPointGotoNum(1) list:LastPointGotoNum(" + std::to_string(c.num) + ")");
        fills();
        EXPECT_EQ(shown(), range(0, 11)) << c.num;
        EXPECT_FLOAT_EQ(list->Difference, c.difference) << c.num;
        EXPECT_FLOAT_EQ(yOf(c.num), c.y) << c.num;
    }
    run("list:LastPointGotoNum(9)");
    fills();
    errors.clear();
    run("list:LastPointGotoNum(-1)");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "超过总长度无法跳转");
    EXPECT_FLOAT_EQ(list->Difference, 180);
    EXPECT_EQ(fills(), "");
}

TEST_F(ListTest, AddAtTheEndScrollsAtFourHundredUnitsASecondAndStopsExactly) {
    init(50);
    run("list:LastPointGotoNum(49)");
    EXPECT_FLOAT_EQ(list->Difference, 4000);
    run("list:Add(5)");
    EXPECT_TRUE(list->UpdatePoint);
    step(1);
    EXPECT_NEAR(list->Difference, 4000 + 400.0f / 60, 1e-2);
    for (int i = 0; i < 100 && list->UpdatePoint; ++i) step(1);
    EXPECT_FALSE(list->UpdatePoint);
    EXPECT_FLOAT_EQ(list->Difference, 4500);
    EXPECT_FLOAT_EQ(yOf(54), -450);
    EXPECT_EQ(shown(), range(43, 54));

    // Not at the end: the new entries wait below.
    init(50);
    run("list:Add(5)");
    EXPECT_FALSE(list->UpdatePoint);
}

TEST_F(ListTest, AddToAShortListShowsTheAppendedEntries) {
    init(3);
    fills();
    run("list:Add(2)");
    EXPECT_EQ(shown(), range(0, 4));
    EXPECT_EQ(fills(), "0 1 2 3 4");
    run("list:Add(10)");  // 15 entries: more than the pool
    EXPECT_EQ(list->ItemPointPos.size(), 15u);
    list->UpdatePoint = false;
    list->LastPointGotoNum(14);
    EXPECT_EQ(shown(), range(3, 14));
}

TEST_F(ListTest, RefusedInputsLeaveTheListUninitialised) {
    // Before Init every handler logs and does nothing.
    run("list:Add(3)");
    EXPECT_EQ(errors.back(), "还未初始化");
    drag(360, 640, 800);
    EXPECT_EQ(errors.back(), "还未初始化");

    rectOf(mould).setSizeDelta({400, 0});  // an item of no height would make the pool endless
    errors.clear();
    init(50);
    EXPECT_FALSE(list->IsInit);
    EXPECT_TRUE(list->ScrollItem->empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("heights above 0"), std::string::npos);
}

// Sizes that would build an endless or absurd pool are refused by every Init, whether the list is new or
// its items changed height since; no input makes a position NaN or a count overflow.
TEST_F(ListTest, HostileSizesAndCountsAreRefusedWithoutNaN) {
    struct Case {
        float list, item;
        bool builds;
    } cases[] = {{1000, 100, true}, {1000, 0, false},    {1000, -5, false},  {1000, 1e-30f, false},
                 {1000, 0.01f, false}, {3e38f * 10, 100, false}, {1e7f, 100, false}, {0, 100, false},
                 {1000, NAN, false}};
    for (auto c : cases) {
        for (auto& item : *list->ScrollItem) engine::Object::Destroy(item.lock());
        list->ScrollItem->clear();
        rectOf(listObject).setSizeDelta({400, c.list});
        rectOf(mould).setSizeDelta({400, c.item});
        errors.clear();
        init(50);
        EXPECT_EQ(list->IsInit, c.builds) << c.list << " / " << c.item;
        EXPECT_EQ(list->ScrollItem->empty(), !c.builds) << c.list << " / " << c.item;
        EXPECT_LE(list->ScrollItem->size(), 2048u);
        if (!c.builds) {
            ASSERT_EQ(errors.size(), 1u) << c.list << " / " << c.item;
            EXPECT_NE(errors[0].find("heights above 0"), std::string::npos);
        }
    }

    // A pooled item whose height became 0 is refused by the next Init (no NaN positions).
    rectOf(listObject).setSizeDelta({400, 1000});
    rectOf(mould).setSizeDelta({400, 100});
    init(50);
    ASSERT_TRUE(list->IsInit);
    rectOf((*list->ScrollItem)[0].lock()).setSizeDelta({400, 0});
    errors.clear();
    run("list:Init(fill, 50)");
    EXPECT_FALSE(list->IsInit);
    EXPECT_EQ(errors.size(), 1u);
    for (auto& item : *list->ScrollItem) EXPECT_FALSE(std::isnan(item.lock()->transform().localPosition().y));

    // Counts whose sum does not fit 32 bits (or cannot be placed) are refused with a line; the list stays.
    init(50);
    for (const char* add : {"list:Add(2147483647)", "list:Add(2147483600) list:Add(2147483600)"}) {
        errors.clear();
        run(add);
        EXPECT_FALSE(errors.empty()) << add;
        EXPECT_EQ(list->ItemPointPos.size(), 50u) << add;
    }
    run("list:Add(5)");
    EXPECT_EQ(list->ItemPointPos.size(), 55u);
    errors.clear();
    run("list:Init(fill, 2147483647, mould)");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_LE(list->ItemPointPos.size(), size_t(1) << 24);
    EXPECT_EQ(list->IsInit, true);

    // A flick with no inertia divisor, or an absurd decay rate, never turns the offset NaN.
    for (const char* setup : {"list.InertiaDis = 0", "list.InertiaSpeed = 1e30"}) {
        init(50);
        run(setup);
        drag(360, 640, 700);
        pointer(360, 760, false);  // released 50 units further one frame later
        EXPECT_TRUE(std::isfinite(list->Inertia)) << setup;
        list->Inertia = list->Inertia != 0 ? list->Inertia : 5;
        step(5);
        EXPECT_TRUE(std::isfinite(list->Difference)) << setup;
        EXPECT_TRUE(std::isfinite(list->Inertia)) << setup;
        EXPECT_FALSE(std::isnan(yOf(list->GetItemNum("item0")))) << setup;
    }
    // A move of any size recycles into the last entries and stops there.
    init(50);
    list->UpdateItem(3e38f);
    EXPECT_EQ(shown(), range(38, 49));
    list->UpdateItem(INFINITY);
    EXPECT_FLOAT_EQ(list->Difference, 3e38f);
}

// Scripts replace the slot map with a table of their own.
TEST_F(ListTest, ScriptsAssignTheSlotMapFromATable) {
    init(50);
    run("list.ItemPoint = {[0] = 5, [1] = 6} rec(list.ItemPoint[0] .. ' ' .. list.ItemPoint.Count)");
    EXPECT_EQ(takeLog(), "5 2");
    EXPECT_EQ((*list->ItemPoint)[1], 6);
    EXPECT_EQ(list->GetNumItemIndex(6), 1);
    EXPECT_NE(runError("list.ItemPoint = {[0] = 'x'}"), "");
    EXPECT_EQ((*list->ItemPoint)[0], 5);
}

TEST_F(ListTest, InertiaAfterARelease) {
    init(50);
    drag(360, 640, 740);
    const float before = list->Difference;
    pointer(360, 750, false);  // release where the last movement ended: no extra distance
    EXPECT_EQ(list->Inertia, 0.0f);  // the last movement was a frame earlier: 0 / (dt * 400)

    // A release in the same instant as the last drag movement (time scale 0): no inertia, no NaN.
    engine::Time::setTimeScale(0);
    drag(360, 640, 700);
    engine::ui::PointerEventData e(nullptr);
    e.position = {360, 760};
    list->OnEndDrag(e);
    EXPECT_EQ(list->Inertia, 0.0f);
    EXPECT_TRUE(std::isfinite(list->Difference));
    engine::Time::setTimeScale(1);

    // A movement then a release one frame later keeps moving, decaying.
    init(50);
    list->IsPress = false;
    list->Inertia = 20;
    step(1);
    EXPECT_NEAR(list->Inertia, 20 - (1.0f / 60) * 20 * 2, 1e-4);
    EXPECT_GT(list->Difference, 0);
    (void)before;
}

TEST_F(ListTest, ScrollbarCoupling) {
    auto barObject = panel("Bar", 650, 640, 20, 1000);
    auto bar = barObject->AddComponent<engine::ui::Scrollbar>();
    init(50);
    lua.setGlobal("bar", bar);
    run("list.Scrollbar = bar");  // assigned after creation: coupled too
    EXPECT_EQ(eval<std::shared_ptr<engine::ui::Scrollbar>>("list.Scrollbar"), bar);

    // The user's own scrolling: the scrollbar is selected, so its value moves the list.
    engine::ui::EventSystem::current()->SetSelectedGameObject(barObject);
    bar->setValue(0.5f);
    EXPECT_NEAR(list->Difference, 0.5 * list->range(), 1e-3);

    // The list's own scrolling notifies the scrollbar's listeners (script bindings hear it); with the
    // scrollbar not selected (a press on the list clears the selection) the list moves once.
    engine::ui::EventSystem::current()->SetSelectedGameObject(nullptr);
    auto rcObject = engine::GameObject::Create("Panel");
    lua.setGlobal("rc", rcObject->AddComponent<ReferenceComponent>());
    run("heard = {} bar.onValueChanged:AddListener(function(v) heard[#heard + 1] = v end) "
        "rc:AddEvent(bar, function(v) heard[#heard + 1] = v end)");
    list->UpdateItem(100);
    list->IsPress = false;
    list->Inertia = 10;
    const float d = list->Difference;
    step(1);
    const float moved = list->Difference - d;
    EXPECT_NEAR(moved, 10 - (1.0f / 60) * 10 * 2, 1e-3);  // only the inertia, once
    EXPECT_NEAR(bar->value(), list->Difference / list->range(), 1e-4);
    EXPECT_EQ(eval<int>("#heard"), 2);
    EXPECT_NEAR(eval<double>("heard[1]"), list->Difference / list->range(), 1e-4);
    drag(360, 640, 700);
    EXPECT_GT(eval<int>("#heard"), 2);
    pointer(360, 710, false);

    // Not selected: the value changes nothing.
    engine::ui::EventSystem::current()->SetSelectedGameObject(nullptr);
    const float still = list->Difference;
    bar->setValue(0.1f);
    EXPECT_EQ(list->Difference, still);

    // After ClearAllLuaFunction the scrollbar no longer moves the list.
    engine::ui::EventSystem::current()->SetSelectedGameObject(barObject);
    run("list:ClearAllLuaFunction()");
    bar->setValue(0.9f);
    EXPECT_EQ(list->Difference, still);
}

class PagerTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        // The view's pivot at its top-left corner, as the content's: local (0, 0) shows page 0.
        viewObject = panel("Pager", 360, 640, 1000, 800);
        rectOf(viewObject).setPivot({0, 1});
        rectOf(viewObject).setPosition({-140, 1040, 0});
        content = engine::GameObject::Create("Content", true);
        content->transform().SetParent(&viewObject->transform(), false);
        auto& c = rectOf(content);
        c.setAnchorMin({0, 1});
        c.setAnchorMax({0, 1});
        c.setPivot({0, 1});
        c.setSizeDelta({0, 800});
        // Three pages of 1000, laid out by a row group and sized by a fitter.
        content->AddComponent<engine::ui::HorizontalLayoutGroup>();
        auto fitter = content->AddComponent<engine::ui::ContentSizeFitter>();
        fitter->horizontalFit = engine::ui::ContentSizeFitter::FitMode::PreferredSize;
        for (int i = 0; i < 3; ++i) {
            auto page = engine::GameObject::Create("Page" + std::to_string(i), true);
            page->transform().SetParent(&content->transform(), false);
            rectOf(page).setSizeDelta({1000, 800});
        }
        pager = viewObject->AddComponent<PageScrollRect>();
        pager->content = std::static_pointer_cast<RectTransform>(content->transform().shared_from_this());
        pager->vertical = false;
        lua.setGlobal("pager", pager);
        step(1);  // Start measures the pages
        run("pages = {}; pager:Init(function(p) pages[#pages + 1] = p end)");
    }
    std::string pages() {
        std::string s = eval<std::string>("table.concat(pages, ' ')");
        run("pages = {}");
        return s;
    }
    float contentX() { return content->transform().localPosition().x; }
    // A horizontal drag of `dx` screen units taking `seconds` of game time, through the event system.
    void swipe(float dx, float seconds) {
        const int frames = std::max(1, int(std::lround(seconds * 60)));
        pointer(360, 640, false);
        pointer(360, 640, true);
        pointer(370, 640, true);  // past the drag threshold: the drag begins here
        for (int f = 1; f <= frames; ++f) pointer(370 + dx * float(f) / float(frames), 640, true);
        pointer(370 + dx, 640, false);
    }

    std::shared_ptr<engine::GameObject> viewObject, content;
    std::shared_ptr<PageScrollRect> pager;
};

TEST_F(PagerTest, MeasuresPagesFromTheLaidOutContent) {
    EXPECT_FLOAT_EQ(rectOf(content).rect().width, 3000);
    EXPECT_FLOAT_EQ(pager->MaxX, 1000);
    EXPECT_EQ(pager->MaxPageX, 2);
    EXPECT_FALSE(pager->inertia);  // switched off when the pager is created

    struct Case {
        float content, page;
        int last;
    } cases[] = {{3000, 1000, 2}, {3500, 1000, 3}, {500, 1000, 0}, {0, 1000, -1}, {3000, 0, -1},
                 // an infinite ratio saturates; a content that is not finite has no pages
                 {3e38f, 1e-30f, INT32_MAX}, {INFINITY, 1000, -1}, {NAN, 1000, -1}};
    for (auto c : cases) {
        for (auto& child : content->transform().childObjects()) child->SetActive(false);
        content->GetComponent<engine::ui::ContentSizeFitter>()->enabled();
        content->GetComponent<engine::ui::ContentSizeFitter>()->horizontalFit =
            engine::ui::ContentSizeFitter::FitMode::Unconstrained;
        rectOf(content).setSizeDelta({c.content, 800});
        rectOf(viewObject).setSizeDelta({c.page, 800});
        pager->InitSize();
        EXPECT_EQ(pager->MaxPageX, c.last) << c.content << " / " << c.page;
    }
    // No pages: page commands are ignored.
    pages();
    run("pager:AddPageX(); pager:GoPageX(0); pager.PageX = 0");
    EXPECT_EQ(pages(), "");
}

TEST_F(PagerTest, PageCommandsClampIgnoreAndSnap) {
    run("pager.PageX = 3");
    EXPECT_EQ(pages(), "");
    run("pager.PageX = 2");
    EXPECT_EQ(pages(), "2");
    run("pager:AddPageX()");  // on the last page: stays, still snaps
    EXPECT_EQ(pages(), "2");
    EXPECT_EQ(eval<int>("pager.PageX"), 2);
    step(30);
    EXPECT_FLOAT_EQ(contentX(), -2000);
    run("pager:SubPageX(); pager:SubPageX(); pager:SubPageX()");
    EXPECT_EQ(pages(), "1 0 0");
    step(30);
    EXPECT_FLOAT_EQ(contentX(), 0);
}

TEST_F(PagerTest, GoPageStopsARunningSnap) {
    run("pager:AddPageX()");
    step(3);
    run("pager:GoPageX(2)");
    EXPECT_EQ(pages(), "1 2");
    EXPECT_FLOAT_EQ(contentX(), -2000);
    EXPECT_FALSE(pager->snap().IsActive());
    step(30);
    EXPECT_FLOAT_EQ(contentX(), -2000);  // the snap to page 1 does not come back
}

TEST_F(PagerTest, SwipesTurnOnePageSlowOrShortDragsSnapBack) {
    swipe(-150, 0.3f);  // quick and long enough: next page
    EXPECT_EQ(pages(), "1 1");
    step(30);
    EXPECT_NEAR(contentX(), -1000, 1e-3);

    swipe(-400, 0.6f);  // too slow
    EXPECT_EQ(pages(), "1");
    step(30);
    EXPECT_NEAR(contentX(), -1000, 1e-3);

    swipe(100, 0.2f);  // exactly MinDrag is not more than it
    EXPECT_EQ(pages(), "1");

    swipe(300, 0.2f);  // to the right: the previous page
    EXPECT_EQ(pages(), "0 0");
    step(30);
    EXPECT_NEAR(contentX(), 0, 1e-3);
}

TEST_F(PagerTest, AChildViewScrollsItselfHandsTheDragOnAndRaisesItsEvents) {
    auto childObject = panel("Child", 360, 640, 400, 400, &viewObject->transform());
    auto inner = engine::GameObject::Create("Inner", true);
    inner->transform().SetParent(&childObject->transform(), false);
    rectOf(inner).setSizeDelta({400, 2000});
    auto child = childObject->AddComponent<ChildScrollRect>();
    child->content = std::static_pointer_cast<RectTransform>(inner->transform().shared_from_this());
    child->horizontal = false;
    child->page = pager;

    auto rcObject = engine::GameObject::Create("Panel");
    auto rc = rcObject->AddComponent<ReferenceComponent>();
    lua.setGlobal("rc", rc);
    lua.setGlobal("child", child);
    const int base = lua.liveRefs();
    run("for i = 1, 3 do rc:AddScrollRectDrag(child, function(v, e) rec('drag' .. i) end) end "
        "rc:AddScrollRectBeginDrag(child, function(v, e) rec('begin') end) "
        "rc:AddScrollRectEndDrag(child, function(v, e) rec('end ' .. tostring(v == child) .. ' ' .. tostring(pager.PageX)) end)");
    EXPECT_EQ(rc->scrollBindingCount(), 5u);

    pointer(360, 640, false);
    pointer(360, 640, true);
    pointer(350, 650, true);  // begin drag (and the first drag movement)
    const float innerY = inner->transform().localPosition().y;
    pointer(200, 750, true);
    EXPECT_GT(inner->transform().localPosition().y, innerY);  // the child scrolled vertically
    pointer(200, 750, false);
    // The pager snapped to the next page before the child's end event ran.
    EXPECT_EQ(takeLog(), "begin drag1 drag2 drag3 drag1 drag2 drag3 end true 1");
    EXPECT_EQ(pages(), "1 1");

    run("rc:RemoveEvent(child)");
    EXPECT_EQ(lua.liveRefs(), base);  // the pager's page function (from before) stays
    EXPECT_EQ(child->OnDragEvent->listenerCount(), 0);
    click(360, 640);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(PagerTest, AReferenceComponentClearReleasesListAndPagerFunctions) {
    auto panelObject = panel("Screen", 360, 640, 100, 100);
    auto rc = panelObject->AddComponent<ReferenceComponent>();
    viewObject->transform().SetParent(&panelObject->transform(), true);
    auto listObject = panel("List", 360, 640, 400, 1000, &panelObject->transform());
    auto list = listObject->AddComponent<SimilarScrollRectY>();
    auto mould = engine::GameObject::Create("Mould", true);
    rectOf(mould).setSizeDelta({400, 100});
    lua.setGlobal("list", list);
    lua.setGlobal("mould", mould);
    lua.setGlobal("rc", rc);
    const int base = lua.liveRefs() - 1;  // the pager's function from SetUp
    run("list:Init(function() end, 10, mould)");
    EXPECT_EQ(lua.liveRefs(), base + 2);
    run("rc:ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base);
    EXPECT_FALSE(pager->Pagefun.valid());
    EXPECT_FALSE(list->LuaAction.valid());
}

}  // namespace
}  // namespace rh::components::testing

namespace rh::components::testing {
namespace {

// A screen from an object template: a 1,000-entry list with its scrollbar and a three-page pager with a
// row layout; injected drags scroll, recycle, snap and page it, and one clear releases every function.
TEST_F(ComponentsTest, TemplateScreenWithAListAndAPager) {
    content::ComponentRegistry registry;
    registerTemplateTypes(registry);
    engine::ui::registerTemplateTypes(registry);
    const std::string json = R"({"root": {
      "name": "Screen", "rect": true, "transform": {"sizeDelta": [720, 1280]},
      "components": [{"type": "ReferenceComponent"}],
      "children": [
        {"name": "List", "rect": true, "transform": {"sizeDelta": [400, 600], "anchoredPosition": [0, 300]},
         "components": [{"type": "Image"},
           {"type": "SimilarScrollRectY", "fields": {"itemSpacing": 10, "InertiaSpeed": 4, "ItemMould": {"ref": 3},
                                                     "Scrollbar": {"ref": 20}}}]},
        {"id": 2, "name": "Bar", "rect": true, "transform": {"sizeDelta": [20, 600], "anchoredPosition": [300, 300]},
         "components": [{"type": "Image"}, {"type": "Scrollbar", "id": 20}]},
        {"id": 3, "name": "Row", "rect": true, "active": false, "transform": {"sizeDelta": [400, 50]}},
        {"id": 4, "name": "Pager", "rect": true,
         "transform": {"sizeDelta": [600, 400], "pivot": [0, 1], "anchoredPosition": [-300, -200]},
         "components": [{"type": "Image"},
           {"type": "PageScrollRect", "fields": {"content": {"ref": 5}, "vertical": false, "MinDrag": 80}}],
         "children": [
           {"id": 5, "name": "Content", "rect": true,
            "transform": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [0, 400]},
            "components": [{"type": "HorizontalLayoutGroup"}, {"type": "ContentSizeFitter", "fields": {"horizontalFit": 2}}],
            "children": [
              {"name": "P0", "rect": true, "transform": {"sizeDelta": [600, 400]}, "components": [{"type": "IDtoText", "fields": {"Languageid": 7}}]},
              {"name": "P1", "rect": true, "transform": {"sizeDelta": [600, 400]}},
              {"name": "P2", "rect": true, "transform": {"sizeDelta": [600, 400]}}]}]}]}})";
    auto tpl = content::ObjectTemplate::parse(content::Bytes(json.begin(), json.end()), "Screen.prefab", registry);
    auto screen = tpl->instantiate(&canvas->transform(), false);
    lua.setGlobal("screen", screen);
    step();  // Start: the pager measures its pages
    const int base = lua.liveRefs();
    run(R"(
        local list = screen.transform:GetChild(0).gameObject:GetComponent(CS.SimilarScrollRectY)
        local pager = screen.transform:GetChild(3).gameObject:GetComponent(CS.PageScrollRect)
        filled = 0
        list:Init(function(item, i) filled = filled + 1 end, 1000)
        pager:Init(function(p) rec('page' .. p) end)
        theList, thePager = list, pager
        rec(pager.MaxPageX .. ' ' .. list.ScrollItem.Count .. ' ' .. tostring(pager.horizontal))
        rec(pager.content.transform:GetChild(0).gameObject:GetComponent(CS.IDtoText).Languageid)
    )");
    EXPECT_EQ(takeLog(), "2 14 true 7");  // floor(600 / 50 + 1) + 1 items; the scroll view's members
    auto list = eval<std::shared_ptr<SimilarScrollRectY>>("theList");
    ASSERT_TRUE(list->scrollbar());

    // Scroll the list up a long way in one quick gesture (list centre: screen (360, 940)).
    pointer(360, 940, false);
    pointer(360, 940, true);
    pointer(360, 950, true);
    for (int i = 1; i <= 10; ++i) pointer(360, 950 + 60.0f * float(i), true);
    pointer(360, 1610, false);  // the release moved on: its movement feeds the inertia
    EXPECT_GT(list->Inertia, 0);
    step(60);
    EXPECT_GT(list->Difference, 700);
    EXPECT_GT((*list->ItemPoint)[list->FirstPoint], 10);  // recycled into later entries
    EXPECT_EQ(list->ScrollItem->size(), 14u);              // and never more items
    EXPECT_NEAR(list->scrollbar()->value(), list->Difference / list->range(), 1e-4);

    // Swipe the pager left (its view spans screen x 60..660, y 40..440).
    pointer(500, 240, false);
    pointer(500, 240, true);
    pointer(490, 240, true);
    pointer(390, 240, true);
    pointer(390, 240, false);
    step(30);
    EXPECT_EQ(takeLog(), "page1 page1");
    auto pager = eval<std::shared_ptr<PageScrollRect>>("thePager");
    EXPECT_NEAR(pager->content.get()->localPosition().x, -600, 1e-3);

    EXPECT_EQ(lua.liveRefs(), base + 2);
    run("screen:GetComponent(CS.ReferenceComponent):ClearAllLuaFunction()");
    EXPECT_EQ(lua.liveRefs(), base);
}

}  // namespace
}  // namespace rh::components::testing
