// Scroll view dragging, bounds, inertia and elastic return.
//
// Sections: geometry - drag and scroll - per-frame movement.
#include "platform/engine/ui/scroll_rect.h"

#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas.h"

namespace rh::engine::ui {

// ------------------------------------------------------------------------------------------ geometry
RectTransform* ScrollRect::viewRect() const {
    if (auto* v = viewport.get()) return v;
    // With no viewport set, an unattached component, or one whose transform is not a
    // RectTransform, gives null, so callers must check the result.
    return attached() ? dynamic_cast<RectTransform*>(&transform()) : nullptr;
}

bool ScrollRect::bounds(Rect& view, Rect& contentBounds) const {
    RectTransform* v = viewRect();
    RectTransform* c = content.get();
    if (!v || !c) return false;
    view = v->rect();
    // The corners go through world space into the view's local space, so any scale or rotation of
    // the content ends up in one axis-aligned box that can be compared with the view.
    Vector3 corners[4];
    c->GetWorldCorners(corners);
    // The limits start inverted, so the first corner replaces both.
    Vector2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
    for (auto& w : corners) {
        Vector2 p = v->InverseTransformPoint(w).xy();
        lo = Vector2::Min(lo, p);
        hi = Vector2::Max(hi, p);
    }
    contentBounds = Rect::MinMaxRect(lo.x, lo.y, hi.x, hi.y);
    return true;
}

Vector2 ScrollRect::calculateOffset(Vector2 delta) const {
    Rect view, cb;
    if (movementType == MovementType::Unrestricted || !bounds(view, cb)) return {};
    // delta is a move not yet made: the content is tested where it would be, which lets callers
    // correct a position before writing it.
    Vector2 mn = cb.min() + delta, mx = cb.max() + delta;
    Vector2 off;
    // A content smaller than the view is kept at the view's top-left, like a list that starts there.
    auto axis = [](float cmin, float cmax, float vmin, float vmax, bool topFirst) {
        float size = cmax - cmin, vsize = vmax - vmin;
        if (size <= vsize) return topFirst ? vmax - cmax : vmin - cmin;
        // Here the content is larger than the view, so at most one of the two gaps can be open.
        // With a view of 0..100, content at 10..210 gives -10 and content at -110..90 gives +10.
        if (cmin > vmin) return vmin - cmin;
        if (cmax < vmax) return vmax - cmax;
        return 0.0f;
    };
    if (horizontal) off.x = axis(mn.x, mx.x, view.xMin(), view.xMax(), false);
    if (vertical) off.y = axis(mn.y, mx.y, view.yMin(), view.yMax(), true);
    return off;
}

void ScrollRect::setContentAnchoredPosition(Vector2 p) {
    RectTransform* c = content.get();
    if (!c) return;
    Vector2 cur = c->anchoredPosition();
    // A locked axis keeps its current coordinate here, so callers may pass a full vector without
    // checking the flags.
    if (!horizontal) p.x = cur.x;
    if (!vertical) p.y = cur.y;
    if (p != cur) c->setAnchoredPosition(p);
}

Vector2 ScrollRect::normalizedPosition() const {
    Rect view, cb;
    if (!bounds(view, cb)) return {};
    auto axis = [](float cmin, float csize, float vmin, float vsize) {
        float free = csize - vsize;
        // Nothing can scroll on this axis; returning here also keeps the division below away from
        // zero.
        if (free <= 0) return (vmin > cmin) ? 1.0f : 0.0f;
        // The share of the hidden length lying before the view's start: content 300 wide in a view
        // 100 wide, starting 50 to the left of it, gives 50 / 200 = 0.25.
        return (vmin - cmin) / free;
    };
    return {axis(cb.xMin(), cb.width, view.xMin(), view.width), axis(cb.yMin(), cb.height, view.yMin(), view.height)};
}

void ScrollRect::setNormalizedPosition(Vector2 n) {
    Rect view, cb;
    RectTransform* c = content.get();
    if (!c || !bounds(view, cb)) return;
    Vector2 target = c->anchoredPosition();
    // Moving the content by d moves its bounds by d in view space (no rotation between them here).
    if (horizontal && cb.width > view.width) target.x += (view.xMin() - n.x * (cb.width - view.width)) - cb.xMin();
    // With content 500 high, a view 200 high and n.y = 1, the content's bottom goes 300 below the
    // view's bottom, which lines up the tops. An axis whose content fits is left alone.
    if (vertical && cb.height > view.height) target.y += (view.yMin() - n.y * (cb.height - view.height)) - cb.yMin();
    setContentAnchoredPosition(target);
    notifyIfMoved();
}

void ScrollRect::notifyIfMoved() {
    Vector2 n = normalizedPosition();
    if (n == m_lastNotified) return;
    // Stored before the event fires, so a handler that moves the content again compares against
    // this position and the nested calls end once nothing changes. The far-off initial value makes
    // the first call report.
    m_lastNotified = n;
    syncScrollbars();
    m_onValueChanged->Invoke(n);
}

void ScrollRect::syncScrollbars() {
    Rect view, cb;
    if (!bounds(view, cb)) return;
    Vector2 n = m_lastNotified;
    if (auto* h = horizontalScrollbar.get()) {
        h->setSize(cb.width > 0 ? Mathf::Clamp01(view.width / cb.width) : 1.0f);
        // Set silently, so that following the content does not raise the scrollbar's own change
        // event.
        h->SetValueWithoutNotify(n.x);
    }
    if (auto* v = verticalScrollbar.get()) {
        v->setSize(cb.height > 0 ? Mathf::Clamp01(view.height / cb.height) : 1.0f);
        v->SetValueWithoutNotify(n.y);
    }
}

// ------------------------------------------------------------------------------------ drag and scroll
void ScrollRect::OnInitializePotentialDrag(PointerEventData& e) {
    // Pressing stops content that is still coasting, even if no drag follows.
    if (e.button == InputButton::Left) m_velocity = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    if (e.button != InputButton::Left || !isActiveAndEnabled()) return;
    RectTransform* v = viewRect();
    RectTransform* c = content.get();
    if (!v || !c) return;
    // Zeroed first, so a failed conversion does not leave the grip point of an earlier drag.
    m_pointerStartLocal = {};
    RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position, e.pressEventCamera.get(),
                                                             m_pointerStartLocal);
    m_contentStartPosition = c->anchoredPosition();
    m_dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!m_dragging || e.button != InputButton::Left || !isActiveAndEnabled()) return;
    RectTransform* v = viewRect();
    RectTransform* c = content.get();
    if (!v || !c) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position, e.pressEventCamera.get(), local))
        return;
    // Measured from the drag's start rather than added up per event, so the damping below is not
    // compounded. The pointer is taken in the view's space, which stays put while the content
    // moves.
    Vector2 pos = m_contentStartPosition + (local - m_pointerStartLocal);
    // calculateOffset counts from where the content is now, hence the difference and not pos
    // itself.
    Vector2 off = calculateOffset(pos - c->anchoredPosition());
    pos += off;
    if (movementType == MovementType::Elastic) {
        // Past the ends the content follows the pointer less and less (rubber band).
        Rect view, cb;
        if (bounds(view, cb)) {
            auto rubber = [](float overStretch, float viewSize) {
                // The result grows with the stretch but stays below viewSize: 100 past the end of
                // a 400 view gives (1 - 1 / 1.1375) * 400, about 48.
                return (1 - 1 / (std::fabs(overStretch) * 0.55f / viewSize + 1)) * viewSize * Mathf::Sign(overStretch);
            };
            // pos now sits exactly on the end and off points back inside, so subtracting moves it
            // outwards again by the damped amount.
            if (off.x != 0) pos.x -= rubber(off.x, view.width);
            if (off.y != 0) pos.y -= rubber(off.y, view.height);
        }
    }
    setContentAnchoredPosition(pos);
    notifyIfMoved();
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
    if (e.button == InputButton::Left) m_dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& e) {
    if (!isActiveAndEnabled() || !content) return;
    Vector2 d = e.scrollDelta;
    d.y = -d.y;  // wheel up moves the content down, showing what lies above
    // A view that scrolls on one axis also accepts the wheel's other axis when that one is
    // stronger.
    if (vertical && !horizontal && std::fabs(d.x) > std::fabs(d.y)) d.y = d.x;
    if (horizontal && !vertical && std::fabs(d.y) > std::fabs(d.x)) d.x = d.y;
    Vector2 pos = content->anchoredPosition() + d * scrollSensitivity;
    // Elastic movement may overshoot here; LateUpdate then springs it back.
    if (movementType == MovementType::Clamped) pos += calculateOffset(pos - content->anchoredPosition());
    setContentAnchoredPosition(pos);
    notifyIfMoved();
}

