// 64,000 float tweens: one update of all of them, and their creation, against a plain loop over an array of
// structs doing the same out-quad easing (goals: update at most 1.5x, creation at most 3x). Also counts
// heap allocations per tween over a create-update-kill cycle after warm-up (goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/support/medians.h"
#include "platform/tween/tween.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Counts every allocation of the program; the sized and unsized deletes both go back to malloc's free
// (which GCC cannot see through the replaced operators).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using rh::tween::Tweens;
const int kTweens = rh::bench::sized(64000, 640);
constexpr float kDt = 1.0f / 60.0f;
constexpr float kDuration = 1e6f;  // long enough that no tween completes while the benchmark runs

std::vector<float> g_values(static_cast<std::size_t>(kTweens));

void makeAll() {
    for (int i = 0; i < kTweens; ++i) rh::tween::To(g_values[static_cast<std::size_t>(i)], 100.0f, kDuration);
}

void updateTweens(benchmark::State& state) {
    makeAll();
    Tweens::Update(kDt);  // the first update reads the start values
    for (auto _ : state) {
        Tweens::Update(kDt);
        benchmark::ClobberMemory();
    }
    Tweens::KillAll();
    Tweens::Update(0);
    state.SetItemsProcessed(state.iterations() * kTweens);
}

void createTweens(benchmark::State& state) {
    for (auto _ : state) {
        makeAll();
        benchmark::ClobberMemory();
        state.PauseTiming();
        Tweens::KillAll();
        Tweens::Update(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}

// What a minimal tween needs for the same work: target, start, end, duration, elapsed time.
struct Plain {
    float* target;
    float from, to, duration, elapsed;
};

void updatePlain(benchmark::State& state) {
    std::vector<Plain> tweens;
    for (int i = 0; i < kTweens; ++i) tweens.push_back({&g_values[static_cast<std::size_t>(i)], 0, 100, kDuration, 0});
    for (auto _ : state) {
        for (Plain& p : tweens) {
            p.elapsed += kDt;
            float t = p.elapsed >= p.duration ? 1.0f : p.elapsed / p.duration;
            *p.target = p.from + (p.to - p.from) * (t * (2 - t));
        }
        benchmark::DoNotOptimize(tweens.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}

void createPlain(benchmark::State& state) {
    std::vector<Plain> tweens;
    tweens.reserve(static_cast<std::size_t>(kTweens));
    for (auto _ : state) {
        for (int i = 0; i < kTweens; ++i)
            tweens.push_back({&g_values[static_cast<std::size_t>(i)], g_values[static_cast<std::size_t>(i)], 100, kDuration, 0});
        benchmark::DoNotOptimize(tweens.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        tweens.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}

// Allocations per tween over whole lives (create, run, complete, auto-kill) once the pool is warm.
double allocationsPerTween() {
    auto cycle = [] {
        for (int i = 0; i < kTweens; ++i) rh::tween::To(g_values[static_cast<std::size_t>(i)], 1.0f, 0.05f);
        for (int f = 0; f < 4; ++f) Tweens::Update(kDt);
    };
    cycle();
    cycle();
    const long before = g_allocations.load();
    for (int round = 0; round < 3; ++round) cycle();
    return static_cast<double>(g_allocations.load() - before) / (3.0 * kTweens);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("tween_update", updateTweens)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("plain_update", updatePlain)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tween_create", createTweens)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("plain_create", createPlain)->Unit(benchmark::kMicrosecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // ns per tween
    rh::bench::figure("tween", "64,000 float tweens, update per tween", reporter.ns("tween_update"),
                      reporter.ns("plain_update"), "ns", 1.5);
    rh::bench::figure("tween", "64,000 float tweens, creation per tween", reporter.ns("tween_create"),
                      reporter.ns("plain_create"), "ns", 3);
    rh::bench::absolute("tween", "heap allocations per tween (warm)", allocationsPerTween(), "", 0);
    return rh::bench::finish();
}
