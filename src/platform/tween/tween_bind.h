// The tween layer as scripts see it: CS.Tween.Tween (the handle every tween creator returns),
// CS.Tween.Tweens (the creators: DOMove, DOLocalMove, DOScale, DORotate, DOLocalRotate, DOAnchorPos, DOPath,
// DOColor, DOFade, Sequence, KillAll), and the enumerations CS.Tween.Ease and CS.Tween.LoopType.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::tween {
void bindTween(lua::State& s);
}  // namespace rh::tween
