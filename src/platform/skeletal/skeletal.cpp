// Sections: JSON - pose - track entries - animation state - applying - components.
#include "platform/skeletal/skeletal.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "platform/engine/boundary.h"
#include "platform/engine/player.h"

namespace rh::skeletal {

using JsonValue = rapidjson::Value;

// ---------------------------------------------------------------------------------------------- JSON
namespace {

[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("SkeletonData: " + what); }

// An absent key gives the fallback, but a present key of another type, null included, is an error.
// str below differs: it treats null as absent.
float num(const JsonValue& o, const char* key, float fallback, const std::string& at) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) return fallback;
    if (!it->value.IsNumber()) bad(at + "." + key + ": expected a number");
    return it->value.GetFloat();
}
// Also takes a whole number written as a decimal: 3.0 is not an int to rapidjson, so it goes
// through the double and gives 3.
int integer(const JsonValue& o, const char* key, int fallback, const std::string& at) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) return fallback;
    if (it->value.IsInt()) return it->value.GetInt();
    // NAN stands for "not a number" here. It fails both comparisons below, so a string or a null
    // ends in the same error as a value outside the int range, and the cast is reached only by
    // values that fit.
    const double v = it->value.IsNumber() ? it->value.GetDouble() : NAN;
    if (!(v >= INT32_MIN && v <= INT32_MAX)) bad(at + "." + key + ": expected a whole number");
    return static_cast<int>(v);
}
// With `required` false, a missing or null key gives an empty string, which the callers read as
// "none": no parent, no attachment, no sprite.
std::string str(const JsonValue& o, const char* key, const std::string& at, bool required) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd() || it->value.IsNull()) {
        if (required) bad(at + ": missing \"" + key + "\"");
        return {};
    }
    if (!it->value.IsString()) bad(at + "." + key + ": expected a string");
    return it->value.GetString();
}
const JsonValue& obj(const JsonValue& v, const std::string& at) {
    if (!v.IsObject()) bad(at + ": expected an object");
    return v;
}
// Returns null for an absent section, which the callers skip; a section of the wrong type throws
// instead of being ignored. The pointer leads into the parsed document and is good only while that
// lives.
const JsonValue* member(const JsonValue& o, const char* key, bool array, const std::string& at) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) return nullptr;
    if (array ? !it->value.IsArray() : !it->value.IsObject())
        bad(at + "." + key + (array ? ": expected an array" : ": expected an object"));
    return &it->value;
}
engine::Color color(const JsonValue& v, const std::string& at) {
    if (!v.IsArray() || v.Size() != 4) bad(at + ": expected [r, g, b, a]");
    float c[4];
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        if (!v[i].IsNumber()) bad(at + ": expected [r, g, b, a]");
        c[i] = v[i].GetFloat();
    }
    return {c[0], c[1], c[2], c[3]};
}

// Keys of one timeline; `read` fills the values of one key.
template <class F>
Timeline keys(Timeline::Kind kind, int target, const JsonValue& list, const std::string& at, float& end, F read) {
    // `read` has to append the same number of values for each key, because sample() finds key k's
    // values at k * stride, and applyEntry finds attachment names by the key's own index.
    if (!list.IsArray()) bad(at + ": expected an array of keys");
    Timeline t;
    t.kind = kind;
    t.target = target;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string k = at + "[" + std::to_string(i) + "]";
        const JsonValue& key = obj(list[i], k);
        float time = num(key, "time", 0, k);
        // Ascending order is what the binary searches in sample() and applyEntry rely on. Equal
        // times are allowed and make a jump: with keys at 0, 1, 1 and 2, time 1 takes the second
        // of the pair.
        if (!t.times.empty() && time < t.times.back()) bad(k + ": keys must be in time order");
        t.times.push_back(time);
        // `end` is shared by all timelines of an animation, so it ends up as the latest key time
        // and serves as the default duration.
        end = std::max(end, time);
        read(key, t, k);
    }
    return t;
}

}  // namespace

