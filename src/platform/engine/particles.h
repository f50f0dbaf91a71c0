// ParticleSystem: emits particles at its object's world position at `rateOverTime` a second (plus an
// optional burst when it starts playing), each living `startLifetime` seconds and moving at `startSpeed`
// world units a second along a direction inside an upward cone of `coneAngle` degrees (about the object's
// up axis), under `gravityModifier` (world units per second squared, pulling down). Particles live in
// world space: moving the emitter leaves the emitted ones where they are. A system that is not looping
// stops emitting after `duration` seconds and stops playing once its last particle has died.
//
// ParticleSystemRenderer draws the particles of the system on its object as squares of `startSize` world
// units, with the material's main texture (solid colour without one) and the start colour faded out over
// each particle's life; it sorts like every renderer (sorting layer, then order).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/math.h"
#include "platform/engine/renderer.h"

namespace rh::engine {

class ParticleSystem : public Component {
public:
    struct Particle {
        Vector2 position;
        Vector2 velocity;
        float age = 0;
        float lifetime = 0;
    };

    const char* typeName() const override { return "ParticleSystem"; }

    float duration = 5;
    bool loop = true;
    bool playOnAwake = true;
    float startLifetime = 5;
    float startSpeed = 5;
    float startSize = 1;
    Color startColor = Color::white();
    float rateOverTime = 10;
    int burstCount = 0;   // particles emitted at once when playing starts
    int maxParticles = 1000;
    float coneAngle = 25;  // degrees, full opening
    float gravityModifier = 0;

    static constexpr auto fields() {
        constexpr unsigned both = kTemplate | kScript;
        return engine::fields(
            RH_FIELD(ParticleSystem, duration, both), RH_FIELD(ParticleSystem, loop, both),
            RH_FIELD(ParticleSystem, playOnAwake, both), RH_FIELD(ParticleSystem, startLifetime, both),
            RH_FIELD(ParticleSystem, startSpeed, both), RH_FIELD(ParticleSystem, startSize, both),
            RH_FIELD(ParticleSystem, startColor, both), RH_FIELD(ParticleSystem, rateOverTime, both),
            RH_FIELD(ParticleSystem, burstCount, both), RH_FIELD(ParticleSystem, maxParticles, both),
            RH_FIELD(ParticleSystem, coneAngle, both), RH_FIELD(ParticleSystem, gravityModifier, both));
    }

    void Play();
    void Stop();   // stops emitting; living particles go on
    void Clear();  // removes the living particles
    bool isPlaying() const { return m_playing; }
    bool isEmitting() const { return m_emitting; }
    int particleCount() const { return static_cast<int>(m_particles.size()); }
    const std::vector<Particle>& particles() const { return m_particles; }
    float time() const { return m_time; }

    // Advances the system by dt seconds; Update does it with the frame's delta time.
    void Simulate(float dt);
    void Emit(int count);

    void Awake() override;
    void Update() override;

private:
    float random01();

    std::vector<Particle> m_particles;
    bool m_playing = false;
    bool m_emitting = false;
    float m_time = 0;
    float m_emitDebt = 0;  // fractional particles owed by the emission rate
    uint32_t m_seed = 0x9E3779B9u;
};

class ParticleSystemRenderer : public Renderer {
public:
    const char* typeName() const override { return "ParticleSystemRenderer"; }
    void emit(DrawList& out) const override;
};

}  // namespace rh::engine
