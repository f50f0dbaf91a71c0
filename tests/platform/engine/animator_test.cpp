// The animator's controller JSON, transitions (conditions, exit times, triggers), Play and state info; the
// audio source's playing time.
#include "platform/engine/animator.h"

#include <gtest/gtest.h>

#include "platform/engine/audio.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"

namespace rh::engine {
namespace {

TEST(AnimatorControllerTest, FromJsonRejectsWhatItCannotUse) {
    struct Case {
        const char* json;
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
        {"{\"clips\": [", "offset"},
    };
    for (const auto& c : cases) {
        try {
            AnimatorController::FromJson(c.json);
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.json << " -> " << e.what();
        }
    }
    auto smallest = AnimatorController::FromJson("{}");
    EXPECT_EQ(smallest->layers.size(), 1u);
}

TEST(AnimatorTest, TransitionsPlayAndStateInfo) {
    Player player;
    auto go = GameObject::Create("a");
    auto a = go->AddComponent<Animator>();
    EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).name, "") << "no controller";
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
    EXPECT_FLOAT_EQ(info.length, 0.25f) << "speed 2";
    player.Step(0.1f);
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Hit")) << "the trigger was consumed; exit time 1 not reached";
    player.Step(0.2f);
    info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Hit")) << "current through the step that reaches its exit time";
    EXPECT_GE(info.normalizedTime, 1.0f);
    player.Step(0.1f);
    info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Idle")) << "no conditions: leaves at exit time 1";
    EXPECT_FLOAT_EQ(info.normalizedTime, 0.05f) << "the new state starts with the next step";
    a->Play("Hit", 0, 0.5f);
    EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f) << "Play switches at once";
    a->Play("Nowhere");
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Hit"));
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(1).IsName("Top.Still"));
    EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(1).length, 1) << "a state without a clip counts one second";
}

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
    player.Step(0.2f);
    EXPECT_TRUE(s->isPlaying());
    player.Step(0.05f);
    EXPECT_FALSE(s->isPlaying());
    s->loop = true;
    s->Play();
    player.Step(2.0f);
    EXPECT_TRUE(s->isPlaying());
    go->SetActive(false);
    EXPECT_FALSE(s->isPlaying()) << "an inactive source stops";
}

}  // namespace
}  // namespace rh::engine