// The result points into `animations`. Track entries keep that pointer, so the list must not
// change once a state plays from this data.
const Animation* SkeletonData::FindAnimation(const std::string& name) const {
    for (const auto& a : animations)
        if (a.Name == name) return &a;
    return nullptr;
}
// While FromJson is still reading bones, this searches just the bones read so far, which is how a
// parent is forced to come before its children. With duplicate names the first one wins.
int SkeletonData::boneIndex(const std::string& name) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int>(i);
    return -1;
}
int SkeletonData::slotIndex(const std::string& name) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<SkeletonData> SkeletonData::FromJson(const std::string& json, std::string name,
                                                   const SpriteResolver& sprites) {
    // The sections are read in dependency order: slots name bones, attachments name slots, and
    // animations name bones, slots and events. Each name becomes an index here, so playback does
    // no lookups for bones or slots. Any error throws before `d` is returned, so a caller never
    // gets half a skeleton.
    rapidjson::Document doc;
    // The iterative parser keeps its own stack, so deeply nested input cannot exhaust the call
    // stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    if (doc.HasParseError())
        bad(std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " at offset " + std::to_string(doc.GetErrorOffset()));
    obj(doc, "the skeleton");
    auto d = std::make_shared<SkeletonData>(std::move(name));
    if (const JsonValue* bones = member(doc, "bones", true, "skeleton")) {
        for (rapidjson::SizeType i = 0; i < bones->Size(); ++i) {
            const std::string at = "bones[" + std::to_string(i) + "]";
            const JsonValue& b = obj((*bones)[i], at);
            BoneData bd{str(b, "name", at, true), -1, num(b, "x", 0, at), num(b, "y", 0, at), num(b, "rotation", 0, at),
                        num(b, "scaleX", 1, at), num(b, "scaleY", 1, at)};
            std::string parent = str(b, "parent", at, false);
            if (!parent.empty()) {
                // The lookup runs before this bone is added, so the parent's index is always lower
                // than the bone's own. UpdateWorldTransform depends on that to work in a single
                // pass.
                bd.parent = d->boneIndex(parent);
                if (bd.parent < 0) bad(at + ": parent '" + parent + "' is not an earlier bone");
            }
            d->bones.push_back(std::move(bd));
        }
    }
    if (const JsonValue* slots = member(doc, "slots", true, "skeleton")) {
        for (rapidjson::SizeType i = 0; i < slots->Size(); ++i) {
            const std::string at = "slots[" + std::to_string(i) + "]";
            const JsonValue& s = obj((*slots)[i], at);
            SlotData sd{str(s, "name", at, true), 0, str(s, "attachment", at, false), engine::Color::white()};
            std::string bone = str(s, "bone", at, true);
            sd.bone = d->boneIndex(bone);
            if (sd.bone < 0) bad(at + ": unknown bone '" + bone + "'");
            if (s.HasMember("color")) sd.color = color(s["color"], at + ".color");
            d->slots.push_back(std::move(sd));
        }
    }
    // Done even when there is no "attachments" section: emit indexes this list by slot, so it
    // needs one element per slot, if only an empty one.
    d->attachments.resize(d->slots.size());
    if (const JsonValue* atts = member(doc, "attachments", false, "skeleton")) {
        for (auto& slot : atts->GetObject()) {
            const std::string at = std::string("attachments.") + slot.name.GetString();
            int si = d->slotIndex(slot.name.GetString());
            if (si < 0) bad(at + ": unknown slot");
            for (auto& a : obj(slot.value, at).GetObject()) {
                const std::string aat = at + "." + a.name.GetString();
                const JsonValue& r = obj(a.value, aat);
                d->attachments[static_cast<std::size_t>(si)].push_back(
                    {a.name.GetString(), str(r, "sprite", aat, false), num(r, "x", 0, aat), num(r, "y", 0, aat),
                     num(r, "rotation", 0, aat), num(r, "scaleX", 1, aat), num(r, "scaleY", 1, aat),
                     num(r, "width", 0, aat), num(r, "height", 0, aat), nullptr});
                auto& made = d->attachments[static_cast<std::size_t>(si)].back();
                // Without a resolver the image stays null and only the sprite's key is kept, which
                // is all spriteKeys needs.
                if (sprites && !made.sprite.empty()) made.image = sprites(made.sprite);
            }
        }
    }
    std::vector<EventData>& events = d->events;
    if (const JsonValue* evs = member(doc, "events", false, "skeleton")) {
        for (auto& e : evs->GetObject()) {
            const std::string at = std::string("events.") + e.name.GetString();
            const JsonValue& v = obj(e.value, at);
            events.push_back({e.name.GetString(), integer(v, "int", 0, at), num(v, "float", 0, at),
                              str(v, "string", at, false), num(v, "volume", 1, at), num(v, "balance", 0, at)});
        }
    }
    d->defaultMix = num(doc, "mix", 0, "skeleton");
    if (const JsonValue* anims = member(doc, "animations", false, "skeleton")) {
        for (auto& a : anims->GetObject()) {
            const std::string at = std::string("animations.") + a.name.GetString();
            Animation anim;
            anim.Name = a.name.GetString();
            // Short form: a bare number is an animation of that length with no timelines or
            // events. It can still be played, queued and completed.
            if (a.value.IsNumber()) {
                anim.Duration = a.value.GetFloat();
                if (!(anim.Duration >= 0)) bad(at + ": the duration must be 0 or more");
                d->animations.push_back(std::move(anim));
                continue;
            }
            const JsonValue& v = obj(a.value, at);
            float end = 0;
            if (const JsonValue* bones = member(v, "bones", false, at)) {
                for (auto& b : bones->GetObject()) {
                    const std::string bat = at + ".bones." + b.name.GetString();
                    int bi = d->boneIndex(b.name.GetString());
                    if (bi < 0) bad(bat + ": unknown bone");
                    for (auto& tl : obj(b.value, bat).GetObject()) {
                        const std::string kind = tl.name.GetString(), tat = bat + "." + kind;
                        if (kind == "rotate")
                            anim.timelines.push_back(keys(Timeline::Rotate, bi, tl.value, tat, end, [](const JsonValue& k, Timeline& t, const std::string& p) {
                                // The angle is an offset from the bone's setup rotation, so a key
                                // without one means the setup pose.
                                t.values.push_back(num(k, "angle", 0, p));
                            }));
                        else if (kind == "translate" || kind == "scale") {
                            // Scale keys multiply the setup scale and translate keys add to the
                            // setup position, so the neutral default is 1 for one and 0 for the
                            // other.
                            const float dflt = kind == "scale" ? 1.0f : 0.0f;
                            anim.timelines.push_back(keys(kind == "scale" ? Timeline::Scale : Timeline::Translate, bi, tl.value, tat, end,
                                                          [dflt](const JsonValue& k, Timeline& t, const std::string& p) {
                                                              t.values.push_back(num(k, "x", dflt, p));
                                                              t.values.push_back(num(k, "y", dflt, p));
                                                          }));
                        } else
                            bad(tat + ": unknown bone timeline");
                    }
                }
            }
            if (const JsonValue* slots = member(v, "slots", false, at)) {
                for (auto& s : slots->GetObject()) {
                    const std::string sat = at + ".slots." + s.name.GetString();
                    int si = d->slotIndex(s.name.GetString());
                    if (si < 0) bad(sat + ": unknown slot");
                    for (auto& tl : obj(s.value, sat).GetObject()) {
                        const std::string kind = tl.name.GetString(), tat = sat + "." + kind;
                        if (kind == "attachment")
                            anim.timelines.push_back(keys(Timeline::Attachment, si, tl.value, tat, end, [](const JsonValue& k, Timeline& t, const std::string& p) {
                                // A missing or null name is stored as an empty string, which hides
                                // the slot from that key on.
                                t.names.push_back(str(k, "name", p, false));
                            }));
                        else if (kind == "color")
                            anim.timelines.push_back(keys(Timeline::Color, si, tl.value, tat, end, [](const JsonValue& k, Timeline& t, const std::string& p) {
                                // Colour keys replace the slot's colour instead of changing it
                                // relative to the setup, so there is no neutral value to fall back
                                // on.
                                if (!k.HasMember("color")) bad(p + ": missing \"color\"");
                                engine::Color c = color(k["color"], p + ".color");
                                t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a});
                            }));
                        else
                            bad(tat + ": unknown slot timeline");
                    }
                }
            }
            if (const JsonValue* evs = member(v, "events", true, at)) {
                for (rapidjson::SizeType i = 0; i < evs->Size(); ++i) {
                    const std::string eat = at + ".events[" + std::to_string(i) + "]";
                    const JsonValue& e = obj((*evs)[i], eat);
                    std::string en = str(e, "name", eat, true);
                    auto def = std::find_if(events.begin(), events.end(), [&](const EventData& x) { return x.name == en; });
                    if (def == events.end()) bad(eat + ": unknown event '" + en + "'");
                    // The key starts from the event's definition and overrides the fields it
                    // names. For "string" the presence of the key decides, so an empty text or
                    // null replaces the default text.
                    Event key{*def,
                              integer(e, "int", def->intValue, eat),
                              num(e, "float", def->floatValue, eat),
                              e.HasMember("string") ? str(e, "string", eat, false) : def->stringValue,
                              num(e, "volume", def->volume, eat),
                              num(e, "balance", def->balance, eat),
                              num(e, "time", 0, eat)};
                    // Playback starts at 0, so a negative time would have no place in a first
                    // pass. The negated comparison would reject NaN as well.
                    if (!(key.time >= 0) || !std::isfinite(key.time)) bad(eat + ": the time must be 0 or more");
                    end = std::max(end, key.time);
                    anim.events.push_back(std::move(key));
                }
                // Unlike timeline keys, events may be listed in any order. The stable sort keeps
                // the listed order for events at the same time, and so the order in which they are
                // delivered.
                std::stable_sort(anim.events.begin(), anim.events.end(), [](const Event& x, const Event& y) { return x.time < y.time; });
            }
            // An explicit duration wins over the last key. Without one, keys ending at 1.5 give
            // 1.5; with "duration": 2 the last key's pose is held for the remaining half second.
            anim.Duration = num(v, "duration", end, at);
            d->animations.push_back(std::move(anim));
        }
    }
    return d;
}

