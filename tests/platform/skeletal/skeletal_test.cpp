// The skeletal layer: its JSON, poses with timelines and mixing, the order of state events across a mix and
// a queue, pooled entries after disposal, handlers that change subscriptions while they run, user events
// pass by pass after the pose, an entry's own handlers, and hostile durations and time scales.
#include "platform/skeletal/skeletal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace rh::skeletal {
namespace {

// The animations given as a bare number have a duration and no timelines, so they leave the setup
// pose alone. Only win moves anything: the arm turns to 90 degrees and rises by 10 over one
// second, and its hit key carries 7 in place of the definition's default of 1.
const char* kData = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
  "slots": [{"name": "body", "bone": "root", "attachment": "a"}],
  "attachments": {"body": {"a": {"width": 10, "height": 10}, "b": {"width": 5, "height": 5}}},
  "events": {"hit": {"int": 1}},
  "animations": {
    "idle": 1,
    "win": {"duration": 1, "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}],
                                             "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 10}]}},
            "slots": {"body": {"attachment": [{"time": 0.5, "name": "b"}]}},
            "events": [{"time": 0.25, "name": "hit", "int": 7}]},
    "spin": 0.5}})";

// The handlers capture this, so a Recorder must stay at the same address for as long as the state
// it is attached to can still dispatch.
struct Recorder {
    std::vector<std::string> log;
    void attach(AnimationState& s) {
        const char* names[] = {"start", "interrupt", "end", "dispose", "complete"};
        // The index is cast straight to Kind, so the names must stand in the order of the
        // enumerators. Reordering either one would log events under the wrong name without a
        // compile error.
        for (int k = 0; k < 5; ++k)
            s.Subscribe(static_cast<AnimationState::Kind>(k), [this, n = std::string(names[k])](TrackEntry e) {
                log.push_back(n + " " + e.animation().Name);
            });
        s.SubscribeEvent([this](TrackEntry e, const Event& ev) {
            log.push_back("event " + ev.data.name + " " + std::to_string(ev.intValue) + " " + e.animation().Name);
        });
    }
};

