// The skeletal layer: skeleton data from JSON, poses, an animation state with tracks, and the components
// that play them (SkeletonAnimation in the world, SkeletonGraphic on a canvas).
//
// SkeletonData JSON (the SkeletonData content type; every key optional, {"animations": {"name": seconds}}
// is the smallest useful file):
//   {"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "y": 0, "rotation": 30,
//              "scaleX": 1, "scaleY": 1}],                       // parents before their children
//    "slots": [{"name": "body", "bone": "root", "attachment": "body", "color": [1, 1, 1, 1]}],
//    "attachments": {"body": {"body": {"sprite": "Atlas/body", "x": 0, "y": 0, "rotation": 0,
//                                      "scaleX": 1, "scaleY": 1, "width": 100, "height": 100}}},  // slot -> name -> region
//    "events": {"hit": {"int": 0, "float": 0, "string": "", "volume": 1, "balance": 0}},   // defaults
//    "mix": 0.2,                                                   // default mix between animations, seconds
//    "animations": {"idle": 1.5,                                   // an animation of 1.5 s without timelines
//                   "win": {"duration": 2,                         // else the last key's time
//                           "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, ...],      // added to setup
//                                             "translate": [{"time": 0, "x": 0, "y": 0}],    // added to setup
//                                             "scale": [{"time": 0, "x": 1, "y": 1}]}},      // times setup
//                           "slots": {"body": {"attachment": [{"time": 0.5, "name": "other" | null}],
//                                              "color": [{"time": 0, "color": [1, 1, 1, 1]}]}},
//                           "events": [{"time": 0.5, "name": "hit", "int": 2, "float": 1, "string": "x"}]}}}
// Keys are linear between their times; attachment keys step. An event key's values default to its
// definition's.
//
// AnimationState: per track, a current entry and a queue. SetAnimation replaces the current entry (its
// queue is disposed): the old one is interrupted and mixed out over the mix duration, then ended and
// disposed; one that never advanced is ended and disposed at once. AddAnimation queues an entry that
// starts `delay` seconds after the one before it started (a delay <= 0 counts from that one's end, less
// the mix). Each Update advances tracks, fires user events whose time was crossed, complete at the end of
// every pass, then starts due queued entries. Events (start, interrupt, end, dispose, complete, event)
// are queued and delivered in order before the call returns (after the pose, when it is given one);
// handlers may subscribe, unsubscribe, set or add animations while they run (a dispatch goes to the
// handlers subscribed when it began). Handlers of one entry hear its events before the state's handlers
// do; they are dropped with its dispose event. A track entry returns to its pool after its dispose event:
// a TrackEntry handle held past that reads as disposed.
//
// Bounds: one update crosses at most kMaxPassesPerUpdate passes of a looping entry (user events and
// completes of later passes are dropped); a looping animation shorter than kMinPassSeconds counts as one
// pass per update; one update advances by at most kMaxStepSeconds (a huge or non-finite time scale).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/renderer.h"
#include "platform/engine/sprite.h"
#include "platform/engine/ui/graphic.h"

namespace rh::skeletal {

struct BoneData {
    std::string name;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};
struct SlotData {
    std::string name;
    int bone = 0;
    std::string attachment;
    engine::Color color = engine::Color::white();
};
struct RegionAttachment {
    std::string name, sprite;  // sprite: the content key of a texture or sprite
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;  // in the bone's space
    std::shared_ptr<engine::Sprite> image;  // resolved when loaded; without one the region draws solid
};
// An event's definition: its name and the values its keys default to.
struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float volume = 1, balance = 0;
};
// One key of an event timeline, as handlers receive it: the definition and this key's values.
struct Event {
    EventData data;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float volume = 1, balance = 0;
    float time = 0;  // within the animation
};
struct Timeline {
    enum Kind { Rotate, Translate, Scale, Attachment, Color } kind = Rotate;
    int target = 0;                  // bone or slot
    std::vector<float> times;
    std::vector<float> values;       // 1, 2 or 4 per key
    std::vector<std::string> names;  // attachment keys ("" hides)
};
struct Animation {
    std::string Name;
    float Duration = 0;
    std::vector<Timeline> timelines;
    std::vector<Event> events;  // by time
};

