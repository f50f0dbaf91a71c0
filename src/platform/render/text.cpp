// Sections: placing lines - drawing.
#include "platform/render/text.h"

#include <algorithm>
#include <cmath>

namespace rh::render {

using engine::Color;
using engine::Vector2;

// Layout happens once, in upright box pixels with y down, and toScreen then carries pen positions
// and corners to the screen, so rotation and mirroring never affect where lines break. breakLines
// and the drawing loop share one TextFaces.
void drawText(Raster& r, const Clip& clip, const TextBox& box, const std::vector<TextItem>& items,
              const TextFormat& format, float alpha, bool gray, TextCaret* caret) {
    // With a caret an empty text still goes on, because breakLines returns one empty line for no
    // items and the caret takes its height from that.
    if (items.empty() && !caret) return;
    const float scale = box.axisX.magnitude();
    const float scaleY = box.axisY.magnitude();
    // Both lengths are divisors below, so a collapsed box leaves here and the caret is not placed.
    if (scale <= 0 || scaleY <= 0) return;
    // Layout runs in pixels of the box: x right from its left edge, y down from its top edge.
    const float boxW = (box.x1 - box.x0) * scale, boxH = (box.y1 - box.y0) * scaleY;
    const TextFaces faces(format.font);
    auto lines = breakLines(items, box.wrap ? boxW : kNoWrap, format, faces);
    if (box.truncate) {
        float h = 0;
        std::size_t keep = 0;
        while (keep < lines.size() && h + lines[keep].height <= boxH + 0.5f) h += lines[keep++].height;
        lines.resize(keep);
    }
    // Summed after truncation, so the alignment below counts only the lines that are kept.
    float total = 0;
    for (const auto& l : lines) total += l.height;
    // Anchor 5 gives row 1 and col 2, the middle right.
    const int row = box.anchor / 3, col = box.anchor % 3;  // row 0 upper, 1 middle, 2 lower
    const Vector2 ux = box.axisX / scale, uy = box.axisY / scaleY;  // screen directions of the box's axes
    const Vector2 topLeft = box.origin + box.axisX * box.x0 + box.axisY * box.y1;
    // An upright box (no rotation, no mirroring, square pixels) draws glyph bitmaps as they are.
    const bool upright = std::fabs(ux.y) < 1e-4f && std::fabs(uy.x) < 1e-4f && ux.x > 0 && uy.y > 0 &&
                         std::fabs(scale - scaleY) < 1e-3f * scale;
    const float fh = static_cast<float>(r.buffer().height);
    auto toScreen = [&](float bx, float by) { return topLeft + ux * bx - uy * by; };
    // Goes negative when the text is higher than the box: with boxH 30 and total 50, a middle
    // anchor starts at -10 and overflows equally above and below.
    float y = row == 0 ? 0 : row == 1 ? (boxH - total) / 2 : boxH - total;
    for (const auto& l : lines) {
        float x = col == 0 ? 0 : col == 1 ? (boxW - l.width) / 2 : boxW - l.width;
        const float baseline = y + l.ascender;
        for (std::size_t i = l.first; i < l.first + l.count; ++i) {
            const TextItem& t = items[i];
            Color c = t.color;
            c.a *= alpha;
            if (t.sprite != -1) {
                const float w = advanceOf(t, format, faces);
                auto sp = format.sprites && t.sprite >= 0 ? format.sprites->sprite(t.sprite) : nullptr;
                if (sp && sp->texture() && w > 0) {
                    const engine::Rect sr = sp->rect();
                    // One line high, sitting on the baseline a fifth of its height below it.
                    const float bottom = baseline + 0.2f * static_cast<float>(t.size);
                    // Layout y grows downwards, so top is the smaller value: size 20 on baseline
                    // 50 spans 34 to 54.
                    const float top = bottom - static_cast<float>(t.size);
                    const Vector2 p0 = toScreen(x, bottom), p1 = toScreen(x + w, bottom), p2 = toScreen(x + w, top),
                                  p3 = toScreen(x, top);
                    const float tw = static_cast<float>(sp->texture()->width());
                    const float th = static_cast<float>(sp->texture()->height());
                    const float u0 = sr.x / tw, v0 = sr.y / th, u1 = (sr.x + sr.width) / tw, v1 = (sr.y + sr.height) / th;
                    const engine::DrawVertex v[4] = {{p0, {u0, v0}, Color::white()},
                                                     {p1, {u1, v0}, Color::white()},
                                                     {p2, {u1, v1}, Color::white()},
                                                     {p3, {u0, v1}, Color::white()}};
                    // Only the item's alpha reaches a sprite, which otherwise keeps its own
                    // colours whatever the text colour is.
                    drawQuad(r, clip, v, sp->texture().get(), Tint::of(Color(1, 1, 1, c.a), gray));
                }
                x += w;
                continue;
            }
            const Glyph& g = faces.of(t).glyph(t.codepoint, t.size);
            if (!g.coverage.empty()) {
                if (upright) {
                    // The pen is rounded to a whole pixel before the glyph's offsets apply, and fh
                    // turns y up into a row from the top. With fh 100, p.y 30.4 and g.top 12, the
                    // bitmap starts at row 70 - 12 = 58.
                    const Vector2 p = toScreen(x, baseline);
                    r.coverage(clip, static_cast<int>(std::lround(p.x)) + g.left,
                               static_cast<int>(std::lround(fh - p.y)) - g.top, g.coverage.data(), g.width, g.height,
                               g.pitch, Tint::of(c, gray));
                } else {
                    const Vector2 corner =
                        toScreen(x + static_cast<float>(g.left), baseline - static_cast<float>(g.top));
                    // ux and uy have unit length because item sizes already include the map's
                    // scale. uy points up the box, so one bitmap row down is its negative.
                    r.coverageAffine(clip, corner, ux, uy * -1.0f, g.coverage.data(), g.width, g.height, g.pitch,
                                     Tint::of(c, gray));
                }
            }
            // Also runs for a glyph without coverage, which draws nothing but takes its room.
            x += g.advance;
        }
        if (caret) {
            // Overwritten for each line, so the last line drawn decides, with x standing after its
            // last item.
            caret->top = toScreen(x, y);
            caret->bottom = toScreen(x, y + l.height);
            caret->placed = true;
        }
        y += l.height;
    }
}

}  // namespace rh::render
