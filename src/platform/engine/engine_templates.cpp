// Template declarations of sprite, mesh and particle renderers, mesh filters, cameras, box colliders, grids
// and particle systems.
#include "platform/engine/engine_templates.h"

#include "platform/content/object_template.h"
#include "platform/engine/camera.h"
#include "platform/engine/mesh.h"
#include "platform/engine/particles.h"
#include "platform/engine/physics2d.h"
#include "platform/engine/renderer.h"

namespace rh::engine {

void registerTemplateTypes(content::ComponentRegistry& r) {
    {
        auto b = r.add<SpriteRenderer>("SpriteRenderer");
        rendererFields(b).fields(SpriteRenderer::fields());
    }
    {
        auto b = r.add<MeshRenderer>("MeshRenderer");
        rendererFields(b);
    }
    r.add<MeshFilter>("MeshFilter").fields(MeshFilter::fields());  // "mesh": {"asset": KEY} of a mesh asset
    r.add<Camera>("Camera").fields(Camera::fields());
    r.add<BoxCollider2D>("BoxCollider2D").fields(BoxCollider2D::fields());
    r.add<Grid>("Grid").fields(Grid::fields());
    r.add<ParticleSystem>("ParticleSystem").fields(ParticleSystem::fields());
    {
        auto b = r.add<ParticleSystemRenderer>("ParticleSystemRenderer");
        rendererFields(b);
    }
}

}  // namespace rh::engine
