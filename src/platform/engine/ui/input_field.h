// InputField: editable single-line text. Pressing (or submitting on) a selected field focuses it; while
// focused, the text typed this frame (Input::inputString: a window's text input, InjectText) is appended
// (or, with none, the keys that went down: letters, digits, space), Backspace deletes the last character,
// Return ends the edit and Escape ends it restoring the text it had when focused. One field edits at a
// time: focusing one ends the edit of another; a disabled field ends its edit. The renderer draws a caret
// after the text of the field being edited.
// Every change of the text, typed or set, fires onValueChanged(text); ending an edit fires
// onEndEdit(text). Losing the selection ends the edit too.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

using InputFieldEvent = UiEvent<std::string>;

class InputField : public Selectable,
                   public IUpdateSelectedHandler,
                   public IPointerClickHandler,
                   public ISubmitHandler {
public:
    const char* typeName() const override { return "InputField"; }

    const std::string& text() const { return m_text; }
    void setText(const std::string& t) { set(t, true); }
    void SetTextWithoutNotify(const std::string& t) { set(t, false); }
    // 0 = no limit; counted in bytes (the key input produces ASCII only).
    int characterLimit() const { return m_limit; }
    void setCharacterLimit(int n);
    bool readOnly = false;

    Ref<Text> textComponent;   // shows the text
    Ref<Graphic> placeholder;  // shown (its object active) while the text is empty

    ~InputField() override;
    bool isFocused() const { return m_focused; }
    // The field being edited, or nullptr.
    static InputField* editing();
    void ActivateInputField();
    void DeactivateInputField();
    // Types `s` as if its characters had been keyed in (host input methods, paste).
    void AppendText(const std::string& s);

    const std::shared_ptr<InputFieldEvent>& onValueChanged() const { return m_onValueChanged; }
    const std::shared_ptr<InputFieldEvent>& onEndEdit() const { return m_onEndEdit; }

    void OnUpdateSelected(BaseEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void Start() override { refreshLabels(); }
    void OnDisable() override;

private:
    void set(std::string t, bool notify);
    void refreshLabels();

    std::string m_text;
    std::string m_original;  // the text when the edit began, for Escape
    int m_limit = 0;
    bool m_focused = false;
    std::shared_ptr<InputFieldEvent> m_onValueChanged = std::make_shared<InputFieldEvent>();
    std::shared_ptr<InputFieldEvent> m_onEndEdit = std::make_shared<InputFieldEvent>();
};

}  // namespace rh::engine::ui
