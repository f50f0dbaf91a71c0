// Audio: AudioClipBase (what a source needs of a clip; the content layer's WAV clips implement it) and
// AudioSource, which plays a clip in game time.
//
// A source is playing from Play() until its clip's length of scaled game time has passed (a looping source
// plays until Stop), not counting the time it spends paused. Each animation step (after the routines, see
// Player) advances every playing source by the frame time; a source therefore still reads as playing in the
// routines of the frame in which its time runs out, and stops in that frame's audio step. Without a clip,
// Play() does nothing. Headless nothing is heard; a sound output, when one is attached, is fed from the
// sources' positions and never changes them.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace rh::engine {

class AudioClipBase : public Object {
public:
    using Object::Object;
    virtual float length() const = 0;  // seconds
    virtual int channels() const = 0;
    virtual int frequency() const = 0;  // frames per second
    virtual int samples() const = 0;    // frames
    // Frame `frame`, channel `channel`, in [-1, 1]; 0 outside the clip.
    virtual float sample(int frame, int channel) const = 0;
};

class AudioSource : public Component {
public:
    const char* typeName() const override { return "AudioSource"; }

    std::shared_ptr<AudioClipBase> clip;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = false;
    float volume = 1;

    void Play();     // from the start
    void Pause();    // keeps the position
    void UnPause();
    void Stop();     // back to the start
    bool isPlaying() const { return m_playing && !m_paused; }
    float time() const { return m_time; }  // seconds into the clip

    void advance(float dt);
    void Awake() override;
    void OnDisable() override;  // a disabled source stops, as it does in the engine we imitate

    // Every live source (for a sound output that mixes them).
    static std::vector<std::shared_ptr<AudioSource>> all();

private:
    bool m_playing = false;
    bool m_paused = false;
    float m_time = 0;
};

}  // namespace rh::engine
