// Binds the console panel's three buttons to its TestLog: show or hide the panel, show or hide the older
// pages, run the leak check. Set on the console's object template beside the TestLog.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/object.h"

namespace rh::engine::ui {
class Button;
}

namespace rh::diag {

class TestLog;

class TestLogButtons : public engine::Component {
public:
    const char* typeName() const override { return "TestLogButtons"; }

    engine::Ref<TestLog> Console;
    engine::Ref<engine::ui::Button> ShowHideButton;
    engine::Ref<engine::ui::Button> OldTextButton;
    engine::Ref<engine::ui::Button> LeakCheckButton;

    static constexpr auto fields() {
        using engine::kTemplate;
        return engine::fields(RH_FIELD(TestLogButtons, Console, kTemplate),
                              RH_FIELD(TestLogButtons, ShowHideButton, kTemplate),
                              RH_FIELD(TestLogButtons, OldTextButton, kTemplate),
                              RH_FIELD(TestLogButtons, LeakCheckButton, kTemplate));
    }

    void Awake() override;
    void Start() override;

private:
    void bindButtons();
    // The buttons already bound (a button is bound at most once).
    engine::Ref<engine::ui::Button> m_boundShowHide, m_boundOldText, m_boundLeakCheck;
};

}  // namespace rh::diag
