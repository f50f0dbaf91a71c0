/*
 * Tells the component registry how object templates fill in animators and audio sources, pairing
 * each member name with a field or with a getter and setter.
 */
#include "platform/engine/animation_templates.h"

#include "platform/content/object_template.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio.h"

namespace rh::engine {

void registerAnimationTemplateTypes(content::ComponentRegistry& r) {
    // The controller needs its setter, which also rebuilds the layers and parameters; storing the
    // pointer alone would leave them out of step.
    r.add<Animator>("Animator")
        .setter<std::shared_ptr<AnimatorController>>(
            "controller", [](const Animator& a) { return a.runtimeAnimatorController(); },
            [](Animator& a, std::shared_ptr<AnimatorController> c) { a.setRuntimeAnimatorController(c); })
        .field("speed", &Animator::speed);
    // The getter's cast gives null when the source holds no clip or one of another type.
    r.add<AudioSource>("AudioSource")
        .setter<std::shared_ptr<content::AudioClip>>(
            "clip", [](const AudioSource& s) { return std::dynamic_pointer_cast<content::AudioClip>(s.clip); },
            [](AudioSource& s, std::shared_ptr<content::AudioClip> c) { s.clip = c; })
        .field("loop", &AudioSource::loop)
        .field("mute", &AudioSource::mute)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("volume", &AudioSource::volume);
}

}  // namespace rh::engine