// Parses the whole skeleton, so it throws for the same input as FromJson. Each key is listed once,
// in order of first use by slot.
std::vector<std::string> SkeletonData::spriteKeys(const std::string& json) {
    auto d = FromJson(json);
    std::vector<std::string> keys;
    for (const auto& slot : d->attachments)
        for (const auto& a : slot)
            if (!a.sprite.empty() && std::find(keys.begin(), keys.end(), a.sprite) == keys.end()) keys.push_back(a.sprite);
    return keys;
}

// ---------------------------------------------------------------------------------------------- pose
Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : m_data(std::move(data)) {
    // These lists run parallel to the data's bones and slots; an index from the data is used on
    // them directly, so their sizes must stay equal.
    bones.resize(m_data->bones.size());
    slots.resize(m_data->slots.size());
    SetToSetupPose();
    // Makes a new skeleton drawable at once, before any animation has been applied.
    UpdateWorldTransform();
}

// Resets local values only. The world matrices keep their earlier values until
// UpdateWorldTransform runs, so callers must follow up with that before drawing.
void Skeleton::SetToSetupPose() {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const BoneData& b = m_data->bones[i];
        bones[i].x = b.x, bones[i].y = b.y, bones[i].rotation = b.rotation;
        bones[i].scaleX = b.scaleX, bones[i].scaleY = b.scaleY;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].attachment = m_data->slots[i].attachment;
        slots[i].color = m_data->slots[i].color;
    }
}

void Skeleton::UpdateWorldTransform() {
    constexpr float kRad = std::numbers::pi_v<float> / 180.0f;
    // One forward pass is enough because a parent always has a lower index, so its world matrix is
    // finished before a child reads it.
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Bone& b = bones[i];
        const float cs = std::cos(b.rotation * kRad), sn = std::sin(b.rotation * kRad);
        // Scale first, then rotation. With a rotation of 90, scaleX 2 and scaleY 1 this gives la
        // 0, lb -1, lc 2, ld 0, so the point (1, 0) goes to (0, 2).
        const float la = cs * b.scaleX, lb = -sn * b.scaleY, lc = sn * b.scaleX, ld = cs * b.scaleY;
        const int p = m_data->bones[i].parent;
        if (p < 0) {
            b.a = la, b.b = lb, b.c = lc, b.d = ld, b.worldX = b.x, b.worldY = b.y;
            continue;
        }
        const Bone& q = bones[static_cast<std::size_t>(p)];
        b.a = q.a * la + q.b * lc, b.b = q.a * lb + q.b * ld;
        b.c = q.c * la + q.d * lc, b.d = q.c * lb + q.d * ld;
        // A bone's position lies in its parent's space, so its own rotation and scale play no
        // part. Under a parent at (10, 0) turned by 90 degrees, a child with x = 5 and y = 0 lands
        // at (10, 5).
        b.worldX = q.a * b.x + q.b * b.y + q.worldX;
        b.worldY = q.c * b.x + q.d * b.y + q.worldY;
    }
}

