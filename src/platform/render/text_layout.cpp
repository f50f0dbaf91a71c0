// Sections: UTF-8 and markup - measuring and line breaks.
#include "platform/render/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace rh::render {

using engine::Color;

// ---------------------------------------------------------------------------------- UTF-8 and markup
namespace {

// Here n is the number of continuation bytes the lead byte announces, or -1 for a byte that cannot
// lead. Each path moves i forward by at least one byte, which parseRichText's loop relies on to
// end.
std::uint32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits. For E2 82 AC, n is 2 and the mask 0x0F, so cp
    // goes 0x2, 0x82, 0x20AC.
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    // A sequence cut off by the end of the text becomes one U+FFFD and uses up the rest.
    if (n > 0 && i + static_cast<std::size_t>(n) >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc >> 6) != 2) {
            // Stops at the offending byte without consuming it, so C3 followed by "A" gives U+FFFD
            // and then the "A".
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

// Writes out only on success. The caller shows a tag whose colour does not parse as plain text.
bool parseColor(std::string_view v, Color& out) {
    if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.size() >= 2) v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#') {
        v.remove_prefix(1);
        if (v.size() != 6 && v.size() != 8) return false;
        // Alpha starts at 1, so six digits give an opaque colour: #80FF00 becomes about (0.502, 1,
        // 0, 1).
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
    // Names match exactly, in lower case only.
    for (const auto& n : kNames)
        if (v == n.name) {
            out = n.c;
            return true;
        }
    return false;
}

bool parseInt(std::string_view v, int& out) {
    if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.size() >= 2) v = v.substr(1, v.size() - 2);
    // Six digits at most keep n at 999999 or below, so the sum cannot overflow. A sign is refused
    // too, so markup cannot produce the special sprite values -1 and -2.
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

// The sprite name of a <sprite name=...> tag body's value part ("name=..." follows "sprite ").
bool spriteName(std::string_view body, std::string_view& name) {
    if (!body.starts_with("sprite ")) return false;
    body.remove_prefix(7);
    while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    if (!body.starts_with("name=")) return false;
    body.remove_prefix(5);
    while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
    // Quotes come off only as a matching pair. The result is a view into the caller's text and
    // lives no longer than that.
    if (body.size() >= 2 && (body.front() == '"' || body.front() == '\'') && body.back() == body.front())
        body = body.substr(1, body.size() - 2);
    // An empty name is no sprite tag, so parseRichText leaves such a tag in the text.
    if (body.empty()) return false;
    name = body;
    return true;
}

// One pass over the text, with stacks for colour and size and counters for bold and italic. Each
// item copies the style in force when it is added, so later tags do not touch it.
std::vector<TextItem> parseRichText(const std::string& text, bool rich, Color base, int size,
                                    const engine::SpriteAsset* sprites) {
    std::vector<TextItem> out;
    // Each item uses up at least one byte of text, so this is room enough for all of them.
    out.reserve(text.size());
    // The base entry at the bottom of each stack is never popped, so back() stays valid after
    // unmatched closing tags.
    std::vector<Color> colors{base};
    std::vector<int> sizes{size};
    int bold = 0, italic = 0;
    std::string_view s = text;
    auto item = [&](std::uint32_t cp, int sprite) {
        TextItem t;
        t.codepoint = cp;
        t.sprite = sprite;
        t.color = colors.back();  // tag colours carry the label's alpha already
        t.size = sizes.back();
        t.bold = bold > 0;
        t.italic = italic > 0;
        out.push_back(t);
    };
    // There is no step here: a recognised tag jumps past its ">", and anything else advances
    // through decodeUtf8.
    for (std::size_t i = 0; i < s.size();) {
        if (rich && s[i] == '<') {
            const std::size_t close = s.find('>', i);
            // Without a ">" further on, the "<" is an ordinary character.
            if (close != std::string_view::npos) {
                std::string_view body = s.substr(i + 1, close - i - 1);
                const bool end = !body.empty() && body[0] == '/';
                if (end) body.remove_prefix(1);
                const std::size_t eq = body.find('=');
                // Without "=", eq is npos and the name is the whole body.
                const std::string_view name = body.substr(0, eq);
                const std::string_view value = eq == std::string_view::npos ? std::string_view{} : body.substr(eq + 1);
                bool known = true;
                Color c;
                int n = 0;
                std::string_view spriteKey;
                // Needs its own test because the part before "=" is "sprite name" here, which the
                // plain sprite branch below does not match.
                if (!end && spriteName(body, spriteKey)) {
                    // A name the set lacks (or no set) keeps the tag's place with no room.
                    const int index = sprites ? sprites->indexOf(std::string(spriteKey)) : -1;
                    item(0, index >= 0 ? index : -2);
                } else if (name == "color" && end) {
                    if (colors.size() > 1) colors.pop_back();
                } else if (name == "color" && parseColor(value, c)) {
                    // Alpha multiplies down the nesting: #FF000080 inside a label of alpha 0.5
                    // gives about 0.25.
                    c.a *= colors.back().a;
                    colors.push_back(c);
                } else if (name == "size" && end) {
                    if (sizes.size() > 1) sizes.pop_back();
                } else if (name == "size" && parseInt(value, n)) {
                    // Keeps sizes within 1 to 512, so <size=0> gives 1 and <size=900> gives 512.
                    sizes.push_back(std::clamp(n, 1, 512));
                } else if (name == "b" && eq == std::string_view::npos) {
                    // Counting lets tags nest: in <b><b>x</b>y</b> the y is still bold. A stray
                    // closing tag leaves the count at 0.
                    bold += end ? (bold > 0 ? -1 : 0) : 1;
                } else if (name == "sprite" && !end && parseInt(value, n)) {
                    item(0, n);
                } else if (name == "i" && eq == std::string_view::npos) {
                    italic += end ? (italic > 0 ? -1 : 0) : 1;
                } else if ((name == "u" || name == "s") && eq == std::string_view::npos) {
                } else if (name == "mark" || name == "material") {
                } else {
                    // i still points at the "<", so only that character becomes an item now and
                    // the rest of the tag is read again as text.
                    known = false;
                }
                if (known) {
                    i = close + 1;
                    continue;
                }
            }
        }
        item(decodeUtf8(s, i), -1);
    }
    return out;
}

