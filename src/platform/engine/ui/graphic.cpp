// Graphic raycast tests and rich-text markup.
#include "platform/engine/ui/graphic.h"

#include <array>
#include <string_view>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"

namespace rh::engine::ui {

// Null when the graphic is attached to no object, and also when its object has a plain Transform,
// so callers must check.
RectTransform* Graphic::rectTransform() const {
    return attached() ? dynamic_cast<RectTransform*>(&transform()) : nullptr;
}

Canvas* Graphic::canvas() const { return attached() ? Canvas::of(gameObject()) : nullptr; }

bool Graphic::Raycast(Vector2 screen, const Component* camera) const {
    if (!raycastTarget || !isActiveAndEnabled()) return false;
    RectTransform* rt = rectTransform();
    if (!rt || !RectTransformUtility::RectangleContainsScreenPoint(*rt, screen, camera)) return false;
    // A non-null rt already proves the graphic is attached, so gameObject() can be called without
    // another check.
    const GameObject& go = gameObject();
    return Mask::passes(go, screen) && CanvasGroup::allowsRaycasts(go);
}

namespace {
constexpr std::array<std::string_view, 9> kTags{"b", "i", "u", "s", "color", "size", "sprite", "material", "mark"};

// Length of the markup tag starting at s[0] == '<', or 0 when it is not one.
size_t tagLength(std::string_view s) {
    size_t close = s.find('>');
    if (close == std::string_view::npos) return 0;
    std::string_view body = s.substr(1, close - 1);
    if (!body.empty() && body[0] == '/') body.remove_prefix(1);
    // With no '=' in the body, find gives npos and the whole body becomes the name. For a color
    // tag with the value #ff0000 the closing bracket is at index 14, the name is color and the
    // length returned is 15.
    std::string_view name = body.substr(0, body.find('='));
    // The match is exact and case-sensitive: an upper-case B in brackets stays visible text.
    for (auto t : kTags)
        if (name == t) return close + 1;
    return 0;
}
}  // namespace

std::shared_ptr<Component> Text::clone() const {
    auto t = std::make_shared<Text>();
    t->color = color;
    t->raycastTarget = raycastTarget;
    t->material = material;
    t->fontSize = fontSize;
    t->alignment = alignment;
    t->richText = richText;
    t->m_text = m_text;
    return t;
}

std::string Text::visibleText() const {
    if (!richText) return m_text;
    std::string out;
    out.reserve(m_text.size());
    std::string_view s = m_text;
    // Each pass consumes a whole tag or a single byte. An opening bracket that starts no known tag
    // is copied alone, and the scan resumes right behind it, so a real tag later in the string is
    // still found.
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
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
