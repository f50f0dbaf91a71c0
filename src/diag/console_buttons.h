// Binds the console panel's three buttons to its TestLog: show or hide the panel, show or hide the older
// pages, run the leak check. Set on the console's object template beside the TestLog.
#pragma once

#include "platform/engine/component.h"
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

    template <class Fn>
    static void declareFields(Fn&& fn) {
        fn("Console", &TestLogButtons::Console);
        fn("ShowHideButton", &TestLogButtons::ShowHideButton);
        fn("OldTextButton", &TestLogButtons::OldTextButton);
        fn("LeakCheckButton", &TestLogButtons::LeakCheckButton);
    }

    void Awake() override;

private:
    bool m_bound = false;
};

}  // namespace rh::diag
