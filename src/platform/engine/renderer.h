// Renderer: the base of every component that draws into the world, and the draw hook through which it
// does. The frame renderer (src/platform/render) gathers the enabled renderers of active objects, orders
// them by sorting layer, then sorting order, then scene order (depth-first pre-order), and asks each to
// emit its triangles into a DrawList, which it rasterises through the main camera.
//
// The hook, for layers that draw themselves (skeletons, particles):
//   class MyRenderer : public engine::Renderer {
//       void emit(engine::DrawList& out) const override {
//           out.triangles(texture, vertices, indices);   // any number of calls, drawn in call order
//       }
//   };
// Vertices are world positions (x, y; z is ignored), texture coordinates normalised with v = 0 at the
// bottom row, and a straight-alpha colour that multiplies the texel. A null texture draws solid colour.
// The renderer's `material` applies to all of its triangles (the gray shader, a colour tint). UI graphics
// have the same hook (ui::Graphic::emit) with positions in canvas world space, which is screen pixels.
//
// Sorting layers are ordered by first definition; "Default" is layer 0. Naming a layer defines it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/material.h"
#include "platform/engine/math.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"

namespace rh::engine {

struct DrawVertex {
    Vector2 position;
    Vector2 uv;
    Color color = Color::white();
};

// Triangles collected from one renderer (or graphic); cleared by the frame renderer between uses.
class DrawList {
public:
    struct Batch {
        const Texture2D* texture;  // may be null
        std::uint32_t firstIndex;
        std::uint32_t indexCount;
    };
    // Appends triangles (three indices each into `vertices`; indices out of range are dropped with their
    // triangle). The texture must stay alive until the frame is drawn.
    void triangles(const Texture2D* texture, std::span<const DrawVertex> vertices, std::span<const int> indices);
    // One textured quad, corners counter-clockwise from the bottom left, uv rectangle (u0, v0)-(u1, v1).
    void quad(const Texture2D* texture, const Vector2 corners[4], Vector2 uv0, Vector2 uv1, Color color);

    void clear();
    const std::vector<DrawVertex>& vertices() const { return m_vertices; }
    const std::vector<std::uint32_t>& indices() const { return m_indices; }
    const std::vector<Batch>& batches() const { return m_batches; }
    bool empty() const { return m_batches.empty(); }

private:
    std::vector<DrawVertex> m_vertices;
    std::vector<std::uint32_t> m_indices;
    std::vector<Batch> m_batches;
};

struct SortingLayer {
    // The layer's value (its place in the definition order), defining it when new.
    static int GetLayerValueFromName(const std::string& name);
    static const std::vector<std::string>& layers();
};

class Renderer : public Component {
public:
    const char* typeName() const override { return "Renderer"; }

    int sortingOrder = 0;
    const std::string& sortingLayerName() const { return m_sortingLayerName; }
    void setSortingLayerName(std::string name);
    int sortingLayerValue() const { return m_sortingLayerValue; }
    // nullptr draws with the default shader.
    std::shared_ptr<Material> material;

    // The draw hook: appends this renderer's triangles, in world space, to `out`.
    virtual void emit(DrawList& out) const = 0;

    // sortingLayerName is a property (naming a layer defines it), declared beside these where they are used.
    static constexpr auto fields() {
        return engine::fields(RH_FIELD(Renderer, sortingOrder, kTemplate | kScript),
                              RH_FIELD(Renderer, material, kTemplate | kScript));
    }

private:
    std::string m_sortingLayerName = "Default";
    int m_sortingLayerValue = 0;
};

// A sprite at the object's transform: its rectangle (pixels / pixels per unit) placed around the pivot.
class SpriteRenderer : public Renderer {
public:
    const char* typeName() const override { return "SpriteRenderer"; }
    std::shared_ptr<Sprite> sprite;
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;

    void emit(DrawList& out) const override;

    static constexpr auto fields() {
        constexpr unsigned both = kTemplate | kScript;
        return engine::fields(RH_FIELD(SpriteRenderer, sprite, both), RH_FIELD(SpriteRenderer, color, both),
                              RH_FIELD(SpriteRenderer, flipX, both), RH_FIELD(SpriteRenderer, flipY, both));
    }
};

}  // namespace rh::engine
