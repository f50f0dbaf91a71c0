// Keyframe is a value (copied in and out); an AnimationCurve is shared, so a curve read from a component
// and changed with AddKey changes the component's curve. `keys` hands out a copy of the keys.
#include "platform/engine/animation_curve_bind.h"

#include <memory>
#include <vector>

#include "platform/engine/animation_curve.h"
#include "platform/lua/bind.h"

namespace rh::lua {

using engine::AnimationCurve;
using engine::Keyframe;

namespace {

// AnimationCurve(k1, k2, ...) or AnimationCurve({k1, k2, ...}).
std::shared_ptr<AnimationCurve> makeCurve(Args a) {
    if (a.count == 1 && Conv<std::vector<Keyframe>>::accepts(a.L, a.first))
        return std::make_shared<AnimationCurve>(Conv<std::vector<Keyframe>>::get(a.L, a.first, 1));
    std::vector<Keyframe> keys;
    for (int i = 0; i < a.count; ++i) keys.push_back(Conv<Keyframe>::get(a.L, a.first + i, i + 1));
    return std::make_shared<AnimationCurve>(std::move(keys));
}

}  // namespace

void bindAnimationCurve(State& s) {
    Class<Keyframe>(s, "Engine.Keyframe")
        .valueType()
        .constructor([](float t, float v, float in, float out) { return std::make_shared<Keyframe>(t, v, in, out); })
        .constructor([](float t, float v) { return std::make_shared<Keyframe>(t, v); })
        .constructor([] { return std::make_shared<Keyframe>(); })
        .field("time", &Keyframe::time)
        .field("value", &Keyframe::value)
        .field("inTangent", &Keyframe::inTangent)
        .field("outTangent", &Keyframe::outTangent);

    Class<AnimationCurve>(s, "Engine.AnimationCurve")
        .constructor(makeCurve)
        .staticMethod("Linear",
                      [](float t0, float v0, float t1, float v1) {
                          return std::make_shared<AnimationCurve>(AnimationCurve::Linear(t0, v0, t1, v1));
                      })
        .method("AddKey", [](AnimationCurve& c, float t, float v) { return c.AddKey(t, v); })
        .method("AddKey", [](AnimationCurve& c, const Keyframe& k) { return c.AddKey(k); })
        .method("Evaluate", &AnimationCurve::Evaluate)
        .property("keys", &AnimationCurve::keys, &AnimationCurve::setKeys)
        .readonly("length", &AnimationCurve::length);
}

}  // namespace rh::lua
