// Template declarations of sprite and mesh renderers, mesh filters and cameras.
#include "platform/engine/engine_templates.h"

#include "platform/content/object_template.h"
#include "platform/engine/camera.h"
#include "platform/engine/mesh.h"
#include "platform/engine/renderer.h"

namespace rh::engine {

namespace {
template <class T>
content::ComponentTypeBuilder<T>& rendererFields(content::ComponentTypeBuilder<T>& b) {
    b.template setter<int>("sortingOrder", [](T& r, int o) { r.sortingOrder = o; })
        .template setter<std::string>("sortingLayerName",
                                      [](T& r, std::string n) { r.setSortingLayerName(std::move(n)); })
        .template setter<std::shared_ptr<Material>>("material", [](T& r, std::shared_ptr<Material> m) {
            r.material = std::move(m);
        });
    return b;
}
}  // namespace

void registerTemplateTypes(content::ComponentRegistry& r) {
    {
        auto b = r.add<SpriteRenderer>("SpriteRenderer");
        rendererFields(b)
            .field("sprite", &SpriteRenderer::sprite)
            .field("color", &SpriteRenderer::color)
            .field("flipX", &SpriteRenderer::flipX)
            .field("flipY", &SpriteRenderer::flipY);
    }
    {
        auto b = r.add<MeshRenderer>("MeshRenderer");
        rendererFields(b);
    }
    r.add<MeshFilter>("MeshFilter");
    r.add<Camera>("Camera")
        .field("orthographic", &Camera::orthographic)
        .field("orthographicSize", &Camera::orthographicSize)
        .field("fieldOfView", &Camera::fieldOfView)
        .field("depth", &Camera::depth)
        .field("cullingMask", &Camera::cullingMask)
        .field("backgroundColor", &Camera::backgroundColor);
}

}  // namespace rh::engine
