// Graphics: what is drawn on a canvas and what pointer raycasts hit. Graphic is the base (colour,
// material, raycast target); Image shows a sprite; Text shows a string, with rich-text tags when enabled;
// RichText also draws <sprite=N> from its sprite set. Pixels are the renderer's business; these classes
// keep what layout, raycasts, the renderer and scripts need.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/material.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/renderer.h"
#include "platform/engine/sprite.h"
#include "platform/engine/transform.h"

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

class Text : public Graphic {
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
    const char* typeName() const override { return "Text"; }

    Text() { raycastTarget = false; }
    std::shared_ptr<Component> clone() const override;

    const std::string& text() const { return m_text; }
    void setText(std::string t) { m_text = std::move(t); }
    int fontSize = 14;
    Anchor alignment = Anchor::UpperLeft;
    bool richText = true;

    // The characters shown: the text without its markup when rich text is on. Markup is a tag such as
    // <b>, </color>, <color=#ff0000>, <size=20> or <sprite=3> (the last shows as one placeholder
    // character); anything else in angle brackets is shown as written.
    std::string visibleText() const;

private:
    std::string m_text;
};

// A label that also draws <sprite=N>: sprite N of its sprite set, one line high.
class RichText : public Text {
public:
    const char* typeName() const override { return "RichText"; }
    std::shared_ptr<SpriteAsset> spriteAsset;
    static constexpr auto fields() { return engine::fields(RH_FIELD(RichText, spriteAsset, kTemplate | kScript)); }
};

}  // namespace rh::engine::ui
