/*
 * Builds materials from a shader name and hands out two shared instances, each created on first
 * use and then kept, so a change to one shows everywhere it is used.
 */
#include "platform/engine/material.h"

namespace rh::engine {

// The base is initialised first, so the name is taken from shader before the move empties it.
Material::Material(std::string shader) : Object(shader), m_shader(std::move(shader)) {}

Material::Material(std::string name, std::string shader, Color c)
    : Object(std::move(name)), color(c), m_shader(std::move(shader)) {}

const std::shared_ptr<Material>& Material::defaultMaterial() {
    static const auto m = std::make_shared<Material>("default");
    return m;
}

const std::shared_ptr<Material>& Material::grayMaterial() {
    static const auto m = std::make_shared<Material>("gray");
    return m;
}

}  // namespace rh::engine
