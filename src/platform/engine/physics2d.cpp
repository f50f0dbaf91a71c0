#include "platform/engine/physics2d.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace rh::engine {

namespace {
// Colliders in the order they became enabled and active. A collider leaves the list when it stops being
// so, and at the latest when it is freed, so the list never holds a dangling pointer.
std::vector<Collider2D*>& listed() {
    static std::vector<Collider2D*> colliders;
    return colliders;
}
void unlist(Collider2D* c) {
    auto& v = listed();
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
}
}  // namespace

Collider2D::~Collider2D() {
    if (m_listed) unlist(this);
}

void Collider2D::OnEnable() {
    if (!m_listed) listed().push_back(this);
    m_listed = true;
}

void Collider2D::OnDisable() {
    if (m_listed) unlist(this);
    m_listed = false;
}

bool BoxCollider2D::OverlapPoint(Vector2 world) const {
    // The point in the box's local plane: the xy part of the local-to-world matrix inverted (a 2D collider
    // lives in the xy projection of its transform). A degenerate transform (a zero scale) contains nothing.
    const Matrix4x4 m = transform().localToWorldMatrix();
    const float a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
    const float det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return false;
    const float px = world.x - m.at(0, 3), py = world.y - m.at(1, 3);
    const float lx = (d * px - b * py) / det, ly = (a * py - c * px) / det;
    const float hx = std::fabs(size.x) * 0.5f, hy = std::fabs(size.y) * 0.5f;
    const float dx = lx - offset.x, dy = ly - offset.y;
    return dx >= -hx && dx <= hx && dy >= -hy && dy <= hy;
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point, int layerMask) {
    std::vector<Collider2D*> out;
    for (Collider2D* c : listed()) {
        if (c->destroyed() || !c->attached()) continue;
        const int layer = c->gameObject().layer;
        if (layer < 0 || layer > 31 || !(static_cast<unsigned>(layerMask) & (1u << layer))) continue;
        if (c->OverlapPoint(point)) out.push_back(c);
    }
    return out;
}

Collider2D* Physics2D::OverlapPoint(Vector2 point, int layerMask) {
    auto all = OverlapPointAll(point, layerMask);
    return all.empty() ? nullptr : all.front();
}

std::size_t Physics2D::colliderCount() { return listed().size(); }

}  // namespace rh::engine