// An animation given as a plain number is the smallest useful file: no bones, slots or events are
// needed. Each bad file must then raise an error that tells the reader where the fault lies.
TEST(SkeletonDataTest, SmallestFileAndErrors) {
    auto d = SkeletonData::FromJson(R"({"animations": {"run": 0.75}})");
    ASSERT_NE(d->FindAnimation("run"), nullptr);
    EXPECT_FLOAT_EQ(d->FindAnimation("run")->Duration, 0.75f);
    struct Case {
        const char* json;
        // Matched as a substring of the message, so the loader may put a path or other context
        // around it.
        const char* error;
    };
    const Case cases[] = {
        {R"({"bones": [{"name": "a", "parent": "b"}]})", "parent 'b' is not an earlier bone"},
        {R"({"slots": [{"name": "s", "bone": "x"}]})", "unknown bone 'x'"},
        {R"({"animations": {"a": {"bones": {"nope": {}}}}})", "unknown bone"},
        {R"({"bones": [{"name": "b"}], "animations": {"a": {"bones": {"b": {"shear": []}}}}})", "unknown bone timeline"},
        {R"({"animations": {"a": {"events": [{"name": "x"}]}}})", "unknown event 'x'"},
        {R"({"animations": {"a": -1}})", "the duration must be 0 or more"},
        {R"({"events": {"e": {}}, "animations": {"a": {"events": [{"name": "e", "time": -1}]}}})", "the time must be 0 or more"},
        {R"({"events": {"e": {"int": "2"}}})", "events.e.int: expected a whole number"},
        {R"({"events": {"e": {}}, "animations": {"a": {"events": [{"name": "e", "int": 1e20}]}}})", "int: expected a whole number"},
        {R"({"bones": [{"name": "b"}], "animations": {"a": {"bones": {"b": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
         "keys must be in time order"},
    };
    for (const auto& c : cases) {
        try {
            SkeletonData::FromJson(c.json);
            // Reached only when the loader accepted the bad file. The failure is recorded, not
            // thrown, and the loop goes on to the next case; an exception of a type other than
            // runtime_error would leave the loop and fail the test.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// Sampling is checked in two stages: one animation alone, then the same one fading into another.
// Update only moves time; the skeleton changes when Apply is called, so both are needed before the
// pose is read.
TEST(AnimationStateTest, PoseFollowsTimelinesAndMixes) {
    auto d = SkeletonData::FromJson(kData);
    auto s = std::make_shared<AnimationState>(d);
    Skeleton sk(d);
    s->SetAnimation(0, "win", false);
    s->Update(0.5f);
    s->Apply(sk);
    // Half way through win the angle is 45 and the offset 5. The arm's setup x of 10 shows in
    // worldX because the root sits at the origin. The attachment key lies exactly at 0.5 s, so a
    // key counts as reached at its own time.
    EXPECT_FLOAT_EQ(sk.bones[1].rotation, 45);
    EXPECT_FLOAT_EQ(sk.bones[1].worldX, 10);
    EXPECT_FLOAT_EQ(sk.bones[1].worldY, 5);
    EXPECT_EQ(sk.slots[0].attachment, "b");
    // The mix belongs to the ordered pair, from win to idle. After 0.25 s of its 0.5 s the weight
    // is one half, and win has kept running meanwhile, from 0.5 to 0.75 s.
    s->SetMix("win", "idle", 0.5f);
    s->SetAnimation(0, "idle", true);
    s->Update(0.25f);
    s->Apply(sk);
    // win at 0.75 s (67.5 degrees) mixed half way towards idle (the setup pose, 0 degrees)
    EXPECT_NEAR(sk.bones[1].rotation, 33.75f, 1e-3);
}

TEST(AnimationStateTest, EventsInOrderAcrossAMixAndAQueue) {
    auto d = SkeletonData::FromJson(kData);
    auto s = std::make_shared<AnimationState>(d);
    s->SetMix("win", "spin", 0.25f);
    Recorder r;
    // Attached before the first SetAnimation, otherwise "start win" would be missing from the log.
    r.attach(*s);
    s->SetAnimation(0, "win", false);
    s->AddAnimation(0, "spin", true, 0);  // at win's end less the mix: 0.75 s
    // The delay counts from spin's start: 0.75 + 0.6 = 1.35 s, which the last step crosses on its
    // way from 1.1 to 1.5 s. No mix is set from spin to idle, so spin is ended and disposed in the
    // same update.
    s->AddAnimation(0, "idle", false, 0.6f);
    // The steps deliberately miss the exact event times; the running totals are 0.3, 0.8, 1.1 and
    // 1.5 s. An update can therefore cross several moments, and the log checks their order within
    // it.
    const float steps[] = {0.3f, 0.5f, 0.3f, 0.4f};
    for (float dt : steps) s->Update(dt);
    EXPECT_EQ(r.log, (std::vector<std::string>{
                         "start win",
                         "event hit 7 win",                     // 0.25 s
                         "interrupt win", "start spin",         // 0.8 s: spin due
                         "complete win",                        // 1.1 s
                         "end win", "dispose win",              // the 0.25 s mix is over
                         "complete spin", "interrupt spin", "start idle", "end spin", "dispose spin",  // 1.5 s
                     }));
}

// A TrackEntry is a handle to a pooled entry, so a caller may hold one after the entry is gone.
// Such a handle must report itself invalid and throw, not read whatever animation reuses the slot.
TEST(AnimationStateTest, DisposedEntriesAreStaleAndPoolIsReused) {
    auto d = SkeletonData::FromJson(kData);
    auto s = std::make_shared<AnimationState>(d);
    TrackEntry first = s->SetAnimation(0, "idle", true);
    EXPECT_TRUE(first.valid());
    s->SetAnimation(0, "spin", true);  // idle never advanced: ended and disposed at once
    EXPECT_FALSE(first.valid());
    EXPECT_THROW(first.animation(), std::logic_error);
    // With the two calls above, this makes 22 entries on one track. The capacity limit of 4 below
    // holds only if disposed entries are handed out again.
    for (int i = 0; i < 20; ++i) {
        s->Update(0.1f);
        s->SetAnimation(0, i % 2 ? "spin" : "idle", true);
    }
    // Time for replaced entries to be disposed before the count, which leaves just the current
    // one.
    s->Update(1.0f);
    EXPECT_EQ(s->entriesInUse(), 1u);
    EXPECT_LE(s->poolCapacity(), 4u);
    s->ClearTracks();
    EXPECT_EQ(s->entriesInUse(), 0u);
}

TEST(AnimationStateTest, HandlersChangeSubscriptionsWhileTheyRun) {
    auto d = SkeletonData::FromJson(kData);
    auto s = std::make_shared<AnimationState>(d);
    std::vector<std::string> log;
    int self = 0;
    // The handler captures self by reference because the id is known only once Subscribe returns.
    // That is early enough, since the handler first runs inside a later Update.
    self = s->Subscribe(AnimationState::Kind::Complete, [&](TrackEntry e) {
        log.push_back("once " + e.animation().Name);
        s->Unsubscribe(self);
        // Added during the dispatch of spin's completion, this handler must not hear that same
        // event: the log has no "later spin". Its reference to log is to the test's own variable,
        // so it outlives the outer handler that created it.
        s->Subscribe(AnimationState::Kind::Complete, [&](TrackEntry e2) { log.push_back("later " + e2.animation().Name); });
        s->SetAnimation(0, "win", false);  // from inside a dispatch
    });
    s->SetAnimation(0, "spin", true);
    // Exactly one pass of spin. The handler swaps itself for the second one and starts win, whose
    // one-second pass the next update completes.
    s->Update(0.5f);
    s->Update(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"once spin", "later win"}));
    EXPECT_EQ(s->subscriberCount(), 1);
}

// A walk of one second with two footsteps a pass, a short wave, and a blink far too short to play.
const char* kSteps = R"({
  "bones": [{"name": "root"}],
  "events": {"step": {"int": 1, "float": 0.5, "string": "grass", "volume": 0.8, "balance": -0.25}, "land": {}},
  "animations": {
    "walk": {"duration": 1, "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 360}]}},
             "events": [{"time": 0.75, "name": "step", "string": "stone", "float": 1.5}, {"time": 0.25, "name": "step", "int": 2}]},
    "wave": {"duration": 0.5, "events": [{"time": 0.1, "name": "land"}]},
    "blink": {"duration": 1e-9, "events": [{"time": 0, "name": "land"}, {"time": 0, "name": "step"}]}}})";

