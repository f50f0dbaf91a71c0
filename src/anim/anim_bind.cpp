/*
 * Publishes the animation helpers to Lua scripts as methods of two classes, Main for waits on
 * animators and audio, and Util for tween and skeletal callbacks. Functions whose arguments need
 * no extra check are bound directly; the others go through small lambdas that check the object
 * first and then forward the call. The two checks treat nil differently: liveOrNull turns it into
 * a null pointer for the wait to handle, while need raises a script error. Optional arguments are
 * always the trailing ones, filled in from lua::defaults.
 */
#include "anim/anim_bind.h"

#include "anim/main_waits.h"
#include "anim/util_skeletal.h"
#include "anim/util_tween.h"
#include "platform/skeletal/skeletal.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio.h"
#include "platform/engine/ui/canvas.h"
#include "platform/lua/bind.h"
#include "script/main.h"
#include "script/util.h"

namespace rh::anim {

namespace {
// The waits take their animator or audio source as the engine's null test sees it: nil and a destroyed
// object count as absent (the starter then does nothing). A live value of another kind is a script
// error ("bad argument"), as for every other host operation.
template <class T>
T* liveOrNull(const lua::Value& v, const char* kind) {
    // A value tied to no Lua state has nothing to push, so it counts as absent too.
    lua_State* L = v.state();
    if (!L) return nullptr;
    v.push(L);
    // A plain number or string is not nil and has no box, so it passes the test below and is
    // refused by the typed lookup instead of being taken as absent.
    lua::Box* box = lua::toBox(L, -1);
    if (lua_isnil(L, -1) || (box && !box->alive())) {
        lua_pop(L, 1);
        return nullptr;
    }
    T* p = lua::objectAt<T>(L, -1);
    // The error names argument 1, which fits because every caller here takes the animator or audio
    // source as the first argument after the Main object. A new binding with it elsewhere would
    // report the wrong position.
    if (!p) lua::detail::expected(L, -1, 1, kind);  // throws; the call's stack is dropped with the error
    lua_pop(L, 1);
    return p;
}
using engine::Animator;
using engine::AudioSource;
using script::Main;
using Fn = lua::Function;

// Skeletal operations need their object: nil is a script error, as using a nil object is.
template <class T>
T& need(T* p) {
    // Returning a reference lets the lambdas below forward the object without another null test.
    if (!p) throw lua::BindError("the animation state or skeleton graphic is nil");
    return *p;
}
}  // namespace

void bindAnim(lua::State& s) {
    lua::Class<Main>(s, "Main")
        .method("CSCoroutine", &MainWaits::CSCoroutine)
        .method("PlayAni",
                [](Main& m, lua::Value ani, const std::string& name, Fn f, float nt, float up, float down) {
                    // The animator arrives as a raw Lua value so that liveOrNull, not the argument
                    // conversion, decides what nil or a destroyed object means. A wrong kind
                    // throws while the arguments are evaluated, before any wait starts. The four
                    // defaults fill f, nt, up and down, so a call with just an animator and a name
                    // runs with an empty callback, 0, 0.99 and 1.
                    MainWaits::PlayAni(m, liveOrNull<Animator>(ani, "Animator"), name, std::move(f), nt, up, down);
                },
                lua::defaults(Fn(), 0.0f, 0.99f, 1.0f))
        .method("CkeckAniEnd",
                [](Main& m, lua::Value ani, const std::string& name, Fn f, float up, float down) {
                    // Takes no nt, so its defaults are one shorter than PlayAni's and still have
                    // to line up with f, up and down.
                    MainWaits::CkeckAniEnd(m, liveOrNull<Animator>(ani, "Animator"), name, std::move(f), up, down);
                },
                lua::defaults(Fn(), 0.99f, 1.0f))
        .method("SetAniTrigger",
                [](Main& m, lua::Value ani, const std::string& name, Fn f) {
                    MainWaits::SetAniTrigger(m, liveOrNull<Animator>(ani, "Animator"), name, std::move(f));
                },
                lua::defaults(Fn()))
        .method("SetAniBool",
                [](Main& m, lua::Value ani, const std::string& name, bool b, Fn f) {
                    // Only the callback has a default; the script must give the value to set, as
                    // it must for the float and integer forms.
                    MainWaits::SetAniBool(m, liveOrNull<Animator>(ani, "Animator"), name, b, std::move(f));
                },
                lua::defaults(Fn()))
        .method("SetAniFloat",
                [](Main& m, lua::Value ani, const std::string& name, float x, Fn f) {
                    MainWaits::SetAniFloat(m, liveOrNull<Animator>(ani, "Animator"), name, x, std::move(f));
                },
                lua::defaults(Fn()))
        .method("SetAniInteger",
                [](Main& m, lua::Value ani, const std::string& name, int32_t x, Fn f) {
                    MainWaits::SetAniInteger(m, liveOrNull<Animator>(ani, "Animator"), name, x, std::move(f));
                },
                lua::defaults(Fn()))
        .method("CkeckAudioEnd",
                [](Main& m, lua::Value audio, const std::string& key, int64_t effectid, Fn f) {
                    // The callback comes last here as well, so key and effectid are both required.
                    MainWaits::CkeckAudioEnd(m, liveOrNull<AudioSource>(audio, "AudioSource"), key, effectid, std::move(f));
                },
                lua::defaults(Fn()))
        .method("RemoveMainLuaCallBack", &MainWaits::RemoveMainLuaCallBack)
        .method("RemoveAllMainLuaCallBack", &MainWaits::RemoveAllMainLuaCallBack);

    // These are static, so scripts call them without an instance, unlike the Main methods, which
    // receive their object first.
    lua::Class<script::Util>(s, "Util")
        .staticMethod("DoTweenOnKill", &UtilTween::DoTweenOnKill, lua::defaults(Fn()))
        .staticMethod("DoTweenOnStepComplete", &UtilTween::DoTweenOnStepComplete, lua::defaults(Fn()))
        .staticMethod("DoTweenOnUpdate", &UtilTween::DoTweenOnUpdate, lua::defaults(Fn()))
        .staticMethod("DoTweenOnComplete", &UtilTween::DoTweenOnComplete, lua::defaults(Fn()))
        .staticMethod("DoTweenOnPause", &UtilTween::DoTweenOnPause, lua::defaults(Fn()))
        .staticMethod("DoTweenOnPlay", &UtilTween::DoTweenOnPlay, lua::defaults(Fn()))
        .staticMethod("DoTweenOnStart", &UtilTween::DoTweenOnStart, lua::defaults(Fn()))
        .staticMethod("DoTweenOnWaypointChange", &UtilTween::DoTweenOnWaypointChange, lua::defaults(Fn()))
        .staticMethod("DoTweenOnRewind", &UtilTween::DoTweenOnRewind, lua::defaults(Fn()))
        .staticMethod("DOTweenCanvasGroup", &UtilTween::DOTweenCanvasGroup)
        .staticMethod("To", &UtilTween::To, lua::defaults(lua::Function(), lua::Function()))
        .staticMethod("AnimationStateStart",
                      [](skeletal::AnimationState* a, Fn f, const std::string& n) {
                          // The name follows the callback so that it can be left out, in which
                          // case an empty string is passed on. The interrupt and dispose forms
                          // take no name at all.
                          UtilSkeletal::AnimationStateStart(need(a), std::move(f), n);
                      },
                      lua::defaults(std::string()))
        .staticMethod("AnimationStateInterrupt",
                      [](skeletal::AnimationState* a, Fn f) { UtilSkeletal::AnimationStateInterrupt(need(a), std::move(f)); })
        .staticMethod("AnimationStateEnd",
                      [](skeletal::AnimationState* a, Fn f, const std::string& n) {
                          UtilSkeletal::AnimationStateEnd(need(a), std::move(f), n);
                      },
                      lua::defaults(std::string()))
        .staticMethod("AnimationStateDispose",
                      [](skeletal::AnimationState* a, Fn f) { UtilSkeletal::AnimationStateDispose(need(a), std::move(f)); })
        .staticMethod("AnimationStateComplete",
                      [](skeletal::AnimationState* a, Fn f, const std::string& n) {
                          UtilSkeletal::AnimationStateComplete(need(a), std::move(f), n);
                      },
                      lua::defaults(std::string()))
        .staticMethod("DOTweenSpineAlpha", [](skeletal::SkeletonGraphic* g, float a, float t) {
            // Unlike the skeletal callback bindings above, this one returns its result, so the
            // script gets back what DOTweenSpineAlpha gives.
            return UtilSkeletal::DOTweenSpineAlpha(need(g), a, t);
        })
        .staticMethod("RemoveUtilLuaCallBack", &UtilTween::RemoveUtilLuaCallBack)
        .staticMethod("RemoveAllUtilLuaCallBack", &UtilTween::RemoveAllUtilLuaCallBack);
}

}  // namespace rh::anim
