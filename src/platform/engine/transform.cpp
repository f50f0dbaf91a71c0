// Transform: hierarchy and placement; RectTransform: layout rectangle maths.
//
// Sections: hierarchy - world placement - RectTransform.
#include "platform/engine/transform.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace rh::engine {

// ----------------------------------------------------------------------------------------- hierarchy
Transform::Transform() = default;

// Without this, a surviving child's next walk up the parent chain, for a world position or a
// layout mark, would read freed memory.
Transform::~Transform() {
    // Children that someone else still holds outlive this transform: they must not point back at it.
    for (auto& child : m_children)
        if (child->m_transform) child->m_transform->m_parent = nullptr;
}

// A parent's children take precedence; otherwise the list is the player's roots. The result is
// nullptr for a parentless transform that is unattached or whose object has no player, so callers
// must test it.
std::vector<std::shared_ptr<GameObject>>* Transform::siblingList() const {
    if (m_parent) return &m_parent->m_children;
    if (!attached() || !gameObject().player()) return nullptr;
    return &gameObject().player()->m_roots;
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
    if (destroyed() || !attached() || gameObject().destroyed()) {
        Log::Error("SetParent on a destroyed object");
        return;
    }
    // Setting the current parent again changes nothing, not even the sibling order.
    if (p == m_parent) return;
    if (p) {
        if (p->destroyed() || !p->attached() || p->gameObject().destroyed()) {
            Log::Error("SetParent: the new parent is destroyed");
            return;
        }
        // IsChildOf also answers true for the transform itself, so one test covers both cases. A
        // cycle would make every loop that follows m_parent run forever.
        if (p->IsChildOf(this)) {
            Log::Error("SetParent: an object cannot become a child of itself or of its descendant");
            return;
        }
    }
    // The old parent loses a child, so its layout is marked while m_parent still points at it.
    if (m_parent) m_parent->markLayoutDirty();
    Vector3 wpos, wscale;
    Quaternion wrot;
    // World values are composed through m_parent, so they have to be read before it changes.
    if (worldPositionStays) {
        wpos = position();
        wrot = rotation();
        wscale = lossyScale();
    }
    GameObject& go = gameObject();
    // The sibling lists own the objects, so this extra reference keeps the object alive while it
    // is in neither list.
    auto self = std::static_pointer_cast<GameObject>(go.shared_from_this());
    go.detachFromParent();
    m_parent = p;
    // siblingList chooses by m_parent, which is why the new parent is assigned first.
    if (auto* list = siblingList()) list->push_back(self);
    m_layoutDirty = false;  // so that the mark reaches the new ancestors
    markLayoutDirty();
    if (worldPositionStays) {
        setRotation(wrot);
        Vector3 ps = p ? p->lossyScale() : Vector3::one();
        // Solves for the local scale under the new parent: a world scale of 2 under a parent scale
        // of 4 gives 0.5. A parent axis scaled to 0 cannot be undone, so that axis becomes 0.
        auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
        m_localScale = {div(wscale.x, ps.x), div(wscale.y, ps.y), div(wscale.z, ps.z)};
        // Goes through the virtual setLocalPosition, so a RectTransform gets a new anchored
        // position measured against its new parent's rectangle.
        setPosition(wpos);
    }
    go.refreshActive();
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return m_children[static_cast<std::size_t>(index)]->m_transform;
}

// Takes one path part per level and follows the first child in sibling order that has the name and
// is not destroyed. There is no backtracking: if the first "a" has no "b", "a/b" yields nullptr
// even when a second "a" has one.
Transform* Transform::Find(const std::string& path) const {
    const Transform* cur = this;
    std::size_t start = 0;
    while (cur && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        for (auto& child : cur->m_children)
            if (!child->destroyed() && child->name() == part) {
                next = child->m_transform;
                break;
            }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(cur == this ? nullptr : cur);
}

// Walks up from this transform; asking about nullptr gives false.
bool Transform::IsChildOf(const Transform* p) const {
    for (const Transform* t = this; t; t = t->m_parent)
        if (t == p) return true;
    return false;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->m_parent) t = t->m_parent;
    return t;
}

