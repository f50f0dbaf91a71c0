// Layout that measures text: labels as layout elements, fitters and groups over them, and rebuilds that
// happen only when something under a layout changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/layout.h"
#include "platform/render/font.h"

namespace rh::engine::ui {
namespace {

// Builds small trees of rect transforms under one canvas at a fixed screen size. Layout runs
// either through step, as in a frame, or through ForceRebuildLayoutImmediate within the test.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setStdout(false);
        Screen::SetResolution(720, 1280);
        canvasGo = GameObject::Create("Canvas", true);
        canvasGo->AddComponent<Canvas>();
    }
    std::shared_ptr<GameObject> node(const std::string& name, Transform& parent, Vector2 size) {
        auto go = GameObject::Create(name, true);
        go->transform().SetParent(&parent, false);
        rectOf(*go).setSizeDelta(size);
        return go;
    }
    // The height of 10 is only a start value. It differs from a line's height, so a test can tell
    // whether layout has set it.
    std::shared_ptr<Text> label(const std::string& name, Transform& parent, const std::string& text, float width,
                                int size = 20) {
        auto go = node(name, parent, {width, 10});
        auto t = go->AddComponent<Text>();
        t->setFontSize(size);
        t->setText(text);
        return t;
    }
    // The cast to a reference throws std::bad_cast for an object without a RectTransform, so
    // objects passed here must be created as node does it.
    static RectTransform& rectOf(GameObject& go) { return dynamic_cast<RectTransform&>(go.transform()); }
    // Expected sizes are measured with the font code itself, so the tests hold no pixel numbers
    // that depend on the font.
    static float line(int px) { return render::FontChain(nullptr, render::kPlain).lineHeight(px); }
    static float advance(std::uint32_t cp, int px) { return render::FontChain(nullptr, render::kPlain).advance(cp, px); }
    void step() { player.Step(1.0f / 60); }

    Player player;
    std::shared_ptr<GameObject> canvasGo;
};

TEST_F(LayoutTest, ALabelPrefersTheSizeOfItsTextAndAFitterFitsIt) {
    // 0x5F97 is the code point of the character used in the CJK case below.
    const float a = advance('A', 20), space = advance(' ', 20), han = advance(0x5F97, 20);
    // The preferred width is that of the longest line before wrapping, while the preferred height
    // counts the lines after wrapping at the label's own width. At 4.5 times the width of A, each
    // group of four fits but not two groups, which gives three lines, yet the preferred width
    // stays 12 letters and 2 spaces. At 2.5 characters the CJK text breaks into two lines of two.
    struct Case {
        std::string text;
        float width;  // the label's own width, which the text wraps at
        float wantWidth;
        int wantLines;
    } cases[] = {
        {"", 100, 0, 1},                        // an empty label is one line high
        {"AA", 100, 2 * a, 1},
        {"A\nAAA", 100, 3 * a, 2},
        {"AAAA AAAA AAAA", 4.5f * a, 12 * a + 2 * space, 3},  // wraps after each space: three lines
        {"得得得得", 2.5f * han, 4 * han, 2},   // CJK breaks between characters
    };
    for (const auto& c : cases) {
        auto t = label("L", canvasGo->transform(), c.text, c.width);
        EXPECT_NEAR(t->preferredWidth(), c.wantWidth, 0.01) << c.text;
        EXPECT_NEAR(t->preferredHeight(), c.wantLines * line(20), 0.01) << c.text;
        auto fitter = t->gameObject().AddComponent<ContentSizeFitter>();
        // The vertical fit is tried alone first: the width must stay as given, because the line
        // count depends on it.
        fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
        LayoutRebuilder::ForceRebuildLayoutImmediate(rectOf(t->gameObject()));
        EXPECT_NEAR(rectOf(t->gameObject()).rect().height, c.wantLines * line(20), 0.01) << c.text;
        EXPECT_FLOAT_EQ(rectOf(t->gameObject()).rect().width, c.width) << c.text;
        fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
        LayoutRebuilder::ForceRebuildLayoutImmediate(rectOf(t->gameObject()));
        EXPECT_NEAR(rectOf(t->gameObject()).rect().width, c.wantWidth, 0.01) << c.text;
        // Removed at once so that the next case starts with an empty canvas.
        Object::DestroyImmediate(t->gameObjectPtr());
    }
    // Without wrapping, a label is one line per "\n" whatever its width.
    auto t = label("L", canvasGo->transform(), "AAAA AAAA AAAA", a);
    t->setHorizontalOverflow(Text::HorizontalWrapMode::Overflow);
    EXPECT_NEAR(t->preferredHeight(), line(20), 0.01);
    // Size, font size and line spacing change what it prefers.
    t->setFontSize(40);
    EXPECT_NEAR(t->preferredHeight(), line(40), 0.01);
    // Line spacing is a factor on the line height, so one line at 2 counts as two.
    t->setLineSpacing(2);
    EXPECT_NEAR(t->preferredHeight(), 2 * line(40), 0.01);
}

