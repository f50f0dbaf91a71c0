// The frame loop: order of the steps in one frame, fixed-step counts, posted work, hooks, input, Run.
#include "platform/engine/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/time.h"
#include "recorder.h"

namespace rh::engine {
namespace {

using test::Journal;

// Records the frame step in which each of its calls happens.
struct StepProbe : Component {
    // A plain pointer, and OnDestroy writes through it when the player ends, so the journal must
    // be declared before the player.
    Journal* j;
    // Without this flag every Update would start another routine.
    bool spawnedRoutine = false;
    explicit StepProbe(Journal* journal) : j(journal) {}
    void FixedUpdate() override { j->push_back("FixedUpdate"); }
    void Start() override { j->push_back("Start"); }
    void Update() override {
        j->push_back("Update");
        if (!spawnedRoutine) StartRoutine(run());
        spawnedRoutine = true;
    }
    void LateUpdate() override { j->push_back("LateUpdate"); }
    void OnDestroy() override { j->push_back("OnDestroy"); }
    Routine run() {
        j->push_back("routine first step");  // inside StartRoutine, so within Update
        // The routine resumes in the next frame, after the Update calls and before the late hooks,
        // and then ends, so "routine" is recorded only once.
        co_await NextFrame{};
        j->push_back("routine");
    }
};

TEST(PlayerFrame, StepsRunInOrder) {
    test::LogCapture logs;
    Journal j;
    Player player;
    // Asks for the key inside the hook, which shows that injected input has already been taken
    // over when the input hooks run.
    player.addInputHook([&] { j.push_back(Input::GetKeyDown(KeyCode::Space) ? "input(space down)" : "input"); });
    player.addLateHook([&] { j.push_back("late hook"); });
    player.addRenderHook([&] { j.push_back("render"); });
    auto go = GameObject::Create("a");
    go->AddComponent<StepProbe>(&j);
    // Gets Start and the first part of the routine out of the way, so the next frame holds one of
    // each recurring step.
    player.Step(0.0f);  // Start, Update, first routine step
    j.clear();

    player.Post([&] { j.push_back("posted"); });
    Input::InjectKey(KeyCode::Space, true);
    // Requested before the frame, yet the object takes part in all of it; OnDestroy comes after
    // LateUpdate and before rendering.
    Object::Destroy(go);
    // Exactly one fixed step is due.
    player.Step(0.02f);
    EXPECT_EQ(j, (Journal{"posted", "input(space down)", "FixedUpdate", "Update", "routine", "late hook", "LateUpdate",
                          "OnDestroy", "render"}));
}

TEST(PlayerFrame, FirstFrameStartsBeforeTheFixedSteps) {
    Journal j;
    Player player;
    GameObject::Create("a")->AddComponent<StepProbe>(&j);
    player.Step(0.02f);  // a fixed step is due: it comes right after Start
    EXPECT_EQ(j, (Journal{"Start", "FixedUpdate", "Update", "routine first step", "LateUpdate"}));
}

// Adds a StepProbe from one of its frame calls, once.
struct Spawner : Component {
    Journal* j;
    bool fromFixed;
    bool done = false;
    Spawner(Journal* journal, bool fixed) : j(journal), fromFixed(fixed) {}
    void spawn() {
        if (done) return;
        // Set before the component is added, so spawning happens once.
        done = true;
        gameObject().AddComponent<StepProbe>(j);
    }
    void FixedUpdate() override {
        if (fromFixed) spawn();
    }
    void Update() override {
        if (!fromFixed) spawn();
    }
};

// A component added during Update steps in the next frame's fixed steps; one added during a fixed step
// starts in the same frame, before Update.
TEST(PlayerFrame, ComponentsAddedLateStartBeforeTheirFirstFixedStep) {
    for (bool fromFixed : {false, true}) {
        SCOPED_TRACE(fromFixed ? "added in FixedUpdate" : "added in Update");
        Journal j;
        Player player;
        GameObject::Create("a")->AddComponent<Spawner>(&j, fromFixed);
        player.Step(0.0f);  // the spawner starts; without a fixed step only its Update can add the probe
        // Either the probe does not exist yet, or it was added during Update and its first call
        // waits for the next frame.
        EXPECT_TRUE(j.empty());
        player.Step(0.02f);
        if (fromFixed) {
            // The fixed step that adds the probe passes without it, so the probe has Start and
            // Update in this frame but no FixedUpdate.
            EXPECT_EQ(j, (Journal{"Start", "Update", "routine first step", "LateUpdate"}));
        } else {
            EXPECT_EQ(j, (Journal{"Start", "FixedUpdate", "Update", "routine first step", "LateUpdate"}));
        }
        j.clear();
        player.Step(0.02f);
        // From the second frame on, both ways of adding give the same sequence.
        EXPECT_EQ(j, (Journal{"FixedUpdate", "Update", "routine", "LateUpdate"}));
    }
}

struct FixedCounter : Component {
    int n = 0;
    void FixedUpdate() override {
        ++n;
        // Inside a fixed step deltaTime reads as the fixed step, not as the length of the frame.
        EXPECT_FLOAT_EQ(Time::deltaTime(), Time::fixedDeltaTime());
        EXPECT_TRUE(Time::inFixedTimeStep());
    }
};

TEST(PlayerFrame, FixedStepCountFollowsAccumulatedScaledTime) {
    struct Case {
        const char* name;
        std::vector<float> dts;
        float scale;
        std::vector<int> stepsPerFrame;
    };
    // Each 0.02 of scaled time pays for one step and the rest is kept. Frames of 0.03 give 1 step
    // with 0.01 left, then 0.04 gives 2 with nothing left. At half speed 0.02 counts as 0.01, so
    // every second frame steps. The huge frame stops at 1000 steps and drops its backlog, as the
    // single step in the frame after it shows.
    const Case cases[] = {
        {"one step per 0.02 frame", {0.02f, 0.02f, 0.02f}, 1, {1, 1, 1}},
        {"three steps in 0.06", {0.06f}, 1, {3}},
        {"remainders carry over", {0.03f, 0.03f, 0.03f, 0.03f}, 1, {1, 2, 1, 2}},
        {"60 fps", {1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f}, 1, {0, 1, 1, 1, 1, 1}},
        {"no time, no steps", {0.0f, 0.0f}, 1, {0, 0}},
        {"half speed", {0.02f, 0.02f, 0.02f, 0.02f}, 0.5f, {0, 1, 0, 1}},
        {"paused", {0.1f, 0.1f}, 0, {0, 0}},
        {"long frame", {1.0f}, 1, {50}},
        {"huge frame: catch-up is bounded", {1.0e9f, 0.02f}, 1, {1000, 1}},
        {"infinite or NaN frame counts as no time", {INFINITY, NAN, 0.02f}, 1, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        auto counter = GameObject::Create("c")->AddComponent<FixedCounter>();
        // Lets the counter start in a frame without time, so nothing is carried over into the
        // measured frames.
        player.Step(0.0f);  // Start
        Time::setTimeScale(c.scale);
        std::vector<int> got;
        for (float dt : c.dts) {
            // The counter runs on, so the steps of one frame are the difference before and after
            // it.
            int before = counter->n;
            player.Step(dt);
            got.push_back(counter->n - before);
        }
        EXPECT_EQ(got, c.stepsPerFrame);
        // The fixed-step state must not last beyond Step.
        EXPECT_FALSE(Time::inFixedTimeStep());
    }
}

TEST(PlayerFrame, TimeAdvancesScaledAndUnscaled) {
    Player player;
    EXPECT_EQ(Time::frameCount(), 0);
    Time::setTimeScale(2.0f);
    player.Step(0.1f);
    // At a scale of 2, a frame of 0.1 counts as 0.2 in the scaled clock and stays 0.1 in the
    // unscaled one.
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.2f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
    EXPECT_FLOAT_EQ(Time::time(), 0.2f);
    EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.1f);
    Time::setTimeScale(-1.0f);
    // A negative scale becomes 0: time can stop but not run backwards.
    EXPECT_EQ(Time::timeScale(), 0.0f);
    EXPECT_GT(Time::realtimeSinceStartup(), 0.0f);
}

TEST(PlayerFrame, PostIsThreadSafeAndKeepsOrder) {
    Player player;
    std::vector<int> seen;
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&player, &seen, t] {
            // The value carries its origin: 2005 is item 5 of thread 2. Items stay below 1000, so
            // the two parts cannot mix. The list needs no lock, since the work itself runs later,
            // inside Step.
            for (int i = 0; i < kEach; ++i) player.Post([&seen, t, i] { seen.push_back(t * 1000 + i); });
        });
    for (auto& t : ts) t.join();
    player.Step(0.0f);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
    // Starts at -1 so that item 0 passes the strict comparison. Threads may interleave freely;
    // only the order within each one is checked.
    std::vector<int> last(kThreads, -1);
    for (int v : seen) {  // per thread, posting order is kept
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
    // Work posted by posted work waits for the next frame.
    int second = 0;
    // If the queue were drained until empty, work that posts itself again would never let the
    // frame end.
    player.Post([&] { player.Post([&] { ++second; }); });
    player.Step(0.0f);
    EXPECT_EQ(second, 0);
    player.Step(0.0f);
    EXPECT_EQ(second, 1);
}

TEST(PlayerFrame, HooksCanBeRemovedAndExceptionsAreLogged) {
    test::LogCapture logs;
    Player player;
    int calls = 0;
    int id = player.addLateHook([&] { ++calls; });
    player.addRenderHook([] { throw std::runtime_error("render broke"); });
    player.Step(0.0f);
    player.removeHook(id);
    // The render hook throws again here, so this also shows that a failing hook does not keep
    // later frames from running.
    player.Step(0.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(logs.contains("render broke"));
}

TEST(PlayerInput, KeyDownOnlyInTheFrameOfTheChange) {
    Player player;
    struct Frame {
        const char* inject;  // what is injected before the frame: "d" down, "u" up, "du" both
        bool down, held, up;
    };
    // A second "d" while the key is held is no new press. For "du" within one frame the press is
    // reported first and the release in the next frame, so a quick tap is not lost.
    const Frame frames[] = {
        {"", false, false, false}, {"d", true, true, false},  {"", false, true, false},  {"d", false, true, false},
        {"u", false, false, true}, {"", false, false, false}, {"du", true, true, false},  // a quick tap
        {"", false, false, true},
    };
    int n = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(n++);
        // Plays the letters in order; any letter other than d is a release.
        for (const char* p = f.inject; *p; ++p) Input::InjectKey(KeyCode::Escape, *p == 'd');
        player.Step(0.016f);
        EXPECT_EQ(Input::GetKeyDown(KeyCode::Escape), f.down);
        EXPECT_EQ(Input::GetKey(KeyCode::Escape), f.held);
        EXPECT_EQ(Input::GetKeyUp(KeyCode::Escape), f.up);
        EXPECT_FALSE(Input::GetKeyDown(KeyCode::Home));
    }
    EXPECT_EQ(static_cast<int>(KeyCode::Escape), 27);
    EXPECT_EQ(static_cast<int>(KeyCode::Home), 278);
}

TEST(PlayerInput, PointerLatchesPositionAndButton) {
    Player player;
    Input::InjectPointer(10, 20, true);
    // Injected input stays invisible until the next Step takes it over.
    EXPECT_EQ(Input::mousePosition(), Vector3(0, 0, 0));
    player.Step(0.0f);
    EXPECT_EQ(Input::mousePosition(), Vector3(10, 20, 0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    // Mouse button 0 can also be read as the key Mouse0.
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Mouse0));
    Input::InjectPointer(30, 40, true);  // a drag
    player.Step(0.0f);
    EXPECT_EQ(Input::mousePosition(), Vector3(30, 40, 0));
    // The button was already down, so moving the pointer is no second press.
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    Input::InjectPointer(30, 40, false);
    player.Step(0.0f);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(7));
}

