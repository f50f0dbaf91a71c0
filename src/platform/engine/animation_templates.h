// Animators and audio sources as object templates declare them: "Animator" {"controller": {"asset": KEY},
// "speed": N}, "AudioSource" {"clip": {"asset": KEY}, "loop", "mute", "playOnAwake", "volume"}.
#pragma once

namespace rh::content {
class ComponentRegistry;
}

namespace rh::engine {
void registerAnimationTemplateTypes(content::ComponentRegistry& registry);
}  // namespace rh::engine
