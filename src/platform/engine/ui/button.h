// Button: a selectable that fires onClick on a left click or a submit while interactable.
#pragma once

#include <memory>

#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

using ButtonClickedEvent = UiEvent<>;

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    const char* typeName() const override { return "Button"; }

    // Shared so that scripts can hold the event itself.
    const std::shared_ptr<ButtonClickedEvent>& onClick() const { return m_onClick; }

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;

private:
    void press();
    std::shared_ptr<ButtonClickedEvent> m_onClick = std::make_shared<ButtonClickedEvent>();
};

}  // namespace rh::engine::ui
