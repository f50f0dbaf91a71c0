// NumberAnimation: the first value at once, the count with its blend and end rule, restarts, durations
// that never advance, and saturation at the int64 limits.
#include <cstdint>
#include <limits>
#include <string>

#include "platform/engine/ui/graphic.h"
#include "widgets/number_animation.h"
#include "widgets_fixture.h"

namespace rh::widgets::testing {
namespace {

class NumberAnimationTest : public WidgetsTest {
protected:
    void SetUp() override {
        WidgetsTest::SetUp();
        auto go = rect("Win", 200, 40);
        label = go->AddComponent<engine::ui::Text>();
        label->setText("placeholder");
        counter = go->AddComponent<NumberAnimation>();
        lua.setGlobal("counter", counter);
    }
    std::string shown() const { return label->text(); }
    std::shared_ptr<engine::ui::Text> label;
    std::shared_ptr<NumberAnimation> counter;
};

TEST_F(NumberAnimationTest, CountsWithTheBlendAndEndsAtNinetyEightPercent) {
    EXPECT_EQ(shown(), "");  // emptied when the component wakes
    run("counter:SetTargetNumber(100)");
    EXPECT_EQ(shown(), "100");  // the first value is shown at once
    run("counter:SetTargetNumber(200)");
    EXPECT_EQ(shown(), "100");
    step(1, 0.5f);
    EXPECT_EQ(shown(), "150");  // trunc(0.5 * 200) + trunc(0.5 * 100)
    step(1, 0.47f);
    EXPECT_EQ(shown(), "196");  // t = 0.97: 194 + 2 (1 - t is a little under 0.03 in single precision)
    EXPECT_TRUE(counter->_play);
    step(1, 0.01f);  // t = 0.98: the target, and the count ends
    EXPECT_EQ(shown(), "200");
    EXPECT_FALSE(counter->_play);
    EXPECT_EQ(counter->_curNumber, 200);
}

TEST_F(NumberAnimationTest, NewTargetsRestartFromThePreviousTarget) {
    run("counter:SetTargetNumber(0); counter:SetTargetNumber(1000)");
    step(1, 0.5f);
    EXPECT_EQ(shown(), "500");
    run("counter:SetTargetNumber(1000)");  // same target: the count goes on
    step(1, 0.25f);
    EXPECT_EQ(shown(), "750");
    run("counter:SetTargetNumber(2000)");  // from 1000, not from the 750 on screen
    step(1, 0.5f);
    EXPECT_EQ(shown(), "1500");
    // SetCurrentNumber shows at once and the running count goes on with both ends equal.
    run("counter:SetCurrentNumber(7)");
    EXPECT_EQ(shown(), "7");
    step(1, 0.25f);
    EXPECT_EQ(shown(), "6");  // trunc(0.75 * 7) + trunc(0.25 * 7) = 5 + 1
    step(1, 0.25f);
    EXPECT_EQ(shown(), "7");
    EXPECT_FALSE(counter->_play);
}

TEST_F(NumberAnimationTest, DurationNotAboveZeroNeverAdvances) {
    for (const char* d : {"0", "-1"}) {
        run(std::string("counter._duration = ") + d + "; counter:SetCurrentNumber(5); counter:SetTargetNumber(9)");
        step(10, 0.1f);
        EXPECT_EQ(shown(), "5") << d;
        EXPECT_TRUE(counter->_play);
    }
    EXPECT_FLOAT_EQ(eval<float>("counter._duration"), -1);
}

TEST_F(NumberAnimationTest, ArithmeticSaturatesAtTheLimits) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    struct Row {
        float t;
        int64_t target, from, want;
    };
    const Row rows[] = {
        {0.5f, 100, 200, 150},     {0.5f, -100, -201, -150},  // each product truncated towards zero: -50 + -100
        {0.5f, kMax, kMax, kMax},                             // 2^62 + 2^62 overflows the sum
        {0.5f, kMin, kMin, kMin},  {0.9f, kMax, 0, static_cast<int64_t>(0.9f * 9223372036854775808.0)},
        {0.97f, kMax, kMax, kMax},  // double(kMax) rounds to 2^63: the product is out of range
        {0.5f, kMax, kMin, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NumberAnimation::blend(r.t, r.target, r.from), r.want) << r.t << " " << r.target << " " << r.from;
    // Through the component: a count between the limits stays between them.
    run("counter:SetTargetNumber(math.mininteger); counter:SetTargetNumber(math.maxinteger)");
    for (int i = 0; i < 10; ++i) {
        step(1, 0.1f);
        EXPECT_FALSE(shown().empty());
    }
    EXPECT_EQ(shown(), std::to_string(kMax));
}

TEST_F(NumberAnimationTest, CountsOnARichTextLabel) {
    auto go = rect("Rich", 200, 40);
    auto rich = go->AddComponent<engine::ui::RichText>();
    rich->setText("<sprite=1>");
    auto n = go->AddComponent<NumberAnimation>();
    EXPECT_EQ(rich->text(), "");
    n->SetTargetNumber(10);
    n->SetTargetNumber(20);
    step(1, 0.5f);
    EXPECT_EQ(rich->text(), "15");
    step(1, 0.5f);
    EXPECT_EQ(rich->text(), "20");
}

TEST_F(NumberAnimationTest, WithoutALabelNothingIsShown) {
    rh::testing::ChunkCase cases[] = {
        {"local n = CS.NumberAnimation(); n:SetTargetNumber(5); n:SetCurrentNumber(3); assert(n._duration == 1)", ""},
        {"assert(counter._targetNumber == nil and counter._play == nil)", ""},
    };
    rh::testing::expectOutcomes(lua, cases);
    run("CS.Engine.Object.Destroy(counter.gameObject:GetComponent(CS.Engine.UI.Text))");
    step();
    run("counter:SetTargetNumber(42)");
    EXPECT_EQ(counter->_targetNumber, 0);
}

}  // namespace
}  // namespace rh::widgets::testing
