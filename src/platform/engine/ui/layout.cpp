/*
 * Sizes and places rectangles in a subtree from what their content prefers. A group or fitter
 * whose transform is dirty starts a rebuild in LateUpdate, unless another one above it will cover
 * it, and callers can force one at once. The rebuild visits children before parents, so the sizes
 * a parent reads are already settled. Groups and fitters get those sizes through ILayoutElement,
 * which groups implement too, so nested groups are measured like labels.
 */
#include "platform/engine/ui/layout.h"

#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace rh::engine::ui {

namespace {

// The first enabled element in component order decides the size when an object has several.
ILayoutElement* layoutElement(GameObject& go) {
    for (auto& c : go.components())
        if (auto* e = dynamic_cast<ILayoutElement*>(c.get()); e && c->enabled()) return e;
    return nullptr;
}

RectTransform* rectOf(GameObject& go) { return dynamic_cast<RectTransform*>(&go.transform()); }

// Children in child order that a group lays out: active, with a layout rectangle.
std::vector<RectTransform*> laidOutChildren(GameObject& go) {
    std::vector<RectTransform*> out;
    // An inactive child takes neither room nor a spacing gap.
    for (auto& child : go.transform().childObjects())
        if (child->activeSelf() && !child->destroyed())
            if (auto* r = rectOf(*child)) out.push_back(r);
    return out;
}

// True when an object above `go` carries a group or fitter: that one's rebuild covers `go` too.
bool hasLayoutAbove(GameObject& go) {
    for (Transform* t = go.transform().parent(); t; t = t->parent())
        if (t->gameObject().GetComponent<LayoutGroup>() || t->gameObject().GetComponent<ContentSizeFitter>())
            return true;
    return false;
}

void rebuild(GameObject& go) {
    // Children first, by an explicit stack (a deep hierarchy must not exhaust the call stack).
    std::vector<std::pair<GameObject*, bool>> stack{{&go, false}};
    while (!stack.empty()) {
        auto [node, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            // The node goes back marked as expanded beneath its children, so it is handled after
            // its whole subtree. Children are pushed in reverse so that the first one is popped
            // first: for A with B and C the order is B, C, A.
            stack.push_back({node, true});
            const auto& children = node->transform().childObjects();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (!(*it)->destroyed()) stack.push_back({it->get(), false});
            continue;
        }
        // On an object that also has a group, this pass measures children before the group resizes
        // them. A new width can change a label's wrapped height, so the fitter runs again after
        // the group.
        if (auto f = node->GetComponent<ContentSizeFitter>(); f && f->enabled()) f->SetLayout();
        if (auto g = node->GetComponent<LayoutGroup>(); g && g->enabled()) {
            g->SetLayout();
            // A fitter on the group's own object sizes it after its children have been placed.
            if (auto f = node->GetComponent<ContentSizeFitter>(); f && f->enabled()) f->SetLayout();
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------- groups
float LayoutGroup::preferred(int axis) const {
    if (!attached()) return 0;
    const float pad = axis == 0 ? float(padding.left + padding.right) : float(padding.top + padding.bottom);
    float along = 0, across = 0;
    auto children = laidOutChildren(const_cast<GameObject&>(gameObject()));
    for (auto* c : children) {
        along += childSize(*c, m_axis);
        across = std::max(across, childSize(*c, 1 - m_axis));
    }
    // Gaps lie only between children. A row with padding 10 and 10, spacing 5 and widths 30 and 40
    // prefers 20 + 70 + 5 = 95; across the row the largest child counts. An empty group prefers
    // its padding alone.
    if (children.size() > 1) along += spacing * float(children.size() - 1);
    return pad + (axis == m_axis ? along : across);
}

float LayoutGroup::childSize(RectTransform& child, int axis) const {
    const bool controlled = axis == 0 ? childControlWidth : childControlHeight;
    return controlled ? LayoutRebuilder::GetPreferredSize(child, axis)
                      : (axis == 0 ? child.rect().width : child.rect().height);
}

void LayoutGroup::SetLayout() {
    if (!attached()) return;
    float cursor = m_axis == 0 ? float(padding.left) : float(padding.top);
    for (RectTransform* c : laidOutChildren(gameObject())) {
        // Width first: a label's preferred height depends on the width it wraps at.
        Vector2 size = c->rect().size();
        if (childControlWidth) size.x = LayoutRebuilder::GetPreferredSize(*c, 0);
        // The new width must be on the rectangle before the height is asked for, because a
        // wrapping label measures at its rectangle's current width.
        if (childControlHeight) {
            c->setAnchorMin({0, 1});
            c->setAnchorMax({0, 1});
            c->setSizeDelta({size.x, c->rect().height});
            size.y = LayoutRebuilder::GetPreferredSize(*c, 1);
        }
        c->setAnchorMin({0, 1});
        c->setAnchorMax({0, 1});
        c->setSizeDelta(size);  // anchors together: the size is the size delta
        const Vector2 pivot = c->pivot();
        const float x = m_axis == 0 ? cursor : float(padding.left);
        const float y = m_axis == 1 ? cursor : float(padding.top);
        // The position is that of the pivot, with y growing upwards from the top-left anchor. In a
        // column with left 8 and top 10, a 100 by 20 child with a centred pivot lands at (58,
        // -20); with spacing 4 the next starts at 34.
        c->setAnchoredPosition({x + size.x * pivot.x, -(y + size.y * (1 - pivot.y))});
        cursor += (m_axis == 0 ? size.x : size.y) + spacing;
    }
}

void LayoutGroup::LateUpdate() {
    if (attached() && transform().layoutDirty() && !hasLayoutAbove(gameObject()))
        if (auto* r = rectOf(gameObject())) LayoutRebuilder::ForceRebuildLayoutImmediate(*r);
}

// ---------------------------------------------------------------------------------------------- fitter
void ContentSizeFitter::SetLayout() {
    if (!attached()) return;
    RectTransform* r = rectOf(gameObject());
    ILayoutElement* e = layoutElement(gameObject());
    if (!r || !e) return;
    // Width is applied before height is queried, so a wrapping label reports its height for the
    // fitted width.
    if (horizontalFit != FitMode::Unconstrained) r->SetSizeWithCurrentAnchors(0, e->preferredWidth());
    if (verticalFit != FitMode::Unconstrained) r->SetSizeWithCurrentAnchors(1, e->preferredHeight());
}

void ContentSizeFitter::LateUpdate() {
    // A group on the same object starts the rebuild instead, and that rebuild runs this fitter
    // too.
    if (attached() && transform().layoutDirty() && !hasLayoutAbove(gameObject()) &&
        !gameObject().GetComponent<LayoutGroup>())
        if (auto* r = rectOf(gameObject())) LayoutRebuilder::ForceRebuildLayoutImmediate(*r);
}

// ---------------------------------------------------------------------------------------------- rebuild
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& root) {
    rebuild(root.gameObject());
    // What the rebuild itself moved and sized is laid out: only a later change rebuilds again.
    root.clearLayoutDirty();
}

float LayoutRebuilder::GetPreferredSize(RectTransform& rect, int axis) {
    // A child without a layout element reports its current size, so a controlling group leaves
    // that size as it is.
    if (ILayoutElement* e = layoutElement(rect.gameObject())) return axis == 0 ? e->preferredWidth() : e->preferredHeight();
    return axis == 0 ? rect.rect().width : rect.rect().height;
}

}  // namespace rh::engine::ui
