// TestLog as scripts see it.
#include "diag/test_log_bind.h"

#include "diag/test_log.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/lua/bind.h"
#include "script/lua_env.h"

namespace rh::diag {

// Exposes TestLog to one script state through a single chained registration, taking plain fields
// from the table that object templates also use.
void bindTestLog(lua::State& s) {
    lua::Class<TestLog>(s, "TestLog")
        .base<engine::Component>()
        .constructor<>()
        .method("ShowHide", &TestLog::ShowHide)
        .method("ShowHidOldText", &TestLog::ShowHidOldText)
        .method("ShowHideMemoryLeakCheck", &TestLog::ShowHideMemoryLeakCheck)
        .property(
            "LuaState",
            [](const TestLog& t) {
                // The member is a weak pointer, so scripts exchange a handle instead; assigning a
                // null handle empties it, and the console never keeps the state alive.
                return script::handleOf(t.LuaState);
            },
            [](TestLog& t, std::shared_ptr<script::LuaEnvHandle> h) { t.LuaState = h ? h->env : std::weak_ptr<lua::State>(); })
        .fields(TestLog::fields());
}

}  // namespace rh::diag
