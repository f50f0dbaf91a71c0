// Rich-text markup and line breaking.
#include "platform/render/text.h"

#include <gtest/gtest.h>

#include "platform/render/font.h"

namespace rh::render {
namespace {

using engine::Color;

std::string plain(const std::vector<TextItem>& items, std::size_t first, std::size_t count) {
    std::string s;
    for (std::size_t i = first; i < first + count; ++i) s += items[i].sprite >= 0 ? '#' : char(items[i].codepoint);
    return s;
}

TEST(TextTest, MarkupSetsColourSizeBoldAndSpritesAndLeavesOtherBracketsAsText) {
    auto items = parseRichText("a<color=#ff000080>b<size=30>c</size></color><b>d</b><sprite=2><x>", true,
                               Color(1, 1, 1, 0.5f), 12);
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
