/*
 * Ages, moves and spawns particles, then turns the living ones into quads for a draw list. Update
 * passes the frame time to Simulate, which first advances and removes old particles and only then
 * calls Emit, so new ones first move on the following step. Stopping leaves the system playing
 * until Simulate finds emission off and the list empty. The renderer reads that list from the
 * system on its own object.
 */
#include "platform/engine/particles.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace rh::engine {

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

void ParticleSystem::Awake() {
    if (playOnAwake) Play();
}

void ParticleSystem::Play() {
    // A call while already emitting changes nothing; after Stop it restarts the clock and burst
    // even if old particles still live.
    if (!m_playing || !m_emitting) {
        m_time = 0;
        m_emitDebt = 0;
        m_playing = m_emitting = true;
        Emit(burstCount);
    }
}

void ParticleSystem::Stop() { m_emitting = false; }

void ParticleSystem::Clear() { m_particles.clear(); }

// xorshift32: the same sequence of directions on every run, so frames are repeatable.
float ParticleSystem::random01() {
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    // The top 24 bits fit a float exactly, so the result stays below 1.
    return static_cast<float>(m_seed >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Emit(int count) {
    if (!attached() || count <= 0 || startLifetime <= 0) return;
    const Vector3 origin = transform().position();
    const Vector3 up = transform().TransformDirection({0, 1, 0});
    const float base = std::atan2(up.y, up.x);
    for (int i = 0; i < count && static_cast<int>(m_particles.size()) < maxParticles; ++i) {
        // A coneAngle of 25 spreads directions up to 12.5 degrees either side of base.
        const float a = base + (random01() - 0.5f) * coneAngle * Mathf::Deg2Rad;
        m_particles.push_back({origin.xy(), Vector2(std::cos(a), std::sin(a)) * startSpeed, 0, startLifetime});
    }
}

void ParticleSystem::Simulate(float dt) {
    // Written negated so that NaN is rejected too.
    if (!(dt > 0)) return;
    for (auto& p : m_particles) {
        p.age += dt;
        p.velocity.y -= gravityModifier * dt;
        p.position += p.velocity * dt;
    }
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(),
                                     [](const Particle& p) { return p.age >= p.lifetime; }),
                      m_particles.end());
    if (m_emitting) {
        float span = dt;
        // Only time before duration earns particles: at 4.9 of 5 seconds, a dt of 0.3 counts as
        // 0.1.
        if (!loop && m_time + dt > duration) span = std::max(0.0f, duration - m_time);
        m_time += dt;
        m_emitDebt += std::max(0.0f, rateOverTime) * span;
        const int n = static_cast<int>(std::min(m_emitDebt, static_cast<float>(maxParticles)));
        // A debt of 2.5 emits 2 and carries 0.5; particles Emit refuses because the list is full
        // are not owed again.
        m_emitDebt -= static_cast<float>(n);
        Emit(n);
        if (!loop && m_time >= duration) m_emitting = false;
    }
    if (!m_emitting && m_particles.empty()) m_playing = false;
}

void ParticleSystemRenderer::emit(DrawList& out) const {
    if (!attached()) return;
    auto ps = gameObject().GetComponent<ParticleSystem>();
    if (!ps) return;
    const Texture2D* tex = material && material->mainTexture ? material->mainTexture.get() : nullptr;
    const float h = ps->startSize * 0.5f;
    for (const auto& p : ps->particles()) {
        Color c = ps->startColor;
        // Emit rejects a startLifetime of zero or less, which keeps this divisor positive.
        c.a *= 1.0f - std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        const Vector2 corners[4] = {{p.position.x - h, p.position.y - h},
                                    {p.position.x + h, p.position.y - h},
                                    {p.position.x + h, p.position.y + h},
                                    {p.position.x - h, p.position.y + h}};
        out.quad(tex, corners, {0, 0}, {1, 1}, c);
    }
}

}  // namespace rh::engine
