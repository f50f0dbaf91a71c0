// AnimationCurve: Hermite segments, clamping, steps, key order and AddKey, and the curve as scripts build it.
#include "platform/engine/animation_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/engine/animation_curve_bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::engine {
namespace {

TEST(AnimationCurveTest, EvaluatesHermiteSegmentsClampedOutside) {
    AnimationCurve none;
    EXPECT_EQ(none.Evaluate(0), 0);
    EXPECT_EQ(none.Evaluate(3), 0);
    AnimationCurve one({Keyframe(1, 5)});
    EXPECT_EQ(one.Evaluate(-10), 5);
    EXPECT_EQ(one.Evaluate(10), 5);

    // Flat tangents: smoothstep between the keys.
    AnimationCurve ease({Keyframe(0, 0), Keyframe(2, 4)});
    struct Row {
        float t, v;
    };
    const Row easeRows[] = {{-1, 0}, {0, 0}, {0.5f, 4 * 0.15625f}, {1, 2}, {1.5f, 4 * 0.84375f}, {2, 4}, {9, 4}};
    for (const Row& r : easeRows) EXPECT_NEAR(ease.Evaluate(r.t), r.v, 1e-5f) << r.t;

    // Tangents equal to the slope: a straight line; other tangents bend it (h10 and h11 terms).
    AnimationCurve line = AnimationCurve::Linear(0, 1, 4, 3);
    for (float t : {0.0f, 1.0f, 2.5f, 4.0f}) EXPECT_NEAR(line.Evaluate(t), 1 + t / 2, 1e-5f) << t;
    AnimationCurve bent({Keyframe(0, 0, 0, 2), Keyframe(1, 1, 0, 0)});
    // s = 0.5: h00 0.5 h10 0.125 h01 0.5 h11 -0.125 -> 0 + 0.125*1*2 + 0.5*1 + 0
    EXPECT_NEAR(bent.Evaluate(0.5f), 0.75f, 1e-6f);

    // An infinite tangent holds the left key's value up to the next key.
    const float inf = std::numeric_limits<float>::infinity();
    AnimationCurve steps({Keyframe(0, 1, 0, inf), Keyframe(1, 2, 0, 0), Keyframe(2, 3, 0, 0)});
    EXPECT_EQ(steps.Evaluate(0.99f), 1);
    EXPECT_EQ(steps.Evaluate(1), 2);
    EXPECT_NEAR(steps.Evaluate(1.5f), 2.5f, 1e-6f);
    EXPECT_EQ(none.Evaluate(std::nanf("")), 0);
    EXPECT_EQ(steps.Evaluate(std::nanf("")), 1);
}

TEST(AnimationCurveTest, KeysStaySortedOnePerTime) {
    AnimationCurve c({Keyframe(2, 20), Keyframe(0, 0), Keyframe(2, 99), Keyframe(1, 10)});
    ASSERT_EQ(c.length(), 3);
    EXPECT_EQ(c.keys()[0].time, 0);
    EXPECT_EQ(c.keys()[2].value, 20);  // the first key given for time 2
    EXPECT_EQ(c.AddKey(Keyframe(1, 5)), -1);
    EXPECT_EQ(c.AddKey(Keyframe(3, 30, 1, 1)), 3);
    EXPECT_EQ(c.keys()[3].inTangent, 1);
    // The two-number form: flat at the ends, the neighbours' slope inside.
    AnimationCurve s;
    EXPECT_EQ(s.AddKey(0, 0), 0);
    EXPECT_EQ(s.AddKey(2, 4), 1);
    EXPECT_EQ(s.AddKey(1, 3), 1);
    EXPECT_EQ(s.keys()[0].outTangent, 0);
    EXPECT_EQ(s.keys()[1].inTangent, 2);
    EXPECT_EQ(s.keys()[1].outTangent, 2);
    EXPECT_EQ(s.keys()[2].inTangent, 0);
}

TEST(AnimationCurveTest, ScriptsBuildAndShareCurves) {
    lua::State state;
    lua::bindEngine(state);
    lua::bindAnimationCurve(state);
    rh::testing::ChunkCase cases[] = {
        {"local c = CS.Engine.AnimationCurve(); assert(c:Evaluate(1) == 0 and c.length == 0)", ""},
        {"local c = CS.Engine.AnimationCurve(CS.Engine.Keyframe(0, 0), CS.Engine.Keyframe(1, 2))\n"
         "assert(c:Evaluate(0.5) == 1 and c.length == 2)",
         ""},
        {"local c = CS.Engine.AnimationCurve({CS.Engine.Keyframe(1, 2), CS.Engine.Keyframe(0, 0, 0, 4)})\n"
         "assert(c.keys[0].outTangent == 4 and c.keys[1].time == 1)",
         ""},
        {"local c = CS.Engine.AnimationCurve.Linear(0, 0, 2, 1); assert(math.abs(c:Evaluate(1) - 0.5) < 1e-6)", ""},
        {"local c = CS.Engine.AnimationCurve(); assert(c:AddKey(0, 0) == 0 and c:AddKey(0, 1) == -1)\n"
         "assert(c:AddKey(CS.Engine.Keyframe(1, 1, 0, 0)) == 1)",
         ""},
        // keys hands out copies; writing keys replaces them
        {"local c = CS.Engine.AnimationCurve.Linear(0, 0, 1, 1); local k = c.keys; k[0].value = 7\n"
         "assert(c:Evaluate(0) == 0); c.keys = {CS.Engine.Keyframe(0, 7)}; assert(c:Evaluate(3) == 7)",
         ""},
        {"local k = CS.Engine.Keyframe(1, 2, 3, 4); assert(k.time == 1 and k.value == 2 and k.inTangent == 3 "
         "and k.outTangent == 4)",
         ""},
        {"CS.Engine.AnimationCurve(1, 2)", "Keyframe expected"},
    };
    rh::testing::expectOutcomes(state, cases);
}

}  // namespace
}  // namespace rh::engine
