// Scrollbar value, handle dragging and visuals.
#include "platform/engine/ui/scrollbar.h"

#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/track.h"

namespace rh::engine::ui {

// Keeps a value from 0 to 1 and shows it by moving the handle's anchors within its track. Pointer
// and navigation input ends in setValue, which passes through set, where clamping, step rounding,
// the redraw and the event happen. A press must come before the drag, because it records the grip
// offset that later drag events subtract.
void Scrollbar::setSize(float s) {
    m_size = Mathf::Clamp01(s);
    updateVisuals();
}

void Scrollbar::setNumberOfSteps(int n) {
    m_steps = n < 0 ? 0 : n;
    set(m_value, true);
}

void Scrollbar::set(float v, bool notify) {
    v = Mathf::Clamp01(v);
    // Snaps to the nearest step: with 5 steps, 0.3 becomes round(1.2) / 4 = 0.25. Counts of 0 and
    // 1 mean no steps, which also avoids dividing by zero.
    if (m_steps > 1) v = std::round(v * (m_steps - 1)) / (m_steps - 1);
    if (v == m_value) return;
    m_value = v;
    updateVisuals();
    if (notify) m_onValueChanged->Invoke(m_value);
}

RectTransform* Scrollbar::track() const {
    // The handle's anchors are relative to its parent, so the pointer must be measured in that
    // same rectangle.
    if (auto* h = handleRect.get())
        if (auto* p = dynamic_cast<RectTransform*>(h->parent())) return p;
    return attached() ? dynamic_cast<RectTransform*>(&transform()) : nullptr;
}

void Scrollbar::updateVisuals() {
    auto* handle = handleRect.get();
    if (!handle) return;
    const int axis = horizontal() ? 0 : 1;
    // Only the part not covered by the handle is travel: value 0.5 and size 0.2 put the handle at
    // 0.4..0.6.
    float start = m_value * (1 - m_size);
    if (reversed()) start = 1 - start - m_size;
    Vector2 amin{0, 0}, amax{1, 1};
    (axis == 0 ? amin.x : amin.y) = start;
    (axis == 0 ? amax.x : amax.y) = start + m_size;
    handle->setAnchorMin(amin);
    handle->setAnchorMax(amax);
}

void Scrollbar::updateDrag(PointerEventData& e) {
    RectTransform* t = track();
    if (!t) return;
    Vector2 local;
    if (!detail::pointerOnTrack(*t, e, local)) return;
    const int axis = horizontal() ? 0 : 1;
    Rect r = t->rect();
    float len = axis == 0 ? r.width : r.height;
    float lo = axis == 0 ? r.xMin() : r.yMin();
    float free = len * (1 - m_size);  // how far the handle's start can travel
    // A handle that fills the track has nowhere to go, and the division below needs a positive
    // length.
    if (free <= 0) return;
    float pointer = (axis == 0 ? local.x - m_offset.x : local.y - m_offset.y);
    // On a 200 long track with size 0.2, a pointer 100 from the start puts the handle's start at
    // 80 of 160 free, so the value is 0.5.
    float handleStart = pointer - len * m_size / 2 - lo;
    float f = Mathf::Clamp01(handleStart / free);
    setValue(reversed() ? 1 - f : f);
}

void Scrollbar::OnPointerDown(PointerEventData& e) {
    if (!IsActive() || !IsInteractable() || e.button != InputButton::Left) return;
    Selectable::OnPointerDown(e);
    // Cleared so that a press on the track does not reuse the grip of an earlier drag.
    m_offset = {};
    auto* h = handleRect.get();
    RectTransform* t = track();
    if (h && t && RectTransformUtility::RectangleContainsScreenPoint(*h, e.position, e.pressEventCamera.get())) {
        // Pressed on the handle: keep the grip point under the pointer while dragging.
        Vector2 local;
        if (detail::pointerOnTrack(*t, e, local)) {
            Vector2 centre = t->InverseTransformPoint(h->TransformPoint(h->rect().center())).xy();
            m_offset = local - centre;
        }
        return;
    }
    updateDrag(e);  // pressed on the track: the handle's centre jumps to the pointer
}

void Scrollbar::OnBeginDrag(PointerEventData&) {}

void Scrollbar::OnDrag(PointerEventData& e) {
    if (!IsActive() || !IsInteractable() || e.button != InputButton::Left) return;
    updateDrag(e);
}

// Dragging starts with the first movement, without the usual threshold.
void Scrollbar::OnInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

void Scrollbar::OnMove(AxisEventData& e) {
    const bool h = horizontal();
    float sign = 0;
    if (h && e.moveDir == MoveDirection::Right) sign = 1;
    if (h && e.moveDir == MoveDirection::Left) sign = -1;
    if (!h && e.moveDir == MoveDirection::Up) sign = 1;
    if (!h && e.moveDir == MoveDirection::Down) sign = -1;
    // A move across the bar's axis, or on a bar that cannot be used, goes on to navigate to a
    // neighbour.
    if (sign == 0 || !IsActive() || !IsInteractable()) {
        Selectable::OnMove(e);
        return;
    }
    if (reversed()) sign = -sign;
    e.Use();
    float step = m_steps > 1 ? 1.0f / (m_steps - 1) : 0.1f;
    setValue(m_value + sign * step);
}

}  // namespace rh::engine::ui
