// Sections: UTF-8 and markup - measuring and line breaks - drawing.
#include "platform/render/text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/render/font.h"

namespace rh::render {

using engine::Color;

// ---------------------------------------------------------------------------------- UTF-8 and markup
namespace {

// Reads one code point at i and moves i past it. Malformed input yields U+FFFD and still moves i
// by at least one byte, which the caller's loop relies on to end. The caller must ensure i <
// s.size().
std::uint32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces; -1 marks a byte that cannot
    // start a sequence.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for n = 1, 2 or 3. Bytes C3 A9 give
    // 3, then 3 << 6 | 0x29 = 0xE9.
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    if (n > 0 && i + static_cast<std::size_t>(n) >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        // i stops on the offending byte, not after it, so that byte is decoded afresh: C3 41 gives
        // U+FFFD and then 'A'.
        if ((cc >> 6) != 2) {
            i += static_cast<std::size_t>(k);
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += static_cast<std::size_t>(n) + 1;
    return cp;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts #RRGGBB, #RRGGBBAA or a lower-case name from the table, optionally in quotes. `out` is
// written only on success. "#ff8000" gives 1, 128/255 = 0.502, 0 and, with no fourth pair, alpha
// 1.
bool parseColor(std::string_view v, Color& out) {
    if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.size() >= 2) v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#') {
        v.remove_prefix(1);
        if (v.size() != 6 && v.size() != 8) return false;
        float ch[4] = {1, 1, 1, 1};
        for (std::size_t k = 0; k < v.size() / 2; ++k) {
            int hi = hex(v[2 * k]), lo = hex(v[2 * k + 1]);
            if (hi < 0 || lo < 0) return false;
            ch[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        out = {ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    static const struct {
        const char* name;
        Color c;
    } kNames[] = {{"red", {1, 0, 0}},           {"green", {0, 0.5f, 0}},   {"blue", {0, 0, 1}},
                  {"white", {1, 1, 1}},         {"black", {0, 0, 0}},      {"yellow", {1, 0.92f, 0.016f}},
                  {"cyan", {0, 1, 1}},          {"magenta", {1, 0, 1}},    {"gray", {0.5f, 0.5f, 0.5f}},
                  {"grey", {0.5f, 0.5f, 0.5f}}, {"orange", {1, 0.65f, 0}}, {"purple", {0.5f, 0, 0.5f}}};
    for (const auto& n : kNames)
        if (v == n.name) {
            out = n.c;
            return true;
        }
    return false;
}

bool parseInt(std::string_view v, int& out) {
    if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.size() >= 2) v = v.substr(1, v.size() - 2);
    // Six digits at most, so n cannot overflow an int. Signs and blanks fail the digit test below.
    if (v.empty() || v.size() > 6) return false;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    out = n;
    return true;
}

}  // namespace

// Flattens the text into one item for each character or sprite, each carrying its own colour, size
// and weight, so later steps need no knowledge of tags. A tag that is unknown or has a bad value
// is kept as visible text.
std::vector<TextItem> parseRichText(const std::string& text, bool rich, Color base, int size) {
    std::vector<TextItem> out;
    out.reserve(text.size());
    // The first entry of each stack is the label's own style. Closing tags never pop it, so back()
    // is valid even with surplus closing tags.
    std::vector<Color> colors{base};
    std::vector<int> sizes{size};
    int bold = 0;
    std::string_view s = text;
    auto item = [&](std::uint32_t cp, int sprite) {
        TextItem t;
        t.codepoint = cp;
        t.sprite = sprite;
        t.color = colors.back();  // tag colours carry the label's alpha already
        t.size = sizes.back();
        t.bold = bold > 0;
        out.push_back(t);
    };
    for (std::size_t i = 0; i < s.size();) {
        if (rich && s[i] == '<') {
            const std::size_t close = s.find('>', i);
            if (close != std::string_view::npos) {
                std::string_view body = s.substr(i + 1, close - i - 1);
                const bool end = !body.empty() && body[0] == '/';
                if (end) body.remove_prefix(1);
                const std::size_t eq = body.find('=');
                const std::string_view name = body.substr(0, eq);
                const std::string_view value = eq == std::string_view::npos ? std::string_view{} : body.substr(eq + 1);
                bool known = true;
                Color c;
                int n = 0;
                if (name == "color" && end) {
                    if (colors.size() > 1) colors.pop_back();
                } else if (name == "color" && parseColor(value, c)) {
                    // Alpha multiplies down the nesting: a half-transparent tag colour inside a
                    // label of alpha 0.5 ends at 0.25.
                    c.a *= colors.back().a;
                    colors.push_back(c);
                } else if (name == "size" && end) {
                    if (sizes.size() > 1) sizes.pop_back();
                } else if (name == "size" && parseInt(value, n)) {
                    sizes.push_back(std::clamp(n, 1, 512));
                } else if (name == "b" && eq == std::string_view::npos) {
                    // A depth counter, not a flag: after two opening tags and one closing tag the
                    // text is still bold.
                    bold += end ? (bold > 0 ? -1 : 0) : 1;
                } else if (name == "sprite" && !end && parseInt(value, n)) {
                    // A sprite becomes an item in the current style, with codepoint 0; sprite >= 0
                    // is what tells it from text.
                    item(0, n);
                } else if ((name == "i" || name == "u" || name == "s") && eq == std::string_view::npos) {
                } else if (name == "mark" || name == "material") {
                } else {
                    known = false;
                }
                if (known) {
                    i = close + 1;
                    continue;
                }
            }
        }
        // Reached for plain characters and for a '<' that opens no known tag. Only the '<' is
        // consumed then, and the rest of the tag follows as ordinary characters.
        item(decodeUtf8(s, i), -1);
    }
    return out;
}

// --------------------------------------------------------------------------- measuring and line breaks
namespace {

Font& faceOf(const TextItem& t) { return t.bold ? Font::bold() : Font::regular(); }

// Scales the sprite to the text size in height and keeps its proportions: a 64 x 32 sprite at size
// 20 is 40 wide. A missing sprite takes no room.
float spriteWidth(const TextItem& t, const engine::SpriteAsset* sprites) {
    auto sp = sprites ? sprites->sprite(t.sprite) : nullptr;
    if (!sp || sp->rect().height <= 0) return 0;
    return static_cast<float>(t.size) * sp->rect().width / sp->rect().height;
}

float advanceOf(const TextItem& t, const engine::SpriteAsset* sprites) {
    if (t.sprite >= 0) return spriteWidth(t, sprites);
    if (t.codepoint == '\n') return 0;
    return faceOf(t).glyph(t.codepoint, t.size).advance;
}

// Records items [first, end) as a line. The largest item sets its height and ascender; an empty
// line takes the default size so that blank lines keep their height. Metrics come from the regular
// face even for bold text.
void finishLine(std::vector<TextLine>& lines, const std::vector<TextItem>& items, std::size_t first, std::size_t end,
                float width, float defaultSize) {
    TextLine l;
    l.first = first;
    l.count = end - first;
    l.width = width;
    int size = 0;
    for (std::size_t i = first; i < end; ++i) size = std::max(size, items[i].size);
    if (size == 0) size = static_cast<int>(defaultSize);
    l.height = Font::regular().lineHeight(size);
    l.ascender = Font::regular().ascender(size);
    lines.push_back(l);
}

}  // namespace

// Greedy line breaking: items are added until one does not fit, then the line is cut at its last
// space, or right before that item if there is none. With items 10 wide and maxWidth 50, "ab cdef"
// overflows at 'e'; "ab" is closed with width 20 and the next line starts with "cd" already
// counted.
std::vector<TextLine> breakLines(const std::vector<TextItem>& items, float maxWidth, float defaultSize,
                                 const engine::SpriteAsset* sprites) {
    std::vector<TextLine> lines;
    std::size_t first = 0;
    float width = 0;
    std::size_t lastSpace = SIZE_MAX;  // index of the last space on the current line
    float widthAtSpace = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TextItem& t = items[i];
        if (t.sprite < 0 && t.codepoint == '\n') {
            finishLine(lines, items, first, i, width, defaultSize);
            first = i + 1;
            width = 0;
            lastSpace = SIZE_MAX;
            continue;
        }
        const float a = advanceOf(t, sprites);
        const bool space = t.sprite < 0 && t.codepoint == ' ';
        // Half a pixel of slack absorbs rounding in the summed widths. Spaces may overhang and
        // never cause a break. The i > first test gives each wrapped line at least one item, even
        // if it is wider than the box.
        if (!space && width + a > maxWidth + 0.5f && i > first) {
            if (lastSpace != SIZE_MAX) {
                // Break after the last space: the space is dropped with its width.
                finishLine(lines, items, first, lastSpace, widthAtSpace, defaultSize);
                first = lastSpace + 1;
                width = 0;
                // The items between the space and i move to the new line, so their width is summed
                // again.
                for (std::size_t k = first; k < i; ++k) width += advanceOf(items[k], sprites);
            } else {
                finishLine(lines, items, first, i, width, defaultSize);
                first = i;
                width = 0;
            }
            lastSpace = SIZE_MAX;
        }
        if (space) {
            lastSpace = i;
            // Taken before the space's own advance is added, so alignment ignores the dropped
            // space.
            widthAtSpace = width;
        }
        width += a;
    }
    // Runs even when nothing is left, so empty input gives one line and a trailing newline adds an
    // empty one.
    finishLine(lines, items, first, items.size(), width, defaultSize);
    return lines;
}

// -------------------------------------------------------------------------------------------- drawing
void drawText(Raster& r, const Clip& clip, const TextBox& box, const std::vector<TextItem>& items, int defaultSize,
              const engine::SpriteAsset* sprites, float alpha, bool gray) {
    if (items.empty()) return;
    const float boxW = box.x1 - box.x0;
    const auto lines = breakLines(items, boxW, static_cast<float>(defaultSize), sprites);
    float total = 0;
    for (const auto& l : lines) total += l.height;
    // Anchor 5, for example, is row 1, column 2: middle right.
    const int row = box.anchor / 3, col = box.anchor % 3;  // row 0 upper, 1 middle, 2 lower
    const float fh = static_cast<float>(r.buffer().height);
    // The box has y up, while lines are laid out downwards. From here on y and baseline count down
    // from the top of the buffer.
    const float top = fh - box.y1, boxH = box.y1 - box.y0;
    // Text taller than the box gives a negative offset: centred text spills over equally at both
    // ends, lower text at the top.
    float y = top + (row == 0 ? 0 : row == 1 ? (boxH - total) / 2 : boxH - total);
    for (const auto& l : lines) {
        float x = box.x0 + (col == 0 ? 0 : col == 1 ? (boxW - l.width) / 2 : boxW - l.width);
        const float baseline = y + l.ascender;
        for (std::size_t i = l.first; i < l.first + l.count; ++i) {
            const TextItem& t = items[i];
            Color c = t.color;
            c.a *= alpha;
            if (t.sprite >= 0) {
                const float w = spriteWidth(t, sprites);
                auto sp = sprites ? sprites->sprite(t.sprite) : nullptr;
                if (sp && sp->texture() && w > 0) {
                    const engine::Rect sr = sp->rect();
                    // One line high, sitting on the baseline a fifth of its height below it.
                    const float bottom = fh - (baseline + 0.2f * static_cast<float>(t.size));
                    r.blit(clip, x, bottom, x + w, bottom + static_cast<float>(t.size), *sp->texture(), sr.x, sr.y,
                           sr.x + sr.width, sr.y + sr.height, Tint::of(Color(1, 1, 1, c.a), gray));
                }
                // The pen moves by the measured width whether or not the sprite was drawn, which
                // keeps the line in step with breakLines.
                x += w;
                continue;
            }
            const Glyph& g = faceOf(t).glyph(t.codepoint, t.size);
            // Glyphs without pixels, such as a space, only advance. Rounding is applied to the
            // drawn position alone; x keeps its fraction, so errors do not add up along the line.
            if (!g.coverage.empty())
                r.coverage(clip, static_cast<int>(std::lround(x)) + g.left,
                           static_cast<int>(std::lround(baseline)) - g.top, g.coverage.data(), g.width, g.height,
                           g.pitch, Tint::of(c, gray));
            x += g.advance;
        }
        y += l.height;
    }
}

}  // namespace rh::render