class SkeletonData : public engine::Object {
public:
    explicit SkeletonData(std::string name = {}) : Object(std::move(name)) {}
    const char* typeName() const override { return "SkeletonData"; }
    // Throws std::runtime_error naming what is wrong. `sprites` resolves region attachments' sprite keys
    // (nullptr leaves them unresolved).
    using SpriteResolver = std::function<std::shared_ptr<engine::Sprite>(const std::string& key)>;
    static std::shared_ptr<SkeletonData> FromJson(const std::string& json, std::string name = {},
                                                  const SpriteResolver& sprites = nullptr);
    // The sprite keys region attachments name, each once (what the content layer loads first).
    static std::vector<std::string> spriteKeys(const std::string& json);

    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::vector<RegionAttachment>> attachments;  // per slot
    std::vector<EventData> events;
    std::vector<Animation> animations;
    float defaultMix = 0;

    const Animation* FindAnimation(const std::string& name) const;
    int boneIndex(const std::string& name) const;
    int slotIndex(const std::string& name) const;
};

// A pose: local values per bone, world matrices, the attachment and colour of each slot.
class Skeleton {
public:
    struct Bone {
        float x, y, rotation, scaleX, scaleY;
        float a, b, c, d, worldX, worldY;  // world = parent world * local
    };
    struct Slot {
        std::string attachment;
        engine::Color color;
    };
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);
    void SetToSetupPose();
    void UpdateWorldTransform();
    const SkeletonData& data() const { return *m_data; }
    std::vector<Bone> bones;
    std::vector<Slot> slots;

    // The visible region attachments as quads, slot order: skeleton units times `scale`, then mapped
    // through `toWorld` (the component's transform); colours are the slot's times `tint`.
    void emit(engine::DrawList& out, const engine::Matrix4x4& toWorld, float scale, engine::Color tint) const;

private:
    std::shared_ptr<const SkeletonData> m_data;
};

class AnimationState;

// A script-safe handle on a pooled track entry.
class TrackEntry {
public:
    TrackEntry() = default;
    bool valid() const;  // not yet disposed
    std::shared_ptr<AnimationState> state() const;  // nullptr once the state is gone
    const Animation& animation() const;  // throws std::logic_error once disposed
    int TrackIndex() const;
    bool Loop() const;
    float TrackTime() const;
    float Delay() const;
    bool operator==(const TrackEntry& o) const { return m_index == o.m_index && m_gen == o.m_gen && m_state.lock() == o.m_state.lock(); }

private:
    friend class AnimationState;
    TrackEntry(std::weak_ptr<AnimationState> s, uint32_t i, uint32_t g) : m_state(std::move(s)), m_index(i), m_gen(g) {}
    const void* rec() const;
    std::weak_ptr<AnimationState> m_state;
    uint32_t m_index = 0, m_gen = 0;
};

class AnimationState : public engine::Object {
public:
    enum class Kind { Start, Interrupt, End, Dispose, Complete, Event, Count };
    static constexpr int kMaxPassesPerUpdate = 10000;
    static constexpr double kMinPassSeconds = 1e-3;
    static constexpr double kMaxStepSeconds = 1e9;
    using Handler = std::function<void(TrackEntry)>;
    using EventHandler = std::function<void(TrackEntry, const Event&)>;

    explicit AnimationState(std::shared_ptr<const SkeletonData> data);
    ~AnimationState() override;
    const char* typeName() const override { return "AnimationState"; }
    const SkeletonData& data() const { return *m_data; }

    float timeScale = 1;
    void SetMix(const std::string& from, const std::string& to, float seconds);

    // An unknown animation name throws std::invalid_argument.
    TrackEntry SetAnimation(int track, const std::string& name, bool loop);
    TrackEntry AddAnimation(int track, const std::string& name, bool loop, float delay);
    TrackEntry GetCurrent(int track) const;
    void ClearTrack(int track);
    void ClearTracks();

    void Update(float dt);
    // Advances, poses `skeleton`, then delivers the events: handlers see the pose of this update.
    void Update(float dt, Skeleton& skeleton);
    void Apply(Skeleton& skeleton) const;

