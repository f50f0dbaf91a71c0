// Toggle: an on/off control; a click or submit flips it and fires onValueChanged(isOn) when the state
// changes. ToggleGroup keeps at most one of its toggles on (exactly one unless allowSwitchOff).
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

class ToggleGroup;
using ToggleEvent = UiEvent<bool>;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    const char* typeName() const override { return "Toggle"; }

    bool isOn() const { return m_isOn; }
    void setIsOn(bool on) { set(on, true); }
    void SetIsOnWithoutNotify(bool on) { set(on, false); }

    ToggleGroup* group() const { return m_group.get(); }
    void setGroup(ToggleGroup* g);
    // The graphic shown while on (its object is activated with the state).
    Ref<Graphic> graphic;

    const std::shared_ptr<ToggleEvent>& onValueChanged() const { return m_onValueChanged; }

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ToggleGroup;
    void set(bool on, bool notify);
    void flip();

    bool m_isOn = false;
    Ref<ToggleGroup> m_group;
    std::shared_ptr<ToggleEvent> m_onValueChanged = std::make_shared<ToggleEvent>();
};

class ToggleGroup : public Component {
public:
    const char* typeName() const override { return "ToggleGroup"; }
    bool allowSwitchOff = false;

    // Turns every other toggle of the group off (with their events).
    void NotifyToggleOn(Toggle& on);
    bool AnyTogglesOn() const;
    void SetAllTogglesOff();
    const std::vector<Toggle*>& toggles() const { return m_toggles; }

private:
    friend class Toggle;
    std::vector<Toggle*> m_toggles;
};

}  // namespace rh::engine::ui
