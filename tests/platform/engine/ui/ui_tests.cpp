// The event system and controls driven by injected input through the Player's input step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/toggle.h"

namespace rh::engine::ui {
namespace {

// Records every event it receives as "name:kind".
class Recorder : public EventTrigger {
public:
    std::vector<std::string>* out = nullptr;
    void note(const char* kind) { out->push_back(name() + ":" + kind); }
    void OnPointerEnter(PointerEventData&) override { note("enter"); }
    void OnPointerExit(PointerEventData&) override { note("exit"); }
    void OnPointerDown(PointerEventData&) override { note("down"); }
    void OnPointerUp(PointerEventData&) override { note("up"); }
    void OnPointerClick(PointerEventData&) override { note("click"); }
    void OnInitializePotentialDrag(PointerEventData&) override { note("init"); }
    void OnBeginDrag(PointerEventData&) override { note("begin"); }
    void OnDrag(PointerEventData&) override { note("drag"); }
    void OnEndDrag(PointerEventData&) override { note("end"); }
    void OnDrop(PointerEventData&) override { note("drop"); }
    void OnScroll(PointerEventData&) override { note("scroll"); }
};

// Only pointer enter/exit, to see the hierarchy walk.
class Hover : public Component, public IPointerEnterHandler, public IPointerExitHandler {
public:
    std::vector<std::string>* out = nullptr;
    void OnPointerEnter(PointerEventData&) override { out->push_back(name() + ":enter"); }
    void OnPointerExit(PointerEventData&) override { out->push_back(name() + ":exit"); }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setStdout(false);
        Screen::SetResolution(720, 1280);
        canvasGo = GameObject::Create("Canvas", true);
        canvas = canvasGo->AddComponent<Canvas>();
        system = canvasGo->AddComponent<EventSystem>();
    }
    std::shared_ptr<GameObject> rect(const std::string& name, Vector2 centre, Vector2 size,
                                     Transform* parent = nullptr) {
        auto go = GameObject::Create(name, true);
        go->transform().SetParent(parent ? parent : &canvasGo->transform(), false);
        auto* rt = dynamic_cast<RectTransform*>(&go->transform());
        rt->setSizeDelta(size);
        rt->setPosition({centre.x, centre.y, 0});
        go->AddComponent<Image>();
        return go;
    }
    std::shared_ptr<Recorder> recorder(const std::shared_ptr<GameObject>& go) {
        auto r = go->AddComponent<Recorder>();
        r->out = &events;
        return r;
    }
    void pointer(float x, float y, bool down) {
        Input::InjectPointer(x, y, down);
        player.Step(1.0f / 60);
    }
    void key(KeyCode k) {
        Input::InjectKey(k, true);
        player.Step(1.0f / 60);
        Input::InjectKey(k, false);
        player.Step(1.0f / 60);
    }
    std::string take() {
        std::string s;
        for (auto& e : events) s += (s.empty() ? "" : " ") + e;
        events.clear();
        return s;
    }

    Player player;
    std::shared_ptr<GameObject> canvasGo;
    std::shared_ptr<Canvas> canvas;
    std::shared_ptr<EventSystem> system;
    std::vector<std::string> events;
};

TEST_F(UiTest, OverlayCanvasMapsTheScreenAndScales) {
    Vector2 local;
    auto go = rect("A", {100, 200}, {50, 50});
    auto* rt = dynamic_cast<RectTransform*>(&go->transform());
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, {110, 190}, nullptr, local));
    EXPECT_EQ(local, Vector2(10, -10));
    // A scaler that matches width with a 360-wide reference doubles everything.
    auto scaler = canvasGo->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {360, 640};
    canvas->refresh();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.0f);
    auto* crt = dynamic_cast<RectTransform*>(&canvasGo->transform());
    EXPECT_EQ(crt->rect().size(), Vector2(360, 640));
    EXPECT_EQ(crt->position(), Vector3(360, 640, 0));
}