// The fields come in the order name, int, float, string, volume, balance and time. %g drops
// trailing zeros and float noise, so 0.8f reads as 0.8 and the expected strings stay short.
std::string describe(const Event& ev) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %d %g %s %g %g @%g", ev.data.name.c_str(), ev.intValue, ev.floatValue,
                  ev.stringValue.c_str(), ev.volume, ev.balance, ev.time);
    return buf;
}

// The keys of walk stand in the file with 0.75 before 0.25, yet must fire in time order. A value a
// key leaves out comes from the event's definition: the 0.25 key sets only int, so it reports
// grass and 0.5.
TEST(AnimationEventsTest, ALoopFiresEachKeyOncePerPassAfterThePose) {
    auto d = SkeletonData::FromJson(kSteps);
    ASSERT_EQ(d->events.size(), 2u);
    EXPECT_EQ(d->events[1].name, "land");
    EXPECT_FLOAT_EQ(d->events[1].volume, 1);  // the defaults of a definition without values
    auto s = std::make_shared<AnimationState>(d);
    Skeleton sk(d);
    std::vector<std::string> log;
    s->SubscribeEvent([&](TrackEntry e, const Event& ev) {
        log.push_back(describe(ev));
        // the pose of this update is in place: the root turns once a pass
        const float expected = 360 * std::fmod(e.TrackTime(), 1.0f);
        // Holds only if the pose is applied before the events go out, and if TrackTime matches
        // that pose. In the long update below, every event sees the pose of the update's end, 5.5
        // s, so 180 degrees.
        EXPECT_NEAR(sk.bones[0].rotation, expected, 1e-3) << "at " << e.TrackTime();
        EXPECT_EQ(ev.data.intValue, 1) << "the definition keeps its defaults";
    });
    s->Subscribe(AnimationState::Kind::Complete, [&](TrackEntry) { log.push_back("complete"); });
    s->SetAnimation(0, "walk", true);
    // 0.125 is exact in binary, so the time lands on 1, 2 and 3 s without drift and each
    // completion falls in the expected step.
    for (int i = 0; i < 24; ++i) s->Update(0.125f, sk);  // three passes
    const std::string first = "step 2 0.5 grass 0.8 -0.25 @0.25", second = "step 1 1.5 stone 0.8 -0.25 @0.75";
    EXPECT_EQ(log, (std::vector<std::string>{first, second, "complete", first, second, "complete", first, second, "complete"}));
    log.clear();
    // From 3 to 5.5 s: two whole passes, then half of a third, which reaches the key at 0.25 but
    // not the one at 0.75.
    s->Update(2.5f, sk);  // one update over two and a half passes: still pass by pass
    EXPECT_EQ(log, (std::vector<std::string>{first, second, "complete", first, second, "complete", first}));
}

