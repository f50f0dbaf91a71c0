// CS.Engine.Renderer (sortingOrder, sortingLayerName, material), SpriteRenderer, SortingLayer.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/renderer.h"
#include "platform/lua/bind.h"

namespace rh::engine {

namespace {
// SortingLayer has only static functions; this empty type gives the script class a C++ type to
// register under.
struct SortingLayerTag {};
}  // namespace

void bindRenderer(lua::State& s) {
    // The layer name goes through its setter so that the layer value is resolved along with it.
    // sharedMaterial reaches the same member as the material entry in fields(), so writing either
    // changes both.
    lua::Class<Renderer>(s, "Engine.Renderer")
        .base<Component>()
        .fields(Renderer::fields())
        .property(
            "sortingLayerName", [](const Renderer& r) { return r.sortingLayerName(); },
            [](Renderer& r, std::string n) { r.setSortingLayerName(std::move(n)); })
        .readonly("sortingLayerID", &Renderer::sortingLayerValue)
        .field("sharedMaterial", &Renderer::material);
    lua::Class<SpriteRenderer>(s, "Engine.SpriteRenderer").base<Renderer>().fields(SpriteRenderer::fields());
    lua::Class<SortingLayerTag>(s, "Engine.SortingLayer")
        .staticMethod("GetLayerValueFromName", &SortingLayer::GetLayerValueFromName);
}

}  // namespace rh::engine