// ------------------------------------------------------------------------------ per-frame movement
void ScrollRect::LateUpdate() {
    RectTransform* c = content.get();
    if (!c) return;
    // Unscaled time keeps the view moving while the game's time scale is zero.
    const float dt = Time::unscaledDeltaTime();
    Vector2 pos = c->anchoredPosition();
    if (!m_dragging && dt > 0) {
        Vector2 off = calculateOffset({});
        for (int axis = 0; axis < 2; ++axis) {
            float& v = axis == 0 ? m_velocity.x : m_velocity.y;
            float& p = axis == 0 ? pos.x : pos.y;
            float o = axis == 0 ? off.x : off.y;
            if (movementType == MovementType::Elastic && o != 0) {
                // Spring back: close the gap exponentially, within about `elasticity` seconds.
                float k = elasticity > 0 ? 1 - std::exp(-dt / (elasticity / 3)) : 1;
                // With elasticity 0.1 and a frame of 1/60 s, k = 1 - e^-0.5, so about 39% of the
                // gap closes; after 0.1 s about 5% is left. An elasticity of zero closes it at
                // once.
                p += o * k;
                v = 0;
            } else if (inertia) {
                // The power of dt makes the decay independent of the frame rate: at 0.135, a speed
                // of 1000 is 135 one second later.
                v *= std::pow(decelerationRate, dt);
                if (std::fabs(v) < 1) v = 0;
                p += v * dt;
            } else {
                v = 0;
            }
        }
        if (movementType == MovementType::Clamped) pos += calculateOffset(pos - c->anchoredPosition());
        setContentAnchoredPosition(pos);
    }
    if (m_dragging && inertia && dt > 0 && m_hasPrev) {
        Vector2 v = (c->anchoredPosition() - m_prevPosition) / dt;
        // Smooths the speed handed to inertia on release: at 60 frames per second each frame
        // weighs 1/6, so holding the pointer still before letting go lets the speed fade.
        m_velocity = Vector2::Lerp(m_velocity, v, dt * 10);
    }
    // Recorded outside drags too, so the first dragged frame measures one frame's movement and not
    // the distance since the last drag.
    m_prevPosition = c->anchoredPosition();
    m_hasPrev = true;
    notifyIfMoved();
}

}  // namespace rh::engine::ui
