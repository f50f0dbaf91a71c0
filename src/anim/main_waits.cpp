/*
 * Runs each wait as a coroutine on Main. A starter checks that its object is live, then hands a
 * routine holding a Ref to StartRoutine; the four parameter setters share one routine and differ
 * only in the closure that makes the change. The object routines enter their function in
 * MainLuaCallBack, test their condition once per frame and finish through callBack. They use the
 * bare Main pointer only before their first suspension, and they ask the Ref again after each one,
 * since the object may be destroyed between frames.
 */
#include "anim/main_waits.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/audio.h"
#include "platform/lua/call.h"
#include "script/main.h"

namespace rh::anim {

using engine::Animator;
using engine::NextFrame;
using engine::Ref;
using engine::Routine;

namespace {

// A wait's end: call if present, release. The reference may have been released by the registry already.
void callBack(lua::Function& func) {
    // Release has to come second, because a released function has nothing left to call.
    func.call();
    func.Release();
}

// Tests layer 0 only. While a different state is current the answer is false, whatever its time.
bool progressReached(const Animator& a, const std::string& name, float up, float down) {
    if (!a.isCurrentState(0, name)) return false;
    const float t = a.currentNormalizedTime(0);  // a NaN satisfies neither test
    // up 0 and down 1 are switches that turn their own test off. With up 0.99 and down 1, a time
    // of 0.5 fails and 1.2 passes; with up 0 and down 1 nothing can pass, and the wait lasts until
    // the animator is destroyed.
    return (up != 0 && t >= up) || (down != 1 && t <= down);
}

// The callback is taken by value so that it lives in the coroutine frame; a reference would dangle
// once the starter returns.
Routine _CSCoroutine(float Time, lua::Function callback) {
    co_await engine::WaitSeconds{Time};
    callBack(callback);
}

// PlayAni (with `play`) and CkeckAniEnd: register, PlayAni's request, then the progress check.
Routine _CkeckAniEnd(script::Main* main, Ref<Animator> ani, lua::Function func, float up, std::string name, float down,
                     bool play, float normalizedTime) {
    // ani needs no null test here: this part runs inside the starter's call, right after its live
    // test. Registering before the first check means that even a wait that ends at once has made
    // its entry.
    main->MainLuaCallBack.add(ani->GetHashCode(), func);
    if (play) ani->Play(name, 0, normalizedTime);
    for (;;) {
        Animator* a = ani.get();
        if (!a) co_return;
        if (progressReached(*a, name, up, down)) break;
        co_await NextFrame{};
    }
    callBack(func);
}

// A namespace-scope string rather than a literal, because the parameter wait keeps its address
// across frames.
const std::string kNoAni = "NoAni";

// The name of the clip the current state of layer 0 is named after, the last match winning; `start` when
// none matches.
const std::string* stateClip(const Animator& a, const std::vector<engine::AnimationClip>& clips, const std::string* start) {
    // The result points into clips or is start itself, so both must outlive its use.
    const std::string* name = start;
    for (const auto& c : clips)
        if (a.isCurrentState(0, c.name)) name = &c.name;
    return name;
}

// The parameter waits: `change` sets the parameter between reading the state and registering.
Routine _SetAniParameter(script::Main* main, Ref<Animator> ani, lua::Function func, std::function<void(Animator&)> change) {
    Animator* a = ani.get();
    if (!a) co_return;
    if (!a->runtimeAnimatorController())
        throw std::runtime_error("animator '" + a->name() + "' has no controller: the parameter wait cannot start");
    // This copy stays in the coroutine frame for the whole wait, which keeps the recorded pointer
    // into it valid.
    const std::vector<engine::AnimationClip> clips = a->clips();
    // Read before the change, so that a state the change brings about is not mistaken for the
    // starting one.
    const std::string* recorded = stateClip(*a, clips, &kNoAni);
    change(*a);
    main->MainLuaCallBack.add(a->GetHashCode(), func);
    for (;;) {
        a = ani.get();
        if (!a) co_return;
        // recorded is also the fallback: if it is "Idle" and the current state matches no clip,
        // now is "Idle" again and the wait goes on.
        const std::string* now = stateClip(*a, clips, recorded);
        // The time is widened to double before the test. The float nearest 0.99 is about
        // 0.9900000095, so it passes. Names are compared by content, not by address.
        if (static_cast<double>(a->currentNormalizedTime(0)) >= 0.99 && *now != *recorded) break;
        co_await NextFrame{};
    }
    callBack(func);
}

Routine _CkeckAudioEnd(script::Main* main, Ref<engine::AudioSource> audio, lua::Function func) {
    main->MainLuaCallBack.add(audio->GetHashCode(), func);
    for (;;) {
        engine::AudioSource* s = audio.get();
        if (!s) co_return;
        if (!s->isPlaying()) break;
        co_await NextFrame{};
    }
    callBack(func);
}

// An object can be destroyed for the engine while its memory is still held, so a null test alone
// is not enough.
bool live(const engine::Object* o) { return o && !o->destroyed(); }

// The animator must already be owned by a shared_ptr, since shared_from_this throws otherwise.
void startParameterWait(script::Main& m, Animator* ani, lua::Function func, std::function<void(Animator&)> change) {
    if (!live(ani)) return;
    m.StartRoutine(_SetAniParameter(&m, std::static_pointer_cast<Animator>(ani->shared_from_this()), std::move(func),
                                    std::move(change)));
}

}  // namespace

void MainWaits::CSCoroutine(script::Main& m, float Time, lua::Function callback) {
    m.StartRoutine(_CSCoroutine(Time, std::move(callback)));
}

void MainWaits::PlayAni(script::Main& m, Animator* ani, const std::string& name, lua::Function func,
                        float normalizedTime, float up, float down) {
    if (!live(ani)) return;
    m.StartRoutine(_CkeckAniEnd(&m, std::static_pointer_cast<Animator>(ani->shared_from_this()), std::move(func), up,
                                name, down, true, normalizedTime));
}

// Shares PlayAni's routine with play false, so the last argument, the start time, is not used.
void MainWaits::CkeckAniEnd(script::Main& m, Animator* ani, const std::string& name, lua::Function func, float up,
                            float down) {
    if (!live(ani)) return;
    m.StartRoutine(_CkeckAniEnd(&m, std::static_pointer_cast<Animator>(ani->shared_from_this()), std::move(func), up,
                                name, down, false, 0));
}

// The closures here and below copy name, because the routine keeps them beyond the script's call.
void MainWaits::SetAniTrigger(script::Main& m, Animator* ani, const std::string& name, lua::Function func) {
    startParameterWait(m, ani, std::move(func), [name](Animator& a) { a.SetTrigger(name); });
}
void MainWaits::SetAniBool(script::Main& m, Animator* ani, const std::string& name, bool state, lua::Function func) {
    startParameterWait(m, ani, std::move(func), [name, state](Animator& a) { a.SetBool(name, state); });
}
void MainWaits::SetAniFloat(script::Main& m, Animator* ani, const std::string& name, float num, lua::Function func) {
    startParameterWait(m, ani, std::move(func), [name, num](Animator& a) { a.SetFloat(name, num); });
}
void MainWaits::SetAniInteger(script::Main& m, Animator* ani, const std::string& name, int32_t num, lua::Function func) {
    startParameterWait(m, ani, std::move(func), [name, num](Animator& a) { a.SetInteger(name, num); });
}

void MainWaits::CkeckAudioEnd(script::Main& m, engine::AudioSource* audio, const std::string&, int64_t,
                              lua::Function func) {
    if (!live(audio)) return;
    m.StartRoutine(_CkeckAudioEnd(&m, std::static_pointer_cast<engine::AudioSource>(audio->shared_from_this()), std::move(func)));
}

// ID is the GetHashCode of the animator or audio source, the key under which its waits registered.
void MainWaits::RemoveMainLuaCallBack(script::Main& m, int32_t ID) { m.MainLuaCallBack.remove(ID); }
void MainWaits::RemoveAllMainLuaCallBack(script::Main& m) { m.MainLuaCallBack.removeAll(); }

}  // namespace rh::anim