// A subscription made with an entry hears that entry alone, is called before the state-wide ones,
// and is dropped when the entry is disposed.
TEST(AnimationEventsTest, EntryHandlersHearOnlyTheirEntryFirstAndGoWithIt) {
    auto d = SkeletonData::FromJson(kSteps);
    auto s = std::make_shared<AnimationState>(d);
    std::vector<std::string> log;
    s->SubscribeEvent([&](TrackEntry e, const Event& ev) {
        log.push_back("state " + std::to_string(e.TrackIndex()) + " " + e.animation().Name + " " + ev.data.name);
    });
    TrackEntry walk = s->SetAnimation(0, "walk", true);
    TrackEntry wave = s->SetAnimation(1, "wave", true);
    int self = 0;
    self = s->SubscribeEvent(wave, [&](TrackEntry e, const Event& ev) {
        log.push_back("wave's own " + e.animation().Name + " " + ev.data.name);
        s->Unsubscribe(self);  // inside its own dispatch: the later passes reach the state's handler only
    });
    s->Subscribe(walk, AnimationState::Kind::Dispose, [&](TrackEntry e) { log.push_back("walk disposed " + e.animation().Name); });
    EXPECT_EQ(s->subscriberCount(), 3);
    // Walk reaches 0.3 s and passes its 0.25 key; wave passes 0.1. The next update takes both to
    // 0.8 s: walk passes 0.75, and wave, on its second pass since 0.5 s, fires land again at 0.6,
    // now without its own handler.
    s->Update(0.3f);
    s->Update(0.5f);
    // track by track within an update
    EXPECT_EQ(log, (std::vector<std::string>{"state 0 walk step", "wave's own wave land", "state 1 wave land",
                                             "state 0 walk step", "state 1 wave land"}));
    log.clear();
    // The Dispose handler can still read the animation's name through its handle while it runs;
    // the handle goes stale afterwards, as the SubscribeEvent call below shows.
    s->ClearTrack(0);
    EXPECT_EQ(log, (std::vector<std::string>{"walk disposed walk"}));
    EXPECT_EQ(s->subscriberCount(), 1) << "the entry's handlers went with it";
    EXPECT_THROW(s->SubscribeEvent(walk, [](TrackEntry, const Event&) {}), std::logic_error);
    // Kind::Event is refused here because its handlers also take the Event; they go through
    // SubscribeEvent.
    EXPECT_THROW(s->Subscribe(AnimationState::Kind::Event, [](TrackEntry) {}), std::invalid_argument);
    // The tag is a key stored with the subscription, letting a caller find it again by identity. A
    // search matches on kind, entry and key together, and 0 means nothing was found.
    auto tag = std::make_shared<int>(7);
    const int id = s->Subscribe(wave, AnimationState::Kind::Complete, [](TrackEntry) {}, tag);
    auto isTag = [&](const void* key) { return key == tag.get(); };
    EXPECT_EQ(s->findSubscription(AnimationState::Kind::Complete, &wave, isTag), id);
    EXPECT_EQ(s->findSubscription(AnimationState::Kind::Complete, nullptr, isTag), 0) << "not a state-wide one";
    EXPECT_EQ(s->findSubscription(AnimationState::Kind::End, &wave, isTag), 0);
}

