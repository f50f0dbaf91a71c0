// The timer service's per-frame pass over 10,000 running timers that do not fire, against a plain loop
// over 10,000 structs doing the same float add and compare: ns per timer for both and the ratio (the goal
// is at most 1.5), from the medians of five repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/medians.h"
#include "components/timer_manager.h"

namespace {

const int kTimers = rh::bench::sized(10000, 100);
constexpr float kDt = 1.0f / 60.0f;

void passOfTimerManager(benchmark::State& state) {
    rh::components::TimerManager tm;
    int64_t next = 0;
    tm.generateId = [&next] { return ++next; };
    // An interval no frame count here reaches: the timers accumulate time and never fire.
    for (int i = 0; i < kTimers; ++i) tm.AddTimerEvent(1e9f, {}, {}, -1);
    for (auto _ : state) {
        tm.pass(kDt);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTimers);
}

struct Plain {
    float time = 0;
    float interval = 1e9f;
};

void plainLoop(benchmark::State& state) {
    std::vector<Plain> timers(kTimers);
    int fired = 0;
    for (auto _ : state) {
        for (size_t i = timers.size(); i-- > 0;) {
            Plain& t = timers[i];
            t.time += kDt;
            if (t.time >= t.interval) ++fired;
        }
        benchmark::DoNotOptimize(timers.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(state.iterations() * kTimers);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("TimerManager_pass", passOfTimerManager)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("plain_loop", plainLoop)->Unit(benchmark::kNanosecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both cases count one item per timer visited, so these are ns per timer.
    rh::bench::figure("timers", "10,000 idle timers, per timer", reporter.ns("TimerManager_pass"),
                      reporter.ns("plain_loop"), "ns", 1.5);
    return rh::bench::finish();
}
