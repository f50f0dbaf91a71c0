// Transform and RectTransform: placement of a GameObject and the object hierarchy.
//
// A Transform stores local position, rotation (a quaternion; Euler angles are converted at the API) and
// scale; world values are composed up the parent chain on every call (nothing is cached, so nothing can go
// stale). The hierarchy lives here: a transform owns its child objects, in sibling order.
//
// RectTransform is a layout rectangle. It stores anchors, pivot, size delta and anchored position; its
// local position is derived from them and the parent's rectangle, so when the parent's rectangle changes,
// the child keeps its anchored position and moves with its anchors:
//   anchor reference = parent.rect.min + parent.rect.size * lerp(anchorMin, anchorMax, pivot)
//   localPosition.xy = anchor reference + anchoredPosition
//   rect.size        = parent.rect.size * (anchorMax - anchorMin) + sizeDelta
//   rect.position    = -pivot * rect.size
// A parent without a rectangle counts as a zero-size rectangle at its origin.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace rh::engine {

class GameObject;
class Player;

class Transform : public Component {
public:
    Transform();
    ~Transform() override;
    const char* typeName() const override { return "Transform"; }

    // ---- hierarchy
    Transform* parent() const { return m_parent; }
    // Moves the object under `p` (to the scene's roots when nullptr), as the last sibling. With
    // worldPositionStays the world position, rotation and scale are kept, else the local values.
    // Parenting under itself or a descendant, or moving a destroyed object, logs an error and does nothing.
    void SetParent(Transform* p, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(m_children.size()); }
    // nullptr when out of range.
    Transform* GetChild(int index) const;
    // A descendant by a path of child names separated by '/', or nullptr.
    Transform* Find(const std::string& path) const;
    bool IsChildOf(const Transform* p) const;  // true for itself too
    Transform* root();
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);  // clamped to the valid range
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    const std::vector<std::shared_ptr<GameObject>>& childObjects() const { return m_children; }

    // ---- layout marks: what tells layout groups and fitters above an object to rebuild
    // Set on this transform and every ancestor when something that can change a layout changes here: a
    // rectangle's size, anchors or pivot, a label's text or font, the object's activity, its children or
    // their order. A layout rebuild clears the marks of the subtree it laid out; new transforms start marked.
    void markLayoutDirty() {
        for (Transform* t = this; t && !t->m_layoutDirty; t = t->m_parent) t->m_layoutDirty = true;
    }
    bool layoutDirty() const { return m_layoutDirty; }
    void clearLayoutDirty();  // this transform and everything below it

    // ---- local placement
    virtual Vector3 localPosition() const { return m_localPosition; }
    virtual void setLocalPosition(Vector3 p) { m_localPosition = p; }
    Quaternion localRotation() const { return m_localRotation; }
    void setLocalRotation(Quaternion q) { m_localRotation = q.normalized(); }
    Vector3 localEulerAngles() const { return m_localRotation.eulerAngles(); }
    void setLocalEulerAngles(Vector3 e) { m_localRotation = Quaternion::Euler(e); }
    Vector3 localScale() const { return m_localScale; }
    void setLocalScale(Vector3 s) { m_localScale = s; }

    // ---- world placement
    Vector3 position() const;
    void setPosition(Vector3 p);
    Quaternion rotation() const;
    void setRotation(Quaternion q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vector3 e) { setRotation(Quaternion::Euler(e)); }
    // World scale as the product of the local scales up the chain (exact without rotated, unevenly scaled
    // parents).
    Vector3 lossyScale() const;

    Matrix4x4 localMatrix() const;
    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 TransformPoint(Vector3 p) const;
    Vector3 InverseTransformPoint(Vector3 p) const;
    Vector3 TransformDirection(Vector3 d) const;  // rotation only
    Vector3 InverseTransformDirection(Vector3 d) const;
    void Translate(Vector3 d) { setLocalPosition(localPosition() + d); }  // in parent space

protected:
    friend class GameObject;
    // Copies the local placement of another transform of the same kind (Instantiate).
    virtual void copyPlacementFrom(const Transform& o);

    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale{1, 1, 1};

private:
    // The list that owns this transform's object: the parent's children or the scene's roots.
    std::vector<std::shared_ptr<GameObject>>* siblingList() const;

    Transform* m_parent = nullptr;
    std::vector<std::shared_ptr<GameObject>> m_children;
    bool m_layoutDirty = true;
};

class RectTransform : public Transform {
public:
    const char* typeName() const override { return "RectTransform"; }

    Vector2 anchorMin() const { return m_anchorMin; }
    void setAnchorMin(Vector2 v) { resized(m_anchorMin, v); }
    Vector2 anchorMax() const { return m_anchorMax; }
    void setAnchorMax(Vector2 v) { resized(m_anchorMax, v); }
    // Moving the pivot keeps the anchored position, so the rectangle moves around the pivot point.
    Vector2 pivot() const { return m_pivot; }
    void setPivot(Vector2 v) { resized(m_pivot, v); }
    Vector2 sizeDelta() const { return m_sizeDelta; }
    void setSizeDelta(Vector2 v) { resized(m_sizeDelta, v); }
    Vector2 anchoredPosition() const { return m_anchoredPosition; }
    void setAnchoredPosition(Vector2 v) { m_anchoredPosition = v; }

    // Lower-left corner offset from the lower-left anchor; upper-right corner offset from the upper-right
    // anchor. Setting one keeps the other corner in place.
    Vector2 offsetMin() const;
    void setOffsetMin(Vector2 v);
    Vector2 offsetMax() const;
    void setOffsetMax(Vector2 v);
    // Sets the size along one axis (0 = x, 1 = y) whatever the anchors.
    void SetSizeWithCurrentAnchors(int axis, float size);

    // x, y, width, height in local space, relative to the pivot.
    Rect rect() const;
    // Bottom-left, top-left, top-right, bottom-right, in world space.
    void GetWorldCorners(Vector3 corners[4]) const;
    void GetLocalCorners(Vector3 corners[4]) const;

    Vector3 localPosition() const override;
    void setLocalPosition(Vector3 p) override;

protected:
    void copyPlacementFrom(const Transform& o) override;

private:
    // Stores a value that shapes the rectangle, marking layout when it changes (the children too: a
    // stretched child's size follows this one's).
    void resized(Vector2& slot, Vector2 v);
    Rect parentRect() const;
    Vector2 anchorReference() const;

    Vector2 m_anchorMin{0.5f, 0.5f};
    Vector2 m_anchorMax{0.5f, 0.5f};
    Vector2 m_pivot{0.5f, 0.5f};
    Vector2 m_sizeDelta{100, 100};
    Vector2 m_anchoredPosition;
};

}  // namespace rh::engine
