// The animator's controller JSON, transitions (conditions, exit times, triggers), Play and state info; the
// audio source's playing time.
#include "platform/engine/animator.h"

#include <gtest/gtest.h>

#include "platform/engine/audio.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"

namespace rh::engine {
namespace {

// Each case breaks the JSON in one place and is parsed on its own. The last one stops in the
// middle of an array, so it checks the parser's own error, which has to mention an offset.
TEST(AnimatorControllerTest, FromJsonRejectsWhatItCannotUse) {
    struct Case {
        const char* json;
        // A fragment that the exception text must contain, so the wording around it may change
        // without breaking the case.
        const char* error;
    };
    const Case cases[] = {
        {"[1]", "expected an object"},
        {"{\"states\": [{\"name\": \"A\", \"motion\": \"Missing\"}]}", "unknown clip 'Missing'"},
        {"{\"states\": [{\"name\": \"A\"}], \"default\": \"B\"}", "unknown state 'B'"},
        {"{\"parameters\": [{\"name\": \"p\", \"type\": \"Vector\"}]}", "unknown type 'Vector'"},
        {"{\"states\": [{\"name\": \"A\"}], \"transitions\": [{\"from\": \"A\", \"to\": \"A\", \"conditions\": "
         "[{\"parameter\": \"q\"}]}]}",
         "unknown parameter 'q'"},
        {"{\"clips\": [{\"name\": \"c\", \"length\": -1}]}", "the length must be 0 or more"},
        {"{\"states\": [{\"name\": \"A\"}], \"transitions\": [{\"from\": \"A\", \"to\": \"A\", \"duration\": -0.5}]}",
         "the duration must be 0 or more"},
        {"{\"states\": [{\"name\": \"A\"}], \"transitions\": [{\"from\": \"A\", \"to\": \"A\", \"duration\": \"1\"}]}",
         "duration: expected a number"},
        {"{\"clips\": [", "offset"},
    };
    for (const auto& c : cases) {
        try {
            AnimatorController::FromJson(c.json);
            // Reached only when FromJson did not throw. ADD_FAILURE records that and lets the loop
            // go on, so one accepted input does not hide the cases after it.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.json << " -> " << e.what();
        }
    }
    // An empty object is valid input and still yields one layer, so code that reads layer 0 has
    // something to find.
    auto smallest = AnimatorController::FromJson("{}");
    EXPECT_EQ(smallest->layers.size(), 1u);
}

TEST(AnimatorTest, TransitionsPlayAndStateInfo) {
    Player player;
    auto go = GameObject::Create("a");
    auto a = go->AddComponent<Animator>();
    EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).name, "") << "no controller";
    // The states at the top level form layer 0, which answers to "Base Layer", and the "layers"
    // array adds to it; that makes two layers here. The Int parameter starts at 2, above the
    // threshold of 1, so the trigger alone holds back the move from Idle to Hit.
    a->setRuntimeAnimatorController(AnimatorController::FromJson(R"({
        "clips": [{"name": "Idle", "length": 2, "loop": true}, {"name": "Hit", "length": 0.5}],
        "parameters": [{"name": "hit", "type": "Trigger"}, {"name": "level", "type": "Int", "default": 2}],
        "states": [{"name": "Idle", "motion": "Idle"}, {"name": "Hit", "motion": "Hit", "speed": 2}],
        "transitions": [{"from": "Idle", "to": "Hit", "conditions": [{"parameter": "hit"},
                            {"parameter": "level", "mode": "Greater", "threshold": 1}]},
                        {"from": "Hit", "to": "Idle"}],
        "layers": [{"name": "Top", "states": [{"name": "Still"}]}]})"));
    EXPECT_EQ(a->GetInteger("level"), 2);
    EXPECT_EQ(a->layerCount(), 2);
    // Half a second of the 2 s clip gives a normalized time of 0.5 / 2 = 0.25.
    player.Step(0.5f);
    AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Idle"));
    EXPECT_TRUE(info.IsName("Base Layer.Idle"));
    EXPECT_FLOAT_EQ(info.normalizedTime, 0.25f);
    EXPECT_FLOAT_EQ(info.length, 2);
    EXPECT_TRUE(info.loop);
    a->SetTrigger("hit");
    player.Step(0.1f);
    info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Hit"));
    // The reported length is the clip's length divided by the state's speed: 0.5 / 2 = 0.25 s.
    EXPECT_FLOAT_EQ(info.length, 0.25f) << "speed 2";
    // Hit has now been current for at most 0.2 s of its 0.25 s. Had the trigger stayed set or the
    // exit time been ignored, the state could have changed here.
    player.Step(0.1f);
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Hit")) << "the trigger was consumed; exit time 1 not reached";
    // At least 0.3 s have passed in Hit, so its normalized time is beyond 1; the time of a clip
    // that does not loop is not clamped there.
    player.Step(0.2f);
    info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Hit")) << "current through the step that reaches its exit time";
    EXPECT_GE(info.normalizedTime, 1.0f);
    player.Step(0.1f);
    info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Idle")) << "no conditions: leaves at exit time 1";
    // Idle received the whole step of 0.1 s: 0.1 / 2 = 0.05. The time by which Hit overran its end
    // is not carried over.
    EXPECT_FLOAT_EQ(info.normalizedTime, 0.05f) << "the new state starts with the next step";
    a->Play("Hit", 0, 0.5f);
    EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f) << "Play switches at once";
    // A name that no state has leaves the current state in place.
    a->Play("Nowhere");
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Hit"));
    // Layer 1 has its own current state, qualified with that layer's name.
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(1).IsName("Top.Still"));
    EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(1).length, 1) << "a state without a clip counts one second";
}

