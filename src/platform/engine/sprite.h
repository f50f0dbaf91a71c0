// Sprites and the sets they come in.
//
// A Sprite is a rectangle of a texture (in texture pixels, y up from the bottom row) with a pivot
// (normalised, 0..1 across the rectangle), a pixels-per-unit scale for world drawing, and a border (left,
// bottom, right, top pixels) that sliced images keep unscaled. SpriteAtlas finds sprites by name;
// SpriteAsset, the set rich-text labels draw <sprite=N> from, by index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/texture.h"

namespace rh::engine {

class Sprite : public Object {
public:
    static constexpr float kPixelsPerUnit = 100.0f;
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
           float pixelsPerUnit = kPixelsPerUnit, Vector4 border = {});
    const char* typeName() const override { return "Sprite"; }
    const std::shared_ptr<Texture2D>& texture() const { return m_texture; }
    Rect rect() const { return m_rect; }
    Vector2 pivot() const { return m_pivot; }  // normalised
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    Vector4 border() const { return m_border; }  // x left, y bottom, z right, w top, in pixels
    // Size in world units (rect size / pixels per unit).
    Vector2 worldSize() const { return {m_rect.width / m_pixelsPerUnit, m_rect.height / m_pixelsPerUnit}; }

    // Sprite.Create: throws std::invalid_argument for an empty texture, a rectangle outside it or a
    // pixels-per-unit value that is not positive.
    static std::shared_ptr<Sprite> Create(const std::shared_ptr<Texture2D>& texture, Rect rect, Vector2 pivot,
                                          float pixelsPerUnit = kPixelsPerUnit);
    // The whole texture as one sprite, pivot at the centre.
    static std::shared_ptr<Sprite> ofTexture(const std::shared_ptr<Texture2D>& texture);

private:
    std::shared_ptr<Texture2D> m_texture;
    Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit;
    Vector4 m_border;
};

class SpriteAtlas : public Object {
public:
    SpriteAtlas(std::string name, std::vector<std::shared_ptr<Sprite>> sprites);
    const char* typeName() const override { return "SpriteAtlas"; }
    int spriteCount() const { return static_cast<int>(m_sprites.size()); }
    std::shared_ptr<Sprite> GetSprite(const std::string& name) const;  // nullptr when absent
    const std::vector<std::shared_ptr<Sprite>>& sprites() const { return m_sprites; }

private:
    std::vector<std::shared_ptr<Sprite>> m_sprites;
};

class SpriteAsset : public Object {
public:
    SpriteAsset(std::string name, std::vector<std::shared_ptr<Sprite>> sprites);
    const char* typeName() const override { return "SpriteAsset"; }
    int spriteCount() const { return static_cast<int>(m_sprites.size()); }
    std::shared_ptr<Sprite> sprite(int index) const;  // nullptr out of range
    int indexOf(const std::string& name) const;       // -1 when absent

private:
    std::vector<std::shared_ptr<Sprite>> m_sprites;
};

}  // namespace rh::engine
