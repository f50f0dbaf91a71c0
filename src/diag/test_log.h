// TestLog: the on-screen log console. It shows the main thread's log messages as coloured rich text in a
// scrollable panel, the frame rate and the script memory, and offers three actions for its panel's
// buttons and for scripts: show or hide the panel, show or hide older pages, run the leak check.
//
// Pages: the current page (TestText) holds the text of the messages appended while it was within
// kPageUnits UTF-16 units; the message that finds it over the limit first retires it (the label is hidden,
// kept in OldText, and a copy of its object becomes the new page). Only the newest OldTextLimit retired
// pages are kept; older ones are destroyed, so a long session does not grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/lua/leak_check.h"

namespace rh::engine::ui {
class Text;
class Scrollbar;
}  // namespace rh::engine::ui
namespace rh::lua {
class State;
}

namespace rh::diag {

// UTF-16 units of UTF-8 text: two for a character beyond the basic plane, one for any other character
// and for each byte that is not part of a well-formed sequence.
size_t utf16Units(std::string_view text);

// A float as the platform writes it by default: the shortest text that reads back as the same value.
std::string floatText(float v);

class TestLog : public engine::Component {
public:
    static constexpr size_t kPageUnits = 8192;
    static constexpr int kLeakReportDepth = 10;

    TestLog() = default;
    ~TestLog() override;
    const char* typeName() const override { return "TestLog"; }

    // ---- fields, in declaration order ----
    lua::LeakSnapshot LuaEnvdata;  // the last snapshot of the leak check
    bool Log = false;              // capture switch
    std::vector<engine::Ref<engine::ui::Text>> OldText;  // retired pages, oldest first
    engine::Ref<engine::ui::Text> TestText;               // the current page
    engine::Ref<engine::ui::Scrollbar> scrollbar;
    std::string msgStr;  // the rich text of the current page
    engine::Ref<engine::GameObject> Obj;  // the panel ShowHide shows and hides
    bool IsStatic = true;                 // what the next ShowHide applies
    bool OldTextStatic = true;            // what the next ShowHidOldText applies
    engine::Ref<engine::ui::Text> Fps;
    engine::Ref<engine::ui::Text> LuaMemory;
    std::weak_ptr<lua::State> LuaState;
    float m_LastUpdateShowTime = 0;
    float m_UpdateShowDeltaTime = 0.01f;
    int32_t m_FrameUpdate = 0;
    float m_FPS = 0;
    float FpsTime = 0;
    int OldTextLimit = 64;  // retired pages kept (a template setting)

    // The fields object templates set and scripts see (LuaState, a handle for scripts, is bound by hand).
    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        return engine::fields(RH_FIELD(TestLog, Log, kTemplate | kScript),
                              RH_FIELD(TestLog, TestText, kTemplate | kScript),
                              RH_FIELD(TestLog, scrollbar, kTemplate | kScript),
                              RH_FIELD(TestLog, Obj, kTemplate | kScript), RH_FIELD(TestLog, Fps, kTemplate | kScript),
                              RH_FIELD(TestLog, LuaMemory, kTemplate | kScript),
                              RH_FIELD(TestLog, OldTextLimit, kTemplate));
    }

    // The log-message handler: appends one message to the current page.
    void OnLogMessage(const std::string& logString, const std::string& stackTrace, engine::LogLevel type);
    void ShowHide();
    void ShowHidOldText();
    void ShowHideMemoryLeakCheck();

    // UTF-16 units of msgStr.
    size_t pageUnits() const { return m_units; }
    bool subscribed() const { return m_listener != 0; }

    void Awake() override;  // subscribes to the main-thread log event
    void Update() override;
    void OnDestroy() override;  // unsubscribes

private:
    void retirePage();
    void unsubscribe();
    engine::ui::Text* currentPage();

    int m_listener = 0;
    size_t m_units = 0;
    // The page this console wrote last and its text's version then: while both hold, a message is
    // appended to the page instead of setting the whole page again.
    int32_t m_writtenId = 0;  // its instance id (ids are never reused)
    std::weak_ptr<engine::ui::Text> m_pageWeak;  // what TestText named when m_page was resolved
    engine::ui::Text* m_page = nullptr;
    uint64_t m_writtenVersion = 0;
};

}  // namespace rh::diag