void Skeleton::emit(engine::DrawList& out, const engine::Matrix4x4& toWorld, float scale, engine::Color tint) const {
    constexpr float kRad = std::numbers::pi_v<float> / 180.0f;
    for (std::size_t si = 0; si < slots.size(); ++si) {
        const Slot& slot = slots[si];
        // An empty name means the slot shows nothing. A name without a region in this slot is
        // skipped in the same way below, not reported.
        if (slot.attachment.empty()) continue;
        const auto& regions = m_data->attachments[si];
        auto it = std::find_if(regions.begin(), regions.end(), [&](const RegionAttachment& r) { return r.name == slot.attachment; });
        if (it == regions.end()) continue;
        const RegionAttachment& r = *it;
        const Bone& b = bones[static_cast<std::size_t>(m_data->slots[si].bone)];
        const float cs = std::cos(r.rotation * kRad), sn = std::sin(r.rotation * kRad);
        // Half sizes, because a region is centred on its own x and y: width 40 with scaleX 0.5
        // reaches 10 to each side. A negative scale swaps the corners and so mirrors the image.
        const float hw = r.width * r.scaleX / 2, hh = r.height * r.scaleY / 2;
        const engine::Vector2 local[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        engine::Vector2 corners[4];
        for (int i = 0; i < 4; ++i) {
            const float x = r.x + local[i].x * cs - local[i].y * sn, y = r.y + local[i].x * sn + local[i].y * cs;
            // Region space goes through the bone's matrix into skeleton space, is scaled to the
            // caller's units, and only then goes through the object's matrix.
            const engine::Vector3 p{(b.a * x + b.b * y + b.worldX) * scale, (b.c * x + b.d * y + b.worldY) * scale, 0};
            corners[i] = toWorld.MultiplyPoint3x4(p).xy();
        }
        // Without an image or its texture the quad is still added, with a null texture and the
        // full 0 to 1 range.
        const engine::Texture2D* tex = r.image && r.image->texture() ? r.image->texture().get() : nullptr;
        engine::Vector2 uv0{0, 0}, uv1{1, 1};
        if (tex) {
            const engine::Rect rect = r.image->rect();
            const float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
            // The sprite's pixel rectangle as a fraction of its texture: x 64 and width 32 in a
            // texture 256 wide give 0.25 to 0.375.
            uv0 = {rect.x / tw, rect.y / th};
            uv1 = {(rect.x + rect.width) / tw, (rect.y + rect.height) / th};
        }
        out.quad(tex, corners, uv0, uv1, slot.color * tint);
    }
}

// ------------------------------------------------------------------------------------- track entries
struct AnimationState::Rec {
    // Goes up each time the entry returns to the pool. Handles, queued events and subscriptions
    // store the value they saw, so old ones no longer match once the index is reused.
    uint32_t gen = 0;
    bool used = false;
    int track = 0;
    // Points into the skeleton data that the state holds, so it stays good as long as the state
    // does.
    const Animation* animation = nullptr;
    bool loop = false;
    float delay = 0;      // queued: seconds after the previous entry started
    double trackTime = 0;  // seconds since it started (double: a huge time scale still counts passes)
    double lastTime = -1;  // trackTime at the previous update (-1: not advanced yet)
};

// Null when the state is gone, or when the entry went back to the pool, even if its index now
// serves another animation. The other accessors go through this check, so a stale handle throws
// instead of reading someone else's entry.
const void* TrackEntry::rec() const {
    auto s = m_state.lock();
    if (!s || m_index >= s->m_entries.size()) return nullptr;
    const auto& r = s->m_entries[m_index];
    return r.used && r.gen == m_gen ? &r : nullptr;
}
bool TrackEntry::valid() const { return rec() != nullptr; }
std::shared_ptr<AnimationState> TrackEntry::state() const { return m_state.lock(); }
const Animation& TrackEntry::animation() const {
    const void* r = rec();
    if (!r) throw std::logic_error("the track entry was disposed");
    return *static_cast<const AnimationState::Rec*>(r)->animation;
}
// Expands to a whole function body, with its own `r` and the return, so it has to be the only
// thing between the braces.
#define RH_ENTRY_FIELD(expr)                                                            \
    const void* r = rec();                                                              \
    if (!r) throw std::logic_error("the track entry was disposed");                     \
    return static_cast<const AnimationState::Rec*>(r)->expr;
int TrackEntry::TrackIndex() const { RH_ENTRY_FIELD(track) }
bool TrackEntry::Loop() const { RH_ENTRY_FIELD(loop) }
float TrackEntry::TrackTime() const { RH_ENTRY_FIELD(trackTime) }  // bounded well inside a float's range
float TrackEntry::Delay() const { RH_ENTRY_FIELD(delay) }
#undef RH_ENTRY_FIELD

// ----------------------------------------------------------------------------------- animation state
AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : Object("AnimationState"), m_data(std::move(data)) {}
// Defined here because destroying the entries needs the complete Rec, which is known only in this
// file.
AnimationState::~AnimationState() = default;
// Counts the entries ever created, including free ones. It shows the peak use, since entries are
// reused and not removed.
std::size_t AnimationState::poolCapacity() const { return m_entries.size(); }

// A mix has a direction: setting idle to run leaves run to idle at the default. Setting the same
// pair again replaces its time.
void AnimationState::SetMix(const std::string& from, const std::string& to, float seconds) {
    for (auto& m : m_mixes)
        if (m.from == from && m.to == to) {
            m.seconds = seconds;
            return;
        }
    m_mixes.push_back({from, to, seconds});
}

float AnimationState::mixFor(const Animation& from, const Animation& to) const {
    for (const auto& m : m_mixes)
        if (m.from == from.Name && m.to == to.Name) return m.seconds;
    return m_data->defaultMix;
}

TrackEntry AnimationState::handle(int entry) const {
    // The state must be owned by a shared_ptr, since a handle refers back to it weakly. The const
    // cast is needed because the handle offers the state for changes while this method is const.
    auto self = std::static_pointer_cast<AnimationState>(std::const_pointer_cast<Object>(shared_from_this()));
    return TrackEntry(self, static_cast<uint32_t>(entry), m_entries[static_cast<std::size_t>(entry)].gen);
}

int AnimationState::newEntry(int track, const Animation& a, bool loop) {
    int i;
    // The most recently freed entry is taken first; the pool grows only when none is free. Growing
    // may move the entries, so references to them should be taken after this call.
    if (!m_free.empty()) {
        i = m_free.back();
        m_free.pop_back();
    } else {
        i = static_cast<int>(m_entries.size());
        m_entries.emplace_back();
    }
    Rec& r = m_entries[static_cast<std::size_t>(i)];
    // The generation outlives the reset. If it went back to 0, handles from an earlier use of this
    // index could match again.
    uint32_t gen = r.gen;
    r = Rec{};
    r.gen = gen;
    r.used = true;
    r.track = track;
    r.animation = &a;
    r.loop = loop;
    return i;
}

void AnimationState::queue(Kind kind, int entry, const Event& ev) {
    // Nothing is called here; drain() delivers later. The stored generation lets it drop an event
    // whose entry has been released in the meantime.
    m_events.push_back({kind, entry, m_entries[static_cast<std::size_t>(entry)].gen, std::move(ev)});
}

void AnimationState::finish(int entry) {
    // End is always queued before Dispose. The entry stays in use and its handles stay valid until
    // drain() has delivered the Dispose.
    queue(Kind::End, entry);
    dispose(entry);
}
void AnimationState::dispose(int entry) { queue(Kind::Dispose, entry); }

// Makes `entry` current and decides what becomes of the previous one. With a mix, the old entry
// gets Interrupt, the new one Start, and the old one's End and Dispose follow when advance() finds
// the mix over. Without a mix they are queued right after the Start.
void AnimationState::setCurrent(int track, int entry) {
    Track& t = m_tracks[static_cast<std::size_t>(track)];
    const int from = t.current;
    t.current = entry;
    if (from >= 0) {
        queue(Kind::Interrupt, from);
        // A track mixes out one entry at a time. If C replaces B while A is still fading into B, A
        // ends here and B becomes the one that fades.
        if (t.mixingFrom >= 0) finish(t.mixingFrom);
        const Rec& old = m_entries[static_cast<std::size_t>(from)];
        const float mix = mixFor(*old.animation, *m_entries[static_cast<std::size_t>(entry)].animation);
        // An entry that was never advanced has no motion to fade from, so setting two animations
        // in a row before an update switches straight to the second.
        const bool mixes = old.lastTime >= 0 && mix > 0;
        t.mixingFrom = mixes ? from : -1;
        t.mixTime = 0;
        t.mixDuration = mixes ? mix : 0;
        queue(Kind::Start, entry);
        if (!mixes) finish(from);
        return;
    }
    queue(Kind::Start, entry);
}

TrackEntry AnimationState::SetAnimation(int track, const std::string& name, bool loop) {
    const Animation* a = m_data->FindAnimation(name);
    // Name and track are checked before anything changes, so a failed call leaves the track
    // playing as it was.
    if (!a) throw std::invalid_argument("SetAnimation: no animation '" + name + "'");
    if (track < 0) throw std::invalid_argument("SetAnimation: negative track");
    if (static_cast<std::size_t>(track) >= m_tracks.size()) m_tracks.resize(static_cast<std::size_t>(track) + 1);
    Track& t = m_tracks[static_cast<std::size_t>(track)];
    // Queued entries never started, so they get a Dispose without an End.
    for (int q : t.queue) dispose(q);
    t.queue.clear();
    int e = newEntry(track, *a, loop);
    setCurrent(track, e);
    // Taken before the drain because a handler may replace this entry at once. The caller then
    // holds a handle that is no longer valid, not one to a different entry.
    TrackEntry h = handle(e);
    drain();
    return h;
}

TrackEntry AnimationState::AddAnimation(int track, const std::string& name, bool loop, float delay) {
    const Animation* a = m_data->FindAnimation(name);
    if (!a) throw std::invalid_argument("AddAnimation: no animation '" + name + "'");
    if (track < 0) throw std::invalid_argument("AddAnimation: negative track");
    if (static_cast<std::size_t>(track) >= m_tracks.size()) m_tracks.resize(static_cast<std::size_t>(track) + 1);
    Track& t = m_tracks[static_cast<std::size_t>(track)];
    // The new entry waits on the last one queued, or on the current one when the queue is empty;
    // its delay counts from that entry's start.
    const int last = !t.queue.empty() ? t.queue.back() : t.current;
    // With nothing to wait for, the animation starts at once. The delay is only recorded for
    // Delay() to report and does not hold back the start.
    if (last < 0) {
        TrackEntry h = SetAnimation(track, name, loop);
        m_entries[h.m_index].delay = std::max(0.0f, delay);
        return h;
    }
    int e = newEntry(track, *a, loop);
    Rec& r = m_entries[static_cast<std::size_t>(e)];
    const Rec& prev = m_entries[static_cast<std::size_t>(last)];
    // A delay of 0 or less counts back from the point where the mix would end together with the
    // previous animation. After a 2 s animation with a 0.25 s mix, 0 gives 1.75 and -0.5 gives
    // 1.25. For a looping one this uses the length of one pass.
    r.delay = delay > 0 ? delay : std::max(0.0f, prev.animation->Duration - mixFor(*prev.animation, *a) + delay);
    t.queue.push_back(e);
    return handle(e);
}

TrackEntry AnimationState::GetCurrent(int track) const {
    if (track < 0 || static_cast<std::size_t>(track) >= m_tracks.size()) return {};
    int c = m_tracks[static_cast<std::size_t>(track)].current;
    return c < 0 ? TrackEntry() : handle(c);
}

// Ends everything on the track at once, without a mix and without Interrupt. Clearing a track that
// does not exist does nothing.
void AnimationState::ClearTrack(int track) {
    if (track < 0 || static_cast<std::size_t>(track) >= m_tracks.size()) return;
    Track& t = m_tracks[static_cast<std::size_t>(track)];
    for (int q : t.queue) dispose(q);
    t.queue.clear();
    if (t.mixingFrom >= 0) finish(t.mixingFrom);
    if (t.current >= 0) finish(t.current);
    // The track is emptied before handlers run, so one that starts a new animation on it from End
    // or Dispose is not undone here.
    t = Track{};
    drain();
}

void AnimationState::ClearTracks() {
    // The size is read again on each round because a handler run by ClearTrack may add tracks.
    for (std::size_t i = 0; i < m_tracks.size(); ++i) ClearTrack(static_cast<int>(i));
}

namespace {
// How an update moves a looping entry through its passes: the pass boundaries crossed between `before`
// and `after` (capped), and the positions within the first and the last pass.
struct Passes {
    int crossed = 0;       // boundaries crossed, at most kMaxPassesPerUpdate
    bool capped = false;   // more were crossed; the rest are dropped
    double from = 0, to = 0;
};
// With a duration of 1, a step from 0.9 to 2.3 crosses 2 boundaries, from 0.9 in the first pass to
// 0.3 in the last. A step backwards crosses none. Callers sort out durations that are too short
// first, so there is no division by zero.
Passes passesOf(double before, double after, double dur) {
    Passes p;
    const double crossed = std::floor(after / dur) - std::floor(before / dur);
    p.capped = crossed > AnimationState::kMaxPassesPerUpdate;
    // The limit is applied while the count is still a double, since a huge step could give a
    // number that does not fit an int.
    p.crossed = crossed > 0 ? static_cast<int>(std::min<double>(crossed, AnimationState::kMaxPassesPerUpdate)) : 0;
    p.from = std::fmod(before, dur);
    p.to = std::fmod(after, dur);
    return p;
}
bool tooShort(double dur) { return dur < AnimationState::kMinPassSeconds; }
}  // namespace

// User events and completes of the current entry for its step from `before` to `after`, pass by pass in
// timeline order: a pass's events, then its complete.
void AnimationState::crossEvents(int cur, double before, double after, bool first) {
    const Rec& r = m_entries[static_cast<std::size_t>(cur)];
    const std::vector<Event>& events = r.animation->events;
    const double dur = r.animation->Duration;
    // events with times in (lo, hi], and those at 0 too when `atZero`
    auto fire = [&](double lo, double hi, bool atZero) {
        for (const Event& k : events)
            if ((k.time > lo || (atZero && k.time == 0)) && k.time <= hi) queue(Kind::Event, cur, k);
    };
    constexpr double kAll = std::numeric_limits<double>::infinity();
    if (!r.loop) {
        // The lower bound is exclusive, so an event exactly at the end of one step does not fire
        // again in the next. Only the first step lets in events at time 0.
        fire(before, after, first);
        // Complete comes once, in the step that reaches the duration; time then runs on past it.
        // An animation of length 0 completes on its first step.
        if (dur > 0 ? before < dur && after >= dur : first) queue(Kind::Complete, cur);
        return;
    }
    if (tooShort(dur)) {  // one pass per update
        // A step that stands still or goes back fires nothing, unless it is the entry's first.
        if (after <= before && !first) return;
        fire(-kAll, kAll, true);
        if (dur > 0 ? after > before : first) queue(Kind::Complete, cur);
        return;
    }
    const Passes p = passesOf(before, after, dur);
    if (p.crossed == 0) {
        // The step stays inside one pass. Events at 0 fire here only on the very first step; for
        // later passes they fire at the boundary that opens the pass.
        fire(p.from, p.to, first && before == 0);
        return;
    }
    // For a step from 0.9 to 2.3 with a duration of 1: the events after 0.9, a complete, one whole
    // pass with its complete, then the events from 0 to 0.3. The open upper end also takes in
    // events placed after an explicit, shorter duration.
    fire(p.from, kAll, first && before == 0);
    queue(Kind::Complete, cur);
    for (int n = 1; n < p.crossed; ++n) {
        fire(-kAll, kAll, true);
        queue(Kind::Complete, cur);
    }
    // A step that lands exactly on a boundary has `to` at 0, so the new pass's events at 0 fire
    // now, and the next step leaves them out. When the passes were capped, this last part is
    // dropped too.
    if (!p.capped) fire(-kAll, p.to, true);
}

void AnimationState::advance(float rawDt) {
    double dt = static_cast<double>(rawDt) * static_cast<double>(timeScale);
    // An infinite dt with a time scale of 0 gives NaN, which clamp would let through and which
    // would then stay in every track time.
    if (std::isnan(dt)) dt = 0;
    dt = std::clamp(dt, -kMaxStepSeconds, kMaxStepSeconds);
    // No handler runs inside this loop, as events are only queued. That is why references into the
    // tracks and entries can be held across the calls below.
    for (std::size_t ti = 0; ti < m_tracks.size(); ++ti) {
        Track& t = m_tracks[ti];
        // The entry being mixed out keeps moving so that its pose does not freeze during the
        // blend. It still reports completes, but its user events no longer fire.
        if (t.mixingFrom >= 0) {
            t.mixTime += static_cast<float>(dt);
            Rec& from = m_entries[static_cast<std::size_t>(t.mixingFrom)];
            const double before = from.trackTime, dur = from.animation->Duration;
            from.trackTime += dt;
            // an entry being mixed out still completes its passes
            if (dur > 0 && from.loop) {
                const int n = tooShort(dur) ? (from.trackTime > before ? 1 : 0) : passesOf(std::max(0.0, before), from.trackTime, dur).crossed;
                for (int i = 0; i < n; ++i) queue(Kind::Complete, t.mixingFrom);
            } else if (dur > 0 && before < dur && from.trackTime >= dur) {
                queue(Kind::Complete, t.mixingFrom);
            }
            if (t.mixTime >= t.mixDuration) {
                finish(t.mixingFrom);
                t.mixingFrom = -1;
            }
        }
        if (t.current < 0) continue;
        const int cur = t.current;
        Rec& r = m_entries[static_cast<std::size_t>(cur)];
        const double before = std::max(0.0, r.trackTime);
        // Must be read before lastTime is set below. That assignment also marks the entry as
        // played, which setCurrent looks at when it decides on a mix.
        const bool first = r.lastTime < 0;
        r.lastTime = r.trackTime;
        r.trackTime += dt;
        crossEvents(cur, before, r.trackTime, first);
        // a due queued entry takes over
        if (!t.queue.empty()) {
            // At most one queued entry starts per track and update. It begins at time 0 whatever
            // the overshoot: with a delay of 1 and a track time of 1.05, the extra 0.05 is not
            // carried over. Its own first step comes with the next update.
            const int next = t.queue.front();
            if (m_entries[static_cast<std::size_t>(cur)].trackTime >= m_entries[static_cast<std::size_t>(next)].delay) {
                t.queue.erase(t.queue.begin());
                setCurrent(static_cast<int>(ti), next);
            }
        }
    }
}

void AnimationState::Update(float dt) {
    advance(dt);
    drain();
}

void AnimationState::Update(float dt, Skeleton& skeleton) {
    advance(dt);
    // The pose is applied before events are delivered, so handlers see this frame's pose and can
    // adjust it without being overwritten. An animation they start shows from the next update.
    Apply(skeleton);
    drain();
}

// Delivers queued events in order to the handlers subscribed when each dispatch begins (the entry's own
// first, then the state's); an entry goes back to the pool right after its dispose event, and its own
// handlers go with it.
void AnimationState::drain() {
    if (m_draining) return;  // the outer drain reaches events queued by handlers
    m_draining = true;
    // A handler may drop the last outside reference to this state; this one keeps it alive until
    // the loop is done.
    auto keep = shared_from_this();
    std::vector<Sub> subs;
    // Handlers may queue more events while this runs. The index and the size read anew on each
    // round reach those too, where an iterator could be left dangling; the event is copied for the
    // same reason.
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const Queued q = m_events[i];
        Rec& r = m_entries[static_cast<std::size_t>(q.entry)];
        // Skips events of an entry already released, such as a second Dispose queued for the same
        // entry.
        if (!r.used || r.gen != q.gen) continue;
        TrackEntry h = handle(q.entry);
        // Handlers are called from a copy, so they may subscribe and unsubscribe freely. One
        // removed during a dispatch still gets that event, and one added waits for the next.
        subs.clear();
        for (const auto& s : m_subs)
            if (s.kind == q.kind && s.entry == q.entry && s.gen == q.gen) subs.push_back(s);
        for (const auto& s : m_subs)
            if (s.kind == q.kind && s.entry < 0) subs.push_back(s);
        for (const auto& s : subs) {
            engine::guarded([&] {
                if (q.kind == Kind::Event)
                    s.efn(h, q.event);
                else
                    s.fn(h);
            });
        }
        if (q.kind == Kind::Dispose) {
            // Looked up again because a handler may have started animations and grown the pool,
            // which can move the entries.
            Rec& d = m_entries[static_cast<std::size_t>(q.entry)];
            if (d.used && d.gen == q.gen) {
                // No track may keep the index of an entry that the pool is about to hand out
                // again.
                for (auto& t : m_tracks) {
                    if (t.current == q.entry) t.current = -1;
                    if (t.mixingFrom == q.entry) t.mixingFrom = -1;
                }
                std::erase_if(m_subs, [&](const Sub& s) { return s.entry == q.entry && s.gen == q.gen; });
                d.used = false;
                // From here on every handle to the entry is invalid, before its index can be
                // reused.
                ++d.gen;
                m_free.push_back(q.entry);
            }
        }
    }
    // Emptied only after the loop, since events are found by index until then.
    m_events.clear();
    m_draining = false;
}

