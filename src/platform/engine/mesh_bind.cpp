// CS.Engine.Mesh() (vertices, uv, triangles, colors: copies in and out), MeshFilter, MeshRenderer.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/mesh.h"
#include "platform/lua/bind.h"

namespace rh::engine {

// Binds the three mesh classes for scripts, taking the script-visible members from each class's
// fields() where it has them.
void bindMesh(lua::State& s) {
    lua::Class<Mesh>(s, "Engine.Mesh")
        .base<Object>()
        .constructor([] { return std::make_shared<Mesh>(); })
        .hostMemory([](const Mesh& m) {
            // Counts capacity, not size, because that is what the vectors have allocated; Clear()
            // therefore does not lower the figure.
            return m.vertices.capacity() * sizeof(Vector3) + m.uv.capacity() * sizeof(Vector2) +
                   m.triangles.capacity() * sizeof(int) + m.colors.capacity() * sizeof(Color);
        })
        .fields(Mesh::fields())
        .readonly("vertexCount", [](const Mesh& m) { return static_cast<int>(m.vertices.size()); })
        .method("Clear", &Mesh::Clear);
    // sharedMesh names the same member that fields() lists as mesh, so both reach one pointer.
    lua::Class<MeshFilter>(s, "Engine.MeshFilter")
        .base<Component>()
        .fields(MeshFilter::fields())
        .field("sharedMesh", &MeshFilter::mesh);
    lua::Class<MeshRenderer>(s, "Engine.MeshRenderer").base<Renderer>();
}

}  // namespace rh::engine
