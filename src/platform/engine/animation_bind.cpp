// Animators and audio sources as scripts see them under CS.Engine.
#include "platform/engine/animator.h"
#include "platform/engine/audio.h"
#include "platform/engine/engine_bind.h"
#include "platform/lua/bind.h"

namespace rh::lua {

using namespace rh::engine;

// Registers each class with the names scripts use; a member left out here is not reachable from
// scripts through these bindings.
void bindAnimation(State& s) {
    // The length here is the clip's own, in seconds, not scaled by any speed.
    Class<AnimationClip>(s, "Engine.AnimationClip")
        .valueType()
        .readonly("name", &AnimationClip::name)
        .readonly("length", &AnimationClip::length)
        .readonly("isLooping", &AnimationClip::loop);
    Class<AnimatorController>(s, "Engine.AnimatorController")
        .base<Object>()
        // What a script makes from text, the script owns.
        .staticMethod("FromJson",
                      [](const std::string& json) {
                          // Wrapped in a lambda because the C++ function takes a second argument,
                          // the name, whose default is lost through a function pointer. Bad JSON
                          // throws std::runtime_error from here. The animationClips getter below
                          // returns a copy of the list, so editing it leaves the controller as it
                          // was.
                          return AnimatorController::FromJson(json);
                      })
        .readonly("animationClips", [](const AnimatorController& c) { return c.clips; });
    // A snapshot taken when the script asks; it does not follow the animator, so a script that
    // waits for a state to end must ask again. Its length is scaled by the speeds of state and
    // animator, unlike the clip's length.
    Class<AnimatorStateInfo>(s, "Engine.AnimatorStateInfo")
        .valueType()
        .method("IsName", &AnimatorStateInfo::IsName)
        .readonly("normalizedTime", &AnimatorStateInfo::normalizedTime)
        .readonly("length", &AnimatorStateInfo::length)
        .readonly("loop", &AnimatorStateInfo::loop);
    // Assigning runtimeAnimatorController goes through the setter, which restarts all layers and
    // parameters. With the defaults, Play("Run") means layer -1, taken as layer 0, and time -1,
    // taken as the start of the state.
    Class<Animator>(s, "Engine.Animator")
        .base<Component>()
        .property("runtimeAnimatorController", &Animator::runtimeAnimatorController,
                  &Animator::setRuntimeAnimatorController)
        .field("speed", &Animator::speed)
        .method("Play", &Animator::Play, defaults(-1, -1.0f))
        .method("SetTrigger", &Animator::SetTrigger)
        .method("ResetTrigger", &Animator::ResetTrigger)
        .method("SetBool", &Animator::SetBool)
        .method("SetFloat", &Animator::SetFloat)
        .method("SetInteger", &Animator::SetInteger)
        .method("GetBool", &Animator::GetBool)
        .method("GetFloat", &Animator::GetFloat)
        .method("GetInteger", &Animator::GetInteger)
        .method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo, defaults(0));
    // No members of its own: scripts can hold a clip and hand it to a source.
    Class<AudioClipBase>(s, "Engine.AudioClipBase").base<Object>();
    // The clip property passes a shared pointer, so the source keeps its clip alive after the
    // script lets go.
    Class<AudioSource>(s, "Engine.AudioSource")
        .base<Component>()
        .property("clip", [](const AudioSource& a) { return a.clip; },
                  [](AudioSource& a, std::shared_ptr<AudioClipBase> c) { a.clip = std::move(c); })
        .field("loop", &AudioSource::loop)
        .field("mute", &AudioSource::mute)
        .field("volume", &AudioSource::volume)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .readonly("isPlaying", &AudioSource::isPlaying)
        .readonly("time", &AudioSource::time)
        .method("Play", &AudioSource::Play)
        .method("Pause", &AudioSource::Pause)
        .method("UnPause", &AudioSource::UnPause)
        .method("Stop", &AudioSource::Stop);
}

}  // namespace rh::lua
