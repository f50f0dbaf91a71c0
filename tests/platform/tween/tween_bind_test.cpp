// CS.Tween from scripts: creators, chaining setters, enumerations by name, sequences with script callbacks,
// misuse raising.
#include "platform/tween/tween_bind.h"

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/tween/tween.h"
#include "tests/support/lua_run.h"

namespace rh::tween {
namespace {

// Runs Lua chunks against a state that has the engine, UI and tween bindings, then steps a player
// and reads the results back by evaluating Lua expressions. Scripts keep their tweens in globals,
// so a later expression can ask about the same handle. On teardown the remaining tweens are killed
// in the destructor body, before the members go, because their callbacks may be script functions
// that need the Lua state to be still alive.
struct TweenBindTest : ::testing::Test {
    engine::Player player;
    lua::State state;
    TweenBindTest() {
        lua::bindEngine(state);
        lua::bindUi(state);
        bindTween(state);
    }
    ~TweenBindTest() override { Tweens::KillAll(); }
};

TEST_F(TweenBindTest, ScriptsDriveTransformTweensAndSequences) {
    // An empty result means that the chunk ran without an error. Eases and loop types may be given
    // as enumeration values or by name. The sequence waits 0.5 s, makes the callback and then
    // scales for one second, so it ends at 1.5 s.
    EXPECT_EQ(testing::runChunk(state, R"(
        go = CS.Engine.GameObject("mover")
        local T = CS.Tween.Tweens
        t = T.DOLocalMove(go.transform, CS.Engine.Vector3(10, 0, 0), 1):SetEase(CS.Tween.Ease.Linear):SetLoops(2, "Yoyo")
        hash = t:GetHashCode()
        calls = 0
        s = T.Sequence():AppendInterval(0.5):AppendCallback(function() calls = calls + 1 end)
        s:Append(T.DOScale(go.transform, 3, 1):SetEase("Linear"))
    )"), "");
    // After 1.5 s the move is half way back on its second, yoyo loop, so x is 5. The scale has
    // just reached 3 and its sequence is over.
    for (int i = 0; i < 3; ++i) player.Step(0.5f);
    EXPECT_FLOAT_EQ(testing::evalAs<float>(state, "go.transform.localPosition.x"), 5.0f);
    EXPECT_FLOAT_EQ(testing::evalAs<float>(state, "go.transform.localScale.x"), 3.0f);
    EXPECT_EQ(testing::evalAs<int>(state, "calls"), 1);
    EXPECT_TRUE(testing::evalAs<bool>(state, "t:IsActive() and t:GetHashCode() == hash"));
    EXPECT_FALSE(testing::evalAs<bool>(state, "s:IsActive()"));
    // At 2 s the second loop ends where the first began, and the tween is killed.
    player.Step(0.5f);
    EXPECT_FALSE(testing::evalAs<bool>(state, "t:IsActive()"));
    EXPECT_FLOAT_EQ(testing::evalAs<float>(state, "go.transform.localPosition.x"), 0.0f);
}

TEST_F(TweenBindTest, MisuseRaises) {
    // Each chunk comes with a piece of the error it must raise. The empty text in the last case
    // means no error: killing a tween twice and pausing it afterwards are harmless.
    const testing::ChunkCase cases[] = {
        {"CS.Tween.Tweens.DOMove(nil, CS.Engine.Vector3(1, 1, 1), 1)", "Transform expected"},
        {"local go = CS.Engine.GameObject('x'); CS.Tween.Tweens.DOMove(go.transform, CS.Engine.Vector3(1, 1, 1), 1):Append(CS.Tween.Tweens.Sequence())",
         "not a live sequence"},
        {"local go = CS.Engine.GameObject('x'); CS.Tween.Tweens.DOScale(go.transform, 2, 1):SetEase('NoSuchEase')", "bad argument"},
        {"local go = CS.Engine.GameObject('x'); local t = CS.Tween.Tweens.DOScale(go.transform, 2, 1); t:Kill(); t:Kill(); t:Pause()", ""},
    };
    testing::expectOutcomes(state, cases);
}

}  // namespace
}  // namespace rh::tween
