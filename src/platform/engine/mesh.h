// Mesh (vertices, texture coordinates, triangles, optional colours), MeshFilter (the mesh an object shows)
// and MeshRenderer (draws the filter's mesh with its material's main texture and colour).
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/renderer.h"

namespace rh::engine {

class Mesh : public Object {
public:
    Mesh() : Object("Mesh") {}
    const char* typeName() const override { return "Mesh"; }

    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;     // one per vertex; missing ones count as (0, 0)
    std::vector<int> triangles;  // three vertex indices per triangle
    std::vector<Color> colors;   // one per vertex; missing ones count as white

    void Clear();
    std::shared_ptr<Mesh> copy() const;

    // Scripts read and write copies of the lists, as with any list value.
    static constexpr auto fields() {
        return engine::fields(RH_FIELD(Mesh, vertices, kScript), RH_FIELD(Mesh, uv, kScript),
                              RH_FIELD(Mesh, triangles, kScript), RH_FIELD(Mesh, colors, kScript));
    }
};

class MeshFilter : public Component {
public:
    const char* typeName() const override { return "MeshFilter"; }
    std::shared_ptr<Mesh> mesh;
    static constexpr auto fields() { return engine::fields(RH_FIELD(MeshFilter, mesh, kTemplate | kScript)); }
};

class MeshRenderer : public Renderer {
public:
    const char* typeName() const override { return "MeshRenderer"; }
    // The MeshFilter's mesh on the same object, through the transform.
    void emit(DrawList& out) const override;
};

}  // namespace rh::engine
