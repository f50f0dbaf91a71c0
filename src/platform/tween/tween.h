// The tween layer: values that move from a start to an end over time, eased, looped, delayed, chained in
// sequences, with one callback per event kind.
//
// C++ use (the list views, the animation bridge, tests):
//
//   using namespace rh::tween;
//   float v = 0;
//   Tween t = To(v, 100.0f, 2.0f);                 // a free value; the default ease is OutQuad
//   t.SetEase(Ease::Linear).SetLoops(3, LoopType::Yoyo).SetDelay(0.5f);
//   t.OnComplete([] { ... });                      // one callback per kind; a later one replaces it
//   Tween m = DOAnchorPos(rect, {0, 300}, 0.2f);   // a layout rectangle's anchored position
//   Tween s = Sequence();
//   s.Append(DOMove(tr, {1, 0, 0}, 1)).Join(DOFade(image, 0, 1)).AppendInterval(0.5f).AppendCallback(fn);
//   Tweens::Update(dt);                            // the Player does this once per frame
//
// Tween is a small handle (slot and generation) copied by value. Once its tween is killed the handle is
// stale: IsActive() is false, every setter and control does nothing, GetHashCode() keeps its value.
//
// Frame rules, in the order they happen while a tween advances by dt:
//   - a target object that was destroyed kills the tween (OnKill) before anything touches the target;
//   - the delay runs out first; the time left over goes to the tween;
//   - at its first played frame the start value is read from the target, then OnStart and OnPlay fire;
//   - each loop boundary crossed fires OnStepComplete (yoyo loops play backwards on odd passes,
//     incremental loops move start and end on by one span each pass);
//   - the value is set, then OnUpdate fires;
//   - on the last loop's end: the final value, OnUpdate, OnStepComplete, OnComplete, and with auto-kill
//     (the default) the tween is killed: OnKill.
// Pause() fires OnPause, Play() of a paused tween OnPlay, Rewind() OnRewind (and leaves it paused at its
// start), Restart() goes back to the start and plays, Kill() fires OnKill once. A path fires
// OnWaypointChange(i) when it reaches point i (0 is its start).
//
// Callbacks may create, control and kill any tween, their own included: the layer re-reads its state after
// every callback and never touches a killed tween again. Tweens created during an update first advance in
// the next one.
//
// Storage: one dense array of fixed-size records reused through a free list; a slot's callbacks and
// getter/setter live in a parallel array that keeps its capacity. After warm-up, creating, running and
// killing tweens allocates nothing (callbacks whose captures exceed std::function's small buffer aside).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/engine/math.h"

namespace rh::engine {
class Object;
class Transform;
class RectTransform;
namespace ui {
class Graphic;
class CanvasGroup;
}  // namespace ui
}  // namespace rh::engine

namespace rh::tween {

enum class Ease : int {
    Unset = 0,  // the default (OutQuad)
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
    Count
};

// The eased fraction for t in [0, 1]: 0 at 0 and 1 at 1 for every ease (Back and Elastic overshoot between).
float evaluate(Ease ease, float t);

enum class LoopType : int { Restart = 0, Yoyo = 1, Incremental = 2 };

enum class Event : int { Kill, StepComplete, Update, Complete, Pause, Play, Start, WaypointChange, Rewind, Count };

using Callback = std::function<void()>;
using WaypointCallback = std::function<void(int)>;

class Tween {
public:
    Tween() = default;

    // Not killed (playing, paused, delayed or completed without auto-kill).
    bool IsActive() const;
    bool IsPlaying() const;
    bool IsComplete() const;
    int32_t GetHashCode() const;  // identity hash, stable for the tween's life and after it
    float Duration() const;       // one loop, seconds (a sequence: its children's extent)
    float Elapsed() const;        // within the current loop
    int CompletedLoops() const;
    int Loops() const;
    Ease GetEase() const;

    // -1 loops forever. Setters return the handle for chaining.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    Tween& SetAutoKill(bool autoKill);
    Tween& SetEase(Ease ease);
    Tween& SetDelay(float seconds);

