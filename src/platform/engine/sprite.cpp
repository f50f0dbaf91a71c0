/*
 * Builds sprites over shared textures and looks them up in sets by name or index. Create validates
 * its input and throws, while the constructor and ofTexture leave the rectangle unchecked. Each
 * sprite shares ownership of its texture, and both sets share ownership of their sprites. Name
 * lookups scan in order, so the first of several equal names wins.
 */
#include "platform/engine/sprite.h"

#include <stdexcept>

namespace rh::engine {

// A scale that is zero, negative or NaN falls back to kPixelsPerUnit, which keeps the divisions in
// worldSize() defined.
Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
               Vector4 border)
    : Object(std::move(name)),
      m_texture(std::move(texture)),
      m_rect(rect),
      m_pivot(pivot),
      m_pixelsPerUnit(pixelsPerUnit > 0 ? pixelsPerUnit : kPixelsPerUnit),
      m_border(border) {}

std::shared_ptr<Sprite> Sprite::Create(const std::shared_ptr<Texture2D>& texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
    if (!texture) throw std::invalid_argument("Sprite.Create needs a texture");
    // Written as a negated comparison so that NaN is rejected too.
    if (!(pixelsPerUnit > 0)) throw std::invalid_argument("Sprite.Create: pixelsPerUnit must be positive");
    // Touching the far edge is allowed: in a 256 pixel wide texture, x 192 with width 64 passes
    // and width 65 throws.
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
        rect.x + rect.width > static_cast<float>(texture->width()) ||
        rect.y + rect.height > static_cast<float>(texture->height()))
        throw std::invalid_argument("Sprite.Create: the rectangle lies outside the texture");
    return std::make_shared<Sprite>(texture->name(), texture, rect, pivot, pixelsPerUnit);
}

// Reads the texture's name and size directly, so the pointer must not be null.
std::shared_ptr<Sprite> Sprite::ofTexture(const std::shared_ptr<Texture2D>& texture) {
    return std::make_shared<Sprite>(
        texture->name(), texture,
        Rect(0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())), Vector2(0.5f, 0.5f));
}

SpriteAtlas::SpriteAtlas(std::string name, std::vector<std::shared_ptr<Sprite>> sprites)
    : Object(std::move(name)), m_sprites(std::move(sprites)) {}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(const std::string& name) const {
    for (const auto& s : m_sprites)
        if (s->name() == name) return s;
    return nullptr;
}

SpriteAsset::SpriteAsset(std::string name, std::vector<std::shared_ptr<Sprite>> sprites)
    : Object(std::move(name)), m_sprites(std::move(sprites)) {}

std::shared_ptr<Sprite> SpriteAsset::sprite(int index) const {
    if (index < 0 || index >= spriteCount()) return nullptr;
    return m_sprites[static_cast<std::size_t>(index)];
}

int SpriteAsset::indexOf(const std::string& name) const {
    for (int i = 0; i < spriteCount(); ++i)
        if (m_sprites[static_cast<std::size_t>(i)]->name() == name) return i;
    return -1;
}

}  // namespace rh::engine
