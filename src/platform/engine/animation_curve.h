// AnimationCurve: a keyframed curve from time to value, as animation and easing data use it.
//
// Keys are kept sorted by time, at most one per time. Between two keys the value follows the cubic
// Hermite segment given by the keys' values and tangents (the outgoing tangent of the left key, the
// incoming tangent of the right key, both in value units per second); an infinite tangent on either
// side makes the segment a step that holds the left key's value. Outside the keys the curve is clamped
// to the first or last key's value. A curve without keys evaluates to 0.
#pragma once

#include <vector>

namespace rh::engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;

    constexpr Keyframe() = default;
    constexpr Keyframe(float t, float v) : time(t), value(v) {}
    constexpr Keyframe(float t, float v, float in, float out) : time(t), value(v), inTangent(in), outTangent(out) {}
    constexpr bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    // Keys in any order; of several keys at one time the first is kept.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1): both tangents are its slope (0 when t0 == t1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);

    // Inserts the key in time order; its index, or -1 when a key already sits at that time (nothing
    // changes then). The two-number form gives the new key smooth tangents: the slope between its
    // neighbours for an inner key, flat at either end.
    int AddKey(Keyframe key);
    int AddKey(float time, float value);

    float Evaluate(float t) const;

    const std::vector<Keyframe>& keys() const { return m_keys; }
    void setKeys(std::vector<Keyframe> keys);
    int length() const { return static_cast<int>(m_keys.size()); }
    bool operator==(const AnimationCurve&) const = default;

private:
    std::vector<Keyframe> m_keys;
};

}  // namespace rh::engine
