// The tween layer: values over frames, eases, loops, delays, events and their order, control from inside
// callbacks, destroyed targets, sequences and paths.
#include "platform/tween/tween.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"

namespace rh::tween {
namespace {

using engine::Vector3;

// The tween list is process-wide and outlives a test, while most tests tween their own local
// variables. TearDown empties the list so that a later test's update cannot write through a
// reference to a variable that is gone. Callbacks installed by record hold this fixture, which
// still exists while TearDown runs. Time moves only when a test calls for it, so values can be
// checked after exact steps.
struct TweenTest : ::testing::Test {
    void TearDown() override { Tweens::KillAll(); }
    std::vector<std::string> log;
    // Records every event of `t` under `name`.
    void record(Tween& t, const std::string& name) {
        // Indexed by the numeric value of Event, so the names must stay in the enum's order, with
        // one for each value below Event::Count.
        const char* kinds[] = {"kill", "step", "update", "complete", "pause", "play", "start", "waypoint", "rewind"};
        for (int k = 0; k < static_cast<int>(Event::Count); ++k) {
            // Waypoint changes carry an index and have their own callback below. Registering both
            // would risk logging one change twice.
            if (static_cast<Event>(k) == Event::WaypointChange) continue;
            std::string tag = name + ":" + kinds[k];
            // The tag is captured by value because the local dies at the end of each pass, long
            // before the event fires.
            t.On(static_cast<Event>(k), [this, tag] { log.push_back(tag); });
        }
        t.OnWaypointChange([this, name](int i) { log.push_back(name + ":waypoint" + std::to_string(i)); });
    }
    void steps(int n, float dt) {
        for (int i = 0; i < n; ++i) Tweens::Update(dt);
    }
};

TEST_F(TweenTest, FreeValueOverFramesWithEases) {
    struct Case {
        Ease ease;
        std::vector<float> values;  // after each 0.5 s step of a 2 s tween from 0 to 100
    };
    // After 0.5 s of 2 s the progress is 0.25. Linear gives 25, in-quad 0.25 * 0.25 = 0.0625 or
    // 6.25, and out-quad 1 - 0.75 * 0.75 = 0.4375 or 43.75.
    const Case cases[] = {
        {Ease::Linear, {25, 50, 75, 100}},
        {Ease::Unset, {43.75f, 75, 93.75f, 100}},  // the default is out-quad
        {Ease::InQuad, {6.25f, 25, 56.25f, 100}},
    };
    for (const auto& c : cases) {
        float v = 0;
        Tween t = To(v, 100, 2);
        // The Unset case must leave the tween alone, since it checks what a tween does without a
        // SetEase call.
        if (c.ease != Ease::Unset) t.SetEase(c.ease);
        for (float want : c.values) {
            Tweens::Update(0.5f);
            EXPECT_NEAR(v, want, 1e-3) << static_cast<int>(c.ease);
        }
        EXPECT_FALSE(t.IsActive()) << "auto-kill after completion";
    }
    EXPECT_FLOAT_EQ(evaluate(Ease::OutBack, 1), 1);
    EXPECT_FLOAT_EQ(evaluate(Ease::OutBounce, 0), 0);
    EXPECT_GT(evaluate(Ease::OutBack, 0.8f), 1.0f);  // overshoots between the ends
}

TEST_F(TweenTest, EventOrderOverALifeWithLoops) {
    float v = 0;
    Tween t = To(v, 10, 1).SetEase(Ease::Linear).SetLoops(3);
    record(t, "t");
    steps(2, 0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"t:start", "t:play", "t:update", "t:step", "t:update"}));
    log.clear();
    steps(4, 0.5f);
    // The order differs between inner loops and the last one. At 2.0 s the step comes before the
    // update, as it did at 1.0 s, but at 3.0 s the update comes first, then step, complete and
    // kill.
    EXPECT_EQ(log, (std::vector<std::string>{"t:update", "t:step", "t:update", "t:update", "t:update", "t:step",
                                             "t:complete", "t:kill"}));
    EXPECT_FLOAT_EQ(v, 10);
}