int AnimationState::add(Sub s) {
    s.id = m_nextSub++;
    m_subs.push_back(std::move(s));
    return m_subs.back().id;
}
int AnimationState::Subscribe(Kind kind, Handler fn, std::shared_ptr<const void> key) {
    // User events carry data that a plain Handler has no parameter for, so they are turned away
    // here.
    if (kind == Kind::Event) throw std::invalid_argument("Subscribe: user events take SubscribeEvent");
    // An entry index of -1 marks a subscription to the whole state, which hears the event from
    // every entry. `key` is not used for delivery; findSubscription offers it to its caller to
    // recognise a handler.
    return add({0, kind, -1, 0, std::move(fn), nullptr, std::move(key)});
}
int AnimationState::SubscribeEvent(EventHandler fn, std::shared_ptr<const void> key) {
    return add({0, Kind::Event, -1, 0, nullptr, std::move(fn), std::move(key)});
}
int AnimationState::Subscribe(const TrackEntry& e, Kind kind, Handler fn, std::shared_ptr<const void> key) {
    if (kind == Kind::Event) throw std::invalid_argument("Subscribe: user events take SubscribeEvent");
    // An entry's index means something only in its own state, so a handle from another one is
    // refused like a disposed one.
    if (!e.valid() || e.state().get() != this) throw std::logic_error("the track entry was disposed");
    return add({0, kind, static_cast<int>(e.m_index), e.m_gen, std::move(fn), nullptr, std::move(key)});
}
int AnimationState::SubscribeEvent(const TrackEntry& e, EventHandler fn, std::shared_ptr<const void> key) {
    if (!e.valid() || e.state().get() != this) throw std::logic_error("the track entry was disposed");
    return add({0, Kind::Event, static_cast<int>(e.m_index), e.m_gen, nullptr, std::move(fn), std::move(key)});
}
// An unknown id is ignored, so it does no harm to unsubscribe a handler that went away with its
// entry.
void AnimationState::Unsubscribe(int id) {
    std::erase_if(m_subs, [id](const Sub& s) { return s.id == id; });
}
// Searches from the newest back, so a handler added twice is found by its latest subscription
// first. Without an entry only state-wide subscriptions are considered. Returns 0 when nothing
// matches; `match` receives null for a subscription made without a key.
int AnimationState::findSubscription(Kind kind, const TrackEntry* entry, const std::function<bool(const void*)>& match) const {
    const int index = entry ? static_cast<int>(entry->m_index) : -1;
    const uint32_t gen = entry ? entry->m_gen : 0;
    for (auto it = m_subs.rbegin(); it != m_subs.rend(); ++it)
        if (it->kind == kind && it->entry == index && (index < 0 || it->gen == gen) && match(it->key.get())) return it->id;
    return 0;
}
int AnimationState::subscriberCount() const { return static_cast<int>(m_subs.size()); }
// Entries that have ended but still wait for their Dispose to be delivered count as in use.
std::size_t AnimationState::entriesInUse() const {
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const Rec& r) { return r.used; }));
}

