// The timer service's per-frame pass over 10,000 running timers that do not fire, against a plain loop
// over 10,000 structs doing the same float add and compare. Prints ns per timer for both and the ratio
// (the goal is at most 2), from the medians of five repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "components/timer_manager.h"

namespace {

constexpr int kTimers = 10000;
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

// Collects ns per iteration of each benchmark (the median over the repetitions, when there are some)
// while printing the usual table.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && !(r.run_type == Run::RT_Iteration && r.iterations > 0)) continue;
            const std::string& name = r.run_name.function_name;
            // in the run's time unit (ns)
            if (median || !nsPerIteration.count(name)) nsPerIteration[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("TimerManager_pass_10000", passOfTimerManager)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("plain_loop_10000", plainLoop)->Unit(benchmark::kNanosecond);
    // Five repetitions, medians only, unless the command line says otherwise: the machine may be busy
    // with other work, and one disturbed run must not decide the ratio.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", only = "--benchmark_report_aggregates_only=true";
    if (argc == 1) {
        args.push_back(reps.data());
        args.push_back(only.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto tm = reporter.nsPerIteration.find("TimerManager_pass_10000");
    auto plain = reporter.nsPerIteration.find("plain_loop_10000");
    if (tm == reporter.nsPerIteration.end() || plain == reporter.nsPerIteration.end() || plain->second <= 0) return 0;
    std::printf("TimerManager pass: %.3f ns per timer\n", tm->second / kTimers);
    std::printf("plain loop:        %.3f ns per timer\n", plain->second / kTimers);
    std::printf("ratio: %.2f (goal <= 2)\n", tm->second / plain->second);
    benchmark::Shutdown();
    return 0;
}
