// Rich-text markup and line breaking.
#include "platform/render/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/render/font.h"

namespace rh::render {
namespace {

using engine::Color;

// Checks the rich-text parser and the line breaker by turning their items back into a short
// string, in which a sprite item shows as '#'. The markup test compares the whole string and then
// looks at single items by their index in it; the line test flattens the range of items that each
// line covers. Code points are narrowed to char here, so this view suits ASCII text only, and the
// range must lie inside the items.
std::string plain(const std::vector<TextItem>& items, std::size_t first, std::size_t count) {
    std::string s;
    for (std::size_t i = first; i < first + count; ++i) s += items[i].sprite >= 0 ? '#' : char(items[i].codepoint);
    return s;
}

TEST(TextTest, MarkupSetsColourSizeBoldAndSpritesAndLeavesOtherBracketsAsText) {
    auto items = parseRichText("a<color=#ff000080>b<size=30>c</size></color><b>d</b><sprite=2><x>", true,
                               Color(1, 1, 1, 0.5f), 12);
    // Understood tags leave no item, so an index in this string is also an index into items: 4 is
    // the sprite and 5 to 7 are the unknown tag.
    ASSERT_EQ(plain(items, 0, items.size()), "abcd#<x>");
    EXPECT_EQ(items[0].color, Color(1, 1, 1, 0.5f));
    EXPECT_NEAR(items[1].color.a, 0.5f * 128 / 255.0f, 1e-4);  // the tag's alpha times the label's
    EXPECT_EQ(items[1].color.r, 1);
    EXPECT_EQ(items[1].color.g, 0);
    EXPECT_EQ(items[2].size, 30);
    EXPECT_EQ(items[3].size, 12);
    EXPECT_TRUE(items[3].bold);
    EXPECT_FALSE(items[5].bold);
    EXPECT_EQ(items[4].sprite, 2);

    EXPECT_EQ(plain(parseRichText("</color><color=nope>x</b>", true, Color::white(), 12), 0, 1), "<");
    auto off = parseRichText("<b>x</b>", false, Color::white(), 12);
    EXPECT_EQ(plain(off, 0, off.size()), "<b>x</b>");
    auto named = parseRichText("<color=red>r", true, Color::white(), 12);
    EXPECT_EQ(named[0].color, Color(1, 0, 0, 1));
    // Two bytes, then three bytes, then a lone 0xFF that cannot begin a character and becomes the
    // replacement character U+FFFD.
    auto utf = parseRichText("\xC3\xA9\xE2\x82\xAC\xFF", false, Color::white(), 12);
    ASSERT_EQ(utf.size(), 3u);
    EXPECT_EQ(utf[0].codepoint, 0xE9u);
    EXPECT_EQ(utf[1].codepoint, 0x20ACu);
    EXPECT_EQ(utf[2].codepoint, 0xFFFDu);
}

TEST(TextTest, LinesBreakAtNewlinesAndAfterTheLastSpaceThatFits) {
    const int px = 20;
    const float w = Font::regular().glyph('m', px).advance;
    auto items = parseRichText("mm mm mmmmmm\nm", false, Color::white(), px);
    TextFormat format;
    format.size = px;
    auto lines = breakLines(items, w * 3.5f, format);
    std::vector<std::string> got;
    for (const auto& l : lines) got.push_back(plain(items, l.first, l.count));
    // "mm m" fits 3.5 m, "mm mm" does not; the long word breaks where it overflows; "\n" starts a line.
    EXPECT_EQ(got, (std::vector<std::string>{"mm", "mm", "mmm", "mmm", "m"}));
    EXPECT_NEAR(lines[0].width, 2 * w, 0.01);
    EXPECT_GT(lines[0].height, px);  // line height includes the font's spacing
    EXPECT_EQ(breakLines(parseRichText("", false, Color::white(), px), 100, format).size(), 1u);
    // Without wrapping only "\n" breaks.
    EXPECT_EQ(breakLines(items, kNoWrap, format).size(), 2u);
}

}  // namespace
}  // namespace rh::render

