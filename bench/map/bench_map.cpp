// The map view, side by side in one run:
//   (a) Map.Select over 500 placed entities with 256 x 256 sprites (overlapping, as a built-up kingdom is),
//       per query, against a brute-force loop in C++ over the same colliders reading the same pixels with
//       the same rule (goal: ratio <= 1.2);
//   (b) one frame of a map drag: the slider with 4 parallax layers dragged every frame, with the 500
//       entities in the scene, per frame.
// Both sides of (a) answer the same 256 pointer positions and must agree on every answer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/medians.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/physics2d.h"
#include "platform/engine/player.h"
#include "platform/engine/renderer.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_data.h"
#include "widgets/map.h"

namespace {

using namespace rh;
using engine::Vector2;

// The second size stands in for the first in a reduced run. The grid below adapts, since it is 25
// columns wide and grows in rows: 500 entities fill 20 of them, 50 fill two.
const int kEntities = rh::bench::sized(500, 50);
constexpr int kQueries = 256;

// An opaque diamond on a transparent 256 x 256 texture, like a building's footprint.
std::shared_ptr<engine::Texture2D> diamond() {
    auto t = std::make_shared<engine::Texture2D>(256, 256);
    // The y distance counts double, which flattens the shape: row 128 is opaque for x from 1 to
    // 255, while column 128 is opaque only for y from 65 to 191. The corners of the box stay
    // clear, so a point can pass the box test and still miss on the pixel.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (std::abs(x - 128) + std::abs(y - 128) * 2 < 128) t->SetPixel(x, y, engine::Color(1, 1, 1, 1));
    return t;
}

// One scene serves the check in main and the three benchmarks. The player is the first member, so
// it is constructed before the objects and destroyed after the shared pointers held here.
struct Scene {
    engine::Player player;
    std::shared_ptr<engine::GameObject> root;
    std::vector<Vector2> queries;
    // What the brute-force side walks: each main sprite's object, renderer and entity.
    struct Record {
        // These pointers own nothing. The constructor's shared pointers to the parts are gone when
        // bruteForce reads them, so the entities must stay alive in the scene for as long as
        // records is in use.
        engine::GameObject* go;
        engine::SpriteRenderer* sprite;
        engine::BoxCollider2D* box;
        widgets::KingdomEntity* entity;
    };
    std::vector<Record> records;
    std::shared_ptr<engine::GameObject> sliderGo;
    std::shared_ptr<widgets::MapSlider> slider;