// --------------------------------------------------------------------------- measuring and line breaks
namespace {

// Scales the sprite to the item's size as its height, keeping its proportions: size 20 with a 64
// by 32 rectangle is 40 wide. A missing sprite or one without height takes no room.
float spriteWidth(const TextItem& t, const engine::SpriteAsset* sprites) {
    auto sp = sprites && t.sprite >= 0 ? sprites->sprite(t.sprite) : nullptr;
    if (!sp || sp->rect().height <= 0) return 0;
    return static_cast<float>(t.size) * sp->rect().width / sp->rect().height;
}

// Closes the items [first, end) as one line. Height and ascender come from the plain face at the
// largest size, so bold or italic does not change them. Line spacing scales the height but not the
// ascender, so the extra room falls below the text.
void finishLine(std::vector<TextLine>& lines, const std::vector<TextItem>& items, std::size_t first, std::size_t end,
                float width, const TextFormat& format, const TextFaces& faces) {
    TextLine l;
    l.first = first;
    l.count = end - first;
    l.width = width;
    int size = 0;
    for (std::size_t i = first; i < end; ++i) size = std::max(size, items[i].size);
    // A line without items, as between two "\n", takes the format's size.
    if (size == 0) size = format.size;
    l.height = faces.plain().lineHeight(size) * format.lineSpacing;
    l.ascender = faces.plain().ascender(size);
    lines.push_back(l);
}

}  // namespace

// breakLines measures characters and sprites with this, and drawText moves past sprites with it.
// The sprite test comes first because a sprite item's codepoint is 0.
float advanceOf(const TextItem& t, const TextFormat& format, const TextFaces& faces) {
    if (t.sprite != -1) return spriteWidth(t, format.sprites);
    if (t.codepoint == '\n') return 0;
    return faces.of(t).advance(t.codepoint, t.size);
}

std::vector<TextLine> breakLines(const std::vector<TextItem>& items, float maxWidth, const TextFormat& format) {
    return breakLines(items, maxWidth, format, TextFaces(format.font));
}

// Greedy: items join the current line until one would pass maxWidth, and then the line ends at its
// last space or, without one, just before that item. A line's range leaves out the "\n" or space
// it broke at, so drawText never visits those.
std::vector<TextLine> breakLines(const std::vector<TextItem>& items, float maxWidth, const TextFormat& format,
                                 const TextFaces& faces) {
    std::vector<TextLine> lines;
    std::size_t first = 0;
    float width = 0;
    std::size_t lastSpace = SIZE_MAX;  // index of the last space on the current line
    float widthAtSpace = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TextItem& t = items[i];
        if (t.sprite == -1 && t.codepoint == '\n') {
            finishLine(lines, items, first, i, width, format, faces);
            first = i + 1;
            width = 0;
            lastSpace = SIZE_MAX;
            continue;
        }
        const float a = advanceOf(t, format, faces);
        const bool space = t.sprite == -1 && t.codepoint == ' ';
        // A space never starts a break, so trailing spaces may hang past the edge. The test i >
        // first gives each line broken here at least one item to hold, so a glyph wider than the
        // box cannot loop or leave a blank line. An infinite maxWidth never passes the test.
        if (!space && width + a > maxWidth + 0.5f && i > first) {
            if (lastSpace != SIZE_MAX) {
                // Break after the last space: the space is dropped with its width.
                finishLine(lines, items, first, lastSpace, widthAtSpace, format, faces);
                first = lastSpace + 1;
                width = 0;
                // Items after the space move to the new line and are measured again. With 10-pixel
                // items and maxWidth 45, "ab cd" overflows at "d": the first line is "ab", 20
                // wide, and the new one starts with c's 10.
                for (std::size_t k = first; k < i; ++k) width += advanceOf(items[k], format, faces);
            } else {
                finishLine(lines, items, first, i, width, format, faces);
                first = i;
                width = 0;
            }
            // The index belonged to the line just closed and must not serve the next one.
            lastSpace = SIZE_MAX;
        }
        if (space) {
            lastSpace = i;
            // Taken before the space's own advance is added, so a line broken here is measured
            // without it.
            widthAtSpace = width;
        }
        width += a;
    }
    // Runs even with nothing left over: no items give one empty line, and a text ending in "\n"
    // gets an empty last line.
    finishLine(lines, items, first, items.size(), width, format, faces);
    return lines;
}

// An empty text measures zero wide but one line high, since breakLines returns a line for it.
TextExtent measureText(const std::vector<TextItem>& items, float maxWidth, const TextFormat& format) {
    TextExtent e;
    for (const auto& l : breakLines(items, maxWidth, format)) {
        e.width = std::max(e.width, l.width);
        e.height += l.height;
    }
    return e;
}

}  // namespace rh::render
