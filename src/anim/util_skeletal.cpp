/*
 * Binds script functions to skeletal animation-state events and builds the alpha tween. The event
 * methods differ only in event kind and name filter; bindOnce does the work, entering the function
 * in the registry shared with UtilTween and subscribing a handler that removes itself after a
 * successful call.
 */
#include "anim/util_skeletal.h"

#include <memory>

#include "anim/util_tween.h"
#include "platform/lua/call.h"
#include "platform/skeletal/skeletal.h"

namespace rh::anim {

using skeletal::AnimationState;

namespace {

void bindOnce(AnimationState& state, AnimationState::Kind kind, lua::Function fun, std::string name) {
    UtilTween::enter(state.GetHashCode(), fun);
    struct Binding {
        std::string AniName;
        lua::Function fun;
        std::weak_ptr<AnimationState> animationState;
        int eventHander = 0;
    };
    // Shared because the handler needs the subscription id, which Subscribe returns only after the
    // handler is built. The state is held weakly, so its own handler does not keep it alive.
    auto b = std::make_shared<Binding>(
        Binding{std::move(name), std::move(fun), std::static_pointer_cast<AnimationState>(state.shared_from_this()), 0});
    b->eventHander = state.Subscribe(kind, [b](skeletal::TrackEntry entry) {
        if (!b->AniName.empty() && entry.animation().Name != b->AniName) return;
        b->fun.call(entry);
        b->fun.Release();
        b->fun = lua::Function();
        if (auto s = b->animationState.lock()) s->Unsubscribe(b->eventHander);
    });
}

}  // namespace

void UtilSkeletal::AnimationStateStart(AnimationState& s, lua::Function f, const std::string& n) {
    bindOnce(s, AnimationState::Kind::Start, std::move(f), n);
}
void UtilSkeletal::AnimationStateInterrupt(AnimationState& s, lua::Function f) {
    bindOnce(s, AnimationState::Kind::Interrupt, std::move(f), "");
}
void UtilSkeletal::AnimationStateEnd(AnimationState& s, lua::Function f, const std::string& n) {
    bindOnce(s, AnimationState::Kind::End, std::move(f), n);
}
void UtilSkeletal::AnimationStateDispose(AnimationState& s, lua::Function f) {
    bindOnce(s, AnimationState::Kind::Dispose, std::move(f), "");
}
void UtilSkeletal::AnimationStateComplete(AnimationState& s, lua::Function f, const std::string& n) {
    bindOnce(s, AnimationState::Kind::Complete, std::move(f), n);
}

tween::Tween UtilSkeletal::DOTweenSpineAlpha(skeletal::SkeletonGraphic& g, float alpha, float time) {
    skeletal::SkeletonGraphic* p = &g;  // the tween dies with the graphic, so the accessors may use it
    // The setter reads red, green and blue afresh at each step, so a colour change made elsewhere
    // during the tween survives.
    return tween::ToOf(
        g, [p] { return p->color.a; }, [p](float a) { p->color = {p->color.r, p->color.g, p->color.b, a}; }, alpha, time);
}

}  // namespace rh::anim
