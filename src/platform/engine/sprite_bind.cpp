// CS.Engine.Sprite (Create, texture, rect, pivot, pixelsPerUnit, border), SpriteAtlas, SpriteAsset.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/sprite.h"
#include "platform/lua/bind.h"

namespace rh::engine {

// Registers three sprite types with the scripting layer, each with Object as its base. Scripts get
// read-only properties, so a sprite's geometry is fixed from their side once Create has returned
// it.
void bindSprite(lua::State& s) {
    lua::Class<Sprite>(s, "Engine.Sprite")
        .base<Object>()
        .staticMethod(
            "Create",
            [](std::shared_ptr<Texture2D> t, Rect r, Vector2 pivot, float ppu) {
                // The lambda gives the binder one plain signature to call; pixels per unit is the
                // trailing argument and the one with a default.
                return Sprite::Create(t, r, pivot, ppu);
            },
            lua::defaults(Sprite::kPixelsPerUnit))
        .readonly("texture", &Sprite::texture)
        .readonly("rect", &Sprite::rect)
        .readonly("pivot", &Sprite::pivot)
        .readonly("pixelsPerUnit", &Sprite::pixelsPerUnit)
        .readonly("border", &Sprite::border);
    lua::Class<SpriteAtlas>(s, "Engine.SpriteAtlas")
        .base<Object>()
        .readonly("spriteCount", &SpriteAtlas::spriteCount)
        .method("GetSprite", &SpriteAtlas::GetSprite);
    // Script names differ from the C++ ones here: GetSprite calls sprite and GetSpriteIndex calls
    // indexOf.
    lua::Class<SpriteAsset>(s, "Engine.SpriteAsset")
        .base<Object>()
        .readonly("spriteCount", &SpriteAsset::spriteCount)
        .method("GetSprite", &SpriteAsset::sprite)
        .method("GetSpriteIndex", &SpriteAsset::indexOf);
}

}  // namespace rh::engine