// Hostile timing: each entry stays within its pass cap in every update, and times stay finite.
TEST(AnimationEventsTest, HostileDurationsAndTimeScalesStayBounded) {
    constexpr std::size_t cap = AnimationState::kMaxPassesPerUpdate;
    struct Case {
        const char* name;
        const char* animation;
        float timeScale;
        std::size_t eventsPerUpdate;  // while the first animation plays alone
    };
    // The expected counts follow from the keys. A pass of blink holds two events at time 0, and
    // its tiny loop counts as a single pass, giving 2. A pass of walk holds two steps, so at the
    // cap it gives 2 * cap. A NaN scale fires nothing.
    const Case cases[] = {
        {"a looping duration of 1e-9 is one pass", "blink", 1, 2},
        {"1e-9 under a time scale of 1e30", "blink", 1e30f, 2},
        {"a time scale of 1e30", "walk", 1e30f, 2 * cap},
        {"an infinite time scale", "walk", std::numeric_limits<float>::infinity(), 2 * cap},
        {"a time scale that is not a number", "walk", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    auto d = SkeletonData::FromJson(kSteps);
    for (const auto& c : cases) {
        auto s = std::make_shared<AnimationState>(d);
        Skeleton sk(d);
        std::size_t events = 0, completes = 0, mostEvents = 0, mostCompletes = 0;
        s->SubscribeEvent([&](TrackEntry, const Event&) { ++events; });
        s->Subscribe(AnimationState::Kind::Complete, [&](TrackEntry) { ++completes; });
        s->SetAnimation(0, c.animation, true);
        // Must be set before wave starts at frame 20. At a time scale of 1 the mix lasts 30
        // frames, longer than the 20 that remain, so both entries run side by side to the end.
        s->SetMix(c.animation, "wave", 0.5f);
        s->timeScale = c.timeScale;
        for (int frame = 0; frame < 40; ++frame) {
            if (frame == 20) s->SetAnimation(0, "wave", true);  // the first one is mixed out meanwhile
            // Cleared after the SetAnimation above, so the counts cover this Update alone.
            events = completes = 0;
            s->Update(1.0f / 60, sk);
            // The exact count is checked only while the first animation plays alone; frame 0 and
            // the mixing frames still feed the maxima below.
            if (frame > 0 && frame < 20) {
                EXPECT_EQ(events, c.eventsPerUpdate) << c.name << " frame " << frame;
            }
            mostEvents = std::max(mostEvents, events);
            mostCompletes = std::max(mostCompletes, completes);
            ASSERT_TRUE(std::isfinite(s->GetCurrent(0).TrackTime())) << c.name;
            ASSERT_TRUE(std::isfinite(sk.bones[0].rotation)) << c.name;
        }
        EXPECT_LE(mostEvents, 2 * cap) << c.name;
        EXPECT_LE(mostCompletes, 2 * cap) << c.name << " (the current and the mixed-out entry)";
    }
}

}  // namespace
}  // namespace rh::skeletal

namespace rh::skeletal {
namespace {

// No animation is applied, so this draws the setup pose. It follows a region from its sprite key,
// through the loader's callback, to the vertices in the draw list.
TEST(SkeletonDrawTest, RegionsBecomeQuadsAtTheirBones) {
    auto tex = std::make_shared<engine::Texture2D>(4, 4);
    std::vector<std::string> asked;
    auto d = SkeletonData::FromJson(
        R"({"bones": [{"name": "root", "x": 100}, {"name": "arm", "parent": "root", "rotation": 90}],
            "slots": [{"name": "s", "bone": "arm", "attachment": "r", "color": [1, 0, 0, 1]}, {"name": "hidden", "bone": "root"}],
            "attachments": {"s": {"r": {"sprite": "Tex/r.png", "x": 10, "width": 20, "height": 10}}}})",
        "d", [&](const std::string& key) {
            asked.push_back(key);
            return engine::Sprite::ofTexture(tex);
        });
    EXPECT_EQ(asked, std::vector<std::string>{"Tex/r.png"});
    // Lists the sprite keys without loading any sprite; a key shared by two attachments comes back
    // once.
    EXPECT_EQ(SkeletonData::spriteKeys(R"({"slots": [{"name": "s", "bone": "b"}], "bones": [{"name": "b"}],
        "attachments": {"s": {"a": {"sprite": "k"}, "b": {"sprite": "k"}}}})"),
              std::vector<std::string>{"k"});
    Skeleton sk(d);
    engine::DrawList out;
    sk.emit(out, engine::Matrix4x4{}, 1.0f, engine::Color(1, 1, 1, 0.5f));
    ASSERT_EQ(out.batches().size(), 1u) << "the slot without an attachment draws nothing";
    EXPECT_EQ(out.batches()[0].texture, tex.get());
    // the arm turns the region by 90 degrees: its centre (10, 0) lands at (100, 10)
    float cx = 0, cy = 0;
    // Dividing by 4 gives the centre only for a single quad; extra vertices would push the sum off
    // and fail the checks.
    for (const auto& v : out.vertices()) cx += v.position.x / 4, cy += v.position.y / 4;
    EXPECT_NEAR(cx, 100, 1e-3);
    EXPECT_NEAR(cy, 10, 1e-3);
    // The slot's colour times the tint passed to emit: opaque red by half-transparent white gives
    // red at 0.5 alpha.
    EXPECT_EQ(out.vertices()[0].color, engine::Color(1, 0, 0, 0.5f));
}

}  // namespace
}  // namespace rh::skeletal
