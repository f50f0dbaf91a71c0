// CS.Engine.Renderer (sortingOrder, sortingLayerName, material), SpriteRenderer, SortingLayer.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/renderer.h"
#include "platform/lua/bind.h"

namespace rh::engine {

namespace {
struct SortingLayerTag {};
}

void bindRenderer(lua::State& s) {
    lua::Class<Renderer>(s, "Engine.Renderer")
        .base<Component>()
        .field("sortingOrder", &Renderer::sortingOrder)
        .property(
            "sortingLayerName", [](const Renderer& r) { return r.sortingLayerName(); },
            [](Renderer& r, std::string n) { r.setSortingLayerName(std::move(n)); })
        .readonly("sortingLayerID", &Renderer::sortingLayerValue)
        .field("material", &Renderer::material)
        .field("sharedMaterial", &Renderer::material);
    lua::Class<SpriteRenderer>(s, "Engine.SpriteRenderer")
        .base<Renderer>()
        .field("sprite", &SpriteRenderer::sprite)
        .field("color", &SpriteRenderer::color)
        .field("flipX", &SpriteRenderer::flipX)
        .field("flipY", &SpriteRenderer::flipY);
    lua::Class<SortingLayerTag>(s, "Engine.SortingLayer")
        .staticMethod("GetLayerValueFromName", &SortingLayer::GetLayerValueFromName);
}

}  // namespace rh::engine
