// Material: how a graphic or renderer is shaded. Two shaders exist: "default" (texture times colour) and
// "gray" (the same, then reduced to its luminance); any other shader name draws as "default". A material's
// colour multiplies the vertex colour; its main texture is what mesh renderers sample.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/fields.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/texture.h"

namespace rh::engine {

class Material : public Object {
public:
    // CS.Engine.Material(name): a material of the shader of that name, named after it.
    explicit Material(std::string shader);
    Material(std::string name, std::string shader, Color color);
    const char* typeName() const override { return "Material"; }

    const std::string& shader() const { return m_shader; }
    bool isGray() const { return m_shader == "gray"; }
    Color color = Color::white();
    std::shared_ptr<Texture2D> mainTexture;

    // Shared instances of the two shaders, for code that needs one without loading it.
    static const std::shared_ptr<Material>& defaultMaterial();
    static const std::shared_ptr<Material>& grayMaterial();

    static constexpr auto fields() {
        return engine::fields(RH_FIELD(Material, color, kScript), RH_FIELD(Material, mainTexture, kScript));
    }

private:
    std::string m_shader;
};

}  // namespace rh::engine