TEST_F(UiTest, RaycastFrontMostFirstAcrossSiblingsAndCanvases) {
    auto back = rect("Back", {100, 100}, {100, 100});
    auto front = rect("Front", {100, 100}, {100, 100});
    recorder(back);
    recorder(front);
    pointer(100, 100, true);  // the press comes before the enter of the same frame
    pointer(100, 100, false);
    EXPECT_EQ(take(), "Front:down Front:init Front:enter Front:up Front:click");
    // A second canvas with a higher sorting order is in front of the first.
    auto overlay = GameObject::Create("Overlay", true);
    overlay->AddComponent<Canvas>()->sortingOrder = 5;
    auto top = rect("Top", {100, 100}, {20, 20}, &overlay->transform());
    recorder(top);
    auto hits = system->RaycastAll({100, 100});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].gameObject.get(), top.get());
    EXPECT_EQ(hits[1].gameObject.get(), front.get());
    EXPECT_EQ(hits[2].gameObject.get(), back.get());
    // Masks clip, groups that do not block raycasts let pointers through.
    top->AddComponent<CanvasGroup>()->blocksRaycasts = false;
    front->AddComponent<Mask>();
    auto child = rect("Child", {200, 100}, {100, 100}, &front->transform());
    EXPECT_EQ(system->RaycastAll({100, 100}).front().gameObject.get(), front.get());
    EXPECT_EQ(system->RaycastAll({220, 100}).size(), 0u);
}

TEST_F(UiTest, ClickNeedsReleaseOverThePressedHandler) {
    auto a = rect("A", {100, 100}, {100, 100});
    auto b = rect("B", {300, 100}, {100, 100});
    recorder(a);
    recorder(b);
    pointer(100, 100, true);
    pointer(300, 100, true);   // 200 px: a drag of A begins
    pointer(300, 100, false);  // released over B: drop on B, no click
    EXPECT_EQ(take(), "A:down A:init A:enter A:exit B:enter A:begin A:drag A:up B:drop A:end");
}

TEST_F(UiTest, EnterAndExitWalkTheHierarchyToTheCommonParent) {
    auto parent = rect("Parent", {200, 200}, {300, 300});
    auto left = rect("Left", {150, 200}, {50, 50}, &parent->transform());
    auto right = rect("Right", {250, 200}, {50, 50}, &parent->transform());
    for (auto& go : {parent, left, right}) go->AddComponent<Hover>()->out = &events;
    pointer(150, 200, false);
    EXPECT_EQ(take(), "Left:enter Parent:enter");
    pointer(250, 200, false);
    EXPECT_EQ(take(), "Left:exit Right:enter");
    pointer(600, 600, false);
    EXPECT_EQ(take(), "Right:exit Parent:exit");
}

TEST_F(UiTest, ScrollGoesToTheScrollHandlerUnderThePointer) {
    auto view = rect("View", {360, 640}, {200, 200});
    auto content = rect("Content", {360, 640}, {200, 600}, &view->transform());
    auto sr = view->AddComponent<ScrollRect>();
    sr->content = std::dynamic_pointer_cast<RectTransform>(content->transformPtr());
    sr->horizontal = false;
    sr->movementType = ScrollRect::MovementType::Clamped;
    sr->inertia = false;
    sr->scrollSensitivity = 10;
    int changes = 0;
    sr->onValueChanged()->AddListener([&](Vector2) { ++changes; });
    sr->setVerticalNormalizedPosition(1);  // the top end in view
    EXPECT_NEAR(sr->verticalNormalizedPosition(), 1.0f, 1e-4);
    pointer(360, 640, false);
    EventSystem::InjectScroll(0, -5);  // wheel down: the content moves up
    pointer(360, 640, false);
    EXPECT_NEAR(sr->verticalNormalizedPosition(), 1.0f - 50.0f / 400.0f, 1e-4);
    // Dragging the content up by 1000 px is clamped at the bottom end.
    pointer(360, 640, true);
    pointer(360, 700, true);
    pointer(360, 1640, true);
    pointer(360, 1640, false);
    EXPECT_NEAR(sr->verticalNormalizedPosition(), 0.0f, 1e-4);
    EXPECT_GE(changes, 3);
}

