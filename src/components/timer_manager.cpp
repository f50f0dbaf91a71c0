#include "components/timer_manager.h"

#include "platform/engine/time.h"
#include "platform/lua/bind.h"
#include "script/util.h"

namespace rh::components {

int64_t TimerManager::AddTimerEvent(float interval, lua::Function function, lua::Function endFunc, int32_t loopCount) {
    TimerInfo t;
    t.loopnumber = loopCount;
    t.interval = interval;
    t.id = generateId ? generateId() : script::Util::GenerateId();
    t.function = std::move(function);
    t.Endfunction = std::move(endFunc);
    m_timers.push_back(std::move(t));
    return m_timers.back().id;
}

// Newest to oldest, every match (ids are unique, so at most one).
template <class F>
void TimerManager::forId(int64_t id, F&& f) {
    for (size_t i = m_timers.size(); i-- > 0;)
        if (m_timers[i].id == id) f(m_timers[i]);
}

void TimerManager::PlayPausedTimer(int64_t id, bool paused) {
    forId(id, [paused](TimerInfo& t) { t.paused = paused; });
}
void TimerManager::PlayPausedAllTimer(bool paused) {
    for (auto& t : m_timers) t.paused = paused;
}
void TimerManager::ResetTimerLoop(int64_t id, int32_t loopnumber) {
    forId(id, [loopnumber](TimerInfo& t) { t.loopnumber = loopnumber; });
}
void TimerManager::ResetTimerTime(int64_t id, float time) {
    forId(id, [time](TimerInfo& t) { t.time = time; });
}
void TimerManager::StopTimer(int64_t id) {
    forId(id, [](TimerInfo& t) { t.release = true; });
}
void TimerManager::StopAllTimer() {
    for (auto& t : m_timers) t.release = true;
}

void TimerManager::ClearAllLuaFunction() {
    ++m_clears;
    for (size_t i = m_timers.size(); i-- > 0;) {
        m_timers[i].Endfunction.Release();
        m_timers[i].function.Release();
    }
    // Moved out first: destroying the records must not meet a half-cleared list.
    auto gone = std::move(m_timers);
    m_timers.clear();
}

void TimerManager::removeAt(size_t i) {
    m_timers[i].Endfunction.Release();
    m_timers[i].function.Release();
    m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
}

void TimerManager::Update() { pass(engine::Time::deltaTime()); }

void TimerManager::pass(float dt) {
    const uint64_t clears = m_clears;
    // Records are re-read by index after every script call: a call may append timers (and so move the
    // vector), and only the pass itself removes records, always at or above the visited index.
    for (size_t i = m_timers.size(); i-- > 0;) {
        TimerInfo& t = m_timers[i];
        if (t.paused) continue;
        if (t.release) {
            removeAt(i);
            continue;
        }
        t.time += dt;
        if (t.time < t.interval) continue;

        const int64_t id = t.id;
        if (t.function.valid()) {
            lua::Function f = t.function;  // the record may be cleared while its function runs
            f.call(id);
            if (m_clears != clears || i >= m_timers.size()) return;
        }
        TimerInfo& r = m_timers[i];
        if (r.loopnumber >= 1) --r.loopnumber;
        if (r.loopnumber != 0) {
            r.time = 0;
            continue;
        }
        r.release = true;
        if (r.Endfunction.valid()) {
            lua::Function e = r.Endfunction;
            e.call(id);
            if (m_clears != clears || i >= m_timers.size()) return;
        }
        removeAt(i);
    }
}

}  // namespace rh::components
