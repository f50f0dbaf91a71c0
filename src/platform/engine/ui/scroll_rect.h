// ScrollRect: a scroll view. Dragging inside the viewport moves the content rectangle along the allowed
// axes; the content keeps moving with its release velocity (inertia, decaying by decelerationRate per
// second) and, with Clamped or Elastic movement, stays within (or springs back within) the viewport's
// bounds. The scroll wheel moves it by scrollSensitivity per unit. onValueChanged(normalizedPosition)
// fires whenever the content moved; (0, 0) is the bottom-left end, (1, 1) the top-right one.
#pragma once

#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

using ScrollRectEvent = UiEvent<Vector2>;

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    enum class MovementType : int { Unrestricted = 0, Elastic = 1, Clamped = 2 };
    const char* typeName() const override { return "ScrollRect"; }

    Ref<RectTransform> content;
    Ref<RectTransform> viewport;  // empty: the scroll rect's own rectangle
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;  // seconds, roughly, to spring back
    bool inertia = true;
    float decelerationRate = 0.135f;  // velocity left after one second
    float scrollSensitivity = 1.0f;
    Ref<Scrollbar> horizontalScrollbar;
    Ref<Scrollbar> verticalScrollbar;

    Vector2 velocity() const { return m_velocity; }
    void setVelocity(Vector2 v) { m_velocity = v; }
    bool dragging() const { return m_dragging; }

    Vector2 normalizedPosition() const;
    void setNormalizedPosition(Vector2 p);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void setHorizontalNormalizedPosition(float v) { setNormalizedPosition({v, normalizedPosition().y}); }
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void setVerticalNormalizedPosition(float v) { setNormalizedPosition({normalizedPosition().x, v}); }
    void StopMovement() { m_velocity = {}; }
    // Ends a drag without the release velocity (no inertia follows): for views that place the content
    // themselves when a drag ends, as a pager's snap does.
    void EndDragWithoutVelocity() {
        m_dragging = false;
        m_velocity = {};
    }

    const std::shared_ptr<ScrollRectEvent>& onValueChanged() const { return m_onValueChanged; }

    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;
    void LateUpdate() override;

private:
    RectTransform* viewRect() const;
    // Content bounds and view bounds in the view's local space.
    bool bounds(Rect& view, Rect& contentBounds) const;
    // How far the content must move to lie within the view (zero when it does).
    Vector2 calculateOffset(Vector2 delta) const;
    void setContentAnchoredPosition(Vector2 p);
    void notifyIfMoved();
    void syncScrollbars();

    bool m_dragging = false;
    Vector2 m_pointerStartLocal;
    Vector2 m_contentStartPosition;
    Vector2 m_velocity;
    Vector2 m_prevPosition;
    bool m_hasPrev = false;
    Vector2 m_lastNotified{-1e30f, -1e30f};
    std::shared_ptr<ScrollRectEvent> m_onValueChanged = std::make_shared<ScrollRectEvent>();
};

}  // namespace rh::engine::ui