    Scene() {
        engine::Log::setStdout(false);
        root = engine::GameObject::Create("Map");
        root->AddComponent<widgets::Map>();
        auto tex = diamond();
        // The pivot is the centre, which is why bruteForce can compare the local point with half
        // the box size and needs no offset.
        auto sprite = engine::Sprite::Create(tex, {0, 0, 256, 256}, {0.5f, 0.5f});
        for (int i = 0; i < kEntities; ++i) {
            auto go = engine::GameObject::Create("Entity");
            go->transform().SetParent(&root->transform(), false);
            auto e = go->AddComponent<widgets::KingdomEntity>();
            e->Size = 2;
            // Cells are laid out row by row: entity 57 goes to column 7, row 2.
            e->setPosition({i % 25, i / 25});
            auto part = engine::GameObject::Create("BuildSprite");
            part->transform().SetParent(&go->transform(), false);
            part->layer = widgets::Map::kHitLayer;
            auto sr = part->AddComponent<engine::SpriteRenderer>();
            sr->sprite = sprite;
            // The orders run from 0 to 6, so with these values the order-100 shortcut in
            // bruteForce is not taken and overlapping hits are settled by the lowest y.
            sr->sortingOrder = i % 7;
            auto box = part->AddComponent<engine::BoxCollider2D>();
            // Box and sprite cover the same area. At the 100 pixels per unit that bruteForce
            // assumes, 256 pixels make 2.56 units.
            box->size = sprite->worldSize();
            records.push_back({part.get(), sr.get(), box.get(), e.get()});
        }
        // The fixed seed repeats the same points from run to run, and both sides of the comparison
        // read them from this one list. The range reaches a little below x = 0, so some points may
        // fall outside the grid.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(-1, 43), y(-11, 11);
        for (int i = 0; i < kQueries; ++i) queries.push_back({x(rng), y(rng)});

        auto canvas = engine::GameObject::Create("Canvas", true);
        canvas->AddComponent<engine::ui::Canvas>();
        sliderGo = engine::GameObject::Create("Slider", true);
        sliderGo->transform().SetParent(&canvas->transform(), false);
        slider = sliderGo->AddComponent<widgets::MapSlider>();
        auto view = engine::GameObject::Create("View", true);
        view->transform().SetParent(&canvas->transform(), false);
        dynamic_cast<engine::RectTransform&>(view->transform()).setSizeDelta({720, 1280});
        slider->_view = std::dynamic_pointer_cast<engine::RectTransform>(view->transformPtr());
        // Each layer is wider than the 720 view, by 680, 1280, 1880 and 2480 units, which leaves
        // all four room to move during the drag.
        for (float w : {1400.0f, 2000.0f, 2600.0f, 3200.0f}) {
            auto layer = engine::GameObject::Create("Layer", true);
            layer->transform().SetParent(&canvas->transform(), false);
            dynamic_cast<engine::RectTransform&>(layer->transform()).setSizeDelta({w, 1280});
            slider->_layer->push_back(std::dynamic_pointer_cast<engine::RectTransform>(layer->transformPtr()));
        }
        // This comes last so that the slider already has its view and layers when the first frame
        // runs, and so that start-up work stays out of the timings.
        player.Step(1.0f / 60);  // Start
    }
};

// Built on the first call. main makes that call before it runs the benchmarks, so no timed loop
// pays for the construction.
Scene& scene() {
    static Scene s;
    return s;
}

// The same selection written as one plain loop over the records: box test in the collider's local plane,
// the pixel under the point, the order-100 and lowest-entity rules.
widgets::KingdomEntity* bruteForce(const Scene& s, Vector2 w) {
    widgets::KingdomEntity* best = nullptr;
    float bestY = 0;
    for (const auto& r : s.records) {
        const engine::Matrix4x4 m = r.go->transform().localToWorldMatrix();
        const float a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1), det = a * d - b * c;
        // A zero determinant means the object is scaled flat and its matrix has no inverse; going
        // on would divide by zero.
        if (det == 0) continue;
        const float px = w.x - m.at(0, 3), py = w.y - m.at(1, 3);
        // The point is taken back to local space with the inverse of the 2 x 2 part. With a scale
        // of 2 on both axes det is 4, and an offset of 1 gives 2 * 1 / 4 = 0.5.
        const float lx = (d * px - b * py) / det, ly = (a * py - c * px) / det;
        if (std::fabs(lx) > r.box->size.x * 0.5f || std::fabs(ly) > r.box->size.y * 0.5f) continue;
        const engine::Sprite& sp = *r.sprite->sprite;
        const engine::Vector3 pos = r.go->transform().position();
        const engine::Vector3 sc = r.go->transform().localScale();
        const engine::Rect rc = sp.rect();
        // World position becomes a pixel column counted from the sprite's left edge. With the
        // object at 0, scale 1 and the pivot in the centre, x = 0.5 gives 50 - (0 - 128) = 178.
        // The formula uses position and local scale alone, so it holds for sprites that are not
        // rotated and whose parents are not scaled.
        const double u = std::floor((w.x * 100.0 - (pos.x * 100.0 - sc.x * sp.pivot().x * rc.width)) / sc.x);
        const double v = std::floor((w.y * 100.0 - (pos.y * 100.0 - sc.y * sp.pivot().y * rc.height)) / sc.y);
        // The box test lets its edges in, so a point exactly on the right edge arrives here as
        // column 256, one past the last pixel.
        if (u < 0 || v < 0 || u >= rc.width || v >= rc.height) continue;
        const engine::Texture2D& t = *sp.texture();
        const int tx = static_cast<int>(rc.x + u), ty = static_cast<int>(rc.y + v);
        // Rows are stored from the top down while v counts from the bottom, so v = 0 reads row
        // 255. A pixel takes four bytes and the fourth is alpha; a value of 0 lets the point fall
        // through to the other entities.
        if (t.data()[(static_cast<size_t>(t.height() - 1 - ty) * t.width() + tx) * 4 + 3] == 0) continue;
        if (r.sprite->sortingOrder == 100) return r.entity;
        const float ey = r.entity->transform().position().y;
        // The strict comparison keeps the earlier record when two entities have the same y.
        // SelectAt has to break ties alike, or the check in main fails.
        if (!best || ey < bestY) best = r.entity, bestY = ey;
    }
    return best;
}

