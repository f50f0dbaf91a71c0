// The recycling list over 100 and over 1,000,000 entries, scrolled by the same drag gesture (600 frames
// of 15 units up then down, clear of both ends): time per frame of each and the ratio (the goal is at
// most 1.1: the cost follows the pool, not the data), and fill calls per recycled item (the pool's shown
// slots: every recycle refills every shown slot through the script).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/support/medians.h"
#include "components/components_bind.h"
#include "components/similar_scroll_rect_y.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"

namespace {

using rh::components::SimilarScrollRectY;
const int kFrames = rh::bench::sized(600, 30);
const int kLarge = rh::bench::sized(1000000, 10000);

struct Run {
    long long fills = 0, recycles = 0, frames = 0;
};
std::map<int, Run> g_runs;

void gesture(benchmark::State& state, int entries) {
    rh::lua::State lua;
    rh::engine::Player player;
    rh::lua::bindEngine(lua);
    rh::lua::bindUi(lua);
    rh::components::bindComponents(lua);
    auto canvas = rh::engine::GameObject::Create("Canvas", true);
    canvas->AddComponent<rh::engine::ui::Canvas>();
    auto listObject = rh::engine::GameObject::Create("List", true);
    listObject->transform().SetParent(&canvas->transform(), false);
    dynamic_cast<rh::engine::RectTransform&>(listObject->transform()).setSizeDelta({400, 1000});
    auto list = listObject->AddComponent<SimilarScrollRectY>();
    auto mould = rh::engine::GameObject::Create("Row", true);
    dynamic_cast<rh::engine::RectTransform&>(mould->transform()).setSizeDelta({400, 100});
    lua.setGlobal("list", list);
    lua.setGlobal("mould", mould);
    lua.run("fills = 0; list:Init(function(item, i) fills = fills + 1 end, " + std::to_string(entries) + ", mould)",
            "=bench");
    // Start in the middle of the data, so the gesture never meets an end.
    list->LastPointGotoNum(entries / 2);
    player.Step(1.0f / 60);
    lua.run("fills = 0", "=bench");
    long long recycles = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            const int32_t top = (*list->ItemPoint)[list->FirstPoint];
            list->IsPress = true;  // a finger on the list: the per-frame step leaves it to the drag
            list->UpdateItem(f < kFrames / 2 ? 15.0f : -15.0f);
            if ((*list->ItemPoint)[list->FirstPoint] != top) ++recycles;
            player.Step(1.0f / 60);
        }
    }
    auto r = lua.run("return fills", "=bench");
    r[0].push(lua.L());
    g_runs[entries] = {static_cast<long long>(lua_tointeger(lua.L(), -1)), recycles,
                       static_cast<long long>(state.iterations()) * kFrames};
    lua_pop(lua.L(), 1);
    state.SetItemsProcessed(state.iterations() * kFrames);  // items are frames
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("list_small", gesture, 100)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("list_large", gesture, kLarge)->Unit(benchmark::kMicrosecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (auto& [entries, run] : g_runs)
        if (run.recycles > 0)
            std::printf("%d entries: %.3f recycles per frame, %.2f fill calls per recycled item (12 shown slots)\n",
                        entries, double(run.recycles) / double(run.frames), double(run.fills) / double(run.recycles));
    rh::bench::figure("lists", "1,000,000 entries against 100, per frame", reporter.ns("list_large") / 1e3,
                      reporter.ns("list_small") / 1e3, "us", 1.1);
    return rh::bench::finish();
}
