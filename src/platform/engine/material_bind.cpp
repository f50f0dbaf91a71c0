// CS.Engine.Material(name): shader, color, mainTexture.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/material.h"
#include "platform/lua/bind.h"

namespace rh::engine {

void bindMaterial(lua::State& s) {
    // Scripts get only the one-argument constructor, so a new material starts white and without a
    // texture; its shader is fixed from then on.
    lua::Class<Material>(s, "Engine.Material")
        .base<Object>()
        .constructor([](std::string shader) { return std::make_shared<Material>(std::move(shader)); })
        .readonly("shader", &Material::shader)
        .fields(Material::fields());
}

}  // namespace rh::engine
