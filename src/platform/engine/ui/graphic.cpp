// Graphic raycast tests and rich-text markup.
#include "platform/engine/ui/graphic.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/render/text_layout.h"

namespace rh::engine::ui {

// Returns null both for a detached component and for an object whose transform is not a
// RectTransform, so callers must test the result.
RectTransform* Graphic::rectTransform() const {
    return attached() ? dynamic_cast<RectTransform*>(&transform()) : nullptr;
}

Canvas* Graphic::canvas() const { return attached() ? Canvas::of(gameObject()) : nullptr; }

bool Graphic::Raycast(Vector2 screen, const Component* camera) const {
    if (!raycastTarget || !isActiveAndEnabled()) return false;
    RectTransform* rt = rectTransform();
    // A detached graphic has no rectangle and stops here, so gameObject() below is reached only
    // when attached.
    if (!rt || !RectTransformUtility::RectangleContainsScreenPoint(*rt, screen, camera)) return false;
    const GameObject& go = gameObject();
    return Mask::passes(go, screen) && CanvasGroup::allowsRaycasts(go);
}

namespace {
constexpr std::array<std::string_view, 9> kTags{"b", "i", "u", "s", "color", "size", "sprite", "material", "mark"};

// Length of the markup tag starting at s[0] == '<', or 0 when it is not one.
size_t tagLength(std::string_view s) {
    size_t close = s.find('>');
    if (close == std::string_view::npos) return 0;
    // The first '>' closes the tag. For "</color>" close is 7 and the body is "/color"; without
    // its slash it matches "color", so 8 is returned. For "<size=20>" the name ends before '='.
    std::string_view body = s.substr(1, close - 1);
    if (!body.empty() && body[0] == '/') body.remove_prefix(1);
    std::string_view name = body.substr(0, body.find('='));
    for (auto t : kTags)
        if (name == t) return close + 1;
    return 0;
}
}  // namespace

void Text::changed() {
    // Nothing is measured here: both cached sizes are dropped and the next preferred-size query
    // measures again.
    m_measure.haveWidth = m_measure.haveHeight = false;
    if (attached()) transform().markLayoutDirty();
}

void Text::setText(std::string t) {
    // The version counts writes, not differences, so it rises even when the same text is set again
    // and the layout is left alone.
    ++m_version;
    if (t == m_text) return;
    m_text = std::move(t);
    changed();
}

void Text::appendText(std::string_view more) {
    ++m_version;
    if (more.empty()) return;
    m_text.append(more);
    changed();
}

std::string Text::takeText() {
    ++m_version;
    // The exchange leaves m_text definitely empty, where a plain move would leave its content
    // unspecified.
    std::string out = std::exchange(m_text, std::string());
    if (!out.empty()) changed();
    return out;
}

void Text::setFontSize(int size) {
    if (size == m_fontSize) return;
    m_fontSize = size;
    changed();
}

void Text::setFont(std::shared_ptr<Font> f) {
    if (f == m_font) return;
    m_font = std::move(f);
    changed();
}

void Text::setRichText(bool on) {
    if (on == m_richText) return;
    m_richText = on;
    changed();
}

void Text::setHorizontalOverflow(HorizontalWrapMode m) {
    if (m == m_horizontal) return;
    m_horizontal = m;
    changed();
}

void Text::setVerticalOverflow(VerticalWrapMode m) {
    if (m == m_vertical) return;
    m_vertical = m;
    changed();
}

void Text::setLineSpacing(float k) {
    if (k == m_lineSpacing) return;
    m_lineSpacing = k;
    changed();
}

namespace {
render::TextExtent measureLabel(const std::string& text, bool rich, int size, const Font* font,
                                const SpriteAsset* sprites, float lineSpacing, float width) {
    // A font size of zero or less is measured as 1, and the parser and the format get the same
    // value.
    const int px = std::max(1, size);
    render::TextFormat f;
    f.font = font;
    f.sprites = sprites;
    f.size = px;
    f.lineSpacing = lineSpacing;
    return render::measureText(render::parseRichText(text, rich, Color::white(), px, sprites), width, f);
}
}  // namespace

float Text::preferredWidth() const {
    // RichText's sprite set is a plain field with no setter to call changed(), so a swap is
    // noticed here by comparing pointers.
    if (m_measure.sprites != sprites()) m_measure.haveWidth = m_measure.haveHeight = false;
    if (!m_measure.haveWidth) {
        m_measure.sprites = sprites();
        m_measure.preferredWidth =
            m_text.empty() ? 0
                           : measureLabel(m_text, m_richText, m_fontSize, m_font.get(), sprites(), m_lineSpacing,
                                          render::kNoWrap)
                                 .width;
        m_measure.haveWidth = true;
    }
    return m_measure.preferredWidth;
}

float Text::preferredHeight() const {
    const RectTransform* rt = rectTransform();
    const float width = m_horizontal == HorizontalWrapMode::Overflow || !rt ? render::kNoWrap : rt->rect().width;
    if (m_measure.sprites != sprites()) m_measure.haveWidth = m_measure.haveHeight = false;
    // The rectangle can be resized without changed() being called, so the height remembers its
    // wrapping width: measured at 200, it is reused at 200 but measured again at 150.
    if (!m_measure.haveHeight || m_measure.width != width) {
        m_measure.sprites = sprites();
        m_measure.width = width;
        // An empty label is one line high, as a caret in an empty field is.
        m_measure.preferredHeight =
            measureLabel(m_text, m_richText, m_fontSize, m_font.get(), sprites(), m_lineSpacing, width).height;
        m_measure.haveHeight = true;
    }
    return m_measure.preferredHeight;
}

std::string Text::visibleText() const {
    if (!m_richText) return m_text;
    std::string out;
    out.reserve(m_text.size());
    std::string_view s = m_text;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            // A '<' that opens no known tag is copied alone and scanning resumes at the next
            // character, so "a < <b>x" gives "a < x".
            if (size_t n = tagLength(s.substr(i))) {
                if (s.substr(i + 1).starts_with("sprite=")) out += '*';
                i += n;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

}  // namespace rh::engine::ui
