// 2D colliders and the point query over them, and Grid, the cell size of a placement grid.
//
// A BoxCollider2D is a box of `size` around `offset` in its object's local space; a world point lies in it
// when the point, taken into that space (position, rotation and scale of the object and its parents, in
// the xy plane: z plays no part), falls inside the box. Colliders take part in queries while they are
// enabled and their object is active; Physics2D::OverlapPointAll answers them in the order they became so,
// filtered by the layer mask (bit n stands for GameObject layer n).
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/math.h"

namespace rh::engine {

class Collider2D : public Component {
public:
    ~Collider2D() override;
    const char* typeName() const override { return "Collider2D"; }
    Vector2 offset;

    // True when the world point (x, y) lies inside the collider.
    virtual bool OverlapPoint(Vector2 world) const = 0;

    void OnEnable() override;
    void OnDisable() override;

private:
    bool m_listed = false;
};

class BoxCollider2D : public Collider2D {
public:
    const char* typeName() const override { return "BoxCollider2D"; }
    Vector2 size{1, 1};
    static constexpr auto fields() {
        constexpr unsigned both = kTemplate | kScript;
        return engine::fields(RH_FIELD(BoxCollider2D, size, both), RH_FIELD(BoxCollider2D, offset, both));
    }

    bool OverlapPoint(Vector2 world) const override;
};

struct Physics2D {
    static constexpr int kAllLayers = -1;
    // Every collider on a layer of `layerMask` that contains `point`, in the order described above.
    static std::vector<Collider2D*> OverlapPointAll(Vector2 point, int layerMask = kAllLayers);
    // The first of them, or nullptr.
    static Collider2D* OverlapPoint(Vector2 point, int layerMask = kAllLayers);
    // The colliders taking part in queries (for tests and diagnostics).
    static std::size_t colliderCount();
};

class Grid : public Component {
public:
    const char* typeName() const override { return "Grid"; }
    Vector3 cellSize{1, 1, 0};
    static constexpr auto fields() { return engine::fields(RH_FIELD(Grid, cellSize, kTemplate | kScript)); }
};

}  // namespace rh::engine
