// SoundOutput: the playing audio sources, mixed into SDL's audio output, with --window. Headless runs open
// none and stay silent.
//
// Each call mixes one frame: the span of game time the sources advanced in it (`dt`, ending at each
// source's position), resampled to the device's rate by nearest frame, scaled by each source's volume,
// summed and clipped, and queued. A queue that holds more than a quarter second (a stalled device, a
// frame loop running ahead) takes nothing more until it drains, so sound never lags behind the game.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace rh::engine {
class AudioSource;
}

namespace rh::render {

class SoundOutput {
public:
    // Opens SDL's default output device, stereo 32-bit float at `rate`. Throws std::runtime_error when
    // there is none.
    explicit SoundOutput(int rate = 44100);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Mixes and queues the last `dt` seconds of every playing source.
    void mix(float dt);
    int rate() const { return m_rate; }

    // The mix itself, interleaved left/right: round(dt * rate) frames.
    static std::vector<float> mixFrames(const std::vector<std::shared_ptr<engine::AudioSource>>& sources, float dt,
                                        int rate);

private:
    std::uint32_t m_device = 0;
    int m_rate;
};

}  // namespace rh::render
