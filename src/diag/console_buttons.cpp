#include "diag/console_buttons.h"

#include "diag/test_log.h"
#include "platform/engine/ui/button.h"

namespace rh::diag {

// Each button is bound once, when it is there: a template sets them before Awake, a console built in
// code assigns them after the component was added (so after Awake), and Start picks those up.
void TestLogButtons::bindButtons() {
    // The console is looked up at each click: it may be replaced or destroyed after the binding.
    engine::Ref<TestLogButtons> self = std::static_pointer_cast<TestLogButtons>(shared_from_this());
    auto bind = [self](const engine::Ref<engine::ui::Button>& button, engine::Ref<engine::ui::Button>& bound,
                       void (TestLog::*action)()) {
        auto b = button.lock();
        if (!b || b == bound.lock()) return;
        bound = b;
        b->onClick()->AddPersistentListener([self, action] {
            TestLogButtons* buttons = self.get();
            if (TestLog* log = buttons ? buttons->Console.get() : nullptr) (log->*action)();
        });
    };
    bind(ShowHideButton, m_boundShowHide, &TestLog::ShowHide);
    bind(OldTextButton, m_boundOldText, &TestLog::ShowHidOldText);
    bind(LeakCheckButton, m_boundLeakCheck, &TestLog::ShowHideMemoryLeakCheck);
}

void TestLogButtons::Awake() { bindButtons(); }

void TestLogButtons::Start() { bindButtons(); }

}  // namespace rh::diag