// Steps of 0.125 s over a Win clip of 1 s: exact in float, so every switch lands on a known step.
TEST(AnimatorTest, TransitionsWithADurationKeepTheSourceCurrentUntilTheyEnd) {
    Player player;
    auto a = GameObject::Create("a")->AddComponent<Animator>();
    a->setRuntimeAnimatorController(AnimatorController::FromJson(R"({
        "clips": [{"name": "Idle", "length": 2, "loop": true}, {"name": "Win", "length": 1}],
        "parameters": [{"name": "win", "type": "Trigger"}],
        "states": [{"name": "Idle", "motion": "Idle"}, {"name": "Win", "motion": "Win"}],
        "transitions": [{"from": "Idle", "to": "Win", "duration": 0.25, "conditions": [{"parameter": "win"}]},
                        {"from": "Win", "to": "Idle", "exitTime": 0.95, "duration": 0.25}]})"));
    struct Expect {
        const char* state;
        float normalizedTime;
    };
    // Steps once per expected entry and checks layer 0 after each step. The animator is shared
    // between the calls, so each call continues from where the previous one, or a Play between
    // them, left it.
    auto follow = [&](const char* what, std::initializer_list<Expect> steps) {
        int i = 0;
        for (const auto& e : steps) {
            player.Step(0.125f);
            ++i;
            AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);
            EXPECT_TRUE(info.IsName(e.state)) << what << ", step " << i << ": " << info.name;
            EXPECT_FLOAT_EQ(info.normalizedTime, e.normalizedTime) << what << ", step " << i;
        }
    };
    a->SetTrigger("win");
    // Idle moves 0.125 / 2 = 0.0625 a step. The transition's 0.25 s cover steps 2 and 3, in which
    // Win already runs unseen; when it becomes current in step 4 it has played 0.375 s of its 1 s
    // clip.
    follow("a trigger with a duration", {{"Idle", 0.0625f}, {"Idle", 0.125f}, {"Idle", 0.1875f}, {"Win", 0.375f}});
    // 0.875 is below the exit time and 1.0 is the first value past it, so the two steps after that
    // (1.125 and 1.25) are the transition. Idle then appears with 0.375 s played, and 0.375 / 2 =
    // 0.1875.
    follow("out at exit time 0.95 plus 0.25 s",
           {{"Win", 0.5f}, {"Win", 0.625f}, {"Win", 0.75f}, {"Win", 0.875f}, {"Win", 1.0f}, {"Win", 1.125f},
            {"Win", 1.25f}, {"Idle", 0.1875f}, {"Idle", 0.25f}});
    // One step reaches 1.0 and starts the way out, the second is halfway through it, so the next
    // Play lands inside a running transition.
    a->Play("Win", 0, 0.875f);
    follow("into the transition again", {{"Win", 1.0f}, {"Win", 1.125f}});
    a->Play("Win", 0, 0.5f);
    EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);
    // The full path from 0.5 is walked again. A transition left over from before the Play would
    // bring Idle in sooner.
    follow("Play during a transition ends it", {{"Win", 0.625f}, {"Win", 0.75f}, {"Win", 0.875f}, {"Win", 1.0f}, {"Win", 1.125f},
                                 {"Win", 1.25f}, {"Idle", 0.1875f}});
}

// A silent mono clip whose length the test chooses. The sample count follows from the length at
// 100 samples a second, so 0.5 s gives 50 samples.
struct TestClip : AudioClipBase {
    float seconds;
    explicit TestClip(float s) : seconds(s) {}
    float length() const override { return seconds; }
    int channels() const override { return 1; }
    int frequency() const override { return 100; }
    int samples() const override { return static_cast<int>(seconds * 100); }
    float sample(int, int) const override { return 0; }
};

TEST(AudioSourceTest, PlaysForItsClipsLengthOfGameTime) {
    Player player;
    auto go = GameObject::Create("s");
    auto s = go->AddComponent<AudioSource>();
    // Without a clip Play has no lasting effect, which is why it is called again once the clip is
    // set.
    s->Play();
    EXPECT_FALSE(s->isPlaying()) << "no clip";
    s->clip = std::make_shared<TestClip>(0.5f);
    s->Play();
    player.Step(0.25f);
    s->Pause();
    player.Step(1.0f);  // paused time does not count
    EXPECT_FALSE(s->isPlaying());
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    // Played time is now 0.25 + 0.2 = 0.45 s of 0.5 s; the paused second is left out. The next
    // 0.05 s reach the end.
    player.Step(0.2f);
    EXPECT_TRUE(s->isPlaying());
    player.Step(0.05f);
    EXPECT_FALSE(s->isPlaying());
    s->loop = true;
    s->Play();
    // Four times the clip's length, so only looping can keep the source playing.
    player.Step(2.0f);
    EXPECT_TRUE(s->isPlaying());
    go->SetActive(false);
    EXPECT_FALSE(s->isPlaying()) << "an inactive source stops";
}

}  // namespace
}  // namespace rh::engine