TEST_F(TweenTest, YoyoAndIncrementalLoops) {
    float a = 0, b = 0;
    To(a, 10, 1).SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo);
    To(b, 10, 1).SetEase(Ease::Linear).SetLoops(2, LoopType::Incremental);
    // At 1.5 s both are halfway through their second pass: a is on its way back from 10 to 5, b
    // has added 5 to the 10 of the first pass.
    const float wantA[] = {5, 10, 5, 0}, wantB[] = {5, 10, 15, 20};
    for (int i = 0; i < 4; ++i) {
        Tweens::Update(0.5f);
        EXPECT_NEAR(a, wantA[i], 1e-4) << i;
        EXPECT_NEAR(b, wantB[i], 1e-4) << i;
    }
}

TEST_F(TweenTest, DelayAndInfiniteLoops) {
    float v = 0;
    Tween t = To(v, 1, 1).SetEase(Ease::Linear).SetDelay(1).SetLoops(-1);
    record(t, "t");
    Tweens::Update(0.75f);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(v, 0);
    Tweens::Update(0.5f);  // 0.25 s past the delay
    EXPECT_NEAR(v, 0.25f, 1e-5);
    EXPECT_EQ(log.front(), "t:start");
    steps(100, 0.5f);
    EXPECT_TRUE(t.IsActive());
    // 0.25 s plus 100 steps of 0.5 s makes 50.25 s past the delay, so 50 loops of 1 s are done and
    // the next is running.
    EXPECT_EQ(t.CompletedLoops(), 50);
}

TEST_F(TweenTest, PausePlayRewindRestart) {
    float v = 0;
    // Without auto-kill the handle outlives completion, which the Rewind and Restart below depend
    // on.
    Tween t = To(v, 10, 1).SetEase(Ease::Linear).SetAutoKill(false);
    record(t, "t");
    Tweens::Update(0.5f);
    log.clear();
    t.Pause();
    t.Pause();  // already paused: no second event
    Tweens::Update(0.5f);
    EXPECT_FLOAT_EQ(v, 5);
    t.Play();
    Tweens::Update(0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"t:pause", "t:play", "t:update", "t:step", "t:complete"}));
    EXPECT_TRUE(t.IsActive()) << "no auto-kill";
    EXPECT_TRUE(t.IsComplete());
    log.clear();
    t.Rewind();
    EXPECT_FLOAT_EQ(v, 0);
    EXPECT_FALSE(t.IsPlaying());
    t.Restart();
    Tweens::Update(0.25f);
    EXPECT_FLOAT_EQ(v, 2.5f);
    // Restart brings a play event but no second start, and no second rewind after the explicit
    // Rewind.
    EXPECT_EQ(log, (std::vector<std::string>{"t:rewind", "t:play", "t:update"}));
}

TEST_F(TweenTest, CallbacksKillAndStartTweensIncludingTheirOwn) {
    float a = 0, b = 0, c = 0;
    Tween ta = To(a, 10, 1).SetEase(Ease::Linear);
    Tween tb = To(b, 10, 1).SetEase(Ease::Linear);
    Tween tc;
    int updates = 0, kills = 0;
    // The value is written before this callback runs, so a reaches 5 although the tween kills
    // itself here. The callback must be able to finish after its own tween is dead.
    ta.OnUpdate([&] {
        ++updates;
        ta.Kill();  // its own
        tb.Kill();  // a later one in the same pass
        tc = To(c, 10, 1).SetEase(Ease::Linear);  // first moves in the next update
    });
    ta.OnKill([&] {
        ++kills;
        ta.Kill();  // a kill inside the kill callback does nothing more
    });
    Tweens::Update(0.5f);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(kills, 1);
    EXPECT_FLOAT_EQ(a, 5);
    EXPECT_EQ(b, 0) << "killed before its turn";
    EXPECT_EQ(c, 0);
    Tweens::Update(0.5f);
    EXPECT_FLOAT_EQ(c, 5);
    EXPECT_FALSE(ta.IsActive());
    // A stale handle does nothing, even after its slot is reused.
    float d = 0;
    Tween td = To(d, 1, 1);
    ta.SetLoops(5);
    ta.Pause();
    EXPECT_TRUE(td.IsActive());
    // The hash has to tell the dead handle from the new one even when both refer to the same slot.
    EXPECT_NE(ta.GetHashCode(), td.GetHashCode());
}

