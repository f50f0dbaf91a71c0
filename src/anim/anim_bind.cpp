#include "anim/anim_bind.h"

#include "anim/util_tween.h"
#include "platform/engine/ui/canvas.h"
#include "platform/lua/bind.h"
#include "script/util.h"

namespace rh::anim {

void bindAnim(lua::State& s) {
    lua::Class<script::Util>(s, "Util")
        .staticMethod("DoTweenOnKill", &UtilTween::DoTweenOnKill)
        .staticMethod("DoTweenOnStepComplete", &UtilTween::DoTweenOnStepComplete)
        .staticMethod("DoTweenOnUpdate", &UtilTween::DoTweenOnUpdate)
        .staticMethod("DoTweenOnComplete", &UtilTween::DoTweenOnComplete)
        .staticMethod("DoTweenOnPause", &UtilTween::DoTweenOnPause)
        .staticMethod("DoTweenOnPlay", &UtilTween::DoTweenOnPlay)
        .staticMethod("DoTweenOnStart", &UtilTween::DoTweenOnStart)
        .staticMethod("DoTweenOnWaypointChange", &UtilTween::DoTweenOnWaypointChange)
        .staticMethod("DoTweenOnRewind", &UtilTween::DoTweenOnRewind)
        .staticMethod("DOTweenCanvasGroup", &UtilTween::DOTweenCanvasGroup)
        .staticMethod("To", &UtilTween::To, lua::defaults(lua::Function(), lua::Function()))
        .staticMethod("RemoveUtilLuaCallBack", &UtilTween::RemoveUtilLuaCallBack)
        .staticMethod("RemoveAllUtilLuaCallBack", &UtilTween::RemoveAllUtilLuaCallBack);
}

}  // namespace rh::anim
