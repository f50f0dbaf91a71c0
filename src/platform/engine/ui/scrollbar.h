// Scrollbar: a value in [0, 1] with a handle of relative size `size`, set by dragging the handle (or
// pressing the track, which moves the handle's centre there) and by navigation moves; optional steps.
// Fires onValueChanged(value) on every change.
#pragma once

#include <memory>

#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

using ScrollEvent = UiEvent<float>;

class Scrollbar : public Selectable,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IInitializePotentialDragHandler {
public:
    const char* typeName() const override { return "Scrollbar"; }

    float value() const { return m_value; }
    void setValue(float v) { set(v, true); }
    void SetValueWithoutNotify(float v) { set(v, false); }
    float size() const { return m_size; }
    void setSize(float s);
    int numberOfSteps() const { return m_steps; }
    void setNumberOfSteps(int n);
    SliderDirection direction = SliderDirection::LeftToRight;
    Ref<RectTransform> handleRect;

    const std::shared_ptr<ScrollEvent>& onValueChanged() const { return m_onValueChanged; }

    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnMove(AxisEventData& e) override;

private:
    void set(float v, bool notify);
    void updateVisuals();
    void updateDrag(PointerEventData& e);
    RectTransform* track() const;
    bool horizontal() const {
        return direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    }
    bool reversed() const {
        return direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    }

    float m_value = 0, m_size = 0.2f;
    int m_steps = 0;
    Vector2 m_offset;  // where in the handle the press landed, relative to its centre
    std::shared_ptr<ScrollEvent> m_onValueChanged = std::make_shared<ScrollEvent>();
};

}  // namespace rh::engine::ui
