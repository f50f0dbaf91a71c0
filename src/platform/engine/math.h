// Value types of the engine: vectors, quaternion, colour, rectangle, 4x4 matrix, and Mathf helpers.
//
// Sections: Mathf - Vector2 - Vector3 - Vector4 - Vector2Int - Quaternion - Color - Rect - Matrix4x4.
//
// Conventions follow what game scripts expect of an engine: angles in degrees at the API, Euler angles
// applied Z first, then X, then Y (so a 2D rotation is a pure z angle), a left-to-right product
// `parent * child` for matrices and quaternions, and vector equality that tolerates float noise
// (two vectors are equal when they are closer than 1e-5).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rh::engine {

// ---------------------------------------------------------------------------------------------- Mathf
struct Mathf {
    static constexpr float PI = 3.14159265358979323846f;
    static constexpr float Deg2Rad = PI / 180.0f;
    static constexpr float Rad2Deg = 180.0f / PI;
    static constexpr float Epsilon = 1.17549435e-38f;  // smallest normal float

    // NaN fails both comparisons and is returned unchanged.
    static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
    static float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
    // t is clamped, so the result never leaves the range between a and b: Lerp(10, 20, 1.5) is 20,
    // where LerpUnclamped gives 25.
    static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
    static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
    // Where v lies between a and b, clamped to [0, 1]; 0 when a == b.
    static float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
    // Equal within a tolerance relative to the magnitudes, so large and tiny values both compare sensibly.
    static bool Approximately(float a, float b) {
        // The tolerance is a millionth of the larger magnitude: 1000 and 1000.0005 are equal
        // (limit 0.001), while 0 and 1e-6 are not (limit 1e-12). The floor of eight Epsilons keeps
        // the limit above zero, so that 0 equals 0 under the strict comparison.
        return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
    }
    // Lands exactly on the target once it is within reach, so repeated steps do not overshoot:
    // from 0 to 10 by 3 goes 3, 6, 9, 10. A negative maxDelta moves away from the target.
    static float MoveTowards(float cur, float target, float maxDelta) {
        return std::fabs(target - cur) <= maxDelta ? target : cur + (target > cur ? maxDelta : -maxDelta);
    }
    // t wrapped into [0, length).
    static float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
    // Rises from 0 to length and falls back, with a period of twice the length. PingPong(5, 3)
    // wraps 5 into [0, 6), then gives 3 - |5 - 3| = 1.
    static float PingPong(float t, float length) {
        t = Repeat(t, length * 2.0f);
        return length - std::fabs(t - length);
    }
    // Zero counts as positive, so the result is never 0.
    static float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. As with the two functions below, the value must fit an int, since the cast is undefined
    // beyond that.
    static int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
    static int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
    static int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
    static float SmoothStep(float from, float to, float t) {
        t = Clamp01(t);
        // The curve 3t^2 - 2t^3 has zero slope at both ends, so motion starts and stops gently.
        // From 0 to 10 at t = 0.25 the weight is 0.15625 and the result 1.5625.
        t = -2.0f * t * t * t + 3.0f * t * t;
        return to * t + from * (1.0f - t);
    }
    // Difference b - a of two angles in degrees, in (-180, 180].
    static float DeltaAngle(float a, float b) {
        // The wrapped difference is at least 0, and anything above 180 is shorter the other way
        // round. From 350 to 10, -340 wraps to 20; from 10 to 350, 340 becomes -20.
        float d = Repeat(b - a, 360.0f);
        return d > 180.0f ? d - 360.0f : d;
    }
};

// -------------------------------------------------------------------------------------------- Vector2
struct Vector2 {
    float x = 0, y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { return *this = *this + o; }
    Vector2& operator-=(Vector2 o) { return *this = *this - o; }
    Vector2& operator*=(float s) { return *this = *this * s; }
    // Compares squared lengths, 1e-10 being 1e-5 squared, which saves the root. Tolerant equality
    // is not transitive, so do not build hash keys or sorted sets on it.
    bool operator==(Vector2 o) const { return (*this - o).sqrMagnitude() < 1e-10f; }
    bool operator!=(Vector2 o) const { return !(*this == o); }

