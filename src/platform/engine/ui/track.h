// Shared by Slider and Scrollbar: where a pointer lies along a track rectangle.
#pragma once

#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_data.h"

namespace rh::engine::ui::detail {

// The pointer's position in the track's local space; false when it cannot be mapped.
inline bool pointerOnTrack(const RectTransform& track, const PointerEventData& e, Vector2& local) {
    return RectTransformUtility::ScreenPointToLocalPointInRectangle(track, e.position, e.pressEventCamera.get(), local);
}

// Fraction [0, 1] of a local point along the track's axis (0 = x, 1 = y), measured from its min edge.
inline float fractionAlong(const RectTransform& track, Vector2 local, int axis) {
    Rect r = track.rect();
    float lo = axis == 0 ? r.xMin() : r.yMin();
    float len = axis == 0 ? r.width : r.height;
    float v = axis == 0 ? local.x : local.y;
    return len > 0 ? Mathf::Clamp01((v - lo) / len) : 0.0f;
}

}  // namespace rh::engine::ui::detail