    // Subscriptions return an id for Unsubscribe; unsubscribing an unknown id does nothing. `key` is what
    // the subscriber knows a subscription by (see findSubscription). Kind::Event takes SubscribeEvent.
    int Subscribe(Kind kind, Handler fn, std::shared_ptr<const void> key = nullptr);
    int SubscribeEvent(EventHandler fn, std::shared_ptr<const void> key = nullptr);
    // The same for one entry's events; a disposed entry throws std::logic_error.
    int Subscribe(const TrackEntry& entry, Kind kind, Handler fn, std::shared_ptr<const void> key = nullptr);
    int SubscribeEvent(const TrackEntry& entry, EventHandler fn, std::shared_ptr<const void> key = nullptr);
    void Unsubscribe(int id);
    // The id of the latest subscription of `kind` (to `entry`, or to the whole state when it is null) whose
    // key `match` accepts; 0 when there is none.
    int findSubscription(Kind kind, const TrackEntry* entry, const std::function<bool(const void* key)>& match) const;
    int subscriberCount() const;

    // Entries in use and pooled, for tests of the pool.
    std::size_t entriesInUse() const;
    std::size_t poolCapacity() const;

private:
    friend class TrackEntry;
    struct Rec;
    struct Track {
        int current = -1, mixingFrom = -1;
        float mixTime = 0, mixDuration = 0;
        std::vector<int> queue;
    };
    struct Queued {
        Kind kind;
        int entry;
        uint32_t gen;
        Event event;
    };
    int newEntry(int track, const Animation& a, bool loop);
    void setCurrent(int track, int entry);
    void finish(int entry);   // end + dispose
    void dispose(int entry);  // dispose only
    void queue(Kind kind, int entry, const Event& ev = {});
    void drain();
    void advance(float dt);
    void crossEvents(int entry, double before, double after, bool first);
    float mixFor(const Animation& from, const Animation& to) const;
    TrackEntry handle(int entry) const;
    void applyEntry(const Rec& e, Skeleton& s, float alpha) const;

    std::shared_ptr<const SkeletonData> m_data;
    std::vector<Rec> m_entries;
    std::vector<int> m_free;
    std::vector<Track> m_tracks;
    struct Mix {
        std::string from, to;
        float seconds;
    };
    std::vector<Mix> m_mixes;
    std::vector<Queued> m_events;
    bool m_draining = false;
    struct Sub {
        int id;
        Kind kind;
        int entry;  // -1: the whole state
        uint32_t gen;
        Handler fn;
        EventHandler efn;
        std::shared_ptr<const void> key;
    };
    int add(Sub s);
    std::vector<Sub> m_subs;
    int m_nextSub = 1;
    // Scratch poses for mixing, kept to reuse their storage.
    mutable std::vector<Skeleton::Bone> m_base, m_from;
    mutable std::vector<Skeleton::Slot> m_baseSlots, m_fromSlots;
};

// What both skeleton components share: the data, its state and its pose, stepped in the skeletal
// animation step (after the tweens, see Player).
class SkeletonPlayer {
public:
    virtual ~SkeletonPlayer() = default;
    const std::shared_ptr<SkeletonData>& skeletonDataAsset() const { return m_data; }
    // Takes the data and makes a fresh state and pose (nullptr drops them).
    void setSkeletonDataAsset(std::shared_ptr<SkeletonData> data);
    const std::shared_ptr<AnimationState>& state() const { return m_state; }
    Skeleton* skeleton() { return m_skeleton.get(); }
    float timeScale = 1;
    void advance(float dt);

protected:
    std::shared_ptr<SkeletonData> m_data;
    std::shared_ptr<AnimationState> m_state;
    std::unique_ptr<Skeleton> m_skeleton;
};

// In the world: drawn by the frame renderer in its sorting order, one unit per skeleton unit.
class SkeletonAnimation : public engine::Renderer, public SkeletonPlayer {
public:
    const char* typeName() const override { return "SkeletonAnimation"; }
    void Awake() override;
    void emit(engine::DrawList& out) const override;
};

// On a canvas: drawn with the interface, one canvas pixel per skeleton unit, tinted by its colour.
class SkeletonGraphic : public engine::ui::Graphic, public SkeletonPlayer {
public:
    const char* typeName() const override { return "SkeletonGraphic"; }
    void Awake() override;
    void emit(engine::DrawList& out) const override;
};

}  // namespace rh::skeletal
