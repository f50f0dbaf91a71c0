// Text: rich-text markup into coloured runs, runs into lines, lines into pixels.
//
// Markup (when rich): <color=#RRGGBB>, <color=#RRGGBBAA>, <color=NAME> (red, green, blue, white, black,
// yellow, cyan, magenta, gray, grey, orange, purple) and </color>; <size=N> and </size>; <b> and </b> (the
// bold face); <i>, <u>, <s>, <mark=...>, <material=...> are read and ignored; <sprite=N> is an inline
// sprite one line high (from the label's sprite set; without one it takes no room). Tags nest; an
// unmatched closing tag does nothing. Anything else in angle brackets is text.
//
// Layout: lines break at "\n" and, when a line would pass the box width, after the last space on it (a
// word longer than the box is broken where it overflows). Lines are aligned in the box by the anchor;
// lines past the box's bottom are still drawn (the box never truncates).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/sprite.h"
#include "platform/render/raster.h"

namespace rh::render {

struct TextItem {
    std::uint32_t codepoint = 0;  // 0 for a sprite
    int sprite = -1;
    engine::Color color;
    int size = 14;  // pixels
    bool bold = false;
};

// Decodes UTF-8 (bad bytes become U+FFFD) and the markup into items; `base` is the label's colour.
std::vector<TextItem> parseRichText(const std::string& text, bool rich, engine::Color base, int size);

struct TextLine {
    std::size_t first = 0, count = 0;  // items
    float width = 0;
    float height = 0;
    float ascender = 0;
};

// Items broken into lines no wider than maxWidth pixels (see the layout rules above).
std::vector<TextLine> breakLines(const std::vector<TextItem>& items, float maxWidth, float defaultSize,
                                 const engine::SpriteAsset* sprites);

struct TextBox {
    float x0, y0, x1, y1;  // screen pixels, y up
    int anchor = 0;        // Text::Anchor: 0 upper left ... 8 lower right
};

// Draws `items` laid out in `box`; `alpha` multiplies every colour, gray draws luminance.
void drawText(Raster& r, const Clip& clip, const TextBox& box, const std::vector<TextItem>& items, int defaultSize,
              const engine::SpriteAsset* sprites, float alpha, bool gray);

}  // namespace rh::render
