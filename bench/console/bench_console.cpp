// The log console and the leak census.
//
// 100,000 messages logged into a capturing console (through the engine log, as the game logs them, one
// frame stepped per 1,000 messages so retired pages are destroyed as in a run), against appending the same
// rich text to one std::string. The console rebuilds and re-assigns its page per message, so its cost per
// message is bounded by the page limit, not by the length of the session. Then the leak check's census
// (full collection and walk) of a heap with 100,000 tables. Prints µs per message, the ratio, and ms per
// census, from the medians of five repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/support/medians.h"
#include "diag/diag_templates.h"
#include "diag/test_log.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/leak_check.h"
#include "platform/lua/state.h"

namespace {

const int kMessages = rh::bench::sized(100000, 2000);
const int kTables = rh::bench::sized(100000, 1000);

std::string message(int i) { return "spin " + std::to_string(i) + ": lemon cherry bar | win 0 | credits 99"; }

void console(benchmark::State& state) {
    using rh::engine::Log;
    Log::setStdout(false);
    for (auto _ : state) {
        state.PauseTiming();
        {
            rh::engine::Player player;
            auto root = rh::engine::GameObject::Create("Root", true);
            auto log = rh::diag::buildConsole(root->transform());
            state.ResumeTiming();
            for (int i = 0; i < kMessages; ++i) {
                Log::Info(message(i));
                if (i % 1000 == 999) player.Step(1.0f / 60.0f);
            }
            benchmark::DoNotOptimize(log->msgStr.data());
            state.PauseTiming();
            rh::engine::Object::DestroyImmediate(root);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void appendToString(benchmark::State& state) {
    for (auto _ : state) {
        std::string all;
        for (int i = 0; i < kMessages; ++i) all.append("<color=white>").append(message(i)).append("\n</color>");
        benchmark::DoNotOptimize(all.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void census(benchmark::State& state) {
    rh::lua::State lua;
    lua.run("Heap = {} for i = 1, " + std::to_string(kTables) + " do Heap[i] = {i} end", "=bench");
    rh::lua::LeakSnapshot last;
    for (auto _ : state) {
        last = rh::lua::StartLeakCheck(lua, last);
        benchmark::DoNotOptimize(last.tables.size());
    }
    if (last.tables.size() < static_cast<size_t>(kTables)) state.SkipWithError("the census missed tables");
    state.SetItemsProcessed(state.iterations());  // one item: one census
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("console_messages", console)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("std_string_append", appendToString)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("leak_census", census)->Unit(benchmark::kMillisecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rh::bench::figure("console", "100,000 messages, per message", reporter.ns("console_messages") / 1e3,
                      reporter.ns("std_string_append") / 1e3, "us", 2);
    rh::bench::info("console", "leak census of 100,000 tables", reporter.ns("leak_census") / 1e6, "ms");
    return rh::bench::finish();
}