TEST_F(LayoutTest, AVerticalGroupOfLabelsStacksThemByTheirHeights) {
    auto content = node("Content", canvasGo->transform(), {300, 0});
    auto group = content->AddComponent<VerticalLayoutGroup>();
    group->spacing = 4;
    // In the order left, right, top, bottom, as the expected positions below show: 2 shifts x, 6
    // comes above the first label and 8 below the last.
    group->padding = {2, 0, 6, 8};
    group->childControlHeight = true;
    auto fitter = content->AddComponent<ContentSizeFitter>();
    fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    const std::vector<std::string> texts = {"one", "two\nlines", "three\nlines\nhere"};
    std::vector<std::shared_ptr<Text>> labels;
    for (const auto& s : texts) labels.push_back(label("L", content->transform(), s, 280));
    step();
    // The running top edge of the next label, starting at the top padding. Label i has i + 1
    // lines, and each label moves the edge on by its height plus the spacing of 4.
    float top = 6;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const RectTransform& r = rectOf(labels[i]->gameObject());
        const float h = float(i + 1) * line(20);
        EXPECT_NEAR(r.rect().height, h, 0.01) << i;
        EXPECT_NEAR(r.anchoredPosition().y, -(top + h / 2), 0.01) << i;  // centre pivot, from the top
        // Left padding of 2 plus half the label's width of 280, since the position is that of the
        // centre.
        EXPECT_NEAR(r.anchoredPosition().x, 2 + 140, 0.01) << i;
        top += h + 4;
    }
    // Top padding, 1 + 2 + 3 lines, two gaps of 4 and the bottom padding.
    EXPECT_NEAR(rectOf(*content).rect().height, 6 + 6 * line(20) + 2 * 4 + 8, 0.01);
    // A group that does not control heights keeps each child's own.
    group->childControlHeight = false;
    // The earlier pass stretched the labels to their text, so their heights are set back to 10.
    // The group then comes to 6 + 30 + 8 + 8 = 52.
    for (auto& l : labels) rectOf(l->gameObject()).setSizeDelta({280, 10});
    LayoutRebuilder::ForceRebuildLayoutImmediate(rectOf(*content));
    EXPECT_NEAR(rectOf(*content).rect().height, 6 + 3 * 10 + 2 * 4 + 8, 0.01);
}

TEST_F(LayoutTest, GroupsRebuildOnlyWhenSomethingUnderThemChanged) {
    auto content = node("Content", canvasGo->transform(), {300, 0});
    auto group = content->AddComponent<VerticalLayoutGroup>();
    group->childControlHeight = true;
    auto a = label("A", content->transform(), "a", 280);
    auto b = label("B", content->transform(), "b", 280);
    auto c = node("C", content->transform(), {280, 30});
    step();
    RectTransform& rb = rectOf(b->gameObject());
    const Vector2 placed = rb.anchoredPosition();
    // Something moved by hand stays where it was put while nothing under the group changes...
    auto unsettle = [&] { rb.setAnchoredPosition({999, 999}); };
    unsettle();
    step();
    step();
    EXPECT_EQ(rb.anchoredPosition(), Vector2(999, 999));
    // ...and each kind of change puts the group back to work.
    struct Change {
        const char* what;
        // The changes run in order on the same tree and are not undone: C is still inactive when
        // it becomes the first sibling, and D stays for the last change.
        std::function<void()> apply;
    } changes[] = {
        {"a label's text", [&] { b->setText("b2"); }},
        {"a label's font size", [&] { b->setFontSize(21); }},
        {"a child's size", [&] { rectOf(*c).setSizeDelta({280, 31}); }},
        {"a child's activity", [&] { c->SetActive(false); }},
        {"the child order", [&] { c->transform().SetAsFirstSibling(); }},
        {"a new child", [&] { node("D", content->transform(), {10, 10}); }},
        {"the group's own size", [&] { rectOf(*content).setSizeDelta({301, 0}); }},
    };
    for (const auto& ch : changes) {
        unsettle();
        // A step without a change comes first, so a rebuild left over from the previous entry
        // cannot pass for the effect of this one.
        step();
        EXPECT_EQ(rb.anchoredPosition(), Vector2(999, 999)) << ch.what << ": rebuilt before the change";
        ch.apply();
        step();
        EXPECT_NE(rb.anchoredPosition(), Vector2(999, 999)) << ch.what << ": not rebuilt";
    }
    (void)placed;
    (void)a;
}

}  // namespace
}  // namespace rh::engine::ui
