// Selection state and navigation between selectables.
#include "platform/engine/ui/selectable.h"

#include <algorithm>
#include <limits>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"

namespace rh::engine::ui {

namespace {
// Tracks pointer and selection flags for each control and moves the selection between controls.
// Enabled instances sit in this shared list, which FindSelectable scans for neighbours; it holds
// raw pointers, so both disabling and destruction must remove the entry. Selecting is a round
// trip: Select asks the EventSystem, and m_hasSelection turns true only in OnSelect. A navigation
// move picks a neighbour, marks the event used and calls Select on that neighbour.
std::vector<Selectable*> g_selectables;  // enabled ones
}

Selectable::~Selectable() { std::erase(g_selectables, this); }

const std::vector<Selectable*>& Selectable::allSelectables() { return g_selectables; }

void Selectable::OnEnable() { g_selectables.push_back(this); }

void Selectable::OnDisable() {
    std::erase(g_selectables, this);
    // A disabled control may get no exit or release event, so these flags would otherwise still be
    // set when it is enabled again.
    m_pointerInside = m_pointerDown = false;
    if (m_hasSelection)
        if (auto* es = EventSystem::current()) {
            // Clears the selection only if it is still this object, and not during a selection
            // change already under way.
            if (es->currentSelectedGameObject().get() == &gameObject() && !es->alreadySelecting())
                es->SetSelectedGameObject(nullptr);
        }
    m_hasSelection = false;
}

void Selectable::setInteractable(bool on) {
    if (m_interactable == on) return;
    m_interactable = on;
    // A control that stops being interactable gives up the selection.
    if (!on && m_hasSelection)
        if (auto* es = EventSystem::current(); es && !es->alreadySelecting()) es->SetSelectedGameObject(nullptr);
}

bool Selectable::IsInteractable() const {
    // The attached check comes before gameObject() is used for the group lookup.
    return m_interactable && attached() && CanvasGroup::allowsInteraction(gameObject());
}

Selectable::State Selectable::currentSelectionState() const {
    // The order is the priority: a control that is both pressed and selected reports Pressed, and
    // one that cannot be used reports Disabled whatever its flags say.
    if (!IsInteractable()) return State::Disabled;
    if (m_pointerDown) return State::Pressed;
    if (m_hasSelection) return State::Selected;
    if (m_pointerInside) return State::Highlighted;
    return State::Normal;
}

void Selectable::Select() {
    auto* es = EventSystem::current();
    // A request made while the event system is already changing the selection is dropped, not
    // queued.
    if (!es || es->alreadySelecting() || !attached()) return;
    es->SetSelectedGameObject(gameObjectPtr());
}

void Selectable::OnPointerDown(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    if (IsInteractable() && navigation.mode != NavigationMode::None) Select();
    // Set even when the control is not interactable; currentSelectionState tests Disabled first,
    // so the press does not show.
    m_pointerDown = true;
}
void Selectable::OnPointerUp(PointerEventData& e) {
    if (e.button == InputButton::Left) m_pointerDown = false;
}
void Selectable::OnPointerEnter(PointerEventData&) { m_pointerInside = true; }
void Selectable::OnPointerExit(PointerEventData&) { m_pointerInside = false; }
void Selectable::OnSelect(BaseEventData&) { m_hasSelection = true; }
void Selectable::OnDeselect(BaseEventData&) { m_hasSelection = false; }

// ------------------------------------------------------------------------------------------ navigation
Selectable* Selectable::FindSelectable(Vector3 dir) {
    // Unit length makes the dot product below the distance along the direction, so scores depend
    // only on where the candidates lie.
    dir = dir.normalized();
    auto* rt = dynamic_cast<RectTransform*>(&transform());
    Vector3 from = transform().position();
    if (rt) {
        // Start from the edge of the rectangle in the move's direction, so that neighbours close to the
        // edge win over ones far away along the other axis.
        Rect r = rt->rect();
        Vector3 local{r.center().x + dir.x * r.width / 2, r.center().y + dir.y * r.height / 2, 0};
        from = transform().TransformPoint(local);
    }
    float best = -std::numeric_limits<float>::infinity();
    Selectable* bestPick = nullptr;
    for (Selectable* s : g_selectables) {
        // Mode None also takes a control out of the search as a target, not just as a starting
        // point.
        if (s == this || !s->IsInteractable() || s->navigation.mode == NavigationMode::None) continue;
        Vector3 to = s->transform().position();
        // Aims at the rectangle's centre, since position() is the pivot, which may sit at an edge
        // or corner.
        if (auto* srt = dynamic_cast<RectTransform*>(&s->transform()))
            to = s->transform().TransformPoint(srt->rect().center());
        Vector3 d = to - from;
        float dot = Vector3::Dot(dir, d);
        // Drops what lies behind or exactly sideways. A candidate at the starting point also gives
        // 0, so the division below never sees a zero length.
        if (dot <= 0) continue;
        // Prefers what lies straight ahead and near: dot / |d|^2 = cos(angle) / |d|.
        float score = dot / d.sqrMagnitude();
        // Moving right, a control at (100, 0) scores 0.01 and one at (100, 100) scores 0.005, so
        // the first wins. On a tie the one earlier in the list stays.
        if (score > best) {
            best = score;
            bestPick = s;
        }
    }
    return bestPick;
}

Selectable* Selectable::FindSelectableOnLeft() {
    // An explicit neighbour is returned as set, possibly null, with no search to fall back on.
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnLeft.get();
    if (navigation.mode == NavigationMode::Automatic || navigation.mode == NavigationMode::Horizontal)
        return FindSelectable({-1, 0, 0});
    // Vertical and None modes do not move sideways, so the selection stays where it is.
    return nullptr;
}
Selectable* Selectable::FindSelectableOnRight() {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnRight.get();
    if (navigation.mode == NavigationMode::Automatic || navigation.mode == NavigationMode::Horizontal)
        return FindSelectable({1, 0, 0});
    return nullptr;
}
Selectable* Selectable::FindSelectableOnUp() {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnUp.get();
    if (navigation.mode == NavigationMode::Automatic || navigation.mode == NavigationMode::Vertical)
        return FindSelectable({0, 1, 0});
    return nullptr;
}
Selectable* Selectable::FindSelectableOnDown() {
    if (navigation.mode == NavigationMode::Explicit) return navigation.selectOnDown.get();
    if (navigation.mode == NavigationMode::Automatic || navigation.mode == NavigationMode::Vertical)
        return FindSelectable({0, -1, 0});
    return nullptr;
}

void Selectable::navigate(AxisEventData& e, Selectable* to) {
    // With no active target the event is left unused and the selection does not change.
    if (!to || !to->IsActive()) return;
    e.Use();
    to->Select();
}

void Selectable::OnMove(AxisEventData& e) {
    switch (e.moveDir) {
        case MoveDirection::Left:
            navigate(e, FindSelectableOnLeft());
            break;
        case MoveDirection::Right:
            navigate(e, FindSelectableOnRight());
            break;
        case MoveDirection::Up:
            navigate(e, FindSelectableOnUp());
            break;
        case MoveDirection::Down:
            navigate(e, FindSelectableOnDown());
            break;
        case MoveDirection::None:
            break;
    }
}

}  // namespace rh::engine::ui
