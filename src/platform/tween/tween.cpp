// The tween store and the frame rules.
//
// Sections: records - dispatch and lifetime - values - advancing - sequences - handle - creators - frame loop.
#include "platform/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>

#include "platform/engine/log.h"
#include "platform/engine/object.h"
#include "platform/engine/player.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"

namespace rh::tween {

using engine::Color;
using engine::Vector2;
using engine::Vector3;

// ------------------------------------------------------------------------------------------- records
namespace {

// The kind decides which type readValue and applyAt cast Rec::target back to. A new kind that
// drives a value needs a case in both, and a creator that passes a pointer of exactly that type.
enum Kind : uint8_t {
    kFloatRef,     // target: float*
    kFloatAccess,  // getter / setter in the slot's extras
    kMove,
    kLocalMove,
    kScale,
    kRotate,
    kLocalRotate,
    kAnchorPos,
    kPath,
    kColor,
    kFade,
    kGroupFade,
    kSequence,
};

// kKilled is the stretch between death and reuse of the slot: alive() already says no, while rec()
// still finds the record, so an OnKill callback can read the tween's values.
enum State : uint8_t { kFree, kLive, kKilled };

enum Flag : uint8_t {
    // Set by begin() and kept through Rewind and Restart, so the start value is captured once and
    // OnStart does not fire again.
    kStarted = 1,
    kPaused = 2,
    kDone = 4,  // completed (kept alive by auto-kill off, or a finished sequence child)
    kAutoKill = 8,
    // Its sequence drives it through childGoto; Update skips it and drops it from the active list.
    kChild = 16,
    // Extras::object and objectWeak are filled in, and targetGone has something to check.
    kHasObject = 32,
    kHasExtras = 64,  // callbacks, accessors, path or children were set: clear them on free
};

// The hot part: what one frame's advance of a plain tween reads.
struct Rec {
    void* target = nullptr;
    float pos = 0;  // time within the current loop
    float duration = 0;
    float delay = 0;
    float delayLeft = 0;
    int32_t loops = 1;
    int32_t completed = 0;
    uint32_t gen = 0;
    int32_t lane = -1;  // index of its frame-loop entry while that entry drives it (see Store::Entry)
    uint8_t state = kFree;
    uint8_t kind = kFloatRef;
    uint8_t ease = static_cast<uint8_t>(Ease::OutQuad);
    uint8_t loopType = 0;
    uint8_t flags = 0;
    uint8_t dims = 1;
    int16_t waypoint = -1;
    float from[4] = {};
    float to[4] = {};
};

// One item on a sequence's timeline, either a tween or a callback. The callback is shared so that
// seqGoto can hold a copy while it runs, even if the list changes under it.
struct Child {
    float at = 0;
    uint32_t slot = UINT32_MAX;  // UINT32_MAX: a callback
    uint32_t gen = 0;
    std::shared_ptr<Callback> fn;
    bool fired = false;
};

// The cold part: kept per slot, reused with it.
struct Extras {
    // Must not be dereferenced before objectWeak has been checked, as it may dangle once the
    // object is gone.
    engine::Object* object = nullptr;
    std::weak_ptr<engine::Object> objectWeak;
    std::shared_ptr<Callback> cb[static_cast<int>(Event::Count)];
    std::shared_ptr<WaypointCallback> waypoint;
    std::function<float()> get;
    std::function<void(float)> set;
    std::vector<Vector3> points;   // path, point 0 filled in at start
    std::vector<float> distances;  // cumulative, same size as points
    std::vector<Child> children;
    float lastStart = 0;  // where the last added child starts (Join)
    float seqTime = -1;   // the sequence position last applied
};

struct Store {
    std::vector<Rec> recs;
    std::deque<Extras> extras;  // stable addresses: a callback may create tweens while it runs
    std::vector<uint32_t> freeSlots;
    // One per top-level tween, in creation order. A running free value with nothing to call (no callbacks,
    // no object, no delay left, not paused, done or in a sequence, inside a forward pass) is driven by its
    // entry alone: `target` is set, the entry's `pos` is the authoritative time, `aux` holds the ease, and
    // the record's `lane` points back here. Any other tween has `target` null and `aux` its generation.
    // Every access to a record through a handle first hands the time back to the record (demote), so the
    // frame loop reads one dense array for such tweens and nothing else.
    struct Entry {
        float* target;
        float pos, duration, from, to;
        uint32_t slot, aux;
    };
    std::vector<Entry> active;
    std::vector<uint32_t> pendingFree;
    int depth = 0;  // > 0 while updating or inside a callback: frees wait
    bool drops = false;  // a tween was killed or joined a sequence: `active` has entries to drop
    // Raised by makeTween and lowered by killSlot, so sequence children and completed tweens that
    // are kept count too.
    int live = 0;
};

Store g_store;
inline Store& store() { return g_store; }

// Tween identities come from the engine's id sequence (so hash keys never collide with objects'), taken
// in blocks so that making a tween costs no atomic operation.
int32_t nextIdentity() {
    // Plain statics without a lock, like the store itself, so tweens must be made on one thread. A
    // block that starts at 5000 serves ids 5000 to 9095; the call after that finds next == end and
    // fetches another block.
    static int32_t next = 0, end = 0;
    if (next == end) {
        constexpr int32_t kBlock = 4096;
        next = engine::Object::newInstanceIds(kBlock);
        end = next + kBlock;
    }
    return next++;
}

// Takes a tween out of its entry's care: the record gets the current time back.
void demote(Rec& r) {
    Store::Entry& e = store().active[static_cast<std::size_t>(r.lane)];
    r.pos = e.pos;
    e.target = nullptr;
    e.aux = r.gen;
    r.lane = -1;
}

bool alive(uint32_t slot, uint32_t gen) {
    Store& s = store();
    if (slot >= s.recs.size()) return false;
    Rec& r = s.recs[slot];
    if (r.gen != gen || r.state != kLive) return false;
    if (r.lane >= 0) demote(r);
    return true;
}

Rec* rec(uint32_t slot, uint32_t gen) {
    Store& s = store();
    if (slot >= s.recs.size() || s.recs[slot].gen != gen || s.recs[slot].state == kFree) return nullptr;
    Rec& r = s.recs[slot];
    if (r.lane >= 0) demote(r);
    return &r;
}

// ------------------------------------------------------------------------------ dispatch and lifetime
void freeSlot(uint32_t slot) {
    Store& s = store();
    Rec& r = s.recs[slot];
    if (r.flags & (kHasExtras | kHasObject)) {
        Extras& x = s.extras[slot];
        x.object = nullptr;
        x.objectWeak.reset();
        for (auto& c : x.cb) c.reset();
        x.waypoint.reset();
        x.get = nullptr;
        x.set = nullptr;
        x.points.clear();
        x.distances.clear();
        x.children.clear();
        x.lastStart = 0;
        x.seqTime = -1;
    }
    r.state = kFree;
    r.lane = -1;
    r.flags = 0;
    r.target = nullptr;
    ++r.gen;
    s.freeSlots.push_back(slot);
}

void drainFrees() {
    Store& s = store();
    if (s.depth > 0) return;
    // Backwards, so that the free list hands the slots out again in ascending order (memory order for
    // the records and the frame loop's entries alike).
    for (auto it = s.pendingFree.rbegin(); it != s.pendingFree.rend(); ++it) freeSlot(*it);
    s.pendingFree.clear();
}

// Marks a stretch in which slots must keep their identity. Scopes nest, and the outermost one
// frees what was killed meanwhile.
struct Depth {
    Depth() { ++store().depth; }
    ~Depth() {
        if (--store().depth == 0) drainFrees();
    }
};

// Calls the callback of `kind`, if any; false when the tween did not survive it.
bool fire(uint32_t slot, uint32_t gen, Event kind, int arg = 0) {
    Store& s = store();
    // Without extras there can be no callback, so the common tween pays for one flag test only.
    if (!(s.recs[slot].flags & kHasExtras)) return alive(slot, gen);
    Extras& x = s.extras[slot];
    Depth d;
    try {
        // A path change runs both forms: the callback that takes the point's index, then a plain
        // one set through On().
        if (kind == Event::WaypointChange && x.waypoint) {
            std::shared_ptr<WaypointCallback> keep = x.waypoint;  // the callback may replace itself
            (*keep)(arg);
        }
        if (auto& c = x.cb[static_cast<int>(kind)]) {
            std::shared_ptr<Callback> keep = c;
            (*keep)();
        }
    } catch (const std::exception& e) {
        // A throwing callback is logged and the tween carries on; nothing derived from
        // std::exception reaches the frame loop from here.
        engine::Log::Error(std::string("tween callback: ") + e.what());
    } catch (...) {
        engine::Log::Error("tween callback: unknown exception");
    }
    // Callers must stop when this is false, as the callback may have killed the tween. It is false
    // for the Kill event in any case, and killSlot ignores the result.
    return alive(slot, gen);
}

void killSlot(uint32_t slot, uint32_t gen);

bool targetGone(const Rec& r, uint32_t slot) {
    if (!(r.flags & kHasObject)) return false;
    const Extras& x = store().extras[slot];
    // The weak pointer comes first, since the raw pointer may be read only while the object still
    // exists. An object marked destroyed counts as gone even if something still owns it.
    return x.objectWeak.expired() || x.object->destroyed();
}

void killSlot(uint32_t slot, uint32_t gen) {
    Store& s = store();
    if (!alive(slot, gen)) return;
    Depth d;
    s.recs[slot].state = kKilled;
    --s.live;
    s.drops = true;
    fire(slot, gen, Event::Kill);
    if (s.recs[slot].kind == kSequence) {
        // Children die with their sequence; by index, as their callbacks may touch the list.
        for (std::size_t i = 0; i < s.extras[slot].children.size(); ++i) {
            Child c = s.extras[slot].children[i];
            if (c.slot != UINT32_MAX) killSlot(c.slot, c.gen);
        }
    }
    s.pendingFree.push_back(slot);
}

// ------------------------------------------------------------------------------------------- values
void readValue(Rec& r, uint32_t slot, float* out) {
    Extras& x = store().extras[slot];
    switch (r.kind) {
        case kFloatRef: out[0] = *static_cast<float*>(r.target); break;
        // An accessor tween without a getter starts from 0.
        case kFloatAccess: out[0] = x.get ? x.get() : 0.0f; break;
        case kMove:
        case kPath: {
            Vector3 p = static_cast<engine::Transform*>(r.target)->position();
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            break;
        }
        case kLocalMove: {
            Vector3 p = static_cast<engine::Transform*>(r.target)->localPosition();
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            break;
        }
        case kScale: {
            Vector3 p = static_cast<engine::Transform*>(r.target)->localScale();
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            break;
        }
        case kRotate:
        case kLocalRotate: {
            auto* t = static_cast<engine::Transform*>(r.target);
            Vector3 e = r.kind == kRotate ? t->eulerAngles() : t->localEulerAngles();
            out[0] = e.x, out[1] = e.y, out[2] = e.z;
            break;
        }
        case kAnchorPos: {
            Vector2 p = static_cast<engine::RectTransform*>(r.target)->anchoredPosition();
            out[0] = p.x, out[1] = p.y;
            break;
        }
        case kColor: {
            Color c = static_cast<engine::ui::Graphic*>(r.target)->color;
            out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
            break;
        }
        case kFade: out[0] = static_cast<engine::ui::Graphic*>(r.target)->color.a; break;
        case kGroupFade: out[0] = static_cast<engine::ui::CanvasGroup*>(r.target)->alpha; break;
        default: break;
    }
}

// Moves along the path to fraction e; fires OnWaypointChange when the point reached changes.
bool applyPath(uint32_t slot, uint32_t gen, float e) {
    Store& s = store();
    Extras& x = s.extras[slot];
    if (x.points.empty()) return true;
    // Distance travelled, turned into a segment and a fraction of it. With distances 0, 3 and 7
    // and e = 0.5, d is 3.5, the loop stops at i = 1 and f is 0.5 / 4 = 0.125. An ease above 1
    // stops at the last point, while one below 0 extends the first segment backwards.
    float d = e * x.distances.back();
    std::size_t i = 0;
    while (i + 1 < x.points.size() && x.distances[i + 1] <= d) ++i;
    Vector3 p = x.points[i];
    if (i + 1 < x.points.size()) {
        float seg = x.distances[i + 1] - x.distances[i];
        // Points that coincide give a segment of length 0, which must not divide.
        float f = seg > 0 ? (d - x.distances[i]) / seg : 0.0f;
        p = Vector3::LerpUnclamped(x.points[i], x.points[i + 1], f);
    }
    static_cast<engine::Transform*>(s.recs[slot].target)->setPosition(p);
    if (s.recs[slot].waypoint != static_cast<int16_t>(i)) {
        // Stored before the callback, so the same point is not reported again from inside it.
        s.recs[slot].waypoint = static_cast<int16_t>(i);
        return fire(slot, gen, Event::WaypointChange, static_cast<int>(i));
    }
    return true;
}

// Sets the target to the value at fraction `f` of a pass (already direction-corrected); false when a
// callback run by the setter killed the tween.
bool applyAt(uint32_t slot, uint32_t gen, float f) {
    Store& s = store();
    Rec& r = s.recs[slot];
    float e = evaluate(static_cast<Ease>(r.ease), f);
    float v[4];
    // The ease may go beyond [0, 1], so the value may pass either end. From 10 to 20 with e = 1.1
    // gives 21.
    for (int i = 0; i < r.dims; ++i) v[i] = r.from[i] + (r.to[i] - r.from[i]) * e;
    switch (r.kind) {
        case kFloatRef: *static_cast<float*>(r.target) = v[0]; break;
        case kFloatAccess: {
            Extras& x = s.extras[slot];
            if (x.set) {
                Depth d;
                try {
                    x.set(v[0]);
                } catch (const std::exception& ex) {
                    engine::Log::Error(std::string("tween setter: ") + ex.what());
                }
            }
            // r may be stale after the setter, so only slot and generation are used here.
            return alive(slot, gen);
        }
        case kMove: static_cast<engine::Transform*>(r.target)->setPosition({v[0], v[1], v[2]}); break;
        case kLocalMove: static_cast<engine::Transform*>(r.target)->setLocalPosition({v[0], v[1], v[2]}); break;
        case kScale: static_cast<engine::Transform*>(r.target)->setLocalScale({v[0], v[1], v[2]}); break;
        case kRotate: static_cast<engine::Transform*>(r.target)->setEulerAngles({v[0], v[1], v[2]}); break;
        case kLocalRotate: static_cast<engine::Transform*>(r.target)->setLocalEulerAngles({v[0], v[1], v[2]}); break;
        case kAnchorPos: static_cast<engine::RectTransform*>(r.target)->setAnchoredPosition({v[0], v[1]}); break;
        case kColor: static_cast<engine::ui::Graphic*>(r.target)->color = {v[0], v[1], v[2], v[3]}; break;
        case kFade: static_cast<engine::ui::Graphic*>(r.target)->color.a = v[0]; break;
        case kGroupFade: static_cast<engine::ui::CanvasGroup*>(r.target)->alpha = v[0]; break;
        case kPath: return applyPath(slot, gen, e);
        default: break;
    }
    return true;
}

// The fraction of a pass at `pos` after `completed` passes, direction included.
float fractionOf(const Rec& r, float pos, int completed) {
    // A duration of 0 counts as already at the end. On odd yoyo passes the fraction is mirrored,
    // so a quarter of the way through the second pass gives 0.75.
    float f = r.duration > 0 ? pos / r.duration : 1.0f;
    if (r.loopType == static_cast<uint8_t>(LoopType::Yoyo) && (completed & 1)) f = 1 - f;
    return f;
}

bool seqGoto(uint32_t slot, uint32_t gen, float t);

// Applies the state at (pos, completed): the target's value, or a sequence's children.
bool applyState(uint32_t slot, uint32_t gen) {
    Rec& r = store().recs[slot];
    if (r.kind == kSequence) {
        float f = fractionOf(r, r.pos, r.completed);
        // A sequence turns the fraction back into a time. With a duration of 4, pos 1 on a
        // backward pass puts the children at time 3.
        return seqGoto(slot, gen, f * r.duration);
    }
    return applyAt(slot, gen, fractionOf(r, r.pos, r.completed));
}

// Reads the start value (the path's point 0, the shorter way round for rotations).
void captureStart(uint32_t slot) {
    Store& s = store();
    Rec& r = s.recs[slot];
    if (r.kind == kSequence) return;
    if (r.kind == kPath) {
        Extras& x = s.extras[slot];
        Vector3 p = static_cast<engine::Transform*>(r.target)->position();
        // Replaces the placeholder that DOPath put in as point 0. This has to happen before the
        // distances are summed.
        x.points.front() = p;
        x.distances.assign(x.points.size(), 0.0f);
        for (std::size_t i = 1; i < x.points.size(); ++i)
            x.distances[i] = x.distances[i - 1] + Vector3::Distance(x.points[i - 1], x.points[i]);
        r.waypoint = -1;
        r.from[0] = 0;
        r.to[0] = 1;
        return;
    }
    readValue(r, slot, r.from);
    // Moves the target angle to the nearest equivalent one. From 350 to 10 the difference is 20,
    // so the end becomes 370 and the turn is not 340 degrees backwards.
    if (r.kind == kRotate || r.kind == kLocalRotate)
        for (int i = 0; i < 3; ++i) r.to[i] = r.from[i] + engine::Mathf::DeltaAngle(r.from[i], r.to[i]);
}

// First played frame: start value, OnStart, OnPlay. False when a callback killed the tween.
bool begin(uint32_t slot, uint32_t gen) {
    Rec& r = store().recs[slot];
    // Set before the callbacks, so a Complete or Kill made inside OnStart does not begin the tween
    // a second time.
    r.flags |= kStarted;
    captureStart(slot);
    return fire(slot, gen, Event::Start) && fire(slot, gen, Event::Play);
}

// ---------------------------------------------------------------------------------------- advancing
// The end: final value, OnUpdate, OnStepComplete, OnComplete, then auto-kill.
void finish(uint32_t slot, uint32_t gen) {
    Rec& r0 = store().recs[slot];
    // An endless tween is closed after the pass it is in; a finite one jumps to its full count,
    // and the passes skipped report no step of their own.
    r0.completed = r0.loops < 0 ? r0.completed + 1 : r0.loops;
    r0.pos = r0.duration;
    // After an even number of yoyo passes the value is back at the start.
    float f = (r0.loopType == static_cast<uint8_t>(LoopType::Yoyo) && r0.completed % 2 == 0) ? 0.0f : 1.0f;
    bool ok = r0.kind == kSequence ? seqGoto(slot, gen, f * r0.duration) : applyAt(slot, gen, f);
    if (!ok || !fire(slot, gen, Event::Update) || !fire(slot, gen, Event::StepComplete)) return;
    // Set before OnComplete, so IsComplete is already true inside the callback.
    store().recs[slot].flags |= kDone;
    if (!fire(slot, gen, Event::Complete)) return;
    Rec& r = store().recs[slot];
    // The flags are read afresh because OnComplete may have changed them: a Restart there clears
    // kDone, and the tween lives on. A child stays until its sequence dies, as the sequence may
    // run it again.
    if ((r.flags & kAutoKill) && !(r.flags & kChild) && (r.flags & kDone)) killSlot(slot, gen);
}

// Moves the span on by its own length for the next incremental pass: 0 to 10 becomes 10 to 20,
// then 20 to 30.
void incrementSpan(Rec& r) {
    for (int i = 0; i < r.dims; ++i) {
        float span = r.to[i] - r.from[i];
        r.from[i] = r.to[i];
        r.to[i] += span;
    }
}

// Back to the first pass's span after incremental loops, and to the first pass.
void rewindState(uint32_t slot) {
    Rec& r = store().recs[slot];
    if (r.loopType == static_cast<uint8_t>(LoopType::Incremental))
        for (int k = 0; k < r.completed; ++k)
            for (int i = 0; i < r.dims; ++i) {
                float span = r.to[i] - r.from[i];
                r.to[i] = r.from[i];
                r.from[i] -= span;
            }
    // kStarted stays set, so the next run uses the start value already captured.
    r.flags &= static_cast<uint8_t>(~kDone);
    r.delayLeft = r.delay;
    r.pos = 0;
    r.completed = 0;
    if (r.kind == kSequence)
        for (auto& c : store().extras[slot].children) c.fired = false;
}

// One frame for a top-level tween: drop it if its target is gone, use up the delay, begin it if
// needed, step through the passes that dt covers, then apply the value once and fire OnUpdate.
void advance(uint32_t slot, uint32_t gen, float dt) {
    Store& s = store();
    {
        Rec& r = s.recs[slot];
        if (r.flags & (kPaused | kDone)) return;
        // Checked before the delay and before begin(), so neither the start value nor the new
        // value touches a vanished object.
        if (targetGone(r, slot)) {
            killSlot(slot, gen);
            return;
        }
        if (r.delayLeft > 0) {
            r.delayLeft -= dt;
            if (r.delayLeft > 0) return;
            // Time beyond the delay counts towards the first pass. With 0.1 left and dt 0.25, the
            // tween starts with 0.15.
            dt = -r.delayLeft;
            r.delayLeft = 0;
        }
        // The start value is read here, after the delay, so changes made to the target during the
        // delay are taken in.
        if (!(r.flags & kStarted) && !begin(slot, gen)) return;
    }
    // Fetched anew, since begin() runs callbacks that may have grown the records.
    Rec* r = &s.recs[slot];
    r->pos += dt;
    int guard = 0;
    // One long frame may cover several passes. With duration 0.5, three loops and pos 1.2, two
    // passes are counted and pos ends at 0.2. The last pass of a finite tween goes to finish()
    // instead.
    while (r->pos >= r->duration) {
        if (r->loops >= 0 && r->completed + 1 >= r->loops) {
            finish(slot, gen);
            return;
        }
        r->completed++;
        r->pos = r->duration > 0 ? r->pos - r->duration : 0.0f;
        // Done before OnStepComplete, so the callback already finds the tween on its next pass.
        if (r->loopType == static_cast<uint8_t>(LoopType::Incremental)) incrementSpan(*r);
        if (r->kind == kSequence)
            for (auto& c : s.extras[slot].children) c.fired = false;
        if (!fire(slot, gen, Event::StepComplete)) return;
        r = &s.recs[slot];
        if (r->flags & (kPaused | kDone)) return;  // paused or completed by the callback
        // A zero duration would never leave the loop, so such a tween makes one pass a frame. The
        // guard bounds the passes for very short durations.
        if (r->duration <= 0 || ++guard > 10000) break;
    }
    if (!applyState(slot, gen)) return;
    fire(slot, gen, Event::Update);
}

// ---------------------------------------------------------------------------------------- sequences
float totalOf(const Rec& r) { return r.delay + r.duration * static_cast<float>(r.loops < 0 ? 1 : r.loops); }

// Puts a sequence child at local time `t` (delay included), with its own start, complete and update.
bool childGoto(uint32_t slot, uint32_t gen, float t) {
    Store& s = store();
    Rec& r = s.recs[slot];
    if (targetGone(r, slot)) {
        killSlot(slot, gen);
        return false;
    }
    // Delay plus the passes, with an endless child counted as one pass, since a sequence needs a
    // finite length.
    float total = totalOf(r);
    if (!(r.flags & kStarted)) {
        // Before its delay has run out an unstarted child is left alone, so its start value is
        // captured only when it really begins.
        if (t < r.delay) return true;
        if (!begin(slot, gen)) return false;
    }
    Rec& c = s.recs[slot];
    // Time inside the child without its delay, held within its length. With delay 1, duration 2,
    // three yoyo loops and t = 3.5, in is 2.5, done is 1 and pos is 0.5; the fraction 0.25 is
    // mirrored to 0.75.
    float in = std::clamp(t - c.delay, 0.0f, total - c.delay);
    int loops = c.loops < 0 ? 1 : c.loops;
    int done = c.duration > 0 ? std::min(static_cast<int>(in / c.duration), loops) : loops;
    bool atEnd = t >= total;
    if (atEnd) done = loops;
    c.completed = done;
    c.pos = done >= loops ? c.duration : in - static_cast<float>(done) * c.duration;
    // At the end the fraction is exact rather than computed; an even number of yoyo passes
    // finishes back at the start.
    float f = done >= loops ? ((c.loopType == static_cast<uint8_t>(LoopType::Yoyo) && loops % 2 == 0) ? 0.0f : 1.0f)
                            : fractionOf(c, c.pos, done);
    if (!applyAt(slot, gen, f) || !fire(slot, gen, Event::Update)) return false;
    Rec& c2 = s.recs[slot];
    // The flag makes the completion events fire once, although the child is placed again on later
    // frames.
    if (atEnd && !(c2.flags & kDone)) {
        c2.flags |= kDone;
        if (!fire(slot, gen, Event::StepComplete) || !fire(slot, gen, Event::Complete)) return false;
    } else if (!atEnd) {
        // A sequence that moves back before the child's end re-arms those events for the next time
        // through.
        c2.flags &= static_cast<uint8_t>(~kDone);
    }
    return true;
}

// Places the children for sequence time t, going through them in the order they were added. False
// means that the sequence itself died on the way; a dead child is merely skipped.
bool seqGoto(uint32_t slot, uint32_t gen, float t) {
    Store& s = store();
    for (std::size_t i = 0; i < s.extras[slot].children.size(); ++i) {
        if (!alive(slot, gen)) return false;
        // Taken by value, because a callback may add children and move the list while this one is
        // in use.
        Child c = s.extras[slot].children[i];
        if (c.slot == UINT32_MAX) {
            if (!c.fired && t >= c.at) {
                // Marked before the call, so a callback that moves its own sequence is not run
                // again from inside itself.
                s.extras[slot].children[i].fired = true;
                Depth d;
                try {
                    (*c.fn)();
                } catch (const std::exception& e) {
                    engine::Log::Error(std::string("tween callback: ") + e.what());
                }
            }
            continue;
        }
        if (!alive(c.slot, c.gen)) continue;
        Rec& cr = s.recs[c.slot];
        // A child not yet reached stays untouched. One that has started is still placed, at time
        // 0, so a sequence running backwards returns it to its start value.
        if (t < c.at && !(cr.flags & kStarted)) continue;
        childGoto(c.slot, c.gen, std::max(0.0f, t - c.at));
    }
    if (!alive(slot, gen)) return false;
    s.extras[slot].seqTime = t;
    return true;
}

// Guards the calls that build a sequence: they throw on a dead handle or a plain tween, whereas
// the setters ignore a dead handle.
Rec& checked(uint32_t slot, uint32_t gen, const char* what) {
    Rec* r = rec(slot, gen);
    if (!r || r->state != kLive || r->kind != kSequence)
        throw std::logic_error(std::string(what) + ": not a live sequence");
    return *r;
}

void addChild(uint32_t seqSlot, uint32_t seqGen, float at, const Tween& child, const char* what) {
    Store& s = store();
    checked(seqSlot, seqGen, what);
    uint32_t cs = child.slot();
    Rec* c = alive(cs, child.generation()) ? &s.recs[cs] : nullptr;
    if (!c || (c->flags & (kStarted | kChild)) || cs == seqSlot)
        throw std::logic_error(std::string(what) + ": the tween cannot join a sequence (killed, started or nested)");
    c->flags |= kChild;
    s.drops = true;
    Rec& seq = s.recs[seqSlot];
    seq.flags |= kHasExtras;
    Extras& x = s.extras[seqSlot];
    x.children.push_back({at, cs, c->gen, nullptr, false});
    x.lastStart = at;
    seq.duration = std::max(seq.duration, at + totalOf(*c));
}

// ------------------------------------------------------------------------------------------ creating
uint32_t takeSlot() {
    Store& s = store();
    if (s.depth == 0 && !s.pendingFree.empty()) drainFrees();
    uint32_t slot;
    if (!s.freeSlots.empty()) {
        slot = s.freeSlots.back();
        s.freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(s.recs.size());
        s.recs.emplace_back();
        s.extras.emplace_back();
    }
    return slot;
}

}  // namespace

namespace {
bool g_stepInstalled = false;

// A live record in a fresh slot and its frame-loop entry; inlined so that the free value's creator folds
// the constants.
struct Made {
    uint32_t slot, gen;
    int32_t id;
};
[[gnu::always_inline]] inline Made create(int kind, void* raw, int dims, const float* end, float duration) {
    if (!g_stepInstalled) Tweens::installStep();
    Store& s = store();
    const uint32_t slot = takeSlot();
    Rec& r = s.recs[slot];
    const uint32_t gen = r.gen;
    const int32_t id = nextIdentity();
    // Field by field: the start values are read when the tween starts, and only `dims` of them are used.
    r.target = raw;
    r.pos = 0;
    r.duration = std::max(0.0f, duration);
    r.delay = r.delayLeft = 0;
    r.loops = 1;
    r.completed = 0;
    r.lane = -1;
    r.state = kLive;
    r.kind = static_cast<uint8_t>(kind);
    r.ease = static_cast<uint8_t>(kind == kSequence ? Ease::Linear : Ease::OutQuad);
    r.loopType = 0;
    r.flags = kAutoKill;
    r.dims = static_cast<uint8_t>(dims);
    r.waypoint = -1;
    for (int i = 0; i < dims; ++i) r.to[i] = end[i];
    s.active.push_back({nullptr, 0, 0, 0, 0, slot, gen});
    ++s.live;
    return {slot, gen, id};
}
}  // namespace

Tween makeTween(int kind, engine::Object* target, void* raw, int dims, const float* end, float duration) {
    const Made m = create(kind, raw, dims, end, duration);
    if (target) {
        Store& s = store();
        s.recs[m.slot].flags |= kHasObject;
        Extras& x = s.extras[m.slot];
        x.object = target;
        x.objectWeak = target->weak_from_this();
    }
    return Tween(m.slot, m.gen, m.id);
}

// -------------------------------------------------------------------------------------------- handle
bool Tween::IsActive() const { return alive(m_slot, m_gen); }
bool Tween::IsPlaying() const {
    const Rec* r = rec(m_slot, m_gen);
    return r && r->state == kLive && !(r->flags & (kPaused | kDone)) && r->delayLeft <= 0 && (r->flags & kStarted);
}
bool Tween::IsComplete() const {
    const Rec* r = rec(m_slot, m_gen);
    return r && (r->flags & kDone);
}
int32_t Tween::GetHashCode() const { return engine::Object::hashOfId(m_id); }
float Tween::Duration() const {
    const Rec* r = rec(m_slot, m_gen);
    return r ? r->duration : 0.0f;
}
float Tween::Elapsed() const {
    const Rec* r = rec(m_slot, m_gen);
    return r ? r->pos : 0.0f;
}
int Tween::CompletedLoops() const {
    const Rec* r = rec(m_slot, m_gen);
    return r ? r->completed : 0;
}
int Tween::Loops() const {
    const Rec* r = rec(m_slot, m_gen);
    return r ? r->loops : 0;
}
Ease Tween::GetEase() const {
    const Rec* r = rec(m_slot, m_gen);
    return r ? static_cast<Ease>(r->ease) : Ease::OutQuad;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    if (alive(m_slot, m_gen)) {
        Rec& r = store().recs[m_slot];
        // Zero becomes one pass, and anything below -1 becomes -1, which is endless.
        r.loops = loops == 0 ? 1 : std::max(-1, loops);
        r.loopType = static_cast<uint8_t>(type);
    }
    return *this;
}
Tween& Tween::SetAutoKill(bool autoKill) {
    if (alive(m_slot, m_gen)) {
        Rec& r = store().recs[m_slot];
        r.flags = static_cast<uint8_t>(autoKill ? (r.flags | kAutoKill) : (r.flags & ~kAutoKill));
    }
    return *this;
}
Tween& Tween::SetEase(Ease ease) {
    if (alive(m_slot, m_gen) && ease < Ease::Count)
        store().recs[m_slot].ease = static_cast<uint8_t>(ease == Ease::Unset ? Ease::OutQuad : ease);
    return *this;
}
Tween& Tween::SetDelay(float seconds) {
    if (alive(m_slot, m_gen)) {
        Rec& r = store().recs[m_slot];
        // Ignored once the tween has started, as the delay has then been used up.
        if (!(r.flags & kStarted)) r.delay = r.delayLeft = std::max(0.0f, seconds);
    }
    return *this;
}

// Keeps one callback per event: a new one replaces the old, and an empty one removes it.
Tween& Tween::On(Event kind, Callback fn) {
    if (!alive(m_slot, m_gen) || kind >= Event::Count) return *this;
    Store& s = store();
    s.recs[m_slot].flags |= kHasExtras;
    auto& c = s.extras[m_slot].cb[static_cast<int>(kind)];
    if (fn)
        c = std::make_shared<Callback>(std::move(fn));
    else
        c.reset();
    return *this;
}
Tween& Tween::OnWaypointChange(WaypointCallback fn) {
    if (!alive(m_slot, m_gen)) return *this;
    Store& s = store();
    s.recs[m_slot].flags |= kHasExtras;
    s.extras[m_slot].waypoint = fn ? std::make_shared<WaypointCallback>(std::move(fn)) : nullptr;
    return *this;
}

// Kill(true) first takes the tween to its end, with the callbacks that belong to it, and then
// kills it. The scope keeps the slot from being freed between the two steps.
void Tween::Kill(bool complete) {
    if (!alive(m_slot, m_gen)) return;
    Depth d;
    if (complete && !(store().recs[m_slot].flags & kDone)) {
        Rec& r = store().recs[m_slot];
        // Makes finish() kill a top-level tween itself, after which killSlot below finds nothing
        // to do. A child is left to that last call.
        r.flags |= kAutoKill;
        if (!(r.flags & kStarted) && !begin(m_slot, m_gen)) return;
        finish(m_slot, m_gen);
    }
    killSlot(m_slot, m_gen);
}

void Tween::Complete() {
    if (!alive(m_slot, m_gen)) return;
    Depth d;
    Rec& r = store().recs[m_slot];
    if (r.flags & kDone) return;
    // The start value must be captured first, since finish() interpolates from it; OnStart and
    // OnPlay therefore come before the end events.
    if (!(r.flags & kStarted) && !begin(m_slot, m_gen)) return;
    finish(m_slot, m_gen);
}

void Tween::Pause() {
    if (!alive(m_slot, m_gen)) return;
    Rec& r = store().recs[m_slot];
    if (r.flags & (kPaused | kDone)) return;
    r.flags |= kPaused;
    fire(m_slot, m_gen, Event::Pause);
}

void Tween::Play() {
    if (!alive(m_slot, m_gen)) return;
    Rec& r = store().recs[m_slot];
    // A completed tween does not resume; it needs Rewind or Restart first.
    if (!(r.flags & kPaused) || (r.flags & kDone)) return;
    r.flags &= static_cast<uint8_t>(~kPaused);
    // Before its first played frame the tween's OnPlay is still to come with OnStart.
    if (r.flags & kStarted) fire(m_slot, m_gen, Event::Play);
}

// Goes back to the start and stays paused there until Play. OnRewind fires only if there was
// anything to undo.
void Tween::Rewind() {
    if (!alive(m_slot, m_gen)) return;
    Depth d;
    Rec& r = store().recs[m_slot];
    // Worked out before rewindState, which clears all that it looks at.
    bool moved = r.pos > 0 || r.completed > 0 || (r.flags & kDone) || r.delayLeft < r.delay;
    r.flags |= kPaused;
    rewindState(m_slot);
    // Without a captured start value there is nothing to put back, and applying would write the
    // zeros in from.
    if ((r.flags & kStarted) && !applyState(m_slot, m_gen)) return;
    if (moved) fire(m_slot, m_gen, Event::Rewind);
}

void Tween::Restart() {
    if (!alive(m_slot, m_gen)) return;
    Depth d;
    Rec& r = store().recs[m_slot];
    bool wasPaused = r.flags & kPaused;
    r.flags &= static_cast<uint8_t>(~kPaused);
    rewindState(m_slot);
    // Not begun yet, so the next frame fires OnStart and OnPlay itself.
    if (!(r.flags & kStarted)) return;
    if (!applyState(m_slot, m_gen)) return;
    if (wasPaused) fire(m_slot, m_gen, Event::Play);
}

// Starts the child where the sequence now ends. A dead handle passes 0 and addChild then throws.
Tween& Tween::Append(Tween child) {
    float at = alive(m_slot, m_gen) ? store().recs[m_slot].duration : 0.0f;
    addChild(m_slot, m_gen, at, child, "Append");
    return *this;
}
// Starts the child together with the one added last. Append a tween of 1, append one of 2 and join
// a third: the third starts at 1. In an empty sequence it starts at 0.
Tween& Tween::Join(Tween child) {
    float at = alive(m_slot, m_gen) ? store().extras[m_slot].lastStart : 0.0f;
    addChild(m_slot, m_gen, at, child, "Join");
    return *this;
}
Tween& Tween::Insert(float at, Tween child) {
    addChild(m_slot, m_gen, std::max(0.0f, at), child, "Insert");
    return *this;
}
Tween& Tween::AppendInterval(float seconds) {
    Rec& r = checked(m_slot, m_gen, "AppendInterval");
    // Only the length grows, so a later Append starts after the gap, while Join still lines up
    // with the last child.
    r.duration += std::max(0.0f, seconds);
    return *this;
}
Tween& Tween::PrependInterval(float seconds) {
    Rec& r = checked(m_slot, m_gen, "PrependInterval");
    float d = std::max(0.0f, seconds);
    for (auto& c : store().extras[m_slot].children) c.at += d;
    r.duration += d;
    return *this;
}
Tween& Tween::AppendCallback(Callback fn) {
    Rec& r = checked(m_slot, m_gen, "AppendCallback");
    return InsertCallback(r.duration, std::move(fn));
}
Tween& Tween::InsertCallback(float at, Callback fn) {
    Rec& r = checked(m_slot, m_gen, "InsertCallback");
    if (!fn) return *this;
    r.flags |= kHasExtras;
    // Extends the sequence far enough for its position to reach the callback.
    r.duration = std::max(r.duration, at);
    store().extras[m_slot].children.push_back({std::max(0.0f, at), UINT32_MAX, 0, std::make_shared<Callback>(std::move(fn)), false});
    return *this;
}

// ------------------------------------------------------------------------------------------ creators
namespace {
Tween make(Kind kind, engine::Object* target, void* raw, std::initializer_list<float> end, float duration) {
    return makeTween(kind, target, raw, static_cast<int>(end.size()), end.begin(), duration);
}
}  // namespace

Tween To(float& value, float end, float duration) {
    const Made m = create(kFloatRef, &value, 1, &end, duration);
    return Tween(m.slot, m.gen, m.id);
}

Tween To(std::function<float()> getter, std::function<void(float)> setter, float end, float duration) {
    Tween t = make(kFloatAccess, nullptr, nullptr, {end}, duration);
    Store& s = store();
    s.recs[t.slot()].flags |= kHasExtras;
    s.extras[t.slot()].get = std::move(getter);
    s.extras[t.slot()].set = std::move(setter);
    return t;
}

// Adds the lifetime check to an accessor tween: advance() and childGoto kill it when the target is
// gone, before they call the getter or setter.
Tween ToOf(engine::Object& target, std::function<float()> getter, std::function<void(float)> setter, float end,
           float duration) {
    Tween t = To(std::move(getter), std::move(setter), end, duration);
    Store& s = store();
    s.recs[t.slot()].flags |= kHasObject;
    s.extras[t.slot()].object = &target;
    s.extras[t.slot()].objectWeak = target.weak_from_this();
    return t;
}

Tween DOMove(engine::Transform& t, Vector3 e, float d) { return make(kMove, &t, &t, {e.x, e.y, e.z}, d); }
Tween DOLocalMove(engine::Transform& t, Vector3 e, float d) { return make(kLocalMove, &t, &t, {e.x, e.y, e.z}, d); }
Tween DOScale(engine::Transform& t, Vector3 e, float d) { return make(kScale, &t, &t, {e.x, e.y, e.z}, d); }
Tween DORotate(engine::Transform& t, Vector3 e, float d) { return make(kRotate, &t, &t, {e.x, e.y, e.z}, d); }
Tween DOLocalRotate(engine::Transform& t, Vector3 e, float d) {
    return make(kLocalRotate, &t, &t, {e.x, e.y, e.z}, d);
}
Tween DOAnchorPos(engine::RectTransform& t, Vector2 e, float d) { return make(kAnchorPos, &t, &t, {e.x, e.y}, d); }
Tween DOColor(engine::ui::Graphic& g, Color e, float d) { return make(kColor, &g, &g, {e.r, e.g, e.b, e.a}, d); }
Tween DOFade(engine::ui::Graphic& g, float a, float d) { return make(kFade, &g, &g, {a}, d); }
Tween DOFade(engine::ui::CanvasGroup& g, float a, float d) { return make(kGroupFade, &g, &g, {a}, d); }

Tween DOPath(engine::Transform& t, std::vector<Vector3> waypoints, float d) {
    // One component is animated, the fraction of the path's length; applyPath turns it into a
    // position.
    Tween tw = make(kPath, &t, &t, {1.0f}, d);
    Store& s = store();
    s.recs[tw.slot()].flags |= kHasExtras;
    auto& pts = s.extras[tw.slot()].points;
    pts.clear();
    pts.push_back(Vector3{});  // the start, read when the tween starts
    // The caller's points follow, so OnWaypointChange reports the first of them as 1, and 0 stands
    // for the start.
    pts.insert(pts.end(), waypoints.begin(), waypoints.end());
    return tw;
}

// Has no components and no length at first; each child or interval added stretches the duration.
Tween Sequence() { return make(kSequence, nullptr, nullptr, {}, 0.0f); }

// ---------------------------------------------------------------------------------------- frame loop
void Tweens::Update(float dt) {
    Store& s = store();
    if (s.depth > 0) return;  // a callback stepping the frame loop again would re-enter its own tween
    {
        Depth d;
        const std::size_t n = s.active.size();
        for (std::size_t i = 0; i < n; ++i) {
            {
                // A run of entries that drive their tween: no callback runs here, so the pointers hold.
                Store::Entry* e = s.active.data() + i;
                Store::Entry* const end = s.active.data() + n;
                for (; e != end && e->target; ++e) {
                    const float p = e->pos + dt;
                    if (!(p < e->duration)) break;
                    e->pos = p;
                    const float t = p / e->duration;
                    const float k = e->aux == static_cast<uint32_t>(Ease::OutQuad) ? t * (2 - t)
                                                                                  : evaluate(static_cast<Ease>(e->aux), t);
                    *e->target = e->from + (e->to - e->from) * k;
                }
                i = static_cast<std::size_t>(e - s.active.data());
                if (i == n) break;
                if (e->target) demote(s.recs[e->slot]);  // a loop boundary or the end: the full rules below
            }
            const uint32_t slot = s.active[i].slot, gen = s.active[i].aux;
            {
                const Rec& r = s.recs[slot];
                if (r.gen != gen || r.state != kLive || (r.flags & kChild)) continue;
            }
            advance(slot, gen, dt);
            Rec& r = s.recs[slot];
            if (r.gen == gen && r.state == kLive && r.kind == kFloatRef && r.lane < 0 &&
                (r.flags & (kPaused | kDone | kChild | kHasExtras | kHasObject | kStarted)) == kStarted &&
                r.delayLeft <= 0 && (r.loopType != static_cast<uint8_t>(LoopType::Yoyo) || !(r.completed & 1))) {
                Store::Entry& e = s.active[i];
                e = {static_cast<float*>(r.target), r.pos, r.duration, r.from[0], r.to[0], slot, r.ease};
                r.lane = static_cast<int32_t>(i);
            }
        }
        // Drop killed tweens and sequence children, keeping the order; entries that drive their tween
        // are live by construction (every kill goes through a handle, which takes the tween back first).
        if (!s.drops) return;
        s.drops = false;
        std::size_t w = 0;
        for (std::size_t i = 0; i < s.active.size(); ++i) {
            const Store::Entry& e = s.active[i];
            Rec& r = s.recs[e.slot];
            if (e.target) {
                r.lane = static_cast<int32_t>(w);
            } else if (r.gen != e.aux || r.state != kLive || (r.flags & kChild)) {
                continue;
            }
            s.active[w++] = e;
        }
        s.active.resize(w);
    }
}

void Tweens::KillAll() {
    Store& s = store();
    // Inside a callback the frame loop may be walking the entries: it drops the killed ones itself.
    const bool walking = s.depth > 0;
    Depth d;
    for (uint32_t slot = 0; slot < s.recs.size(); ++slot)
        if (s.recs[slot].state == kLive) killSlot(slot, s.recs[slot].gen);
    if (!walking) s.active.clear();
}

int Tweens::ActiveCount() { return store().live; }
// Slots ever made: the records are reused and do not shrink.
std::size_t Tweens::Capacity() { return store().recs.size(); }

void Tweens::installStep() {
    if (g_stepInstalled) return;
    g_stepInstalled = true;
    engine::Player::setAnimationStep(engine::Player::AnimationStep::Tweens, &Tweens::Update);
}

}  // namespace rh::tween