// -------------------------------------------------------------------------------------------- applying
namespace {
// The value of a linear timeline at `t`: `stride` floats into `out`.
void sample(const Timeline& tl, float t, int stride, float* out) {
    const auto& ts = tl.times;
    // The first key after `t`, so key i - 1 is the one at or before it. The timeline must have at
    // least one key; applyEntry skips empty ones.
    std::size_t i = static_cast<std::size_t>(std::upper_bound(ts.begin(), ts.end(), t) - ts.begin());
    // Outside the keys the nearest one holds: with keys at 0.5 and 1, time 0.2 gives the first and
    // any time from 1 on gives the last.
    if (i == 0 || i == ts.size()) {
        const std::size_t k = i == 0 ? 0 : ts.size() - 1;
        for (int s = 0; s < stride; ++s) out[s] = tl.values[k * static_cast<std::size_t>(stride) + static_cast<std::size_t>(s)];
        return;
    }
    // With keys of 10 at time 1 and 30 at time 3, time 1.5 gives f = 0.25 and a value of 15.
    // Angles are blended the same way, so 350 to 10 turns back through 180.
    const float span = ts[i] - ts[i - 1], f = span > 0 ? (t - ts[i - 1]) / span : 1.0f;
    for (int s = 0; s < stride; ++s) {
        const float a = tl.values[(i - 1) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(s)];
        const float b = tl.values[i * static_cast<std::size_t>(stride) + static_cast<std::size_t>(s)];
        out[s] = a + (b - a) * f;
    }
}
}  // namespace

