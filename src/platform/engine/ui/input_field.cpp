// Input field editing from key input.
#include "platform/engine/ui/input_field.h"

#include "platform/engine/game_object.h"
#include "platform/engine/input.h"

namespace rh::engine::ui {

// Text is UTF-8: the limit counts characters and a backspace removes a whole character, so that an edit
// never leaves half of a multi-byte sequence behind.
namespace {
// UTF-8 bytes after the first of a character have the form 10xxxxxx; the cast avoids sign trouble
// where char is signed.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts at the first byte of the character that exceeds the limit. With limit 2, "aéb" is cut at
// index 3, because é takes bytes 1 and 2.
void keepCharacters(std::string& t, int limit) {
    int count = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (continuationByte(t[i])) continue;
        if (count++ == limit) {
            t.resize(i);
            return;
        }
    }
}

void dropLastCharacter(std::string& t) {
    while (!t.empty() && continuationByte(t.back())) t.pop_back();
    // What is left at the end is the lead byte or an ASCII character; removing it completes the
    // deletion.
    if (!t.empty()) t.pop_back();
}
}  // namespace

// Negative limits become 0, which means no limit. Passing the current text through set() shortens
// it at once and notifies only if it changed.
void InputField::setCharacterLimit(int n) {
    m_limit = n < 0 ? 0 : n;
    set(m_text, true);
}

void InputField::set(std::string t, bool notify) {
    if (m_limit > 0) keepCharacters(t, m_limit);
    // Compared after trimming, so typing into a full field changes nothing and fires no event.
    if (t == m_text) return;
    m_text = std::move(t);
    refreshLabels();
    if (notify) m_onValueChanged->Invoke(m_text);
}

void InputField::refreshLabels() {
    if (auto* label = textComponent.get()) label->setText(m_text);
    if (auto* ph = placeholder.get(); ph && ph->attached()) ph->gameObject().SetActive(m_text.empty());
}

namespace {
InputField* g_editing = nullptr;
}  // namespace

InputField* InputField::editing() { return g_editing; }

void InputField::ActivateInputField() {
    if (m_focused || !IsActive() || !IsInteractable()) return;
    if (g_editing && g_editing != this) g_editing->DeactivateInputField();
    m_focused = true;
    g_editing = this;
    m_original = m_text;
}

void InputField::DeactivateInputField() {
    if (!m_focused) return;
    m_focused = false;
    if (g_editing == this) g_editing = nullptr;
    m_onEndEdit->Invoke(m_text);
}

InputField::~InputField() {
    if (g_editing == this) g_editing = nullptr;
}

void InputField::OnDisable() {
    DeactivateInputField();
    Selectable::OnDisable();
}

void InputField::AppendText(const std::string& s) {
    if (!m_focused || readOnly) return;
    set(m_text + s, true);
}

void InputField::OnPointerClick(PointerEventData& e) {
    if (e.button == InputButton::Left) ActivateInputField();
}

void InputField::OnSubmit(BaseEventData&) {
    if (!m_focused) ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& e) {
    DeactivateInputField();
    Selectable::OnDeselect(e);
}

void InputField::OnUpdateSelected(BaseEventData& e) {
    if (!m_focused) return;
    // The keys of this frame, in key-code order; Return and Escape end the edit before anything else.
    if (Input::GetKeyDown(KeyCode::Escape)) {
        set(m_original, true);
        DeactivateInputField();
        e.Use();
        return;
    }
    if (Input::GetKeyDown(KeyCode::Return)) {
        DeactivateInputField();
        e.Use();
        return;
    }
    // Typed text (a window's text input, InjectText) is what was typed; without any this frame, the keys
    // that went down stand for their letters, digits and space (key input alone, as tests inject it).
    std::string typed = Input::inputString();
    bool erase = Input::GetKeyDown(KeyCode::Backspace);
    if (typed.empty()) {
        if (Input::GetKeyDown(KeyCode::Space)) typed += ' ';
        for (int k = static_cast<int>(KeyCode::Alpha0); k <= static_cast<int>(KeyCode::Alpha9); ++k)
            if (Input::GetKeyDown(static_cast<KeyCode>(k)))
                typed += static_cast<char>('0' + (k - static_cast<int>(KeyCode::Alpha0)));
        for (int k = static_cast<int>(KeyCode::A); k <= static_cast<int>(KeyCode::Z); ++k)
            if (Input::GetKeyDown(static_cast<KeyCode>(k)))
                typed += static_cast<char>('a' + (k - static_cast<int>(KeyCode::A)));
    }
    if (readOnly || (!erase && typed.empty())) {
        e.Use();
        return;
    }
    std::string t = m_text;
    if (erase) dropLastCharacter(t);
    t += typed;
    set(std::move(t), true);
    e.Use();
}

}  // namespace rh::engine::ui
