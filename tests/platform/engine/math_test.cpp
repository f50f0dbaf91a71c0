// Value-type maths that transforms rely on: Euler round trips, quaternion composition, matrix inverse.
#include "platform/engine/math.h"

#include <gtest/gtest.h>

namespace rh::engine {
namespace {

TEST(Math, EulerAnglesRoundTrip) {
    const Vector3 cases[] = {{0, 0, 0},    {0, 0, 90},     {0, 0, 270},  {30, 0, 0}, {0, 45, 0},
                             {10, 20, 30}, {350, 10, 200}, {80, 170, 5}, {90, 0, 0}};
    for (Vector3 e : cases) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
        Quaternion q = Quaternion::Euler(e);
        // Different triples can describe one rotation, for example when x is 90, so the test
        // compares the rotations and not the angles.
        Quaternion back = Quaternion::Euler(q.eulerAngles());
        EXPECT_LT(Quaternion::Angle(q, back), 0.05f);
        Vector3 a = q.eulerAngles();
        // Angles come back from 0 up to but not including 360, which is why -90 reads as 270
        // below.
        for (float v : {a.x, a.y, a.z}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 360.0f);
        }
    }
    EXPECT_NEAR(Quaternion::Euler(0, 0, -90).eulerAngles().z, 270.0f, 1e-3f);
}

TEST(Math, QuaternionRotatesAndComposes) {
    Quaternion z90 = Quaternion::Euler(0, 0, 90);
    Vector3 v = z90 * Vector3(1, 0, 0);
    EXPECT_NEAR(v.x, 0, 1e-5f);
    EXPECT_NEAR(v.y, 1, 1e-5f);
    // Two quarter turns multiplied together make one half turn.
    Quaternion z180 = z90 * z90;
    EXPECT_TRUE(z180 == Quaternion::Euler(0, 0, 180));
    EXPECT_TRUE(Quaternion::Inverse(z90) * z90 == Quaternion::identity());
    EXPECT_TRUE(Quaternion::AngleAxis(90, {0, 0, 1}) == z90);
}

TEST(Math, MatrixInverseUndoesTrs) {
    // An uneven scale together with a turn and an offset, so an inverse that mishandles any of the
    // three misses the point.
    Matrix4x4 m = Matrix4x4::TRS({3, -2, 5}, Quaternion::Euler(10, 20, 30), {2, 0.5f, 3});
    Vector3 p{1, 2, 3};
    Vector3 back = m.inverse().MultiplyPoint3x4(m.MultiplyPoint3x4(p));
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);
    EXPECT_NEAR(back.z, p.z, 1e-4f);
    // A scale of 0 on x flattens space and cannot be undone. The inverse then sends the point to
    // the origin instead of giving infinities.
    Matrix4x4 singular = Matrix4x4::TRS({}, Quaternion::identity(), {0, 1, 1});
    EXPECT_EQ(singular.inverse().MultiplyPoint3x4({1, 1, 1}), Vector3(0, 0, 0));
}

TEST(Math, MathfAndRect) {
    EXPECT_EQ(Mathf::Clamp(5.0f, 0.0f, 1.0f), 1.0f);
    // The factor 2 is cut to 1, so the result stops at the end value.
    EXPECT_EQ(Mathf::Lerp(0, 10, 2), 10.0f);
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.001f));
    // The tolerance grows with the values: 0.5 is close enough at a million, while 0.001 is too
    // far at 1.
    EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
    Rect r{0, 0, 10, 5};
    EXPECT_TRUE(r.Contains({0, 0}));
    EXPECT_TRUE(r.Contains({9.99f, 4.99f}));
    EXPECT_FALSE(r.Contains({10, 2}));  // the max edge belongs to the neighbour
    Rect flipped{10, 5, -10, -5};       // negative sizes describe the same area
    // The left edge is the smaller of 10 and 10 - 10 = 0.
    EXPECT_EQ(flipped.xMin(), 0.0f);
    EXPECT_TRUE(flipped.Contains({5, 2}));
}

}  // namespace
}  // namespace rh::engine
