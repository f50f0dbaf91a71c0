// TimerManager: repeating and one-shot timers on the frame clock, for scripts (published as "Timer").
//
// The per-frame pass visits the timers from the newest to the oldest that were there when the pass began:
//   paused  -> skipped (no time, no firing, a pending stop waits)
//   release -> removed without its end function
//   else time += frame delta; at time >= interval it fires: function(id); then, re-reading the record,
//   a count >= 1 is decreased; a count still non-zero restarts time at 0; a count of zero ends the timer:
//   marked released, end function(id), removed.
// So k >= 1 firings for a count of k (0 counts as 1, negative counts never end), at most one firing per
// frame with the remainder dropped, newest first within a frame, and timers added during the pass wait
// for the next frame. A script error ends the rest of the pass; the next frame's pass runs normally. A
// clear from inside a timer function abandons the rest of the pass.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/lua/ref.h"

namespace rh::components {

struct TimerInfo {
    int32_t loopnumber = 1;  // firings left; zero or below is never counted down
    bool paused = false;
    bool release = false;  // to be removed at the next visit, without the end function
    float interval = 0;
    float time = 0;
    int64_t id = 0;
    lua::Function function;
    lua::Function Endfunction;
};

class TimerManager : public engine::Component {
public:
    const char* typeName() const override { return "TimerManager"; }

    int64_t AddTimerEvent(float interval, lua::Function function, lua::Function endFunc, int32_t loopCount);
    void PlayPausedTimer(int64_t id, bool paused);
    void PlayPausedAllTimer(bool paused);
    void ResetTimerLoop(int64_t id, int32_t loopnumber);
    void ResetTimerTime(int64_t id, float Time);
    void StopTimer(int64_t id);
    void StopAllTimer();
    // Releases both functions of every timer (newest first, end function first) and empties the list.
    void ClearAllLuaFunction();

    // The live timers, oldest first, as records (copies: the list keeps its per-frame fields apart).
    std::vector<TimerInfo> timers() const;
    // Where ids come from (engine::randomId, Util.GenerateId to scripts); tests may replace it.
    std::function<int64_t()> generateId;

    // One pass over the timers with `dt` seconds (the engine's per-frame call passes the frame delta).
    void pass(float dt);

    void Update() override;
    void OnDestroy() override { ClearAllLuaFunction(); }

private:
    // The fields the per-frame pass reads for every timer live in their own dense arrays, apart from the
    // rest of the record, so the pass walks 9 bytes per timer, four timers at a time where it can. Index i
    // of m_time, m_interval, m_flags and m_cold is one timer; all four always have the same length.
    enum : uint8_t { kPaused = 1, kRelease = 2 };
    struct Cold {
        int32_t loopnumber = 1;
        int64_t id = 0;
        lua::Function function;
        lua::Function Endfunction;
    };
    // Timers the pass takes as one run: when none of them is paused, released or due, their times
    // advance in one four-wide sweep.
    static constexpr size_t kRun = 64;

    template <class F>
    void forId(int64_t id, F&& f);
    void removeAt(size_t i);
    // The firing of the due timer at `i`: its function, the count, then a restart or its end. False when
    // the pass must stop (a timer function cleared the list).
    bool fire(size_t i, uint64_t clears);

    void careful(size_t& i, size_t end, float dt, uint64_t clears, bool& stop);
    void setFlags(size_t i, uint8_t flags);  // keeps m_flagged
    std::vector<float> m_time, m_interval;
    std::vector<uint8_t> m_flags;
    std::vector<Cold> m_cold;
    size_t m_flagged = 0;    // timers with a flag set: while there are none, runs test their times only
    uint64_t m_clears = 0;  // counts clears, so that a pass notices one made by a timer function
};

}  // namespace rh::components
