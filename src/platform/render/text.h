// Text drawing: a label's items laid out in its box and drawn where its transform puts the box, rotated,
// scaled or mirrored with it.
//
// Lines are aligned in the box by the anchor. With `truncate` (vertical overflow Truncate) only the lines
// that fit the box's height whole are drawn and aligned; otherwise lines past the box are drawn too. With
// `wrap` (horizontal overflow Wrap) lines break at the box width, otherwise only at "\n".
#pragma once

#include <vector>

#include "platform/engine/math.h"
#include "platform/render/raster.h"
#include "platform/render/text_layout.h"

namespace rh::render {

// The box in the label's own units (x0, y0)-(x1, y1), y up, and the map from those units to screen pixels
// (y up): screen = origin + x * axisX + y * axisY. Item sizes are in screen pixels (the label's size
// times the map's scale).
struct TextBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    engine::Vector2 origin{0, 0}, axisX{1, 0}, axisY{0, 1};
    int anchor = 0;  // Text::Anchor: 0 upper left ... 8 lower right
    bool wrap = true;
    bool truncate = false;
    // A box that is a screen rectangle already (x0, y0)-(x1, y1) in pixels.
    static TextBox screen(float x0, float y0, float x1, float y1, int anchor) {
        TextBox b;
        b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1;
        b.anchor = anchor;
        return b;
    }
};

// Where an edit caret goes: the end of the last line drawn, from its top to its bottom (screen pixels).
struct TextCaret {
    engine::Vector2 top, bottom;
    bool placed = false;
};

// Draws `items` laid out in `box`; `alpha` multiplies every colour, gray draws luminance. With `caret`,
// also tells where the caret after the text goes (an empty text too).
void drawText(Raster& r, const Clip& clip, const TextBox& box, const std::vector<TextItem>& items,
              const TextFormat& format, float alpha, bool gray, TextCaret* caret = nullptr);

}  // namespace rh::render
