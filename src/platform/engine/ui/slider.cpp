// Slider value, dragging and visuals.
#include "platform/engine/ui/slider.h"

#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/track.h"

namespace rh::engine::ui {

// Holds a value within a range and draws it through the anchors of an optional fill and handle.
// Drags and presses become a fraction of the track, moves become steps, and set clamps the result,
// redraws and notifies. Changing the range or rounding redraws once more after set, because the
// fraction can change while the value does not: 5 in 0..10 is 0.5, but in -10..10 it is 0.75.
void Slider::setMinValue(float v) {
    m_min = v;
    set(m_value, true);
    updateVisuals();
}
void Slider::setMaxValue(float v) {
    m_max = v;
    set(m_value, true);
    updateVisuals();
}
void Slider::setWholeNumbers(bool on) {
    m_whole = on;
    set(m_value, true);
    updateVisuals();
}

float Slider::clampValue(float v) const {
    // The limits are sorted because the minimum may be set above the maximum.
    float lo = std::min(m_min, m_max), hi = std::max(m_min, m_max);
    v = Mathf::Clamp(v, lo, hi);
    if (m_whole) v = std::round(v);
    return v;
}

float Slider::normalizedValue() const {
    // An empty range has no meaningful fraction, and 0 avoids dividing by its length.
    if (Mathf::Approximately(m_min, m_max)) return 0;
    return Mathf::InverseLerp(m_min, m_max, m_value);
}

void Slider::set(float v, bool notify) {
    float nv = clampValue(v);
    // Compared after clamping and rounding, so dragging within one whole number neither redraws
    // nor fires the event.
    if (nv == m_value) return;
    m_value = nv;
    updateVisuals();
    if (notify) m_onValueChanged->Invoke(m_value);
}

void Slider::updateVisuals() {
    const int axis = horizontal() ? 0 : 1;
    const float n = normalizedValue();
    if (auto* fill = fillRect.get()) {
        Vector2 amin{0, 0}, amax{1, 1};
        // The fill grows from the end where the value starts: at 0.25 it covers 0..0.25, or
        // 0.75..1 when reversed.
        if (reversed())
            (axis == 0 ? amin.x : amin.y) = 1 - n;
        else
            (axis == 0 ? amax.x : amax.y) = n;
        fill->setAnchorMin(amin);
        fill->setAnchorMax(amax);
    }
    if (auto* handle = handleRect.get()) {
        Vector2 amin{0, 0}, amax{1, 1};
        // Both anchors meet at one point along the axis, so the handle moves without being
        // stretched.
        float at = reversed() ? 1 - n : n;
        (axis == 0 ? amin.x : amin.y) = at;
        (axis == 0 ? amax.x : amax.y) = at;
        handle->setAnchorMin(amin);
        handle->setAnchorMax(amax);
    }
}

void Slider::updateDrag(PointerEventData& e) {
    // The track is the handle's parent rectangle (or the fill's), else the slider's own.
    RectTransform* track = nullptr;
    // The handle's parent is preferred; the fill's is tried only if that gives no RectTransform.
    for (auto* r : {handleRect.get(), fillRect.get()})
        if (r && r->parent()) {
            track = dynamic_cast<RectTransform*>(r->parent());
            if (track) break;
        }
    if (!track) track = dynamic_cast<RectTransform*>(&transform());
    if (!track) return;
    Vector2 local;
    if (!detail::pointerOnTrack(*track, e, local)) return;
    float f = detail::fractionAlong(*track, local, horizontal() ? 0 : 1);
    setNormalizedValue(reversed() ? 1 - f : f);
}

void Slider::OnPointerDown(PointerEventData& e) {
    if (!IsActive() || !IsInteractable() || e.button != InputButton::Left) return;
    Selectable::OnPointerDown(e);
    // The value jumps to the pointer on the press itself, before any drag.
    updateDrag(e);
}

void Slider::OnDrag(PointerEventData& e) {
    if (!IsActive() || !IsInteractable() || e.button != InputButton::Left) return;
    updateDrag(e);
}

void Slider::OnInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

void Slider::OnMove(AxisEventData& e) {
    if (!IsActive() || !IsInteractable()) {
        Selectable::OnMove(e);
        return;
    }
    // Ten moves cross the full range, unless whole numbers are on, where each move is 1.
    const float step = m_whole ? 1.0f : (m_max - m_min) * 0.1f;
    const bool h = horizontal();
    float sign = 0;
    if (h && e.moveDir == MoveDirection::Right) sign = 1;
    if (h && e.moveDir == MoveDirection::Left) sign = -1;
    if (!h && e.moveDir == MoveDirection::Up) sign = 1;
    if (!h && e.moveDir == MoveDirection::Down) sign = -1;
    if (sign == 0) {
        Selectable::OnMove(e);
        return;
    }
    // Flipped so the handle still travels the way the user pressed.
    if (reversed()) sign = -sign;
    e.Use();
    setValue(m_value + sign * step);
}

}  // namespace rh::engine::ui