void selectHost(benchmark::State& state) {
    Scene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps after 256 queries and starts at 0 here and in selectBrute, so both sides
        // walk the same points in the same order. DoNotOptimize keeps the unused answer from being
        // optimised away.
        benchmark::DoNotOptimize(widgets::Map::SelectAt(s.queries[i++ % kQueries]));
    }
    state.SetItemsProcessed(state.iterations());
}

void selectBrute(benchmark::State& state) {
    Scene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bruteForce(s, s.queries[i++ % kQueries]));
    }
    state.SetItemsProcessed(state.iterations());
}

void dragFrame(benchmark::State& state) {
    Scene& s = scene();
    engine::ui::PointerEventData e;
    e.position = {400, 600};
    // The whole benchmark is one long drag: it begins once, moves once per iteration and ends
    // after the loop, so the timed part holds just the move and the frame.
    s.slider->OnBeginDrag(e);
    float dir = -3;
    for (auto _ : state) {
        e.delta = {dir, 0};
        e.position.x += dir;
        // Turning round at both ends keeps the layers moving instead of resting against a limit.
        // Moving by -3 is what raises the value, so reaching 1 switches to +3. The delta of this
        // pass is already set, so the turn takes effect on the next one.
        if (s.slider->Value() >= 1) dir = 3;
        if (s.slider->Value() <= 0) dir = -3;
        s.slider->OnDrag(e);
        s.player.Step(1.0f / 60);
    }
    s.slider->OnEndDrag(e);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    Scene& s = scene();
    int hits = 0;
    // Agreement is checked before anything is timed, since a ratio between two different answers
    // would mean nothing. The first mismatch ends the program with exit code 1.
    for (const Vector2& q : s.queries) {
        auto* ours = widgets::Map::SelectAt(q);
        if (ours != bruteForce(s, q)) {
            std::fprintf(stderr, "disagreement at (%.3f, %.3f)\n", q.x, q.y);
            return 1;
        }
        // Counted so that the output shows how many queries find an entity; a run of mere misses
        // would time little more than the box tests.
        hits += ours != nullptr;
    }
    std::printf("%d of %d queries select an entity\n", hits, kQueries);
    benchmark::RegisterBenchmark("Map_Select", selectHost)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("brute_force", selectBrute)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("drag_frame", dragFrame)->Unit(benchmark::kMicrosecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The reporter gives nanoseconds, so dividing by 1e3 yields the microseconds named in the
    // unit.
    rh::bench::figure("map", "Map.Select over 500 entities, per query", reporter.ns("Map_Select") / 1e3,
                      reporter.ns("brute_force") / 1e3, "us", 1.2);
    rh::bench::info("map", "drag frame, 4 layers, 500 entities", reporter.ns("drag_frame") / 1e3, "us");
    return rh::bench::finish();
}