    Tween& On(Event kind, Callback fn);  // WaypointChange: the callback is called without the index
    Tween& OnWaypointChange(WaypointCallback fn);
    Tween& OnKill(Callback fn) { return On(Event::Kill, std::move(fn)); }
    Tween& OnStepComplete(Callback fn) { return On(Event::StepComplete, std::move(fn)); }
    Tween& OnUpdate(Callback fn) { return On(Event::Update, std::move(fn)); }
    Tween& OnComplete(Callback fn) { return On(Event::Complete, std::move(fn)); }
    Tween& OnPause(Callback fn) { return On(Event::Pause, std::move(fn)); }
    Tween& OnPlay(Callback fn) { return On(Event::Play, std::move(fn)); }
    Tween& OnStart(Callback fn) { return On(Event::Start, std::move(fn)); }
    Tween& OnRewind(Callback fn) { return On(Event::Rewind, std::move(fn)); }

    // complete = true jumps to the end first (OnUpdate, OnComplete), then kills.
    void Kill(bool complete = false);
    void Pause();
    void Play();
    void Rewind();
    void Restart();
    void Complete();  // jumps to the end; kills with auto-kill

    // Sequences only (a child is taken out of the frame loop and driven by its sequence; a child that is
    // already started, killed or in a sequence is refused: std::logic_error, as is adding to a non-sequence).
    Tween& Append(Tween child);
    Tween& Join(Tween child);  // starts with the previously added child
    Tween& Insert(float at, Tween child);
    Tween& AppendInterval(float seconds);
    Tween& PrependInterval(float seconds);
    Tween& AppendCallback(Callback fn);
    Tween& InsertCallback(float at, Callback fn);

    bool operator==(const Tween& o) const { return m_slot == o.m_slot && m_gen == o.m_gen; }
    uint32_t slot() const { return m_slot; }
    uint32_t generation() const { return m_gen; }

private:
    friend Tween makeTween(int kind, engine::Object* target, void* raw, int dims, const float* end, float duration);
    friend Tween To(float& value, float end, float duration);
    Tween(uint32_t slot, uint32_t gen, int32_t id) : m_slot(slot), m_gen(gen), m_id(id) {}
    uint32_t m_slot = UINT32_MAX;
    uint32_t m_gen = 0;
    int32_t m_id = 0;  // the tween's identity; GetHashCode() is its hash
};

// Free values.
Tween To(float& value, float end, float duration);
Tween To(std::function<float()> getter, std::function<void(float)> setter, float end, float duration);
// Transforms: world position, local position, local scale, world / local Euler angles (the shorter way
// round per axis), a layout rectangle's anchored position, and a path through world positions (straight
// segments at constant speed; point 0 is where the transform is when the tween starts).
Tween DOMove(engine::Transform& t, engine::Vector3 end, float duration);
Tween DOLocalMove(engine::Transform& t, engine::Vector3 end, float duration);
Tween DOScale(engine::Transform& t, engine::Vector3 end, float duration);
Tween DORotate(engine::Transform& t, engine::Vector3 endEuler, float duration);
Tween DOLocalRotate(engine::Transform& t, engine::Vector3 endEuler, float duration);
Tween DOAnchorPos(engine::RectTransform& t, engine::Vector2 end, float duration);
Tween DOPath(engine::Transform& t, std::vector<engine::Vector3> waypoints, float duration);
// Graphics and canvas groups: colour, alpha.
Tween DOColor(engine::ui::Graphic& g, engine::Color end, float duration);
Tween DOFade(engine::ui::Graphic& g, float endAlpha, float duration);
Tween DOFade(engine::ui::CanvasGroup& g, float endAlpha, float duration);
// Any object's float through a getter and setter; the tween dies with `target` (which the accessors
// may therefore use freely).
Tween ToOf(engine::Object& target, std::function<float()> getter, std::function<void(float)> setter, float end,
           float duration);
Tween Sequence();

// The frame loop's side.
class Tweens {
public:
    static void Update(float dt);
    static void KillAll();         // kills every tween (OnKill fires)
    static int ActiveCount();      // not yet killed, sequence children included
    static std::size_t Capacity(); // slots ever made (live and free)
    // Installs Update as the Player's tween step (idempotent; every creator calls it).
    static void installStep();
};

}  // namespace rh::tween