    constexpr float sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector2 normalized() const {
        float m = magnitude();
        // Very short vectors yield zero instead of being divided by a length close to nothing. The
        // result is therefore either unit length or exactly zero.
        return m > 1e-5f ? *this / m : zero();
    }
    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
    static Vector2 Lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
    // Works per component, so the result may be neither input: Min((1, 5), (3, 2)) is (1, 2).
    static constexpr Vector2 Min(Vector2 a, Vector2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
    static constexpr Vector2 Max(Vector2 a, Vector2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
};
constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

// -------------------------------------------------------------------------------------------- Vector3
struct Vector3 {
    float x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}  // NOLINT: implicit like the engine's own
    // Explicit because it drops z, while the widening constructor above loses nothing.
    constexpr explicit operator Vector2() const { return {x, y}; }
    constexpr Vector2 xy() const { return {x, y}; }

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }

    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { return *this = *this + o; }
    Vector3& operator-=(Vector3 o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    // z takes part, so a Vector2 widened to compare with a Vector3 matches only where z is about
    // 0.
    bool operator==(Vector3 o) const { return (*this - o).sqrMagnitude() < 1e-10f; }
    bool operator!=(Vector3 o) const { return !(*this == o); }

    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector3 normalized() const {
        float m = magnitude();
        // Same cutoff as in Vector2; Quaternion::AngleAxis relies on the exact zero to detect an
        // unusable axis.
        return m > 1e-5f ? *this / m : zero();
    }
    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Order matters, as swapping the arguments flips the sign. Cross(right, up) is forward.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
    static Vector3 Lerp(Vector3 a, Vector3 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
    static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    static Vector3 MoveTowards(Vector3 cur, Vector3 target, float maxDelta) {
        Vector3 d = target - cur;
        float m = d.magnitude();
        // Returning target itself avoids leftover rounding error at the end of a move. The test
        // for m == 0 prevents a division by zero when maxDelta is negative and the two points
        // coincide.
        return (m <= maxDelta || m == 0.0f) ? target : cur + d / m * maxDelta;
    }
};
constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

// -------------------------------------------------------------------------------------------- Vector4
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4 operator+(Vector4 o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vector4 operator-(Vector4 o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // Uses the same 1e-5 distance as the smaller vectors, over all four components.
    bool operator==(Vector4 o) const {
        Vector4 d = *this - o;
        return d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w < 1e-10f;
    }
    bool operator!=(Vector4 o) const { return !(*this == o); }
};

// ----------------------------------------------------------------------------------------- Vector2Int
struct Vector2Int {
    int32_t x = 0, y = 0;
    constexpr Vector2Int() = default;
    constexpr Vector2Int(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    // Wrapping arithmetic: a grid position pushed past the int32 range by repeated steps wraps instead of
    // overflowing.
    constexpr Vector2Int operator+(Vector2Int o) const {
        // The sum is done unsigned because signed overflow is undefined. 2147483647 + 1 comes back
        // as -2147483648.
        return {static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(o.x)),
                static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(o.y))};
    }
    // Goes through operator+, so it wraps in the same way.
    Vector2Int& operator+=(Vector2Int o) { return *this = *this + o; }
    // Exact comparison, unlike the float vectors.
    constexpr bool operator==(const Vector2Int& o) const = default;
    // A float holds every integer only up to 16777216; larger coordinates may be rounded, as
    // 16777217 is to 16777216.
    constexpr explicit operator Vector2() const { return {static_cast<float>(x), static_cast<float>(y)}; }
};

// ----------------------------------------------------------------------------------------- Quaternion
struct Quaternion {
    // The default is the identity rotation, not all zeros.
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // Rotation by z degrees about Z, then x about X, then y about Y (the engine's Euler order).
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
    static Quaternion AngleAxis(float deg, Vector3 axis);
    // Euler angles in degrees, each in [0, 360), such that Euler(eulerAngles()) is this rotation.
    Vector3 eulerAngles() const;

    // a * b rotates by b first, then by a, matching parent * child. The result is not
    // renormalised, so long chains of products drift from unit length until normalized() is
    // called.
    Quaternion operator*(Quaternion o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vector3 operator*(Vector3 v) const;  // rotates v
    // Same rotation (q and -q rotate alike).
    bool operator==(Quaternion o) const { return std::fabs(Dot(*this, o)) > 1.0f - 1e-6f; }
    bool operator!=(Quaternion o) const { return !(*this == o); }

    // For unit quaternions this is the cosine of half the angle between them, up to sign. Equality
    // and Angle both build on that and take the absolute value.
    static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static Quaternion Inverse(Quaternion q);
    Quaternion normalized() const;
    // Angle in degrees between two rotations.
    static float Angle(Quaternion a, Quaternion b);
};

// ---------------------------------------------------------------------------------------------- Color
struct Color {
    // The default is opaque black, not transparent.
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
    // Arithmetic does not clamp, so channels may leave the range 0 to 1.
    constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    // Scales alpha along with the colour channels, so halving a colour also halves its opacity.
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    bool operator==(Color o) const {
        Color d = *this - o;
        return d.r * d.r + d.g * d.g + d.b * d.b + d.a * d.a < 1e-10f;
    }
    bool operator!=(Color o) const { return !(*this == o); }
    // Blends alpha like the other channels; t is clamped to [0, 1].
    static Color Lerp(Color x, Color y, float t) { return x + (y - x) * Mathf::Clamp01(t); }
};

// ----------------------------------------------------------------------------------------------- Rect
struct Rect {
    // Width and height may be negative, in which case (x, y) is not the minimum corner. xMin to
    // yMax sort this out: Rect(10, 0, -4, 2) spans x from 6 to 10.
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
    // Does not reorder its arguments; an xmax below xmin gives a negative width.
    static constexpr Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
        return {xmin, ymin, xmax - xmin, ymax - ymin};
    }
    constexpr float xMin() const { return std::min(x, x + width); }
    constexpr float xMax() const { return std::max(x, x + width); }
    constexpr float yMin() const { return std::min(y, y + height); }
    constexpr float yMax() const { return std::max(y, y + height); }
    // The stored corner, which differs from min() when a size is negative.
    constexpr Vector2 position() const { return {x, y}; }
    constexpr Vector2 size() const { return {width, height}; }
    constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }
    constexpr Vector2 min() const { return {xMin(), yMin()}; }
    constexpr Vector2 max() const { return {xMax(), yMax()}; }
    // Half-open on the max side, so adjacent rectangles never both contain a point on their shared edge.
    constexpr bool Contains(Vector2 p) const { return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax(); }
    constexpr bool Overlaps(const Rect& o) const {
        // Strict on every side, so rectangles that merely share an edge do not overlap: x from 0
        // to 1 and x from 1 to 2 fail on 1 < 1. A rectangle of zero size lying strictly inside
        // another does count.
        return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
    }
    bool operator==(const Rect& o) const {
        // Compares the stored fields, so the same area described from opposite corners is not
        // equal.
        return Vector2(x, y) == Vector2(o.x, o.y) && Vector2(width, height) == Vector2(o.width, o.height);
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

// ------------------------------------------------------------------------------------------ Matrix4x4
// Column-major: m[col * 4 + row]. Points are column vectors: world = M * local.
struct Matrix4x4 {
    // Each group of four is one column, so the translation sits in m[12] to m[14].
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4x4 identity() { return {}; }
    // Acts on a point as scale, then rotation, then translation. r is normalised inside.
    static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
    // Both indices must be 0 to 3 and are not checked. at(0, 3) is m[12], the x translation.
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector3 MultiplyPoint3x4(Vector3 p) const;
    Vector3 MultiplyPoint(Vector3 p) const;  // with the projective divide
    Vector3 MultiplyVector(Vector3 v) const;
    // For a TRS matrix, column 3 is the translation with w = 1, and columns 0 to 2 are the rotated
    // axes times their scale.
    Vector4 GetColumn(int c) const { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]}; }
    // General inverse; a singular matrix (zero scale) yields the zero matrix.
    Matrix4x4 inverse() const;
};

}  // namespace rh::engine
