/*
 * Stores keys strictly increasing in time and evaluates the curve between them. Both setKeys and
 * AddKey keep that order without duplicates, and Evaluate depends on it for its binary search and
 * for dividing by the time between neighbours.
 */
#include "platform/engine/animation_curve.h"

#include <algorithm>
#include <cmath>

namespace rh::engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) { setKeys(std::move(keys)); }

void AnimationCurve::setKeys(std::vector<Keyframe> keys) {
    // Stable, so that among keys with equal times the first one given stays in front and is the
    // one unique keeps.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    keys.erase(
        std::unique(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time == b.time; }),
        keys.end());
    m_keys = std::move(keys);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // From (0, 0) to (2, 4) the slope is 2. With equal times the second key is dropped as a
    // duplicate, leaving a constant v0.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    return AnimationCurve({Keyframe(t0, v0, slope, slope), Keyframe(t1, v1, slope, slope)});
}

int AnimationCurve::AddKey(Keyframe key) {
    // NaN compares false with everything, so it has no place in the order.
    if (std::isnan(key.time)) return -1;
    auto at =
        std::lower_bound(m_keys.begin(), m_keys.end(), key.time, [](const Keyframe& k, float t) { return k.time < t; });
    if (at != m_keys.end() && at->time == key.time) return -1;
    auto added = m_keys.insert(at, key);  // may reallocate: begin() only after it
    return static_cast<int>(added - m_keys.begin());
}

int AnimationCurve::AddKey(float time, float value) {
    int i = AddKey(Keyframe(time, value));
    if (i <= 0 || i + 1 >= length()) return i;  // an end key (or none added) stays flat
    const Keyframe& prev = m_keys[static_cast<size_t>(i) - 1];
    const Keyframe& next = m_keys[static_cast<size_t>(i) + 1];
    // Neighbour times differ, so this never divides by zero. Adding (1, 5) between (0, 0) and (4,
    // 8) gives slope 2, whatever the new value; the neighbours' tangents stay as they were.
    float slope = (next.value - prev.value) / (next.time - prev.time);
    m_keys[static_cast<size_t>(i)].inTangent = slope;
    m_keys[static_cast<size_t>(i)].outTangent = slope;
    return i;
}

float AnimationCurve::Evaluate(float t) const {
    if (m_keys.empty()) return 0.0f;
    if (!(t > m_keys.front().time)) return m_keys.front().value;  // also NaN
    if (t >= m_keys.back().time) return m_keys.back().value;
    // The segment [a, b] with a.time <= t < b.time.
    auto hi = std::upper_bound(m_keys.begin(), m_keys.end(), t, [](float x, const Keyframe& k) { return x < k.time; });
    // The two clamps above guarantee that hi is neither the first key nor the end.
    const Keyframe& a = *(hi - 1);
    const Keyframe& b = *hi;
    // An infinite tangent times a zero weight would be NaN, so steps skip the blend.
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
    double dt = static_cast<double>(b.time) - a.time;
    double s = (t - a.time) / dt;
    double s2 = s * s, s3 = s2 * s;
    double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are per second, so dt scales them to the segment. Halfway the weights are 0.5,
    // 0.125, 0.5 and -0.125: flat keys (0, 0) and (2, 4) give 2 at t = 1.
    return static_cast<float>(h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent);
}

}  // namespace rh::engine