TEST_F(UiTest, SelectionSubmitNavigationAndKeysInAnInputField) {
    auto a = rect("A", {100, 100}, {100, 40});
    auto b = rect("B", {300, 100}, {100, 40});
    auto btnA = a->AddComponent<Button>();
    auto btnB = b->AddComponent<Button>();
    int clicksA = 0, clicksB = 0;
    btnA->onClick()->AddListener([&] { ++clicksA; });
    btnB->onClick()->AddListener([&] { ++clicksB; });
    pointer(100, 100, true);
    pointer(100, 100, false);
    EXPECT_EQ(system->currentSelectedGameObject(), a);
    EXPECT_EQ(clicksA, 1);
    key(KeyCode::RightArrow);
    EXPECT_EQ(system->currentSelectedGameObject(), b);
    key(KeyCode::Return);
    EXPECT_EQ(clicksB, 1);
    btnB->setInteractable(false);
    EXPECT_EQ(system->currentSelectedGameObject(), nullptr);
    pointer(300, 100, true);
    pointer(300, 100, false);
    EXPECT_EQ(clicksB, 1);    // not interactable: no click, no selection
    pointer(600, 600, true);  // a press on nothing keeps nothing selected
    pointer(600, 600, false);

    auto f = rect("Field", {100, 300}, {200, 40});
    auto field = f->AddComponent<InputField>();
    std::vector<std::string> changes, ends;
    field->onValueChanged()->AddListener([&](std::string t) { changes.push_back(t); });
    field->onEndEdit()->AddListener([&](std::string t) { ends.push_back(t); });
    pointer(100, 300, true);
    pointer(100, 300, false);
    ASSERT_TRUE(field->isFocused());
    key(KeyCode::H);
    key(KeyCode::I);
    key(KeyCode::Backspace);
    key(KeyCode::Alpha7);
    key(KeyCode::Return);
    EXPECT_EQ(field->text(), "h7");
    EXPECT_EQ(changes, (std::vector<std::string>{"h", "hi", "h", "h7"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"h7"}));
    EXPECT_FALSE(field->isFocused());
}

