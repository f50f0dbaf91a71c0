// Util's skeletal share: script functions bound to animation-state events (start, interrupt, end, dispose,
// complete), each firing at most once, and the alpha tween of a skeleton graphic.
//
// A binding first appends its function to UtilLuaCallBack under the state's hash key, then subscribes a
// handler. For start, end and complete a non-empty AniName ignores entries of other animations (exact
// comparison). At its event the handler calls the function with the track entry, releases and forgets
// it, and unsubscribes itself; a function that raises skips those steps, so it fires again at the next
// event of its kind.
#pragma once

#include <string>

#include "platform/lua/ref.h"
#include "platform/tween/tween.h"

namespace rh::skeletal {
class AnimationState;
class SkeletonGraphic;
}  // namespace rh::skeletal

namespace rh::anim {

struct UtilSkeletal {
    static void AnimationStateStart(skeletal::AnimationState& state, lua::Function fun, const std::string& AniName);
    static void AnimationStateInterrupt(skeletal::AnimationState& state, lua::Function fun);
    static void AnimationStateEnd(skeletal::AnimationState& state, lua::Function fun, const std::string& AniName);
    static void AnimationStateDispose(skeletal::AnimationState& state, lua::Function fun);
    static void AnimationStateComplete(skeletal::AnimationState& state, lua::Function fun, const std::string& AniName);
    // The graphic's colour alpha to `alpha` over `time` seconds; red, green and blue are kept.
    static tween::Tween DOTweenSpineAlpha(skeletal::SkeletonGraphic& graphic, float alpha, float time);
};

}  // namespace rh::anim
