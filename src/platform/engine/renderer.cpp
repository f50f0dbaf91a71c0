// The draw list, sorting layers, and the sprite renderer's quad.
#include "platform/engine/renderer.h"

#include <algorithm>

#include "platform/engine/transform.h"

namespace rh::engine {

// ---- draw list

void DrawList::triangles(const Texture2D* texture, std::span<const DrawVertex> vertices, std::span<const int> indices) {
    // Both offsets are read before anything is appended. `base` shifts the caller's indices, which
    // count from 0 within this call, to places in the shared vertex array: with 4 vertices already
    // stored, index 2 becomes 6.
    const auto base = static_cast<std::uint32_t>(m_vertices.size());
    const auto first = static_cast<std::uint32_t>(m_indices.size());
    m_vertices.insert(m_vertices.end(), vertices.begin(), vertices.end());
    const int n = static_cast<int>(vertices.size());
    // One or two indices left over at the end are ignored: 7 indices give two triangles.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const int a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        m_indices.push_back(base + static_cast<std::uint32_t>(a));
        m_indices.push_back(base + static_cast<std::uint32_t>(b));
        m_indices.push_back(base + static_cast<std::uint32_t>(c));
    }
    const auto count = static_cast<std::uint32_t>(m_indices.size()) - first;
    // With no triangle kept, no batch is added, so empty() can still be true although the vertices
    // were appended.
    if (count == 0) return;
    // Consecutive triangles of one texture form one batch.
    if (!m_batches.empty() && m_batches.back().texture == texture &&
        m_batches.back().firstIndex + m_batches.back().indexCount == first) {
        m_batches.back().indexCount += count;
    } else {
        m_batches.push_back({texture, first, count});
    }
}

void DrawList::quad(const Texture2D* texture, const Vector2 c[4], Vector2 uv0, Vector2 uv1, Color color) {
    const DrawVertex v[4] = {{c[0], {uv0.x, uv0.y}, color},
                             {c[1], {uv1.x, uv0.y}, color},
                             {c[2], {uv1.x, uv1.y}, color},
                             {c[3], {uv0.x, uv1.y}, color}};
    // The two triangles share the diagonal from corner 0 to corner 2 and wind the same way.
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    triangles(texture, v, kQuad);
}

void DrawList::clear() {
    m_vertices.clear();
    m_indices.clear();
    m_batches.clear();
}

// ---- sorting layers

namespace {
// "Default" must stay first: a new Renderer starts with layer value 0 without looking it up.
std::vector<std::string>& layerNames() {
    static std::vector<std::string> names{"Default"};
    return names;
}
}  // namespace

int SortingLayer::GetLayerValueFromName(const std::string& name) {
    auto& names = layerNames();
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) return static_cast<int>(it - names.begin());
    // Names are only ever appended, so values already held by renderers stay valid.
    names.push_back(name);
    return static_cast<int>(names.size()) - 1;
}

const std::vector<std::string>& SortingLayer::layers() { return layerNames(); }

// ---- renderers

void Renderer::setSortingLayerName(std::string name) {
    if (name.empty()) name = "Default";
    // The lookup comes before the move, which would leave `name` without its text.
    m_sortingLayerValue = SortingLayer::GetLayerValueFromName(name);
    m_sortingLayerName = std::move(name);
}

void SpriteRenderer::emit(DrawList& out) const {
    if (!sprite || !sprite->texture() || !attached()) return;
    const Texture2D& tex = *sprite->texture();
    const Rect r = sprite->rect();
    const Vector2 size = sprite->worldSize();
    const Vector2 pivot = sprite->pivot();
    // Places the pivot at the local origin: a 2 x 1 sprite with pivot (0.5, 0.5) starts at (-1,
    // -0.5).
    const float x0 = -pivot.x * size.x, y0 = -pivot.y * size.y;
    const Matrix4x4 m = transform().localToWorldMatrix();
    Vector2 corners[4];
    const Vector2 local[4] = {{x0, y0}, {x0 + size.x, y0}, {x0 + size.x, y0 + size.y}, {x0, y0 + size.y}};
    for (int i = 0; i < 4; ++i) corners[i] = m.MultiplyPoint3x4(Vector3(local[i])).xy();
    const float tw = static_cast<float>(tex.width()), th = static_cast<float>(tex.height());
    // Texture pixels to 0..1: x = 64, width = 32 in a 256-pixel texture gives u from 0.25 to
    // 0.375.
    Vector2 uv0{r.x / tw, r.y / th}, uv1{(r.x + r.width) / tw, (r.y + r.height) / th};
    // Flipping swaps texture coordinates, not corners, so the image mirrors inside the same
    // rectangle even with an off-centre pivot.
    if (flipX) std::swap(uv0.x, uv1.x);
    if (flipY) std::swap(uv0.y, uv1.y);
    out.quad(&tex, corners, uv0, uv1, color);
}

}  // namespace rh::engine
