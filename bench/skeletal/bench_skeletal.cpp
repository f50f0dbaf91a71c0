// 100 skeletons of 30 bones, each with two tracks (track 0 switching between two animations with a mix,
// track 1 a looping overlay): animation-state update plus pose (timelines, blend, world transforms) per
// frame. Prints microseconds per frame for all 100.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/medians.h"
#include "platform/skeletal/skeletal.h"

namespace {

using namespace rh::skeletal;
constexpr int kSkeletons = 100, kBones = 30;
constexpr float kDt = 1.0f / 60.0f;

std::string skeletonJson() {
    std::string bones = "[{\"name\": \"b0\"}";
    for (int i = 1; i < kBones; ++i)
        bones += ", {\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string((i - 1) / 2) + "\", \"x\": 5}";
    bones += "]";
    auto animation = [](float turn) {
        std::string a = "{\"duration\": 1, \"bones\": {";
        for (int i = 0; i < kBones; ++i) {
            if (i) a += ", ";
            a += "\"b" + std::to_string(i) + "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5, \"angle\": " +
                 std::to_string(turn) + "}, {\"time\": 1, \"angle\": 0}], \"translate\": [{\"time\": 0, \"x\": 0, \"y\": 0}, " +
                 "{\"time\": 1, \"x\": 2, \"y\": 1}]}";
        }
        return a + "}}";
    };
    return "{\"bones\": " + bones + ", \"mix\": 0.2, \"animations\": {\"walk\": " + animation(30) +
           ", \"run\": " + animation(60) + ", \"breathe\": " + animation(5) + "}}";
}

void stateAndPose(benchmark::State& state) {
    auto data = SkeletonData::FromJson(skeletonJson());
    std::vector<std::shared_ptr<AnimationState>> states;
    std::vector<std::unique_ptr<Skeleton>> poses;
    for (int i = 0; i < kSkeletons; ++i) {
        states.push_back(std::make_shared<AnimationState>(data));
        poses.push_back(std::make_unique<Skeleton>(data));
        states.back()->SetAnimation(0, "walk", true);
        states.back()->SetAnimation(1, "breathe", true);
    }
    int frame = 0;
    for (auto _ : state) {
        // every 30 frames track 0 switches, so a mix is under way much of the time
        const bool swap = ++frame % 30 == 0;
        for (int i = 0; i < kSkeletons; ++i) {
            if (swap) states[static_cast<std::size_t>(i)]->SetAnimation(0, (frame / 30) % 2 ? "run" : "walk", true);
            states[static_cast<std::size_t>(i)]->Update(kDt);
            states[static_cast<std::size_t>(i)]->Apply(*poses[static_cast<std::size_t>(i)]);
        }
        benchmark::DoNotOptimize(poses.front()->bones.data());
    }
    state.SetItemsProcessed(state.iterations());  // one item: one frame of all 100 skeletons
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("skeletons", stateAndPose)->Unit(benchmark::kMicrosecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rh::bench::info("skeletal", "100 skeletons x 30 bones, two tracks: update + pose per frame",
                    reporter.ns("skeletons") / 1e3, "us");
    return rh::bench::finish();
}