TEST(PlayerRun, StopsAtFramesSecondsOrQuit) {
    Player player;
    Application::setTargetFrameRate(50);
    // The arguments are seconds, frames and whether to keep real time; 0 sets no limit.
    player.Run(0, 7, false);
    EXPECT_EQ(Time::frameCount(), 7);
    player.Run(1.0, 0, false);  // simulated second at 50 fps
    // One second at 50 frames a second adds 50 frames to the 7 already run.
    EXPECT_EQ(Time::frameCount(), 57);

    struct Quitter : Component {
        void Update() override {
            // The count goes on from 57, so this asks to quit in the third frame of the next Run.
            if (Time::frameCount() == 60) Application::Quit();
        }
    };
    GameObject::Create("q")->AddComponent<Quitter>();
    // With neither limit set, only Quit can end this run.
    player.Run(0, 0, false);
    EXPECT_TRUE(player.quitRequested());
    EXPECT_EQ(Time::frameCount(), 60);

    Player* p = &player;
    EXPECT_EQ(Player::current(), p);
    // Sets the rate back to -1, so that the 50 chosen here is not left behind for other tests.
    Application::setTargetFrameRate(-1);
}

TEST(PlayerRun, RealtimePacesFrames) {
    Player player;
    Application::setTargetFrameRate(200);
    float start = Time::realtimeSinceStartup();
    player.Run(0, 4, true);
    float took = Time::realtimeSinceStartup() - start;
    EXPECT_EQ(Time::frameCount(), 4);
    // Four frames would take 20 ms; the bound of 15 leaves one frame of slack. There is no upper
    // bound, so a slow machine does not fail the test.
    EXPECT_GE(took, 0.015f);  // four frames of 5 ms, paced rather than as fast as possible
    EXPECT_GT(Time::unscaledTime(), 0.0f);
    Application::setTargetFrameRate(-1);
}

}  // namespace
}  // namespace rh::engine