void AnimationState::applyEntry(const Rec& e, Skeleton& sk, float alpha) const {
    const Animation& a = *e.animation;
    double time = std::max(0.0, e.trackTime);
    // A loop wraps and anything else stops at its end: at track time 2 of a 2 s animation, a loop
    // shows its first frame and a single run its last. The wrap is done in double, so long-running
    // loops stay exact.
    if (a.Duration > 0) time = e.loop ? std::fmod(time, static_cast<double>(a.Duration)) : std::min(time, static_cast<double>(a.Duration));
    // The limit matters when the duration is 0 and the time was not reduced above: casting a
    // double beyond a float's range is undefined.
    const float t = static_cast<float>(std::min(time, 1e30));
    for (const auto& tl : a.timelines) {
        if (tl.times.empty()) continue;
        if (tl.kind == Timeline::Attachment) {
            // Attachments cannot be blended, so they switch at the halfway point.
            if (alpha < 0.5f) continue;
            std::size_t i = static_cast<std::size_t>(std::upper_bound(tl.times.begin(), tl.times.end(), t) - tl.times.begin());
            // Before its first key an attachment timeline changes nothing, unlike the other
            // timelines, which already hold their first value.
            if (i == 0) continue;
            sk.slots[static_cast<std::size_t>(tl.target)].attachment = tl.names[i - 1];
            continue;
        }
        float v[4];
        if (tl.kind == Timeline::Color) {
            sample(tl, t, 4, v);
            engine::Color& c = sk.slots[static_cast<std::size_t>(tl.target)].color;
            c = engine::Color::Lerp(c, {v[0], v[1], v[2], v[3]}, alpha);
            continue;
        }
        const BoneData& setup = sk.data().bones[static_cast<std::size_t>(tl.target)];
        Skeleton::Bone& b = sk.bones[static_cast<std::size_t>(tl.target)];
        switch (tl.kind) {
            case Timeline::Rotate:
                sample(tl, t, 1, v);
                // The target is setup plus key, not the current rotation plus key. At alpha 1 a
                // higher track therefore replaces what a lower one did to this bone, and does not
                // add to it.
                b.rotation += (setup.rotation + v[0] - b.rotation) * alpha;
                break;
            case Timeline::Translate:
                sample(tl, t, 2, v);
                b.x += (setup.x + v[0] - b.x) * alpha;
                b.y += (setup.y + v[1] - b.y) * alpha;
                break;
            case Timeline::Scale:
                sample(tl, t, 2, v);
                b.scaleX += (setup.scaleX * v[0] - b.scaleX) * alpha;
                b.scaleY += (setup.scaleY * v[1] - b.scaleY) * alpha;
                break;
            default: break;
        }
    }
}

