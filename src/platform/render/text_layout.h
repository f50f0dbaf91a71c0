// Text layout: rich-text markup into items, items into lines, and the size a text takes. Used by the
// renderer to draw labels and by the engine's labels to tell layout groups and fitters their preferred size.
//
// Markup (when rich): <color=#RRGGBB>, <color=#RRGGBBAA>, <color=NAME> (red, green, blue, white, black,
// yellow, cyan, magenta, gray, grey, orange, purple) and </color>; <size=N> and </size>; <b> and </b>;
// <i> and </i> (slanted); <sprite=N> and <sprite name="NAME"> (also name=NAME or name='NAME'): an inline
// sprite one line high from the label's sprite set (without one, or a name the set lacks, it takes no
// room); <u>, <s>, <mark=...>, <material=...> are read and ignored. Tags nest; an unmatched closing tag
// does nothing. Anything else in angle brackets is text.
//
// Lines break at "\n" and, when wrapping and a line would pass the box width, after the last space on it
// (a word longer than the box is broken where it overflows; CJK text, which has no spaces, breaks between
// any two characters that way). A line is as high as the line height of its largest size.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/sprite.h"
#include "platform/render/font.h"

namespace rh::engine {
class Font;
}

namespace rh::render {

struct TextItem {
    std::uint32_t codepoint = 0;  // 0 for a sprite
    int sprite = -1;              // a sprite's index in the set; -1 for a character, -2 for a name the set lacks
    engine::Color color;
    int size = 14;  // pixels
    bool bold = false;
    bool italic = false;
};

// Decodes UTF-8 (bad bytes become U+FFFD) and the markup into items; `base` is the label's colour;
// `sprites` resolves <sprite name=...> (nullptr: such a sprite takes no room).
std::vector<TextItem> parseRichText(const std::string& text, bool rich, engine::Color base, int size,
                                    const engine::SpriteAsset* sprites = nullptr);

// How a label's items are measured: its font (nullptr: the bundled chain), its sprite set, its size in
// pixels (for empty lines), and its line spacing (a factor of the line height).
struct TextFormat {
    const engine::Font* font = nullptr;
    const engine::SpriteAsset* sprites = nullptr;
    int size = 14;
    float lineSpacing = 1.0f;
};

// The four styles' chains of one format, made once per layout.
class TextFaces {
public:
    explicit TextFaces(const engine::Font* font)
        : m_chains{FontChain(font, kPlain), FontChain(font, kBold), FontChain(font, kItalic),
                   FontChain(font, kBold | kItalic)} {}
    const FontChain& of(const TextItem& t) const { return m_chains[(t.bold ? 1 : 0) + (t.italic ? 2 : 0)]; }
    const FontChain& plain() const { return m_chains[0]; }

private:
    FontChain m_chains[4];
};

struct TextLine {
    std::size_t first = 0, count = 0;  // items
    float width = 0;
    float height = 0;
    float ascender = 0;
};

constexpr float kNoWrap = std::numeric_limits<float>::infinity();

// Items broken into lines no wider than maxWidth pixels (kNoWrap: only at "\n").
std::vector<TextLine> breakLines(const std::vector<TextItem>& items, float maxWidth, const TextFormat& format);
std::vector<TextLine> breakLines(const std::vector<TextItem>& items, float maxWidth, const TextFormat& format,
                                 const TextFaces& faces);
// The advance of one item (a glyph's, or a sprite's width).
float advanceOf(const TextItem& t, const TextFormat& format, const TextFaces& faces);

struct TextExtent {
    float width = 0, height = 0;
};
// The widest line and the lines' total height when broken at maxWidth.
TextExtent measureText(const std::vector<TextItem>& items, float maxWidth, const TextFormat& format);

}  // namespace rh::render
