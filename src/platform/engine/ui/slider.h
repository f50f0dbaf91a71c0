// Slider: a value between minValue and maxValue (whole numbers optional), set by pressing or dragging
// along its track or by navigation moves along its axis; fires onValueChanged(value) on every change.
// The fill rectangle and handle follow the value through their anchors.
#pragma once

#include <memory>

#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

using SliderEvent = UiEvent<float>;

enum class SliderDirection : int { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    const char* typeName() const override { return "Slider"; }

    float minValue() const { return m_min; }
    void setMinValue(float v);
    float maxValue() const { return m_max; }
    void setMaxValue(float v);
    bool wholeNumbers() const { return m_whole; }
    void setWholeNumbers(bool on);
    SliderDirection direction = SliderDirection::LeftToRight;

    float value() const { return m_value; }
    void setValue(float v) { set(v, true); }
    void SetValueWithoutNotify(float v) { set(v, false); }
    float normalizedValue() const;
    void setNormalizedValue(float v) { setValue(Mathf::LerpUnclamped(m_min, m_max, Mathf::Clamp01(v))); }

    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;

    const std::shared_ptr<SliderEvent>& onValueChanged() const { return m_onValueChanged; }

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnMove(AxisEventData& e) override;

private:
    void set(float v, bool notify);
    float clampValue(float v) const;
    void updateVisuals();
    void updateDrag(PointerEventData& e);
    bool horizontal() const {
        return direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    }
    bool reversed() const {
        return direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    }

    float m_min = 0, m_max = 1, m_value = 0;
    bool m_whole = false;
    std::shared_ptr<SliderEvent> m_onValueChanged = std::make_shared<SliderEvent>();
};

}  // namespace rh::engine::ui
