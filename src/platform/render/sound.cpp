/*
 * Opens a stereo float device and feeds it by queueing, one mixed block for each call of mix. The
 * mixing is a static function that needs no device: it works out which stretch of each clip
 * belongs to the last dt seconds and adds it to a shared buffer. It reads each source's time as
 * the end of that stretch, so mix has to run after the sources have advanced.
 */
#include "platform/render/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/engine/audio.h"

namespace rh::render {

SoundOutput::SoundOutput(int rate) : m_rate(rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw std::runtime_error(std::string("cannot open the sound output: ") + SDL_GetError());
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // no changes allowed: SDL converts for us
    if (m_device == 0) {
        // The message is copied before the subsystem is shut down, which could replace it. The
        // shutdown is needed here because a constructor that throws gets no destructor call.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw std::runtime_error("cannot open the sound output: " + why);
    }
    // SDL opens devices paused; nothing queued would play without this.
    SDL_PauseAudioDevice(m_device, 0);
}

SoundOutput::~SoundOutput() {
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<float> SoundOutput::mixFrames(const std::vector<std::shared_ptr<engine::AudioSource>>& sources, float dt,
                                          int rate) {
    // At 44100 Hz a dt of 1/60 s gives 735 frames; a negative dt counts as zero.
    const auto frames = static_cast<size_t>(std::lround(std::max(dt, 0.0f) * float(rate)));
    std::vector<float> out(frames * 2, 0.0f);
    for (const auto& s : sources) {
        const engine::AudioClipBase* clip = s ? s->clip.get() : nullptr;
        if (!clip || !s->isPlaying() || s->mute || clip->samples() <= 0 || clip->frequency() <= 0) continue;
        const int channels = clip->channels();
        const double start = double(s->time()) - double(dt);  // the span the source advanced in this frame
        for (size_t i = 0; i < frames; ++i) {
            const double t = start + double(i) / rate;
            auto at = static_cast<long long>(std::floor(t * clip->frequency()));
            // A span that crosses the loop point starts below zero, and C++ keeps the sign of a
            // remainder. Adding the length wraps it: -3 in a clip of 100 samples becomes 97.
            if (s->loop)
                at = ((at % clip->samples()) + clip->samples()) % clip->samples();
            else if (at < 0)
                continue;  // before the clip's start: it began during this frame
            const float left = clip->sample(int(at), 0);
            const float right = channels > 1 ? clip->sample(int(at), 1) : left;
            out[i * 2] += left * s->volume;
            out[i * 2 + 1] += right * s->volume;
        }
    }
    for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

void SoundOutput::mix(float dt) {
    // In bytes: 44100 / 4 = 11025 frames, times 2 channels, times 4 bytes is 88200. Above that,
    // this call's span is dropped, not postponed.
    const Uint32 quarter = Uint32(m_rate) / 4 * 2 * sizeof(float);
    if (SDL_GetQueuedAudioSize(m_device) > quarter) return;
    std::vector<float> frames = mixFrames(engine::AudioSource::all(), dt, m_rate);
    if (!frames.empty()) SDL_QueueAudio(m_device, frames.data(), Uint32(frames.size() * sizeof(float)));
}

}  // namespace rh::render
