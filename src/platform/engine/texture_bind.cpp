// CS.Engine.Texture2D(w, h): width, height, GetPixel, SetPixel, Apply, EncodeToPNG, LoadImage.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/texture.h"
#include "platform/lua/bind.h"

namespace rh::engine {

void bindTexture(lua::State& s) {
    lua::Class<Texture2D>(s, "Engine.Texture2D")
        .base<Object>()
        .constructor([](int w, int h) { return std::make_shared<Texture2D>(w, h); })
        .readonly("width", &Texture2D::width)
        .readonly("height", &Texture2D::height)
        .method("GetPixel", &Texture2D::GetPixel)
        .method("SetPixel", &Texture2D::SetPixel)
        .method("Apply", &Texture2D::Apply)
        .method("EncodeToPNG", [](const Texture2D& t) { return t.encodePng(true); })
        .method("LoadImage", [](Texture2D& t, const lua::Bytes& bytes) { return t.LoadImage(bytes); });
}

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
