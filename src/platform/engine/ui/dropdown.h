// Dropdown: a choice among options. A click or submit opens a list of the options below the control,
// in front of everything on its canvas, with a screen-wide blocker behind it; clicking an option
// selects it and closes the list, clicking the blocker (or cancel) closes it unchanged. Setting a
// different value fires onValueChanged(index); the caption shows the chosen option's text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

using DropdownEvent = UiEvent<int>;

struct OptionData {
    std::string text;
    std::shared_ptr<Object> image;  // a sprite asset, may be empty
    bool operator==(const OptionData&) const = default;
};

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
public:
    const char* typeName() const override { return "Dropdown"; }

    // The options; scripts and templates change the list, then call RefreshShownValue.
    std::vector<OptionData> options;
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();

    int value() const { return m_value; }
    void setValue(int v) { set(v, true); }
    void SetValueWithoutNotify(int v) { set(v, false); }
    void RefreshShownValue();

    Ref<Text> captionText;

    bool IsExpanded() const { return m_list.get() != nullptr; }
    void Show();
    void Hide();
    // The option objects of the open list (empty while closed), in option order; for tools and tests.
    std::vector<std::shared_ptr<GameObject>> shownItems() const;

    const std::shared_ptr<DropdownEvent>& onValueChanged() const { return m_onValueChanged; }

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnCancel(BaseEventData& e) override;
    void OnDisable() override;
    void OnDestroy() override { Hide(); }

private:
    void set(int v, bool notify);

    int m_value = 0;
    Ref<GameObject> m_list, m_blocker;
    std::shared_ptr<DropdownEvent> m_onValueChanged = std::make_shared<DropdownEvent>();
};

}  // namespace rh::engine::ui
