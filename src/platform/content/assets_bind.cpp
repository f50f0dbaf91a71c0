// Content assets as scripts see them under CS.Engine: textures, sprites, atlases, sprite sets, clips, materials.
#include "platform/content/assets_bind.h"

#include "platform/content/assets.h"
#include "platform/lua/bind.h"

namespace rh::lua {

using namespace rh::content;

void bindAssets(State& s) {
    Class<Texture2D>(s, "Engine.Texture2D")
        .base<engine::Object>()
        .readonly("width", &Texture2D::width)
        .readonly("height", &Texture2D::height)
        .method("GetPixel", &Texture2D::GetPixel);
    Class<Sprite>(s, "Engine.Sprite")
        .base<engine::Object>()
        .readonly("texture", &Sprite::texture)
        .readonly("rect", &Sprite::rect)
        .readonly("pivot", &Sprite::pivot)
        .readonly("pixelsPerUnit", &Sprite::pixelsPerUnit);
    Class<SpriteAtlas>(s, "Engine.SpriteAtlas")
        .base<engine::Object>()
        .readonly("spriteCount", &SpriteAtlas::spriteCount)
        .method("GetSprite", &SpriteAtlas::GetSprite);
    Class<SpriteAsset>(s, "Engine.SpriteAsset")
        .base<engine::Object>()
        .readonly("spriteCount", &SpriteAsset::spriteCount)
        .method("GetSpriteIndex", &SpriteAsset::indexOf);
    Class<AudioClip>(s, "Engine.AudioClip")
        .base<engine::Object>()
        .readonly("length", &AudioClip::length)
        .readonly("samples", &AudioClip::samples)
        .readonly("channels", &AudioClip::channels)
        .readonly("frequency", &AudioClip::frequency);
    Class<Material>(s, "Engine.Material")
        .base<engine::Object>()
        .readonly("shader", &Material::shader)
        .readonly("color", &Material::color);
}

}  // namespace rh::lua
