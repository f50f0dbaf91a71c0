/*
 * Turns left clicks and submits into onClick calls, both passing one check that the button is
 * active and interactable.
 */
#include "platform/engine/ui/button.h"

namespace rh::engine::ui {

void Button::press() {
    if (!IsActive() || !IsInteractable()) return;
    m_onClick->Invoke();
}

void Button::OnPointerClick(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    press();
}

void Button::OnSubmit(BaseEventData&) { press(); }

}  // namespace rh::engine::ui
