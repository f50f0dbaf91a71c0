/*
 * Registers the tween layer's enumerations, tween handle and tween creators with a Lua state, so
 * that scripts can build and control tweens. Each binding is a thin lambda that forwards to the
 * C++ tween layer; no tween state is kept here. A script calls a creator, gets a handle back by
 * value, and chains setters or sequence calls on it. Target objects pass through one nil check
 * before a creator sees them, and Lua functions given to a sequence are first wrapped as the
 * layer's own callback type.
 */
#include "platform/tween/tween_bind.h"

#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/lua/bind.h"
#include "platform/tween/tween.h"

namespace rh::tween {

namespace {
// An empty type that is not constructed here: it gives lua::Class a type argument to hang the
// creators on, all of which are static methods.
struct TweensTag {};

// A script callback for sequences: its error is logged by the tween layer, as every callback's is.
Callback scriptCallback(lua::Function fn) {
    // The closure holds its own copy of the Lua function handle, so it stays usable after the
    // binding call has returned. Nothing is released after a call, which leaves the closure
    // callable again, and whatever the script function returns is dropped.
    return [fn] { fn.call(); };
}

}  // namespace

// Nothing is animated while this runs; the lambdas run later, when scripts call them. No On...
// setter is bound here, so the only script functions these bindings hand to a tween are those
// given to AppendCallback and InsertCallback.
void bindTween(lua::State& s) {
    using engine::Vector2;
    using engine::Vector3;
    // The list is kept by hand: a new Ease needs its own line here before scripts can name it.
    // Count is left out because it is the number of eases and not an ease. The pairs use the
    // enumerators themselves, so reordering the enum cannot put a name on the wrong curve.
    lua::enumeration<Ease>(s, "Tween.Ease", {
        {"Unset", Ease::Unset},
        {"Linear", Ease::Linear},
        {"InSine", Ease::InSine},
        {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine},
        {"InQuad", Ease::InQuad},
        {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad},
        {"InCubic", Ease::InCubic},
        {"OutCubic", Ease::OutCubic},
        {"InOutCubic", Ease::InOutCubic},
        {"InQuart", Ease::InQuart},
        {"OutQuart", Ease::OutQuart},
        {"InOutQuart", Ease::InOutQuart},
        {"InQuint", Ease::InQuint},
        {"OutQuint", Ease::OutQuint},
        {"InOutQuint", Ease::InOutQuint},
        {"InExpo", Ease::InExpo},
        {"OutExpo", Ease::OutExpo},
        {"InOutExpo", Ease::InOutExpo},
        {"InCirc", Ease::InCirc},
        {"OutCirc", Ease::OutCirc},
        {"InOutCirc", Ease::InOutCirc},
        {"InElastic", Ease::InElastic},
        {"OutElastic", Ease::OutElastic},
        {"InOutElastic", Ease::InOutElastic},
        {"InBack", Ease::InBack},
        {"OutBack", Ease::OutBack},
        {"InOutBack", Ease::InOutBack},
        {"InBounce", Ease::InBounce},
        {"OutBounce", Ease::OutBounce},
        {"InOutBounce", Ease::InOutBounce},
    });
    lua::enumeration<LoopType>(s, "Tween.LoopType",
                               {{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}, {"Incremental", LoopType::Incremental}});

    // The chaining lambdas return t by value: the copy carries the same slot and generation, so
    // the next call in the chain acts on the same tween. Kill, Rewind, Restart and Complete return
    // nothing and therefore end a chain. Defaults fill omitted arguments: SetLoops(3) restarts
    // each pass, SetAutoKill() turns auto-kill on, and Kill() does not jump to the end first. The
    // std::logic_error that Append, Join or Insert raises for a refused child is not caught in
    // these lambdas.
    lua::Class<Tween>(s, "Tween.Tween")
        .valueType()
        .method("SetLoops", [](Tween& t, int n, LoopType type) { t.SetLoops(n, type); return t; },
                lua::defaults(LoopType::Restart))
        .method("SetAutoKill", [](Tween& t, bool b) { t.SetAutoKill(b); return t; }, lua::defaults(true))
        .method("SetEase", [](Tween& t, Ease e) { t.SetEase(e); return t; })
        .method("SetDelay", [](Tween& t, float d) { t.SetDelay(d); return t; })
        .method("Kill", [](Tween& t, bool complete) { t.Kill(complete); }, lua::defaults(false))
        .method("Pause", [](Tween& t) { t.Pause(); return t; })
        .method("Play", [](Tween& t) { t.Play(); return t; })
        .method("Rewind", [](Tween& t) { t.Rewind(); })
        .method("Restart", [](Tween& t) { t.Restart(); })
        .method("Complete", [](Tween& t) { t.Complete(); })
        .method("GetHashCode", [](const Tween& t) { return t.GetHashCode(); })
        .method("IsActive", [](const Tween& t) { return t.IsActive(); })
        .method("IsPlaying", [](const Tween& t) { return t.IsPlaying(); })
        .method("IsComplete", [](const Tween& t) { return t.IsComplete(); })
        .method("Duration", [](const Tween& t) { return t.Duration(); })
        .method("Elapsed", [](const Tween& t) { return t.Elapsed(); })
        .method("CompletedLoops", [](const Tween& t) { return t.CompletedLoops(); })
        .method("Append", [](Tween& t, Tween c) { t.Append(c); return t; })
        .method("Join", [](Tween& t, Tween c) { t.Join(c); return t; })
        .method("Insert", [](Tween& t, float at, Tween c) { t.Insert(at, c); return t; })
        .method("AppendInterval", [](Tween& t, float d) { t.AppendInterval(d); return t; })
        .method("PrependInterval", [](Tween& t, float d) { t.PrependInterval(d); return t; })
        .method("AppendCallback", [](Tween& t, lua::Function f) { t.AppendCallback(scriptCallback(f)); return t; })
        .method("InsertCallback",
                [](Tween& t, float at, lua::Function f) { t.InsertCallback(at, scriptCallback(f)); return t; });

    // Engine objects arrive as pointers that the bridge checked; nil targets are refused.
    auto need = [](auto* p, const char* what) -> decltype(*p) {
        // Throwing before the dereference keeps a nil target from ever becoming a reference. For
        // example, DOMove with a nil target raises "Transform expected, got nil". The declared
        // return type decltype(*p) is a reference, so the creator works on the engine object
        // itself and not on a copy.
        if (!p) throw lua::BindError(std::string(what) + " expected, got nil");
        return *p;
    };
    // DOScale and DOFade are each registered twice, and the overloads differ only in one
    // argument's type. A single number for DOScale is spread over the three axes, so 2 becomes {2,
    // 2, 2}; DOFade takes either a Graphic or a CanvasGroup. The lambdas capture need by value
    // because they outlive this function. KillAll reaches every tween in the layer, including
    // those that C++ code started.
    lua::Class<TweensTag>(s, "Tween.Tweens")
        .staticMethod("DOMove", [need](engine::Transform* t, Vector3 v, float d) { return DOMove(need(t, "Transform"), v, d); })
        .staticMethod("DOLocalMove",
                      [need](engine::Transform* t, Vector3 v, float d) { return DOLocalMove(need(t, "Transform"), v, d); })
        .staticMethod("DOScale", [need](engine::Transform* t, Vector3 v, float d) { return DOScale(need(t, "Transform"), v, d); })
        .staticMethod("DOScale",
                      [need](engine::Transform* t, float v, float d) { return DOScale(need(t, "Transform"), {v, v, v}, d); })
        .staticMethod("DORotate", [need](engine::Transform* t, Vector3 v, float d) { return DORotate(need(t, "Transform"), v, d); })
        .staticMethod("DOLocalRotate",
                      [need](engine::Transform* t, Vector3 v, float d) { return DOLocalRotate(need(t, "Transform"), v, d); })
        .staticMethod("DOAnchorPos", [need](engine::RectTransform* t, Vector2 v,
                                            float d) { return DOAnchorPos(need(t, "RectTransform"), v, d); })
        .staticMethod("DOPath", [need](engine::Transform* t, std::vector<Vector3> pts,
                                       float d) { return DOPath(need(t, "Transform"), std::move(pts), d); })
        .staticMethod("DOColor", [need](engine::ui::Graphic* g, engine::Color c,
                                        float d) { return DOColor(need(g, "Graphic"), c, d); })
        .staticMethod("DOFade", [need](engine::ui::Graphic* g, float a, float d) { return DOFade(need(g, "Graphic"), a, d); })
        .staticMethod("DOFade",
                      [need](engine::ui::CanvasGroup* g, float a, float d) { return DOFade(need(g, "CanvasGroup"), a, d); })
        .staticMethod("Sequence", [] { return Sequence(); })
        .staticMethod("KillAll", [] { Tweens::KillAll(); });
}

}  // namespace rh::tween
