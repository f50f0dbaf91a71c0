/*
 * Keeps a shared list of audio sources and moves their play positions on with game time. Awake
 * adds the source to the list and, the first time, hooks stepSources into the Player. That step
 * drops dead entries, then calls advance on the others. The list holds weak references, so it
 * keeps no source alive.
 */
#include "platform/engine/audio.h"

#include "platform/engine/player.h"

namespace rh::engine {

namespace {
std::vector<std::weak_ptr<AudioSource>>& sources() {
    static std::vector<std::weak_ptr<AudioSource>> s;
    return s;
}

void stepSources(float dt) {
    auto& s = sources();
    std::erase_if(s, [](const std::weak_ptr<AudioSource>& w) { return w.expired() || w.lock()->destroyed(); });
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i)
        if (auto a = s[i].lock(); a && !a->destroyed()) a->advance(dt);
}
}  // namespace

void AudioSource::Awake() {
    sources().push_back(std::static_pointer_cast<AudioSource>(shared_from_this()));
    static bool installed = false;
    if (!installed) {
        installed = true;
        Player::setAnimationStep(Player::AnimationStep::Audio, &stepSources);
    }
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    if (!clip) return;
    m_playing = true;
    m_paused = false;
    m_time = 0;
}

void AudioSource::Pause() {
    if (m_playing) m_paused = true;
}

void AudioSource::UnPause() { m_paused = false; }

void AudioSource::Stop() {
    m_playing = false;
    m_paused = false;
    m_time = 0;
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::advance(float dt) {
    if (!isPlaying()) return;
    // A clip cleared during playback counts as length 0, so the source stops here even when
    // looping.
    const float len = clip ? clip->length() : 0.0f;
    m_time += dt;
    if (m_time < len) return;
    // The overshoot carries over: length 2, time 2.2 goes on at 0.2. A zero length must not enter
    // the loop, which would never end.
    if (loop && len > 0) {
        while (m_time >= len) m_time -= len;
        return;
    }
    Stop();
}

std::vector<std::shared_ptr<AudioSource>> AudioSource::all() {
    std::vector<std::shared_ptr<AudioSource>> out;
    for (auto& w : sources())
        if (auto a = w.lock(); a && !a->destroyed()) out.push_back(std::move(a));
    return out;
}

}  // namespace rh::engine