// Each track poses over the tracks below it. While a track mixes, the pose is the straight blend of the
// entry mixed out and the one mixed in, each applied over the pose below: from * (1 - a) + to * a.
void AnimationState::Apply(Skeleton& sk) const {
    // Starting from the setup pose returns bones that no track moves any more to their place, and
    // keeps values from building up over frames.
    sk.SetToSetupPose();
    for (const auto& t : m_tracks) {
        if (t.current < 0) continue;
        // A mix 0.05 s into its 0.2 s gives 0.25: three quarters of the old entry and one quarter
        // of the new.
        const float a = t.mixingFrom >= 0 && t.mixDuration > 0 ? std::min(1.0f, t.mixTime / t.mixDuration) : 1.0f;
        if (t.mixingFrom < 0 || a >= 1) {
            applyEntry(m_entries[static_cast<std::size_t>(t.current)], sk, 1);
            continue;
        }
        // The pose of the lower tracks, saved so that both entries start from it. These buffers
        // belong to the state and are reused between calls, so two Apply calls on one state must
        // not overlap.
        m_base = sk.bones;
        m_baseSlots = sk.slots;
        applyEntry(m_entries[static_cast<std::size_t>(t.mixingFrom)], sk, 1);
        // The swap moves the old entry's pose out without copying. What it leaves in the skeleton
        // is stale, and the assignments below overwrite it.
        m_from.swap(sk.bones);
        m_fromSlots.swap(sk.slots);
        sk.bones = m_base;
        sk.slots = m_baseSlots;
        applyEntry(m_entries[static_cast<std::size_t>(t.current)], sk, 1);
        // Only local values are blended; the world matrices follow from them in the final update.
        for (std::size_t i = 0; i < sk.bones.size(); ++i) {
            Skeleton::Bone& b = sk.bones[i];
            const Skeleton::Bone& f = m_from[i];
            b.x = f.x + (b.x - f.x) * a, b.y = f.y + (b.y - f.y) * a;
            b.rotation = f.rotation + (b.rotation - f.rotation) * a;
            b.scaleX = f.scaleX + (b.scaleX - f.scaleX) * a, b.scaleY = f.scaleY + (b.scaleY - f.scaleY) * a;
        }
        for (std::size_t i = 0; i < sk.slots.size(); ++i) {
            sk.slots[i].color = engine::Color::Lerp(m_fromSlots[i].color, sk.slots[i].color, a);
            // The old entry's attachment stays until the mix is half done, matching the switch in
            // applyEntry.
            if (a < 0.5f) sk.slots[i].attachment = m_fromSlots[i].attachment;
        }
    }
    sk.UpdateWorldTransform();
}

// ------------------------------------------------------------------------------------------ components
namespace {
// Weak references, so being on the list does not keep a component alive.
std::vector<std::weak_ptr<engine::Component>>& players() {
    static std::vector<std::weak_ptr<engine::Component>> all;
    return all;
}
void stepSkeletons(float dt) {
    auto& all = players();
    std::erase_if(all, [](const std::weak_ptr<engine::Component>& w) { return w.expired() || w.lock()->destroyed(); });
    // Handlers may create players and so append to the list. The fixed count leaves those for the
    // next step, and indexing stays valid if the list moves.
    const std::size_t n = all.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto c = all[i].lock();
        // Checked again here because an earlier player's handler may have destroyed or disabled
        // this one since the clean-up above.
        if (!c || c->destroyed() || !c->isActiveAndEnabled()) continue;
        if (auto* p = dynamic_cast<SkeletonPlayer*>(c.get())) p->advance(dt);
    }
}
void enlist(engine::Component& c) {
    // A component not owned by a shared_ptr cannot be referred to weakly. It is listed as an empty
    // entry, which the next step removes, so it is never advanced.
    players().push_back(c.weak_from_this().lock() ? std::static_pointer_cast<engine::Component>(c.shared_from_this())
                                                  : nullptr);
    // The step is installed with the first skeleton component and only once.
    static bool installed = false;
    if (!installed) {
        installed = true;
        engine::Player::setAnimationStep(engine::Player::AnimationStep::Skeletal, &stepSkeletons);
    }
}
}  // namespace

// The state and the skeleton are always replaced together, since their indices only fit the data
// they were made from. Playing animations, mixes and subscriptions on the old state do not carry
// over, and null data clears both.
void SkeletonPlayer::setSkeletonDataAsset(std::shared_ptr<SkeletonData> data) {
    m_data = std::move(data);
    m_state = m_data ? std::make_shared<AnimationState>(m_data) : nullptr;
    m_skeleton = m_data ? std::make_unique<Skeleton>(m_data) : nullptr;
}

void SkeletonPlayer::advance(float dt) {
    // The component's time scale multiplies with the state's own, so 2 here and 0.5 there play at
    // normal speed. The skeleton is only touched before handlers run, so one that replaces the
    // data does not leave the update using a deleted skeleton.
    if (!m_state) return;
    auto keep = m_state;  // a handler may replace the data
    if (m_skeleton)
        keep->Update(dt * timeScale, *m_skeleton);
    else
        keep->Update(dt * timeScale);
}

void SkeletonAnimation::Awake() { enlist(*this); }
void SkeletonGraphic::Awake() { enlist(*this); }

// World skeletons count a skeleton unit as a sprite pixel (100 to the world unit).
void SkeletonAnimation::emit(engine::DrawList& out) const {
    if (m_skeleton && attached()) m_skeleton->emit(out, transform().localToWorldMatrix(), 0.01f, engine::Color::white());
}
void SkeletonGraphic::emit(engine::DrawList& out) const {
    // One skeleton unit is one local unit here, and the component's colour tints every slot.
    if (m_skeleton && attached()) m_skeleton->emit(out, transform().localToWorldMatrix(), 1.0f, color);
}

}  // namespace rh::skeletal
