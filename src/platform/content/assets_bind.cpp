// Content assets as scripts see them under CS.Engine (the drawing assets are the engine's: graphics_bind.h).
#include "platform/content/assets_bind.h"

#include "platform/content/assets.h"
#include "platform/lua/bind.h"

namespace rh::lua {

using namespace rh::content;

void bindAssets(State& s) {
    Class<AudioClip>(s, "Engine.AudioClip")
        .base<engine::AudioClipBase>()
        .hostMemory([](const AudioClip& c) { return c.data().capacity(); })
        .staticMethod("Create",
                      [](std::string name, int samples, int channels, int frequency, bool stream) {
                          return AudioClip::Create(std::move(name), samples, channels, frequency, stream);
                      })
        .readonly("length", &AudioClip::length)
        .readonly("samples", &AudioClip::samples)
        .readonly("channels", &AudioClip::channels)
        .readonly("frequency", &AudioClip::frequency);
}

}  // namespace rh::lua
