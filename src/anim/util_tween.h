// Util's tween share: script functions bound to tween events, the free-value tween To, the canvas-group
// alpha tween, and the registries through which scripts release those functions in bulk.
//
// Rules kept as scripts rely on them:
// - every binding first appends its function (or an empty entry) to UtilLuaCallBack under the tween's hash
//   key; entries leave only through RemoveUtilLuaCallBack / RemoveAllUtilLuaCallBack;
// - a tween keeps one callback per kind, so a later binding of a kind replaces the earlier one in the tween
//   (To's own completion included); both stay in the registry;
// - one-shot bindings call their function at the first event, then release and forget it; a function that
//   raises skips that release, so the binding stays armed and calls again at its next event;
// - kill and complete bindings, when they fire, also release and drop the tween's update function: the only
//   place where an update function is released while its tween lives;
// - a reference released through the registry is never called afterwards.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/lua/ref.h"
#include "platform/tween/tween.h"
#include "script/callback_lists.h"

namespace rh::engine::ui {
class CanvasGroup;
}

namespace rh::anim {

struct UtilTween {
    static script::CallbackLists UtilLuaCallBack;
    static std::unordered_map<int32_t, lua::Function> UtilUpdateLuaCallBack;

    static void DoTweenOnKill(tween::Tween tween, lua::Function fun);
    static void DoTweenOnStepComplete(tween::Tween tween, lua::Function fun);
    static void DoTweenOnUpdate(tween::Tween tween, lua::Function fun);
    static void DoTweenOnComplete(tween::Tween tween, lua::Function fun);
    static void DoTweenOnPause(tween::Tween tween, lua::Function fun);
    static void DoTweenOnPlay(tween::Tween tween, lua::Function fun);
    static void DoTweenOnStart(tween::Tween tween, lua::Function fun);
    static void DoTweenOnWaypointChange(tween::Tween tween, lua::Function fun);
    static void DoTweenOnRewind(tween::Tween tween, lua::Function fun);

    // The canvas group's alpha to `alpha` over `time` seconds, the library's defaults otherwise. A nil group
    // is a script error.
    static tween::Tween DOTweenCanvasGroup(engine::ui::CanvasGroup* group, float alpha, float time);
    // A free value from `start` to `end`: `update` gets each new value, then at completion `update` is
    // released and `complete` called once.
    static tween::Tween To(float start, float end, float duration, lua::Function update, lua::Function complete);

    static void RemoveUtilLuaCallBack(int32_t id);
    static void RemoveAllUtilLuaCallBack();

    // Appends to UtilLuaCallBack (the registration step every binding starts with).
    static void enter(int32_t key, const lua::Function& fun);
};

}  // namespace rh::anim