// Edits work on whole UTF-8 characters: the limit counts characters, a backspace removes one.
TEST_F(UiTest, InputFieldEditsWholeCharacters) {
    auto f = rect("Field", {100, 300}, {200, 40});
    auto field = f->AddComponent<InputField>();
    field->setText("a\xC3\xB1\xE6\x97\xA5");  // "a", n with tilde (2 bytes), a CJK character (3 bytes)
    pointer(100, 300, true);
    pointer(100, 300, false);
    ASSERT_TRUE(field->isFocused());
    key(KeyCode::Backspace);
    EXPECT_EQ(field->text(), "a\xC3\xB1");
    key(KeyCode::Backspace);
    EXPECT_EQ(field->text(), "a");
    field->setText("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    field->setCharacterLimit(2);
    EXPECT_EQ(field->text(), "\xE6\x97\xA5\xE6\x9C\xAC");
    key(KeyCode::X);  // at the limit: the typed character is cut
    EXPECT_EQ(field->text(), "\xE6\x97\xA5\xE6\x9C\xAC");
}

// Typed text (a window's text input) reaches the field being edited as UTF-8, in place of key letters.
TEST_F(UiTest, TypedTextEditsTheFocusedFieldOnly) {
    auto f = rect("Field", {100, 300}, {200, 40});
    auto field = f->AddComponent<InputField>();
    auto g = rect("Other", {400, 300}, {200, 40});
    auto other = g->AddComponent<InputField>();
    std::vector<std::string> changes, ends;
    field->onValueChanged()->AddListener([&](std::string t) { changes.push_back(t); });
    field->onEndEdit()->AddListener([&](std::string t) { ends.push_back(t); });
    auto type = [&](const std::string& s) {
        Input::InjectText(s);
        player.Step(1.0f / 60);
    };
    type("lost");  // nothing is being edited
    EXPECT_EQ(field->text(), "");
    pointer(100, 300, true);
    pointer(100, 300, false);
    ASSERT_EQ(InputField::editing(), field.get());
    struct Case {
        const char* typed;
        const char* text;
    } cases[] = {
        {"得分", "得分"},                      // CJK, committed by an input method
        {"Ab 1", "得分Ab 1"},                   // capitals and space as typed, not as key codes
        {"x\n\t\x7F", "得分Ab 1x"},            // control characters are not text
        {"\xFF!", "得分Ab 1x\xEF\xBF\xBD!"},   // a byte that is no UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) {
        type(c.typed);
        EXPECT_EQ(field->text(), c.text) << c.typed;
    }
    EXPECT_EQ(changes.size(), 4u);
    // A key down together with typed text does not type its letter twice.
    Input::InjectKey(KeyCode::Z, true);
    type("z");
    Input::InjectKey(KeyCode::Z, false);
    player.Step(1.0f / 60);
    EXPECT_EQ(field->text(), std::string(cases[3].text) + "z");
    key(KeyCode::Backspace);
    key(KeyCode::Return);
    EXPECT_EQ(ends, (std::vector<std::string>{cases[3].text}));
    EXPECT_EQ(InputField::editing(), nullptr);
    type("after");
    EXPECT_EQ(field->text(), cases[3].text);
    EXPECT_EQ(other->text(), "");
    // Focusing one field ends the edit of another.
    pointer(100, 300, true);
    pointer(100, 300, false);
    pointer(400, 300, true);
    pointer(400, 300, false);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(InputField::editing(), other.get());
    type("o");
    EXPECT_EQ(other->text(), "o");
    EXPECT_EQ(field->text(), cases[3].text);
    g->SetActive(false);  // a disabled field ends its edit
    EXPECT_EQ(InputField::editing(), nullptr);
}

TEST_F(UiTest, ToggleGroupKeepsOneOn) {
    auto g = canvasGo->AddComponent<ToggleGroup>();
    auto t1 = rect("T1", {100, 100}, {50, 50})->AddComponent<Toggle>();
    auto t2 = rect("T2", {200, 100}, {50, 50})->AddComponent<Toggle>();
    t1->setGroup(g.get());
    t2->setGroup(g.get());
    std::vector<std::string> seen;
    t1->onValueChanged()->AddListener([&](bool on) { seen.push_back(std::string("t1:") + (on ? "on" : "off")); });
    t2->onValueChanged()->AddListener([&](bool on) { seen.push_back(std::string("t2:") + (on ? "on" : "off")); });
    pointer(100, 100, true);
    pointer(100, 100, false);
    pointer(200, 100, true);
    pointer(200, 100, false);
    pointer(200, 100, true);  // switching the last one off is refused
    pointer(200, 100, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"t1:on", "t1:off", "t2:on"}));
    EXPECT_TRUE(t2->isOn());
}

TEST(UiEvent, RemoveAllKeepsPersistentAndInvokeUsesASnapshot) {
    UiEvent<int> ev;
    std::vector<int> calls;
    ev.AddPersistentListener([&](int v) { calls.push_back(v * 100); });
    int second = 0;
    ev.AddListener([&](int v) {
        calls.push_back(v);
        ev.RemoveListener(second);                            // removed during the invoke: still called by it
        ev.AddListener([&](int w) { calls.push_back(-w); });  // added during it: next invoke
    });
    second = ev.AddListener([&](int v) { calls.push_back(v + 1); });
    ev.Invoke(1);
    EXPECT_EQ(calls, (std::vector<int>{100, 1, 2}));
    ev.RemoveAllListeners();
    calls.clear();
    ev.Invoke(2);
    EXPECT_EQ(calls, (std::vector<int>{200}));
    EXPECT_EQ(ev.listenerCount(), 0);
}

// A listener that clears the event (a screen closing itself from its own button) spares the rest of that
// invocation; the next one calls only what is left.
TEST(UiEvent, RemoveAllListenersInsideAListenerSparesTheRestOfThatInvoke) {
    UiEvent<> ev;
    std::vector<std::string> calls;
    ev.AddPersistentListener([&] { calls.push_back("persistent"); });
    ev.AddListener([&] {
        calls.push_back("closer");
        ev.RemoveAllListeners();
    });
    ev.AddListener([&] { calls.push_back("after"); });
    ev.Invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"persistent", "closer", "after"}));
    calls.clear();
    ev.Invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"persistent"}));
}

}  // namespace
}  // namespace rh::engine::ui
