#include "widgets/number_format.h"

#include <string>
#include <vector>

namespace rh::widgets {

namespace {

// The characters of a UTF-8 string, each as its whole byte sequence. A stray continuation byte or a
// sequence cut short counts as a character of its own, so every byte belongs to exactly one character.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead >= 0xC0) {
            const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            while (len < want && i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
        }
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

struct Parts {
    std::string_view sign;      // "-", "+" or empty
    std::string_view integer;   // up to the first '.'
    std::string_view fraction;  // from the first '.' on (with it), or empty
};

Parts split(std::string_view s) {
    Parts p;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        p.sign = s.substr(0, 1);
        s.remove_prefix(1);
    }
    // Without a point find gives npos, and substr(0, npos) takes the whole rest as integer digits.
    size_t dot = s.find('.');
    p.integer = s.substr(0, dot);
    if (dot != std::string_view::npos) p.fraction = s.substr(dot);
    return p;
}

}  // namespace

void abbreviate(std::string_view number, std::string& out) {
    out.clear();
    Parts p = split(number);
    const std::vector<std::string_view> digits = characters(p.integer);
    size_t len = digits.size();
    size_t cut;
    char suffix;
    if (len >= 16) {
        cut = 15, suffix = 'Q';
    } else if (len >= 13) {
        cut = 12, suffix = 'T';
    } else if (len >= 10) {
        cut = 9, suffix = 'B';
    } else if (len >= 7) {
        cut = 6, suffix = 'M';
    } else if (len >= 4) {
        cut = 3, suffix = 'K';
    } else {
        out.assign(number);
        return;
    }
    out.append(p.sign);
    for (size_t i = 0; i < len - cut; ++i) out.append(digits[i]);
    std::string_view d = digits[len - cut];
    if (d != "0") out.append(1, '.').append(d);
    out.append(1, suffix);
}

void group(std::string_view number, std::string& out) {
    out.clear();
    Parts p = split(number);
    const std::vector<std::string_view> digits = characters(p.integer);
    size_t n = digits.size();
    if (n < 3) {
        out.assign(number);
        return;
    }
    out.reserve(number.size() + n / 3);
    out.append(p.sign);
    size_t head = n % 3;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (i - head) % 3 == 0) out.append(1, ',');
        out.append(digits[i]);
    }
    out.append(p.fraction);
}

void trimFraction(std::string& s) {
    size_t dot = s.find('.');
    if (dot == std::string::npos) return;
    size_t end = s.find('.', dot + 1);
    size_t pieceLen = (end == std::string::npos ? s.size() : end) - dot - 1;
    if (pieceLen == 0) return;
    // At most two characters of the piece, each kept whole.
    const std::vector<std::string_view> piece = characters(std::string_view(s).substr(dot + 1, pieceLen));
    size_t keep = 0;
    for (size_t i = 0; i < piece.size() && i < 2; ++i) keep += piece[i].size();
    std::string_view f(s.data() + dot + 1, keep);
    if (f == "0" || f == "00")
        s.resize(dot);
    else
        s.resize(dot + 1 + keep);
}

void spriteTags(std::string_view text, std::string& out) {
    // The symbols after the digits on the sprite sheet: ',' is sprite 10, '/' sprite 21.
    constexpr std::string_view kSymbols = ",.KMBTQ%+-*/";
    out.clear();
    // The longest symbol tag has 11 characters: 8 of prefix, two digits and the closing bracket.
    out.reserve(text.size() * 11);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '<' || c == '>') {  // markup characters would break the tags
            out.push_back(c);
            continue;
        }
        out.append("<sprite=");
        if (size_t at = kSymbols.find(c); at != std::string_view::npos) {
            out.append(std::to_string(10 + at));
        } else {
            // One character as itself, digits included: a UTF-8 sequence is kept whole.
            size_t len = 1;
            while (static_cast<unsigned char>(c) >= 0x80 && i + len < text.size() &&
                   (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
                ++len;
            out.append(text.substr(i, len));
            // The loop's own ++i takes the last step, so a 3-byte character adds 2 here.
            i += len - 1;
        }
        out.push_back('>');
    }
}

namespace {
void abbreviateOrGroup(std::string_view number, bool unit, bool spilt, std::string& out) {
    if (unit)
        abbreviate(number, out);
    else if (spilt)
        group(number, out);
    else
        out.assign(number);
}
}  // namespace

void plainNumberText(std::string_view number, bool unit, bool spilt, std::string& out) {
    abbreviateOrGroup(number, unit, spilt, out);
    trimFraction(out);
}

void richNumberText(std::string_view number, bool unit, bool spilt, bool sprites, std::string& out) {
    abbreviateOrGroup(number, unit, spilt, out);
    if (sprites) {
        std::string tags;
        spriteTags(out, tags);
        out.swap(tags);
    }
}

}  // namespace rh::widgets
