// Toggle state and toggle groups.
#include "platform/engine/ui/toggle.h"

#include <algorithm>

#include "platform/engine/game_object.h"

namespace rh::engine::ui {

// Leaving the old group first means that setting the same group again does not list the toggle
// twice. A null group only detaches it. An inactive toggle just stores the group, and OnEnable
// lists it later.
void Toggle::setGroup(ToggleGroup* g) {
    if (auto* old = m_group.get()) std::erase(old->m_toggles, this);
    m_group = g ? std::static_pointer_cast<ToggleGroup>(g->shared_from_this()) : nullptr;
    if (g && isActiveAndEnabled()) {
        g->m_toggles.push_back(this);
        // A toggle that joins while on wins: the ones already on are switched off.
        if (m_isOn) g->NotifyToggleOn(*this);
    }
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (auto* g = m_group.get()) {
        if (std::find(g->m_toggles.begin(), g->m_toggles.end(), this) == g->m_toggles.end())
            g->m_toggles.push_back(this);
    }
}

void Toggle::OnDisable() {
    if (auto* g = m_group.get()) std::erase(g->m_toggles, this);
    Selectable::OnDisable();
}

void Toggle::set(bool on, bool notify) {
    if (m_isOn == on) return;
    // In a group that forbids switching off, the last toggle that is on stays on.
    ToggleGroup* g = m_group.get();
    // With A on and B off, switching A off returns here unchanged, while switching B on turns A
    // off through NotifyToggleOn, which writes m_isOn directly.
    if (!on && g && isActiveAndEnabled() && !g->allowSwitchOff) {
        bool othersOn =
            std::any_of(g->m_toggles.begin(), g->m_toggles.end(), [this](Toggle* t) { return t != this && t->m_isOn; });
        if (!othersOn) return;
    }
    // Stored before the calls below, so listeners already read the new state.
    m_isOn = on;
    if (auto* gr = graphic.get(); gr && gr->attached()) gr->gameObject().SetActive(on);
    if (on && g && isActiveAndEnabled()) g->NotifyToggleOn(*this);
    if (notify) m_onValueChanged->Invoke(m_isOn);
}

void Toggle::flip() {
    if (!IsActive() || !IsInteractable()) return;
    setIsOn(!m_isOn);
}

void Toggle::OnPointerClick(PointerEventData& e) {
    if (e.button == InputButton::Left) flip();
}
void Toggle::OnSubmit(BaseEventData&) { flip(); }

void ToggleGroup::NotifyToggleOn(Toggle& on) {
    // Listeners may enable, disable or regroup toggles, which edits m_toggles, so the loop runs
    // over a copy.
    auto copy = m_toggles;
    for (Toggle* t : copy)
        if (t != &on && t->m_isOn) {
            // Bypass the keep-one-on rule: `on` is on now.
            t->m_isOn = false;
            if (auto* gr = t->graphic.get(); gr && gr->attached()) gr->gameObject().SetActive(false);
            t->m_onValueChanged->Invoke(false);
        }
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(m_toggles.begin(), m_toggles.end(), [](Toggle* t) { return t->isOn(); });
}

void ToggleGroup::SetAllTogglesOff() {
    bool keep = allowSwitchOff;
    // Lifted for the loop, since set would otherwise refuse to switch off the last toggle.
    allowSwitchOff = true;
    auto copy = m_toggles;
    for (Toggle* t : copy) t->setIsOn(false);
    allowSwitchOff = keep;
}

}  // namespace rh::engine::ui
