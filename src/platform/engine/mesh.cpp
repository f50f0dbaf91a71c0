/*
 * Keeps mesh data and draws it: emit() takes the mesh from the MeshFilter on the same object,
 * transforms its vertices to world space and passes them to the draw list.
 */
#include "platform/engine/mesh.h"

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace rh::engine {

void Mesh::Clear() {
    vertices.clear();
    uv.clear();
    triangles.clear();
    colors.clear();
}

// The copy owns its lists and is a new Object with its own instance id; only the name and data
// carry over.
std::shared_ptr<Mesh> Mesh::copy() const {
    auto m = std::make_shared<Mesh>();
    m->setName(name());
    m->vertices = vertices;
    m->uv = uv;
    m->triangles = triangles;
    m->colors = colors;
    return m;
}

void MeshRenderer::emit(DrawList& out) const {
    if (!attached()) return;
    auto filter = gameObject().GetComponent<MeshFilter>();
    if (!filter || !filter->mesh) return;
    const Mesh& mesh = *filter->mesh;
    const Matrix4x4 m = transform().localToWorldMatrix();
    std::vector<DrawVertex> verts(mesh.vertices.size());
    for (std::size_t i = 0; i < verts.size(); ++i) {
        verts[i].position = m.MultiplyPoint3x4(mesh.vertices[i]).xy();
        // A short uv or colour list is filled with defaults per vertex; surplus entries are
        // ignored.
        verts[i].uv = i < mesh.uv.size() ? mesh.uv[i] : Vector2{};
        verts[i].color = i < mesh.colors.size() ? mesh.colors[i] : Color::white();
    }
    out.triangles(material ? material->mainTexture.get() : nullptr, verts, mesh.triangles);
}

}  // namespace rh::engine
