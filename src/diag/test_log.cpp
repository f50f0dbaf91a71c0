// The console: capture into pages, page retirement, the frame-rate and memory labels, the three actions.
#include "diag/test_log.h"

#include <charconv>
#include <cstring>

#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/lua/state.h"

namespace rh::diag {

using engine::GameObject;
using engine::LogLevel;

size_t utf16Units(std::string_view s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        // eight ASCII bytes at a time: one unit each (log lines are mostly ASCII)
        if (i + 8 <= s.size()) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                units += 8;
                i += 8;
                continue;
            }
        }
        auto c = static_cast<unsigned char>(s[i]);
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
    if (m_listener) return;
    // The console removes its listener when it is destroyed and in its destructor, and messages are
    // delivered on the main thread only, so the listener may hold the console by its address.
    TestLog* self = this;
    m_listener = engine::Log::addListener([self](LogLevel level, const std::string& msg, const std::string& trace) {
        if (!self->destroyed()) self->OnLogMessage(msg, trace, level);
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
    if (m_units > kPageUnits) retirePage();
    const size_t before = msgStr.size();
    if (type != LogLevel::Warning) {
        std::string_view tag = type == LogLevel::Error ? kRed : kWhite;
        msgStr.reserve(msgStr.size() + tag.size() + logString.size() + kClose.size());
        msgStr.append(tag).append(logString).append(kClose);
        m_units += tag.size() + utf16Units(logString) + kClose.size();  // the tags are ASCII
    }
    engine::ui::Text* page = currentPage();
    if (!page) return;
    // The page's text is the page text as last written here, unless someone else wrote it since: then
    // the whole page is set again, as before each message.
    if (page->GetInstanceID() == m_writtenId && page->textVersion() == m_writtenVersion && page->text().size() == before)
        page->appendText(std::string_view(msgStr).substr(before));
    else {
        page->setText(msgStr);
        page->reserveText(msgStr.capacity());  // a page grows to about kPageUnits: once, not by doubling
    }
    m_writtenId = page->GetInstanceID();
    m_writtenVersion = page->textVersion();
}

// TestText resolved without taking a strong reference per message: while the field still names the page
// resolved last and that page is alive, its address is reused.
engine::ui::Text* TestLog::currentPage() {
    const auto& w = TestText.weak();
    const bool same = !w.owner_before(m_pageWeak) && !m_pageWeak.owner_before(w);
    if (!same || m_pageWeak.expired()) {
        m_pageWeak = w;
        auto p = w.lock();
        m_page = p.get();
    }
    return m_page && !m_page->destroyed() ? m_page : nullptr;
}

void TestLog::retirePage() {
    auto old = TestText.lock();
    msgStr.clear();
    m_units = 0;
    if (!old) return;
    GameObject& oldObject = old->gameObject();
    OldText.push_back(old);
    oldObject.SetActive(false);

    // The copy starts empty (the message that retired the page fills it at once): the retired page's
    // text is moved aside while its object is copied, instead of being copied with it.
    std::string kept = old->takeText();
    auto copy = GameObject::Instantiate(oldObject, oldObject.transform().parent(), false);
    old->setText(std::move(kept));
    copy->setName("Text");
    copy->transform().SetAsLastSibling();
    copy->transform().setLocalScale(engine::Vector3::one());
    copy->transform().setLocalPosition(engine::Vector3::zero());
    copy->SetActive(true);
    TestText = copy->GetComponent<engine::ui::Text>();

    const size_t keep = OldTextLimit > 0 ? static_cast<size_t>(OldTextLimit) : 0;
    if (OldText.size() > keep) {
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
