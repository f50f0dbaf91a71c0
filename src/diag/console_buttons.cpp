#include "diag/console_buttons.h"

#include "diag/test_log.h"
#include "platform/engine/ui/button.h"

namespace rh::diag {

void TestLogButtons::Awake() {
    if (m_bound) return;
    m_bound = true;
    // The console is looked up at each click: it may be replaced or destroyed after the binding.
    engine::Ref<TestLogButtons> self = std::static_pointer_cast<TestLogButtons>(shared_from_this());
    auto bind = [self](const engine::Ref<engine::ui::Button>& button, void (TestLog::*action)()) {
        if (auto b = button.lock())
            b->onClick()->AddPersistentListener([self, action] {
                TestLogButtons* buttons = self.get();
                if (TestLog* log = buttons ? buttons->Console.get() : nullptr) (log->*action)();
            });
    };
    bind(ShowHideButton, &TestLog::ShowHide);
    bind(OldTextButton, &TestLog::ShowHidOldText);
    bind(LeakCheckButton, &TestLog::ShowHideMemoryLeakCheck);
}

}  // namespace rh::diag
