#include "components/timer_manager.h"

#include <cstring>

#include "platform/engine/random_id.h"
#include "platform/engine/time.h"
#include "platform/lua/bind.h"

namespace rh::components {

int64_t TimerManager::AddTimerEvent(float interval, lua::Function function, lua::Function endFunc, int32_t loopCount) {
    Cold c;
    c.loopnumber = loopCount;
    c.id = generateId ? generateId() : engine::randomId();
    c.function = std::move(function);
    c.Endfunction = std::move(endFunc);
    const int64_t id = c.id;
    m_time.push_back(0);
    m_interval.push_back(interval);
    m_flags.push_back(0);
    m_cold.push_back(std::move(c));
    return id;
}

std::vector<TimerInfo> TimerManager::timers() const {
    std::vector<TimerInfo> out(m_cold.size());
    for (size_t i = 0; i < m_cold.size(); ++i) {
        TimerInfo& t = out[i];
        t.loopnumber = m_cold[i].loopnumber;
        t.paused = m_flags[i] & kPaused;
        t.release = m_flags[i] & kRelease;
        t.interval = m_interval[i];
        t.time = m_time[i];
        t.id = m_cold[i].id;
        t.function = m_cold[i].function;
        t.Endfunction = m_cold[i].Endfunction;
    }
    return out;
}

// Newest to oldest, every match (ids are unique, so at most one): f(index, cold record).
template <class F>
void TimerManager::forId(int64_t id, F&& f) {
    for (size_t i = m_cold.size(); i-- > 0;)
        if (m_cold[i].id == id) f(i, m_cold[i]);
}

void TimerManager::setFlags(size_t i, uint8_t flags) {
    m_flagged += (flags != 0) - (m_flags[i] != 0);
    m_flags[i] = flags;
}

void TimerManager::PlayPausedTimer(int64_t id, bool paused) {
    forId(id, [this, paused](size_t i, Cold&) { setFlags(i, paused ? (m_flags[i] | kPaused) : (m_flags[i] & ~kPaused)); });
}
void TimerManager::PlayPausedAllTimer(bool paused) {
    for (size_t i = 0; i < m_flags.size(); ++i) setFlags(i, paused ? (m_flags[i] | kPaused) : (m_flags[i] & ~kPaused));
}
void TimerManager::ResetTimerLoop(int64_t id, int32_t loopnumber) {
    forId(id, [loopnumber](size_t, Cold& c) { c.loopnumber = loopnumber; });
}
void TimerManager::ResetTimerTime(int64_t id, float time) {
    forId(id, [this, time](size_t i, Cold&) { m_time[i] = time; });
}
void TimerManager::StopTimer(int64_t id) {
    forId(id, [this](size_t i, Cold&) { setFlags(i, m_flags[i] | kRelease); });
}
void TimerManager::StopAllTimer() {
    for (size_t i = 0; i < m_flags.size(); ++i) setFlags(i, m_flags[i] | kRelease);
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
    m_time.clear();
    m_interval.clear();
    m_flags.clear();
    m_flagged = 0;
}

// Out of line, like fire: the common path of the pass stays a short loop.
[[gnu::noinline]] void TimerManager::removeAt(size_t i) {
    m_cold[i].Endfunction.Release();
    m_cold[i].function.Release();
    m_flagged -= m_flags[i] != 0;
    const auto at = static_cast<std::ptrdiff_t>(i);
    m_time.erase(m_time.begin() + at);
    m_interval.erase(m_interval.begin() + at);
    m_flags.erase(m_flags.begin() + at);
    m_cold.erase(m_cold.begin() + at);
}

void TimerManager::Update() { pass(engine::Time::deltaTime()); }

// Runs of kRun timers, newest run first. A run where no timer is paused, released or due after this
// frame's delta takes the fast path: its times advance in one sweep, which is exactly what the careful
// visit would have done, since no script runs in between. Any other run is visited timer by timer.
namespace {
// The run's sweeps four timers at a time (GCC/Clang vector types; plain SSE2 on x86-64, NEON on ARM),
// the last few one by one.
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));
Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether any of the n timers is due after `dt` more seconds.
bool anyDue(const float* time, const float* interval, size_t n, float dt) {
    const Float4 d = {dt, dt, dt, dt};
    Int4 due = {0, 0, 0, 0};
    size_t k = 0;
    for (; k + 4 <= n; k += 4) due |= (load4(time + k) + d) >= load4(interval + k);
    bool any = (due[0] | due[1] | due[2] | due[3]) != 0;
    for (; k < n; ++k) any |= time[k] + dt >= interval[k];
    return any;
}
bool anyFlagged(const uint8_t* flags, size_t n) {
    int any = 0;
    for (size_t k = 0; k < n; ++k) any |= flags[k];
    return any != 0;
}
void advance(float* time, size_t n, float dt) {
    const Float4 d = {dt, dt, dt, dt};
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const Float4 t = load4(time + k) + d;
        std::memcpy(time + k, &t, sizeof t);
    }
    for (; k < n; ++k) time[k] += dt;
}
}  // namespace

void TimerManager::pass(float dt) {
    const uint64_t clears = m_clears;
    // Only the pass itself removes records, always at or above the visited index; a script call may
    // append timers (and so move the vectors), so nothing is held across a call.
    size_t i = m_time.size();
    while (i > 0) {
        const size_t begin = i > kRun ? i - kRun : 0, n = i - begin;
        const bool attention = (m_flagged > 0 && anyFlagged(m_flags.data() + begin, n)) ||
                               anyDue(m_time.data() + begin, m_interval.data() + begin, n, dt);
        if (!attention) {
            advance(m_time.data() + begin, n, dt);
            i = begin;
            continue;
        }
        bool stop = false;
        careful(i, begin, dt, clears, stop);
        if (stop) return;
    }
}

// Visits timers i-1 down to `end` one by one (i ends at `end`); `stop` when a timer function cleared the list.
[[gnu::noinline]] void TimerManager::careful(size_t& i, size_t end, float dt, uint64_t clears, bool& stop) {
    while (i-- > end) {
        const uint8_t f = m_flags[i];
        if (f) {
            if (!(f & kPaused)) removeAt(i);
            continue;
        }
        m_time[i] += dt;
        if (m_time[i] < m_interval[i]) continue;
        if (!fire(i, clears)) {
            stop = true;
            return;
        }
    }
    i = end;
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
        m_time[i] = 0;
        return true;
    }
    setFlags(i, m_flags[i] | kRelease);
    if (c.Endfunction.valid()) {
        lua::Function e = c.Endfunction;
        e.call(id);
        if (m_clears != clears || i >= m_cold.size()) return false;
    }
    removeAt(i);
    return true;
}

}  // namespace rh::components
