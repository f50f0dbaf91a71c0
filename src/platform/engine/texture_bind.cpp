// CS.Engine.Texture2D(w, h): width, height, filterMode, wrapMode, GetPixel, SetPixel, Apply, EncodeToPNG,
// LoadImage; CS.Engine.FilterMode and CS.Engine.TextureWrapMode.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/texture.h"
#include "platform/lua/bind.h"

namespace rh::engine {

// Exposes textures and their sampling enumerations to scripts, and also holds the entry point that
// runs every graphics binding in this module. Script calls go straight to the Texture2D members,
// except for small lambdas that adapt construction, PNG export and image loading.
void bindTexture(lua::State& s) {
    lua::enumeration<FilterMode>(
        s, "Engine.FilterMode",
        {{"Point", FilterMode::Point}, {"Bilinear", FilterMode::Bilinear}, {"Trilinear", FilterMode::Trilinear}});
    lua::enumeration<TextureWrapMode>(s, "Engine.TextureWrapMode",
                                      {{"Repeat", TextureWrapMode::Repeat},
                                       {"Clamp", TextureWrapMode::Clamp},
                                       {"Mirror", TextureWrapMode::Mirror},
                                       {"MirrorOnce", TextureWrapMode::MirrorOnce}});
    // The hostMemory callback gives the size of the pixel buffer, which lies outside the Lua
    // object: a 1024 x 1024 texture counts as 4,194,304 bytes. EncodeToPNG keeps alpha, as scripts
    // have no argument for dropping it.
    lua::Class<Texture2D>(s, "Engine.Texture2D")
        .base<Object>()
        .constructor([](int w, int h) { return std::make_shared<Texture2D>(w, h); })
        .hostMemory([](const Texture2D& t) { return static_cast<size_t>(t.width()) * t.height() * 4; })
        .readonly("width", &Texture2D::width)
        .readonly("height", &Texture2D::height)
        .field("filterMode", &Texture2D::filterMode)
        .field("wrapMode", &Texture2D::wrapMode)
        .method("GetPixel", &Texture2D::GetPixel)
        .method("SetPixel", &Texture2D::SetPixel)
        .method("Apply", &Texture2D::Apply)
        .method("EncodeToPNG", [](const Texture2D& t) { return t.encodePng(true); })
        .method("LoadImage", [](Texture2D& t, const lua::Bytes& bytes) { return t.LoadImage(bytes); });
}

// Registers all groups on the same state, with textures ahead of the sprites whose Create function
// takes one.
void bindGraphics(lua::State& s) {
    bindTexture(s);
    bindSprite(s);
    bindMaterial(s);
    bindFont(s);
    bindRenderer(s);
    bindMesh(s);
    bindCamera(s);
    bindPhysics2D(s);
}

}  // namespace rh::engine