// Searches the list linearly. The answer 0 stands for the first place, but also for a transform
// that has no list or is not found in it.
int Transform::GetSiblingIndex() const {
    auto* list = siblingList();
    if (!list) return 0;
    for (std::size_t i = 0; i < list->size(); ++i)
        if ((*list)[i]->m_transform == this) return static_cast<int>(i);
    return 0;
}

void Transform::SetSiblingIndex(int index) {
    auto* list = siblingList();
    if (!list || list->empty()) return;
    int from = GetSiblingIndex();
    // `to` is the final index, after removal. Moving A from 0 to 2 in A B C D leaves B C D, and
    // inserting at 2 gives B C A D.
    int to = std::clamp(index, 0, static_cast<int>(list->size()) - 1);
    if (from == to) return;
    auto held = std::move((*list)[static_cast<std::size_t>(from)]);
    list->erase(list->begin() + from);
    list->insert(list->begin() + to, std::move(held));
    if (m_parent) m_parent->markLayoutDirty();
}

void Transform::SetAsLastSibling() {
    if (auto* list = siblingList()) SetSiblingIndex(static_cast<int>(list->size()) - 1);
}

// The whole subtree must be cleared. markLayoutDirty stops at the first transform already marked,
// so a child left marked under a clean parent would keep later changes from reaching its
// ancestors. An explicit stack replaces recursion, so deep hierarchies do not use up the call
// stack.
void Transform::clearLayoutDirty() {
    std::vector<Transform*> stack{this};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        t->m_layoutDirty = false;
        for (auto& child : t->m_children)
            if (child->m_transform) stack.push_back(child->m_transform);
    }
}

void Transform::copyPlacementFrom(const Transform& o) {
    m_localPosition = o.m_localPosition;
    m_localRotation = o.m_localRotation;
    m_localScale = o.m_localScale;
}

// ----------------------------------------------------------------------------------- world placement
Matrix4x4 Transform::localMatrix() const { return Matrix4x4::TRS(localPosition(), m_localRotation, m_localScale); }

// The parent's matrix stands on the left, so a point goes through the local placement first and
// then up the chain. Each call recurses to the root, so its cost grows with depth.
Matrix4x4 Transform::localToWorldMatrix() const {
    return m_parent ? m_parent->localToWorldMatrix() * localMatrix() : localMatrix();
}

Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

Vector3 Transform::position() const {
    return m_parent ? m_parent->localToWorldMatrix().MultiplyPoint3x4(localPosition()) : localPosition();
}

// Converts the point into the parent's space, where local positions are measured. This transform's
// own rotation and scale play no part.
void Transform::setPosition(Vector3 p) {
    setLocalPosition(m_parent ? m_parent->worldToLocalMatrix().MultiplyPoint3x4(p) : p);
}

// Normalizing at each level keeps rounding errors from building up along the chain.
Quaternion Transform::rotation() const {
    return m_parent ? (m_parent->rotation() * m_localRotation).normalized() : m_localRotation;
}

void Transform::setRotation(Quaternion q) {
    m_localRotation = (m_parent ? Quaternion::Inverse(m_parent->rotation()) * q : q).normalized();
}

Vector3 Transform::lossyScale() const {
    return m_parent ? Vector3::Scale(m_parent->lossyScale(), m_localScale) : m_localScale;
}

Vector3 Transform::TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::TransformDirection(Vector3 d) const { return rotation() * d; }
Vector3 Transform::InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }

// ------------------------------------------------------------------------------------- RectTransform
Rect RectTransform::parentRect() const {
    if (auto* pr = dynamic_cast<const RectTransform*>(parent())) return pr->rect();
    return {};
}

// With a parent rectangle from x = -100, 200 wide, anchors 0.25 and 0.75 and a pivot of 0, the
// reference is -100 + 200 * 0.25 = -50; a pivot of 1 moves it to 50.
Vector2 RectTransform::anchorReference() const {
    Rect pr = parentRect();
    float ax = Mathf::LerpUnclamped(m_anchorMin.x, m_anchorMax.x, m_pivot.x);
    float ay = Mathf::LerpUnclamped(m_anchorMin.y, m_anchorMax.y, m_pivot.y);
    return {pr.x + pr.width * ax, pr.y + pr.height * ay};
}

// Only z comes from the stored local position; x and y are derived on each call, so they follow
// changes to the parent's rectangle.
Vector3 RectTransform::localPosition() const {
    Vector2 p = anchorReference() + m_anchoredPosition;
    return {p.x, p.y, m_localPosition.z};
}

