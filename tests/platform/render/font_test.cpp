// The face chain: a label's own font first, then the bundled Latin and CJK faces, drawn to pixels.
#include "platform/render/font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/engine/font.h"
#include "platform/render/text.h"

namespace rh::render {
namespace {

using engine::Color;

// The pixels a string draws at 32 px, white on black, in a 96 x 48 frame.
std::vector<std::uint8_t> ink(const std::string& s, const engine::Font* font = nullptr) {
    FrameBuffer fb(96, 48);
    fb.clear(0, 0, 0, 255);
    Raster r(fb);
    TextFormat f;
    f.font = font;
    f.size = 32;
    drawText(r, r.full(), TextBox::screen(0, 0, 96, 48, 0), parseRichText(s, false, Color::white(), 32), f, 1, false);
    return fb.pixels;
}

int inked(const std::vector<std::uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) n += px[i] > 128;
    return n;
}

std::shared_ptr<engine::Font> fontFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::make_shared<engine::Font>("f", engine::Font::Bytes(std::istreambuf_iterator<char>(in), {}));
}

TEST(FontTest, EveryScriptDrawsItsOwnGlyphsNotTheMissingBox) {
    ASSERT_NE(Font::cjk(), nullptr) << Font::cjkFile() << " (fonts-wqy-microhei) is missing";
    const auto box = ink("\U0010FFFD");  // no face has a private-use code point of plane 16
    // Han (as the game's texts are), kana, Hangul, Cyrillic, Greek, Latin with marks, symbols.
    const std::vector<std::string> texts = {"得", "分", "加载", "あ", "한", "Ж", "Ω", "é", "€", "★", "→"};
    std::vector<std::vector<std::uint8_t>> seen;
    for (const auto& t : texts) {
        const auto px = ink(t);
        EXPECT_GT(inked(px), 20) << t << " draws almost nothing";
        EXPECT_NE(px, box) << t << " draws as the missing-glyph box";
        for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_NE(px, seen[k]) << t << " draws as " << texts[k];
        seen.push_back(px);
    }
}

TEST(FontTest, ALabelsOwnFontComesFirstAndTheChainFillsWhatItLacks) {
    auto mono = fontFile(Font::directory() + "/DejaVuSansMono.ttf");
    FontChain own(mono.get(), kPlain), plain(nullptr, kPlain);
    // The monospaced face gives 'i' and 'm' one advance; the default face does not.
    EXPECT_FLOAT_EQ(own.advance('i', 20), own.advance('m', 20));
    EXPECT_LT(plain.advance('i', 20), plain.advance('m', 20));
    EXPECT_NE(ink("Wi", mono.get()), ink("Wi"));
    // Characters the font lacks come from the bundled faces: the same pixels as without a font.
    EXPECT_EQ(ink("得", mono.get()), ink("得"));
    // A file FreeType cannot read is left out: the label draws with the chain, again and again.
    engine::Font::Bytes junk{'t', 'r', 'u', 'e', 0, 1, 2, 3, 4, 5, 6, 7};  // one table record, all zero
    junk.resize(12 + 16, 0);
    auto broken = std::make_shared<engine::Font>("broken", junk);
    EXPECT_EQ(ink("Wi", broken.get()), ink("Wi"));
    EXPECT_EQ(ink("Wi", broken.get()), ink("Wi"));
    EXPECT_EQ(FontChain::faceOf(*broken), nullptr);
    EXPECT_NE(FontChain::faceOf(*mono), nullptr);
}

TEST(FontTest, FontAssetsRefuseBytesThatAreNoFontFile) {
    using B = engine::Font::Bytes;
    B header{0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};  // two tables
    B twoRecords = header;
    twoRecords.resize(12 + 32, 0);
    B collection{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};  // one font at offset 16
    collection.insert(collection.end(), twoRecords.begin(), twoRecords.end());
    B badOffset = collection;
    badOffset[15] = 200;
    for (const B& bad : {B{}, B{'G', 'I', 'F', '8', '9', 'a'}, B(64, 0), header, B{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0},
                         badOffset})
        EXPECT_THROW(engine::Font("x", bad), std::invalid_argument);
    for (const B& good : {twoRecords, collection}) EXPECT_NO_THROW(engine::Font("x", good));
}

TEST(FontTest, BoldAndItalicChangeTheGlyphsOfEveryFace) {
    FrameBuffer fb(96, 48);
    Raster r(fb);
    TextFormat f;
    f.size = 32;
    auto draw = [&](const std::string& markup) {
        fb.clear(0, 0, 0, 255);
        drawText(r, r.full(), TextBox::screen(0, 0, 96, 48, 0), parseRichText(markup, true, Color::white(), 32), f, 1,
                 false);
        return fb.pixels;
    };
    for (const std::string s : {"Ab", "得分"}) {
        const auto plain = draw(s);
        EXPECT_EQ(plain, ink(s));
        EXPECT_GT(inked(draw("<b>" + s + "</b>")), inked(plain)) << s;  // thicker strokes
        EXPECT_NE(draw("<i>" + s + "</i>"), plain) << s;
        EXPECT_NE(draw("<i>" + s + "</i>"), draw("<b><i>" + s + "</i></b>")) << s;
    }
}

}  // namespace
}  // namespace rh::render
