// Main's waits: play an animator state, or change a parameter, or watch an audio source, and call a script
// function back when the animator or source gets where the wait asks; plus a plain delayed call.
//
// Each starter runs its wait as a routine on Main: the first step inside the starter's call, then one step
// per frame (the routine step comes before the animators and audio sources advance, see Player). A wait
// calls back at most once, with no arguments, and then releases its function. Its function is also entered
// in Main.MainLuaCallBack under the hash key of the animator or audio source, so that scripts can release
// them in bulk; a wait whose function was released that way keeps checking and, when it gets there, calls
// nothing. Waits are never stopped by scripts; a wait whose animator or source is destroyed ends quietly
// (its entry stays in the registry). Comparisons are done in 32-bit float as the rules state them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lua/ref.h"

namespace rh::engine {
class Animator;
class AudioSource;
}  // namespace rh::engine
namespace rh::script {
class Main;
}

namespace rh::anim {

struct MainWaits {
    // `callback` after `Time` seconds of scaled game time (at least one frame). Not registered.
    static void CSCoroutine(script::Main& m, float Time, lua::Function callback);
    // Plays state `name` on layer 0 from `normalizedTime`, then waits for the state's progress (below).
    static void PlayAni(script::Main& m, engine::Animator* ani, const std::string& name, lua::Function func,
                        float normalizedTime, float Uppropgress, float Downpropgress);
    // Fires when the current state of layer 0 is `name` and its normalized time T satisfies T >= Uppropgress
    // (unless Uppropgress is 0) or T <= Downpropgress (unless Downpropgress is 1).
    static void CkeckAniEnd(script::Main& m, engine::Animator* ani, const std::string& name, lua::Function func,
                            float Uppropgress, float Downpropgress);
    // Changes the parameter, then fires once the animator is in a state named after another of the
    // controller's clips than the one it was in ("NoAni" when none matched) with T >= 0.99. An animator
    // without a controller: an error on the log, nothing changed, nothing registered.
    static void SetAniTrigger(script::Main& m, engine::Animator* ani, const std::string& name, lua::Function func);
    static void SetAniBool(script::Main& m, engine::Animator* ani, const std::string& name, bool state,
                           lua::Function func);
    static void SetAniFloat(script::Main& m, engine::Animator* ani, const std::string& name, float num,
                            lua::Function func);
    static void SetAniInteger(script::Main& m, engine::Animator* ani, const std::string& name, int32_t num,
                              lua::Function func);
    // Fires when the source is not playing (at once, inside the call, if it is not). `key` and `effectid`
    // are taken and not used.
    static void CkeckAudioEnd(script::Main& m, engine::AudioSource* audio, const std::string& key, int64_t effectid,
                              lua::Function func);
    static void RemoveMainLuaCallBack(script::Main& m, int32_t ID);
    static void RemoveAllMainLuaCallBack(script::Main& m);
};

}  // namespace rh::anim