// The inverse of localPosition: subtracting the current anchor reference makes the next read
// return the same x and y.
void RectTransform::setLocalPosition(Vector3 p) {
    m_anchoredPosition = Vector2(p.x, p.y) - anchorReference();
    m_localPosition = p;
}

// A parent 200 wide, anchors 0 and 1 and a size delta of -20 give a width of 180; with a pivot of
// 0.5, x is -90. The parent's rectangle is computed in the same way, so the call climbs the chain
// of rectangles.
Rect RectTransform::rect() const {
    Rect pr = parentRect();
    float w = pr.width * (m_anchorMax.x - m_anchorMin.x) + m_sizeDelta.x;
    float h = pr.height * (m_anchorMax.y - m_anchorMin.y) + m_sizeDelta.y;
    return {-m_pivot.x * w, -m_pivot.y * h, w, h};
}

Vector2 RectTransform::offsetMin() const { return m_anchoredPosition - Vector2::Scale(m_sizeDelta, m_pivot); }

void RectTransform::resized(Vector2& slot, Vector2 v) {
    // Storing an equal value leaves the marks alone, so repeating a setter does not ask for
    // another layout.
    if (slot.x == v.x && slot.y == v.y) return;
    slot = v;
    markLayoutDirty();
    for (auto& child : childObjects()) child->transform().markLayoutDirty();
}

// Shrinks the size by the shift and moves the anchored position by the part the pivot leaves over.
// With pivot 0.5, size delta 100 and position 0, changing offsetMin from -50 to -30 gives size 80
// and position 10, and offsetMax stays 50.
void RectTransform::setOffsetMin(Vector2 v) {
    Vector2 d = v - offsetMin();
    if (d.x != 0 || d.y != 0) resized(m_sizeDelta, m_sizeDelta - d);
    m_anchoredPosition += Vector2::Scale(d, Vector2::one() - m_pivot);
}

Vector2 RectTransform::offsetMax() const {
    return m_anchoredPosition + Vector2::Scale(m_sizeDelta, Vector2::one() - m_pivot);
}

// Mirrors setOffsetMin: the size grows by the shift and the position moves by its pivot share, so
// offsetMin stays put.
void RectTransform::setOffsetMax(Vector2 v) {
    Vector2 d = v - offsetMax();
    if (d.x != 0 || d.y != 0) resized(m_sizeDelta, m_sizeDelta + d);
    m_anchoredPosition += Vector2::Scale(d, m_pivot);
}

// Solves the size formula of rect() for the size delta: a size of 150 in a parent 200 wide with
// anchors 0 and 1 stores -50. Any axis other than 0 is treated as y.
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    Rect pr = parentRect();
    Vector2 d = m_sizeDelta;
    if (axis == 0)
        d.x = size - pr.width * (m_anchorMax.x - m_anchorMin.x);
    else
        d.y = size - pr.height * (m_anchorMax.y - m_anchorMin.y);
    resized(m_sizeDelta, d);
}

void RectTransform::GetLocalCorners(Vector3 corners[4]) const {
    Rect r = rect();
    corners[0] = {r.xMin(), r.yMin(), 0};
    corners[1] = {r.xMin(), r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.yMin(), 0};
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
    GetLocalCorners(corners);
    // The matrix is built once, since each build walks the whole parent chain; the corners are
    // then converted in place.
    Matrix4x4 m = localToWorldMatrix();
    for (int i = 0; i < 4; ++i) corners[i] = m.MultiplyPoint3x4(corners[i]);
}

// Writes the fields directly, bypassing resized, so copying sets no layout marks. A source that is
// a plain Transform leaves the anchors, pivot, size and anchored position as they were.
void RectTransform::copyPlacementFrom(const Transform& o) {
    Transform::copyPlacementFrom(o);
    if (auto* r = dynamic_cast<const RectTransform*>(&o)) {
        m_anchorMin = r->m_anchorMin;
        m_anchorMax = r->m_anchorMax;
        m_pivot = r->m_pivot;
        m_sizeDelta = r->m_sizeDelta;
        m_anchoredPosition = r->m_anchoredPosition;
    }
}

}  // namespace rh::engine
