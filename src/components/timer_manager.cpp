#include "components/timer_manager.h"

#include "platform/engine/random_id.h"
#include "platform/engine/time.h"
#include "platform/lua/bind.h"

namespace rh::components {

int64_t TimerManager::AddTimerEvent(float interval, lua::Function function, lua::Function endFunc, int32_t loopCount) {
    Hot h;
    h.interval = interval;
    Cold c;
    c.loopnumber = loopCount;
    c.id = generateId ? generateId() : engine::randomId();
    c.function = std::move(function);
    c.Endfunction = std::move(endFunc);
    const int64_t id = c.id;
    m_hot.push_back(h);
    m_cold.push_back(std::move(c));
    return id;
}

std::vector<TimerInfo> TimerManager::timers() const {
    std::vector<TimerInfo> out(m_hot.size());
    for (size_t i = 0; i < m_hot.size(); ++i) {
        TimerInfo& t = out[i];
        t.loopnumber = m_cold[i].loopnumber;
        t.paused = m_hot[i].paused;
        t.release = m_hot[i].release;
        t.interval = m_hot[i].interval;
        t.time = m_hot[i].time;
        t.id = m_cold[i].id;
        t.function = m_cold[i].function;
        t.Endfunction = m_cold[i].Endfunction;
    }
    return out;
}

// Newest to oldest, every match (ids are unique, so at most one).
template <class F>
void TimerManager::forId(int64_t id, F&& f) {
    for (size_t i = m_cold.size(); i-- > 0;)
        if (m_cold[i].id == id) f(m_hot[i], m_cold[i]);
}

void TimerManager::PlayPausedTimer(int64_t id, bool paused) {
    forId(id, [paused](Hot& h, Cold&) { h.paused = paused; });
}
void TimerManager::PlayPausedAllTimer(bool paused) {
    for (auto& h : m_hot) h.paused = paused;
}
void TimerManager::ResetTimerLoop(int64_t id, int32_t loopnumber) {
    forId(id, [loopnumber](Hot&, Cold& c) { c.loopnumber = loopnumber; });
}
void TimerManager::ResetTimerTime(int64_t id, float time) {
    forId(id, [time](Hot& h, Cold&) { h.time = time; });
}
void TimerManager::StopTimer(int64_t id) {
    forId(id, [](Hot& h, Cold&) { h.release = true; });
}
void TimerManager::StopAllTimer() {
    for (auto& h : m_hot) h.release = true;
}

void TimerManager::ClearAllLuaFunction() {
    ++m_clears;
    for (size_t i = m_cold.size(); i-- > 0;) {
        m_cold[i].Endfunction.Release();
        m_cold[i].function.Release();
    }
    // Moved out first: destroying the records must not meet a half-cleared list.
    auto gone = std::move(m_cold);
    m_cold.clear();
    m_hot.clear();
}

// Out of line, like fire: the common path of the pass stays a short loop.
[[gnu::noinline]] void TimerManager::removeAt(size_t i) {
    m_cold[i].Endfunction.Release();
    m_cold[i].function.Release();
    const auto at = static_cast<std::ptrdiff_t>(i);
    m_hot.erase(m_hot.begin() + at);
    m_cold.erase(m_cold.begin() + at);
}

void TimerManager::Update() { pass(engine::Time::deltaTime()); }

void TimerManager::pass(float dt) {
    const uint64_t clears = m_clears;
    // Only the pass itself removes records, always at or above the visited index; a script call may
    // append timers (and so move the vectors), so nothing is held across a call.
    for (size_t i = m_hot.size(); i-- > 0;) {
        Hot& h = m_hot[i];
        if (h.paused | h.release) [[unlikely]] {  // one test on the common path
            if (!h.paused) removeAt(i);
            continue;
        }
        h.time += dt;
        if (h.time < h.interval) continue;
        if (!fire(i, clears)) return;
    }
}

[[gnu::noinline]] bool TimerManager::fire(size_t i, uint64_t clears) {
    const int64_t id = m_cold[i].id;
    if (m_cold[i].function.valid()) {
        lua::Function f = m_cold[i].function;  // the record may be cleared while its function runs
        f.call(id);
        if (m_clears != clears || i >= m_cold.size()) return false;
    }
    // Re-read: the function may have changed its own count, time or flags.
    Cold& c = m_cold[i];
    if (c.loopnumber >= 1) --c.loopnumber;
    if (c.loopnumber != 0) {
        m_hot[i].time = 0;
        return true;
    }
    m_hot[i].release = true;
    if (c.Endfunction.valid()) {
        lua::Function e = c.Endfunction;
        e.call(id);
        if (m_clears != clears || i >= m_cold.size()) return false;
    }
    removeAt(i);
    return true;
}

}  // namespace rh::components
