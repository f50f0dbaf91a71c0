// The console: capture into pages, page retirement, the frame-rate and memory labels, the three actions.
#include "diag/test_log.h"

#include <charconv>

#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/lua/state.h"

namespace rh::diag {

using engine::GameObject;
using engine::LogLevel;

// Captures log messages as rich text in a chain of label pages and refreshes the frame-rate and
// memory labels. Awake registers a listener that feeds OnLogMessage, which appends to msgStr,
// keeps its length in m_units and hands the whole string to the current label. When the count is
// already over the limit, retirePage first swaps in a fresh label. Update runs apart from this
// path, and the Show methods act on the panel, the retired pages and the Lua state.
size_t utf16Units(std::string_view s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A continuation
        // byte such as 0x80 matches no case and gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool whole = len > 0 && i + len <= s.size();
        for (size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            ++units;  // a stray byte reads as one replacement character
            ++i;
            continue;
        }
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::string floatText(float v) {
    char buf[32];
    // to_chars writes no terminator, so r.ptr marks the end of the text.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

constexpr std::string_view kRed = "<color=red>";
constexpr std::string_view kWhite = "<color=white>";
constexpr std::string_view kClose = "\n</color>";

// One frame after setting the value: the scroll step as a routine that waits across frames.
engine::Routine scrollToBottom(engine::Ref<engine::ui::Scrollbar> bar) {
    if (auto* s = bar.get()) s->setValue(0);
    co_await engine::NextFrame{};
}

}  // namespace

TestLog::~TestLog() { unsubscribe(); }

void TestLog::Awake() {
    // Registering twice would append each message twice.
    if (m_listener) return;
    engine::Ref<TestLog> self = std::static_pointer_cast<TestLog>(shared_from_this());
    m_listener = engine::Log::addListener([self](LogLevel level, const std::string& msg, const std::string& trace) {
        if (TestLog* log = self.get()) log->OnLogMessage(msg, trace, level);
    });
}

void TestLog::OnDestroy() { unsubscribe(); }

void TestLog::unsubscribe() {
    if (m_listener) engine::Log::removeListener(m_listener);
    // Zero means no listener, so the destructor's call after OnDestroy does nothing.
    m_listener = 0;
}

void TestLog::OnLogMessage(const std::string& logString, const std::string& /*stackTrace*/, LogLevel type) {
    if (!Log) return;
    // Checked before appending, so a page may overshoot: at 8192 units it still takes one more
    // message.
    if (m_units > kPageUnits) retirePage();
    if (type != LogLevel::Warning) {
        std::string_view tag = type == LogLevel::Error ? kRed : kWhite;
        msgStr.reserve(msgStr.size() + tag.size() + logString.size() + kClose.size());
        msgStr.append(tag).append(logString).append(kClose);
        // An error "abc" adds 11 + 3 + 9 = 23 units.
        m_units += tag.size() + utf16Units(logString) + kClose.size();  // the tags are ASCII
    }
    if (auto* page = TestText.get()) page->setText(msgStr);
}

void TestLog::retirePage() {
    auto old = TestText.lock();
    msgStr.clear();
    m_units = 0;
    // Without a label the text still restarts empty, but no page is stored or copied.
    if (!old) return;
    GameObject& oldObject = old->gameObject();
    OldText.push_back(old);
    oldObject.SetActive(false);

    auto copy = GameObject::Instantiate(oldObject, oldObject.transform().parent(), false);
    copy->setName("Text");
    copy->transform().SetAsLastSibling();
    copy->transform().setLocalScale(engine::Vector3::one());
    copy->transform().setLocalPosition(engine::Vector3::zero());
    copy->SetActive(true);
    TestText = copy->GetComponent<engine::ui::Text>();

    const size_t keep = OldTextLimit > 0 ? static_cast<size_t>(OldTextLimit) : 0;
    if (OldText.size() > keep) {
        // With a limit of 64, a 65th page gives drop = 1, the oldest at the front.
        const size_t drop = OldText.size() - keep;
        for (size_t i = 0; i < drop; ++i)
            if (auto page = OldText[i].lock()) engine::Object::Destroy(page->gameObjectPtr());
        OldText.erase(OldText.begin(), OldText.begin() + static_cast<std::ptrdiff_t>(drop));
    }
}

void TestLog::ShowHide() {
    // Applies the stored flag, then flips it, so the first call shows the panel even if it is
    // already visible.
    if (auto* o = Obj.get()) o->SetActive(IsStatic);
    IsStatic = !IsStatic;
}

void TestLog::ShowHidOldText() {
    for (auto& page : OldText)
        if (auto* t = page.get()) t->gameObject().SetActive(OldTextStatic);
    OldTextStatic = !OldTextStatic;
    StartRoutine(scrollToBottom(scrollbar));
}

void TestLog::ShowHideMemoryLeakCheck() {
    auto state = LuaState.lock();
    if (!state) return;
    LuaEnvdata = lua::StartLeakCheck(*state, LuaEnvdata);
    engine::Log::Info("Start, PotentialLeakCount:" + std::to_string(LuaEnvdata.PotentialLeakCount()));
    lua::LeakReport(*state, LuaEnvdata, kLeakReportDepth);
}

void TestLog::Update() {
    ++m_FrameUpdate;
    // Real time here is the unscaled time since start, which a fixed-step run advances exactly.
    const float now = engine::Time::unscaledTime();
    if (now - m_LastUpdateShowTime >= m_UpdateShowDeltaTime) {
        // Averages the frames since the last refresh: 3 frames in 0.05 s give 60.
        m_FPS = static_cast<float>(m_FrameUpdate) / (now - m_LastUpdateShowTime);
        m_FrameUpdate = 0;
        m_LastUpdateShowTime = now;
    }
    // Delta times add up to at least 1 before a later frame writes the label and restarts the sum.
    if (FpsTime < 1) {
        FpsTime += engine::Time::deltaTime();
    } else {
        FpsTime = 0;
        if (auto* f = Fps.get()) f->setText(floatText(m_FPS));
    }
    // The lock keeps the state alive while it is read; the cast drops the fraction, so 1536.7
    // shows as "1536Kb".
    if (auto state = LuaState.lock())
        if (auto* m = LuaMemory.get()) m->setText(std::to_string(static_cast<long long>(state->memoryKB())) + "Kb");
}

}  // namespace rh::diag
