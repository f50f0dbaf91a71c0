/*
 * Connects script functions to tween events and tracks them in two static registries keyed by the
 * tween's hash code: UtilLuaCallBack for bulk release, and UtilUpdateLuaCallBack for the current
 * update function of each tween. Most events go through bindOnce and fire once; update functions
 * repeat until a kill or complete binding, a newer update binding or a Remove call releases them.
 */
#include "anim/util_tween.h"

#include <stdexcept>

#include "platform/engine/ui/canvas.h"
#include "platform/lua/call.h"

namespace rh::anim {

script::CallbackLists UtilTween::UtilLuaCallBack;
std::unordered_map<int32_t, lua::Function> UtilTween::UtilUpdateLuaCallBack;

namespace {

// Releases before erasing, because the tween's handler holds its own copy of the function and
// erasing the entry alone would not stop it. An unknown key is ignored.
void dropUpdate(int32_t key) {
    auto it = UtilTween::UtilUpdateLuaCallBack.find(key);
    if (it == UtilTween::UtilUpdateLuaCallBack.end()) return;
    it->second.Release();
    UtilTween::UtilUpdateLuaCallBack.erase(it);
}

// A one-shot binding: call, release, forget; with `dropsUpdate` the tween's update function goes too. A
// raising call leaves the steps after it undone, so the next event calls again.
void bindOnce(tween::Tween tween, tween::Event kind, lua::Function fun, bool dropsUpdate) {
    const int32_t key = tween.GetHashCode();
    UtilTween::enter(key, fun);
    // Captures the key rather than the tween, so the handler does not hold the tween it belongs
    // to. It is mutable because it empties its own copy of the function.
    tween.On(kind, [fun, key, dropsUpdate]() mutable {
        fun.call();
        fun.Release();
        fun = lua::Function();
        if (dropsUpdate) dropUpdate(key);
    });
}

}  // namespace

void UtilTween::enter(int32_t key, const lua::Function& fun) { UtilLuaCallBack.add(key, fun); }

void UtilTween::DoTweenOnKill(tween::Tween t, lua::Function f) { bindOnce(t, tween::Event::Kill, std::move(f), true); }
void UtilTween::DoTweenOnStepComplete(tween::Tween t, lua::Function f) {
    bindOnce(t, tween::Event::StepComplete, std::move(f), false);
}
// Complete and Kill both drop the update function. If both are bound, the second to run finds no
// entry and dropUpdate returns early.
void UtilTween::DoTweenOnComplete(tween::Tween t, lua::Function f) {
    bindOnce(t, tween::Event::Complete, std::move(f), true);
}
void UtilTween::DoTweenOnPause(tween::Tween t, lua::Function f) { bindOnce(t, tween::Event::Pause, std::move(f), false); }
void UtilTween::DoTweenOnPlay(tween::Tween t, lua::Function f) { bindOnce(t, tween::Event::Play, std::move(f), false); }
void UtilTween::DoTweenOnStart(tween::Tween t, lua::Function f) { bindOnce(t, tween::Event::Start, std::move(f), false); }
void UtilTween::DoTweenOnRewind(tween::Tween t, lua::Function f) {
    bindOnce(t, tween::Event::Rewind, std::move(f), false);
}

// Does bindOnce's work by hand because this event passes an index to the function.
void UtilTween::DoTweenOnWaypointChange(tween::Tween t, lua::Function fun) {
    enter(t.GetHashCode(), fun);
    t.OnWaypointChange([fun](int index) mutable {
        fun.call(static_cast<int32_t>(index));
        fun.Release();
        fun = lua::Function();
    });
}

void UtilTween::DoTweenOnUpdate(tween::Tween t, lua::Function fun) {
    const int32_t key = t.GetHashCode();
    enter(key, fun);
    // One update function per key: binding a second one releases the first before taking its
    // place.
    auto it = UtilUpdateLuaCallBack.find(key);
    if (it != UtilUpdateLuaCallBack.end()) {
        it->second.Release();
        it->second = fun;
    } else {
        UtilUpdateLuaCallBack.emplace(key, fun);
    }
    t.OnUpdate([fun] { fun.call(); });
}

tween::Tween UtilTween::DOTweenCanvasGroup(engine::ui::CanvasGroup* group, float alpha, float time) {
    // Tested here because DOFade takes a reference.
    if (!group) throw std::invalid_argument("DOTweenCanvasGroup: the canvas group is nil");
    return tween::DOFade(*group, alpha, time);
}

tween::Tween UtilTween::To(float start, float end, float duration, lua::Function update, lua::Function complete) {
    struct Value {
        float cur;
        lua::Function update, complete;
    };
    // The getter, the setter and the completion handler share this value. For To(0, 10, 2) the
    // getter first gives 0, and each step stores the new number before passing it to update.
    auto v = std::make_shared<Value>(Value{start, update, complete});
    tween::Tween t = tween::To([v] { return v->cur; },
                               [v](float x) {
                                   v->cur = x;
                                   v->update.call(x);
                               },
                               end, duration);
    // Both go under one key, so a single RemoveUtilLuaCallBack covers them. update is not put in
    // UtilUpdateLuaCallBack, so the completion handler releases it itself.
    UtilLuaCallBack.add(t.GetHashCode(), update);
    UtilLuaCallBack.add(t.GetHashCode(), complete);
    t.OnComplete([v] {
        v->update.Release();
        v->complete.call();
        v->complete.Release();
    });
    return t;
}

// id is the tween's hash code. An update function bound by DoTweenOnUpdate sits in both
// registries, so both are cleared.
void UtilTween::RemoveUtilLuaCallBack(int32_t id) {
    UtilLuaCallBack.remove(id);
    dropUpdate(id);
}

void UtilTween::RemoveAllUtilLuaCallBack() {
    UtilLuaCallBack.removeAll();
    // Releases all first and clears afterwards, since erasing inside the loop would invalidate its
    // iterator.
    for (auto& [key, fn] : UtilUpdateLuaCallBack) fn.Release();
    UtilUpdateLuaCallBack.clear();
}

}  // namespace rh::anim