TEST_F(TweenTest, CompleteCallbackReplacesItselfAndRaisesSafely) {
    float v = 0;
    int first = 0, second = 0;
    Tween t = To(v, 1, 1).SetLoops(2);
    // The running callable is replaced and then throws. The exception must not leave Update, and
    // the tween must go on to its second loop, where the replacement runs once.
    t.OnStepComplete([&] {
        ++first;
        t.OnStepComplete([&] { ++second; });  // replaces the running callback
        throw std::runtime_error("raised in a callback");
    });
    steps(2, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FLOAT_EQ(v, 1);
}

TEST_F(TweenTest, DestroyedTargetIsKilledUntouched) {
    engine::Player player;
    auto go = engine::GameObject::Create("target");
    auto& comp = *go->AddComponent<engine::ui::CanvasGroup>();
    int sets = 0;
    bool killed = false;
    // The getter reads comp, so calling it after the object is destroyed would touch a dead
    // component. The tween is tied to comp, and the next update has to kill it without using the
    // getter or setter.
    Tween t = ToOf(comp, [&] { return comp.alpha; }, [&](float) { ++sets; }, 0, 1);
    t.OnKill([&] { killed = true; });
    Tween m = DOMove(go->transform(), {5, 0, 0}, 1);
    Tweens::Update(0.1f);
    EXPECT_EQ(sets, 1);
    engine::Object::DestroyImmediate(go);
    Tweens::Update(0.1f);
    EXPECT_EQ(sets, 1);
    EXPECT_TRUE(killed);
    EXPECT_FALSE(t.IsActive());
    EXPECT_FALSE(m.IsActive());
}

TEST_F(TweenTest, TransformAndGraphicTweens) {
    engine::Player player;
    // The cast below is unchecked and holds because passing true creates the object with a
    // RectTransform.
    auto go = engine::GameObject::Create("t", true);
    auto& rt = static_cast<engine::RectTransform&>(go->transform());
    auto& img = *go->AddComponent<engine::ui::Image>();
    auto& group = *go->AddComponent<engine::ui::CanvasGroup>();
    DOLocalMove(rt, {10, 20, 0}, 1).SetEase(Ease::Linear);
    DOScale(rt, {2, 2, 2}, 1).SetEase(Ease::Linear);
    DOLocalRotate(rt, {0, 0, 350}, 1).SetEase(Ease::Linear);  // the short way: -10 degrees
    DOColor(img, {0, 0, 0, 1}, 1).SetEase(Ease::Linear);
    DOFade(group, 0, 1).SetEase(Ease::Linear);
    Tweens::Update(0.5f);
    EXPECT_EQ(rt.localPosition(), Vector3(5, 10, 0));
    EXPECT_EQ(rt.localScale(), Vector3(1.5f, 1.5f, 1.5f));
    // Halfway along the short way is -5 degrees, which reads back as 355.
    EXPECT_NEAR(rt.localEulerAngles().z, 355, 1e-3);
    EXPECT_NEAR(img.color.r, 0.5f, 1e-5);
    EXPECT_NEAR(group.alpha, 0.5f, 1e-5);
    // The local move still has 0.5 s to run. It ends in the next update, so the one after that
    // leaves the final position to the anchor tween.
    DOAnchorPos(rt, {100, 0}, 1).SetEase(Ease::Linear);
    Tweens::Update(0.5f);
    Tweens::Update(0.5f);
    EXPECT_EQ(rt.anchoredPosition(), engine::Vector2(100, 0));
}

TEST_F(TweenTest, SequenceOfChildrenAndCallbacks) {
    float a = 0, b = 0;
    int called = 0;
    Tween s = Sequence();
    // Join starts b together with a at 0 s. The longer b ends at 2 s, the interval runs to 3 s,
    // and the callback sits at that end.
    s.Append(To(a, 10, 1).SetEase(Ease::Linear))
        .Join(To(b, 4, 2).SetEase(Ease::Linear))
        .AppendInterval(1)
        .AppendCallback([&] { ++called; });
    record(s, "s");
    EXPECT_FLOAT_EQ(s.Duration(), 3);
    Tweens::Update(0.5f);
    EXPECT_FLOAT_EQ(a, 5);
    EXPECT_FLOAT_EQ(b, 1);
    Tweens::Update(1.0f);
    EXPECT_FLOAT_EQ(a, 10);
    EXPECT_FLOAT_EQ(b, 3);
    EXPECT_EQ(called, 0);
    Tweens::Update(1.5f);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(s.IsActive());
    EXPECT_EQ(log.back(), "s:kill");
    // Appending to a finished sequence throws, unlike the setters on a stale handle, which do
    // nothing.
    EXPECT_THROW(s.Append(To(a, 1, 1)), std::logic_error);
    float c = 0;
    Tween started = To(c, 1, 1);
    Tweens::Update(0.1f);
    // A tween that has already had a frame on its own can no longer become a child.
    EXPECT_THROW(Sequence().Append(started), std::logic_error);
}

TEST_F(TweenTest, PathReachesWaypointsInOrder) {
    engine::Player player;
    auto go = engine::GameObject::Create("p");
    // The path is 10 + 10 units long in 2 s, so 5 units per 0.5 s: 1.5 s is 15 units, halfway up
    // the second leg.
    Tween t = DOPath(go->transform(), {{10, 0, 0}, {10, 10, 0}}, 2).SetEase(Ease::Linear);
    record(t, "p");
    Tweens::Update(0.5f);
    EXPECT_EQ(go->transform().position(), Vector3(5, 0, 0));
    Tweens::Update(1.0f);
    EXPECT_EQ(go->transform().position(), Vector3(10, 5, 0));
    Tweens::Update(0.5f);
    std::vector<std::string> waypoints;
    for (auto& e : log)
        if (e.find("waypoint") != std::string::npos) waypoints.push_back(e);
    // Index 0 is the starting position, so two given points yield three waypoint events.
    EXPECT_EQ(waypoints, (std::vector<std::string>{"p:waypoint0", "p:waypoint1", "p:waypoint2"}));
}

// Values with nothing to call run on the frame loop's short path after their first frame; their handles
// must see and steer exactly what the full rules would.
TEST_F(TweenTest, RunningPlainValuesAnswerAndObeyTheirHandles) {
    float a = 0, r = 0, y = 0, inc = 0, later = 0;
    // Nothing here may call record, because a tween with callbacks would not take the short path
    // under test.
    Tween ta = To(a, 10, 1).SetEase(Ease::Linear);
    Tween tr = To(r, 10, 1).SetEase(Ease::Linear).SetLoops(3);
    Tween ty = To(y, 10, 1).SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo);
    Tween ti = To(inc, 10, 1).SetEase(Ease::Linear).SetLoops(2, LoopType::Incremental);
    Tween tl = To(later, 10, 4).SetEase(Ease::Linear);
    steps(2, 0.25f);
    EXPECT_FLOAT_EQ(a, 5);
    EXPECT_FLOAT_EQ(ta.Elapsed(), 0.5f);
    EXPECT_TRUE(ta.IsPlaying());
    ta.SetEase(Ease::InQuad);
    Tweens::Update(0.25f);
    // At 0.75 s in-quad gives 0.75 * 0.75 * 10 = 5.625, computed from the whole elapsed time and
    // not from the value the linear ease had reached.
    EXPECT_FLOAT_EQ(a, 5.625f) << "the new ease applies from the next frame";
    ta.Pause();
    Tweens::Update(0.25f);
    EXPECT_FLOAT_EQ(a, 5.625f);
    EXPECT_FLOAT_EQ(ta.Elapsed(), 0.75f);
    EXPECT_FALSE(ta.IsPlaying());
    ta.Play();
    steps(2, 0.25f);  // 1.5 s for the others
    // The paused frame put this tween 0.25 s behind the others, so it passes its end at 1.0 s
    // during these two steps.
    EXPECT_FLOAT_EQ(a, 10);
    EXPECT_FALSE(ta.IsActive()) << "completed and auto-killed";
    EXPECT_FLOAT_EQ(r, 5);
    EXPECT_EQ(tr.CompletedLoops(), 1);
    EXPECT_FLOAT_EQ(y, 5);
    EXPECT_FLOAT_EQ(inc, 15);
    Tweens::Update(0.25f);  // 1.75
    EXPECT_FLOAT_EQ(y, 2.5f) << "the second yoyo pass runs backwards";
    EXPECT_FLOAT_EQ(inc, 17.5f) << "the second incremental pass goes on from the first end";
    EXPECT_FLOAT_EQ(later, 4.375f);
    tl.Rewind();
    EXPECT_FLOAT_EQ(later, 0);
    Tweens::Update(0.25f);  // 2.0: the yoyo is back at its start, the incremental at its second end
    EXPECT_FLOAT_EQ(later, 0) << "rewound and paused";
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FLOAT_EQ(inc, 20);
    EXPECT_FALSE(ty.IsActive());
    EXPECT_FALSE(ti.IsActive());
    tl.Restart();
    Tweens::Update(0.25f);  // 2.25
    EXPECT_FLOAT_EQ(later, 0.625f);
    EXPECT_FLOAT_EQ(r, 2.5f);
    EXPECT_EQ(tr.CompletedLoops(), 2);
    tr.Complete();
    // Complete jumps to the end value and kills the tween within the call, with no update in
    // between.
    EXPECT_FLOAT_EQ(r, 10);
    EXPECT_FALSE(tr.IsActive());
}