namespace rh::render {
namespace {

struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // bounding box of bright pixels (rows from the top)
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

Ink inkOf(const FrameBuffer& fb) {
    Ink k;
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x)
            if (fb.row(y)[x * 4] > 128) {
                k.x0 = std::min(k.x0, x);
                k.x1 = std::max(k.x1, x);
                k.y0 = std::min(k.y0, y);
                k.y1 = std::max(k.y1, y);
            }
    return k;
}

Ink drawn(const std::string& text, TextBox box) {
    FrameBuffer fb(200, 200);
    fb.clear(0, 0, 0, 255);
    Raster r(fb);
    TextFormat f;
    f.size = 20;
    drawText(r, r.full(), box, parseRichText(text, false, engine::Color::white(), 20), f, 1, false);
    return inkOf(fb);
}

TEST(TextTest, OverflowModesDecideWhichLinesDrawAndWhereTheyBreak) {
    const float line = FontChain(nullptr, kPlain).lineHeight(20);
    // A box one and a half lines high at the top left of a 200 x 200 frame.
    auto box = TextBox::screen(0, 200 - 1.5f * line, 100, 200, 0);
    const std::string three = "AAA\nAAA\nAAA";
    EXPECT_GT(drawn(three, box).y1, 2 * line);  // Overflow: every line
    box.truncate = true;
    const Ink cut = drawn(three, box);
    EXPECT_LT(cut.y1, line);  // Truncate: only the line that fits whole
    EXPECT_GT(cut.width(), 20);
    box.anchor = 7;  // lower centre: the kept lines sit at the bottom of the box
    EXPECT_GT(drawn(three, box).y1, line);
    auto tiny = TextBox::screen(0, 200 - 0.5f * line, 100, 200, 0);
    tiny.truncate = true;
    EXPECT_EQ(drawn("A", tiny).x1, -1);  // not even one line fits: nothing draws
    // Wrap breaks at the box's width; Overflow runs past it on one line.
    auto narrow = TextBox::screen(0, 0, 50, 200, 0);
    const Ink wrapped = drawn("AAAA AAAA", narrow);
    EXPECT_LE(wrapped.x1, 50);
    EXPECT_GT(wrapped.y1, line);
    narrow.wrap = false;
    const Ink overflow = drawn("AAAA AAAA", narrow);
    EXPECT_GT(overflow.x1, 80);
    EXPECT_LT(overflow.y1, line);
}

TEST(TextTest, TextTurnsScalesAndMirrorsWithItsBox) {
    // The same box in its own units, placed at the frame's centre by different maps.
    auto placed = [](engine::Vector2 ax, engine::Vector2 ay) {
        TextBox b;
        b.x0 = -60, b.y0 = -15, b.x1 = 60, b.y1 = 15;
        b.origin = {100, 100};
        b.axisX = ax;
        b.axisY = ay;
        b.anchor = 4;
        return b;
    };
    const Ink upright = drawn("AAAAAA", placed({1, 0}, {0, 1}));
    EXPECT_GT(upright.width(), 2 * upright.height());
    const Ink turned = drawn("AAAAAA", placed({0, 1}, {-1, 0}));  // a quarter turn counter-clockwise
    EXPECT_GT(turned.height(), 2 * turned.width());
    EXPECT_NEAR(turned.height(), upright.width(), 3);
    EXPECT_NEAR(turned.width(), upright.height(), 3);
    const Ink doubled = drawn("AAAAAA", placed({2, 0}, {0, 2}));  // scale is taken by the sizes, not here
    EXPECT_NEAR(doubled.width(), upright.width(), 2);
    const Ink mirrored = drawn("AAAAAA", placed({-1, 0}, {0, 1}));
    EXPECT_NEAR(mirrored.width(), upright.width(), 2);
    EXPECT_NEAR(mirrored.x0 - 100, 100 - upright.x1, 2);  // the run reflected about the centre
    const float c = std::sqrt(0.5f);
    const Ink diagonal = drawn("AAAAAA", placed({c, c}, {-c, c}));
    EXPECT_NEAR(diagonal.width(), diagonal.height(), 6);  // at 45 degrees the run is as wide as it is tall
    EXPECT_GT(diagonal.width(), upright.height() + 20);
}

}  // namespace
}  // namespace rh::render
