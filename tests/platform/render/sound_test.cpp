// The sound output's mix, and the output itself through SDL's disk driver (a file instead of a device).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/engine/audio.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/render/sound.h"

namespace rh::render {
namespace {

// A clip whose frame n holds n / 1000 on the left channel and minus that on the right.
class RampClip : public engine::AudioClipBase {
public:
    RampClip(int frames, int rate, int channels) : m_frames(frames), m_rate(rate), m_channels(channels) {}
    const char* typeName() const override { return "AudioClip"; }
    float length() const override { return float(m_frames) / float(m_rate); }
    int channels() const override { return m_channels; }
    int frequency() const override { return m_rate; }
    int samples() const override { return m_frames; }
    float sample(int frame, int channel) const override {
        if (frame < 0 || frame >= m_frames) return 0;
        return (channel == 0 ? 1.0f : -1.0f) * float(frame) / 1000.0f;
    }

private:
    int m_frames, m_rate, m_channels;
};

class SoundTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::AudioSource> source(int frames, int rate, int channels) {
        auto go = engine::GameObject::Create("Speaker");
        auto s = go->AddComponent<engine::AudioSource>();
        s->clip = std::make_shared<RampClip>(frames, rate, channels);
        return s;
    }
    engine::Player player;
};

TEST_F(SoundTest, MixesTheSpanEachSourceAdvancedInTheFrame) {
    auto stereo = source(1000, 1000, 2);
    stereo->Play();
    stereo->advance(0.1f);  // the frame played frames 0 ... 99
    auto v = SoundOutput::mixFrames({stereo}, 0.1f, 1000);
    ASSERT_EQ(v.size(), 200u);
    EXPECT_NEAR(v[0], 0.0f, 1e-6);
    EXPECT_NEAR(v[2 * 50], 0.050f, 1e-6);
    EXPECT_NEAR(v[2 * 50 + 1], -0.050f, 1e-6);
    EXPECT_NEAR(v[2 * 99], 0.099f, 1e-6);

    // A mono clip at half the rate plays on both channels, resampled; volume scales; a paused or muted
    // source adds nothing; sums are clipped.
    auto mono = source(500, 500, 1);
    mono->volume = 0.5f;
    mono->Play();
    mono->advance(0.1f);
    v = SoundOutput::mixFrames({mono}, 0.1f, 1000);
    EXPECT_NEAR(v[2 * 60], 0.5f * 0.030f, 1e-6);
    EXPECT_NEAR(v[2 * 60 + 1], 0.5f * 0.030f, 1e-6);
    mono->Pause();
    EXPECT_EQ(SoundOutput::mixFrames({mono}, 0.1f, 1000), std::vector<float>(200, 0.0f));
    mono->UnPause();
    mono->mute = true;
    EXPECT_EQ(SoundOutput::mixFrames({mono}, 0.1f, 1000), std::vector<float>(200, 0.0f));
    std::vector<std::shared_ptr<engine::AudioSource>> loud;
    for (int i = 0; i < 30; ++i) {
        loud.push_back(source(1000, 1000, 1));
        loud.back()->Play();
        loud.back()->advance(0.9f);
    }
    v = SoundOutput::mixFrames(loud, 0.1f, 1000);
    EXPECT_EQ(v[2 * 99], 1.0f);

    // A looping source wraps into its clip's start.
    auto loop = source(100, 1000, 1);
    loop->loop = true;
    loop->Play();
    loop->advance(0.15f);  // at 0.05 s: the frame covered 0.05 s before the wrap and 0.05 after
    v = SoundOutput::mixFrames({loop}, 0.1f, 1000);
    EXPECT_NEAR(v[2 * 0], 0.050f, 1e-6);
    EXPECT_NEAR(v[2 * 60], 0.010f, 1e-6);
}

TEST_F(SoundTest, TheOutputQueuesTheMixForTheDevice) {
    const auto file = std::filesystem::temp_directory_path() / ("rh-sound-" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::unique_ptr<SoundOutput> out;
    try {
        out = std::make_unique<SoundOutput>(8000);
    } catch (const std::exception& e) {
        unsetenv("SDL_AUDIODRIVER");
        GTEST_SKIP() << "SDL has no disk audio driver here: " << e.what();
    }
    auto s = source(8000, 8000, 1);
    s->Play();
    for (int i = 0; i < 10; ++i) {
        s->advance(0.05f);
        out->mix(0.05f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the device thread writes what it takes
    out.reset();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(file, std::ios::binary);
    std::vector<float> written;
    float f = 0;
    while (in.read(reinterpret_cast<char*>(&f), sizeof f)) written.push_back(f);
    std::filesystem::remove(file);
    ASSERT_GT(written.size(), 100u);
    float peak = 0;
    for (float w : written) peak = std::max(peak, w);
    EXPECT_GT(peak, 0.1f);  // the ramp, not silence
}

}  // namespace
}  // namespace rh::render
