// Graphics: what is drawn on a canvas and what pointer raycasts hit. Graphic is the base (colour,
// material, raycast target); Image shows a sprite; Text shows a string, with rich-text tags when enabled;
// RichText also draws <sprite=N> from its sprite set. Pixels are the renderer's business; these classes
// keep what layout, raycasts, the renderer and scripts need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/font.h"
#include "platform/engine/material.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/renderer.h"
#include "platform/engine/sprite.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/layout.h"

namespace rh::engine::ui {

class Canvas;

class Graphic : public Component {
public:
    const char* typeName() const override { return "Graphic"; }

    Color color = Color::white();
    bool raycastTarget = true;
    // nullptr draws with the default shader.
    std::shared_ptr<Material> material;

    RectTransform* rectTransform() const;
    Canvas* canvas() const;
    // Whether a pointer at `screen` hits this graphic: active and enabled, a raycast target, inside its
    // rectangle, inside every Mask above it, and not below a CanvasGroup that blocks raycasts.
    bool Raycast(Vector2 screen, const Component* camera) const;

    // The draw hook for graphics the renderer does not draw itself (images and texts it does): appends
    // triangles in canvas world space, which is screen pixels (see engine/renderer.h).
    virtual void emit(DrawList& /*out*/) const {}
};

class Image : public Graphic {
public:
    enum class Type : int { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    const char* typeName() const override { return "Image"; }

    // Held strongly, as an object that shows an asset keeps it loaded. Sliced images keep the sprite's
    // border unscaled and stretch its middle.
    std::shared_ptr<Sprite> sprite;
    Type type = Type::Simple;
    float fillAmount() const { return m_fillAmount; }
    void setFillAmount(float v) { m_fillAmount = Mathf::Clamp01(v); }
    bool preserveAspect = false;

private:
    float m_fillAmount = 1.0f;
};

// A label. Its preferred size (what layout groups and fitters read) is its text's: the width of its
// longest line unwrapped, and the height of its lines wrapped at its rectangle's width (unwrapped when
// horizontal overflow is Overflow), at its font size in its own units.
class Text : public Graphic, public ILayoutElement {
public:
    enum class Anchor : int {
        UpperLeft = 0,
        UpperCenter,
        UpperRight,
        MiddleLeft,
        MiddleCenter,
        MiddleRight,
        LowerLeft,
        LowerCenter,
        LowerRight
    };
    // Wrap breaks lines at the rectangle's width; Overflow only at "\n".
    enum class HorizontalWrapMode : int { Wrap = 0, Overflow = 1 };
    // Truncate draws only the lines that fit the rectangle's height whole; Overflow draws them all.
    enum class VerticalWrapMode : int { Truncate = 0, Overflow = 1 };
    const char* typeName() const override { return "Text"; }

    Text() { raycastTarget = false; }

    // Setters of what shapes the text mark layout (see Transform::markLayoutDirty).
    const std::string& text() const { return m_text; }
    void setText(std::string t);
    // Adds to the end of the text (a log console appends a message without copying its whole page).
    void appendText(std::string_view more);
    void reserveText(size_t bytes) { m_text.reserve(bytes); }
    // Moves the text out, leaving the label empty.
    std::string takeText();
    // Changes with every write of the text, so a writer can tell whether the text is still what it wrote.
    uint64_t textVersion() const { return m_version; }
    int fontSize() const { return m_fontSize; }
    void setFontSize(int size);
    // nullptr: the bundled fonts.
    const std::shared_ptr<Font>& font() const { return m_font; }
    void setFont(std::shared_ptr<Font> f);
    bool richText() const { return m_richText; }
    void setRichText(bool on);
    HorizontalWrapMode horizontalOverflow() const { return m_horizontal; }
    void setHorizontalOverflow(HorizontalWrapMode m);
    VerticalWrapMode verticalOverflow() const { return m_vertical; }
    void setVerticalOverflow(VerticalWrapMode m);
    float lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(float k);
    Anchor alignment = Anchor::UpperLeft;

    // The characters shown: the text without its markup when rich text is on. Markup is a tag such as
    // <b>, </color>, <color=#ff0000>, <size=20> or <sprite=3> (the last shows as one placeholder
    // character); anything else in angle brackets is shown as written.
    std::string visibleText() const;

    float preferredWidth() const override;
    float preferredHeight() const override;

protected:
    // The sprite set <sprite> tags draw from (RichText's).
    virtual const SpriteAsset* sprites() const { return nullptr; }

private:
    void changed();
    std::string m_text;
    uint64_t m_version = 0;
    int m_fontSize = 14;
    std::shared_ptr<Font> m_font;
    bool m_richText = true;
    // Overflow by default, so that labels made without these settings never lose lines.
    HorizontalWrapMode m_horizontal = HorizontalWrapMode::Wrap;
    VerticalWrapMode m_vertical = VerticalWrapMode::Overflow;
    float m_lineSpacing = 1.0f;
    // The last measurement, kept until something it depends on changes.
    mutable struct {
        const SpriteAsset* sprites = nullptr;  // the set it was measured with
        float width = -1;                      // the wrapping width the height was measured at
        float preferredWidth = 0, preferredHeight = 0;
        bool haveWidth = false, haveHeight = false;
    } m_measure;
};

// A label that also draws <sprite=N>: sprite N of its sprite set, one line high.
class RichText : public Text {
public:
    const char* typeName() const override { return "RichText"; }
    std::shared_ptr<SpriteAsset> spriteAsset;

protected:
    const SpriteAsset* sprites() const override { return spriteAsset.get(); }

public:
    static constexpr auto fields() { return engine::fields(RH_FIELD(RichText, spriteAsset, kTemplate | kScript)); }
};

}  // namespace rh::engine::ui