TEST_F(TweenTest, CallbacksKillPlainValuesOnTheShortPath) {
    float first = 0, second = 0, third = 0, fresh = 0;
    int frames = 0;
    Tween killer = To(first, 10, 1).SetEase(Ease::Linear);
    Tween victim = To(second, 10, 1).SetEase(Ease::Linear);
    To(third, 10, 1).SetEase(Ease::Linear);
    // This callback keeps the killer on the full rules while the two values after it are plain, so
    // both ways of stepping meet in one pass.
    killer.OnUpdate([&] {
        if (++frames == 3) victim.Kill();
        if (frames == 4) {
            Tweens::KillAll();  // while the frame loop walks the entries after this one
            To(fresh, 10, 1).SetEase(Ease::Linear);
        }
    });
    steps(3, 0.25f);
    EXPECT_FLOAT_EQ(second, 5) << "killed before its turn in the third frame";
    EXPECT_FLOAT_EQ(third, 7.5f);
    EXPECT_FALSE(victim.IsActive());
    Tweens::Update(0.25f);
    EXPECT_FLOAT_EQ(third, 7.5f) << "killed by KillAll before its turn";
    EXPECT_FLOAT_EQ(fresh, 0) << "made during the update, first moves in the next";
    // KillAll took the killer as well, and the tween made after it in the same callback is the one
    // left.
    EXPECT_EQ(Tweens::ActiveCount(), 1);
    steps(2, 0.25f);
    EXPECT_FLOAT_EQ(fresh, 5);
    EXPECT_FLOAT_EQ(third, 7.5f);
}

TEST_F(TweenTest, SlotsAreReusedAndThePlayerStepsTweens) {
    engine::Player player;
    float v = 0;
    // Each tween lasts 0.01 s, so a single player step of 0.02 s finishes the whole batch.
    for (int i = 0; i < 100; ++i) To(v, 1, 0.01f);
    player.Step(0.02f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
    // Taken after the first batch has made room for 100 tweens. Five more batches of that size
    // must fit in the freed slots.
    const std::size_t cap = Tweens::Capacity();
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 100; ++i) To(v, 1, 0.01f);
        player.Step(0.02f);
    }
    EXPECT_EQ(Tweens::Capacity(), cap);
    EXPECT_FLOAT_EQ(v, 1);
}

}  // namespace
}  // namespace rh::tween
