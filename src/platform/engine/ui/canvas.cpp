// Screen, canvas layout, scaler, groups, masks and the screen <-> rectangle conversions.
//
// Sections: canvas - scaler - groups and masks - rectangle utility.
#include "platform/engine/ui/canvas.h"

#include <cmath>

#include "platform/engine/game_object.h"

namespace rh::engine::ui {

// -------------------------------------------------------------------------------------------- canvas
Canvas* Canvas::of(const GameObject& go) {
    // The walk starts at the object itself, so an object carrying a Canvas belongs to that one and
    // not to an outer one.
    for (Transform* t = &go.transform(); t; t = t->parent())
        if (auto c = t->gameObject().GetComponent<Canvas>()) return c.get();
    return nullptr;
}

bool Canvas::isRootCanvas() const {
    // Without an owning object there are no parents to search, so the canvas counts as a root, in
    // agreement with rootCanvas() returning itself.
    if (!attached()) return true;
    for (Transform* t = transform().parent(); t; t = t->parent())
        if (t->gameObject().GetComponent<Canvas>()) return false;
    return true;
}

Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    if (!attached()) return root;
    // The walk does not stop at the first match: each higher canvas replaces the last, so the
    // topmost one wins, unlike in of().
    for (Transform* t = transform().parent(); t; t = t->parent())
        if (auto c = t->gameObject().GetComponent<Canvas>()) root = c.get();
    return root;
}

void Canvas::refresh() {
    if (!attached() || destroyed() || renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
    auto* rt = dynamic_cast<RectTransform*>(&transform());
    if (!rt) return;
    // An enabled scaler overwrites the stored factor on each refresh; otherwise the last value set
    // stays. setScaleFactor keeps it above zero, so the divisions by s below are defined.
    if (auto scaler = gameObject().GetComponent<CanvasScaler>(); scaler && scaler->enabled())
        setScaleFactor(scaler->computeScaleFactor());
    const float s = m_scaleFactor;
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // Equal anchors make the size the size delta whatever the parent; the world placement is set
    // directly so that a parent object (the root object of the host) does not move the screen.
    rt->setAnchorMin({0.5f, 0.5f});
    rt->setAnchorMax({0.5f, 0.5f});
    rt->setPivot({0.5f, 0.5f});
    // A 1920x1080 screen at factor 2 gives a layout of 960x540 units, which the scale of 2 below
    // turns back into 1920x1080 pixels.
    rt->setSizeDelta({w / s, h / s});
    rt->setRotation(Quaternion::identity());
    Vector3 parentScale = rt->parent() ? rt->parent()->lossyScale() : Vector3::one();
    // A parent scaled to zero on an axis would make the division infinite, so that axis is treated
    // as 1.
    auto safe = [](float v) { return std::fabs(v) > 1e-12f ? v : 1.0f; };
    // Dividing by the parent's scale cancels it: under a parent scaled by 2 with s = 1, the local
    // scale is 0.5 and the world scale 1.
    rt->setLocalScale({s / safe(parentScale.x), s / safe(parentScale.y), 1.0f / safe(parentScale.z)});
    rt->setPosition({w / 2, h / 2, 0});
}

// -------------------------------------------------------------------------------------------- scaler
float CanvasScaler::computeScaleFactor() const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.0f;
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
    // Blending in log space makes a screen twice as wide and half as high come out at 1 with match 0.5.
    float lw = std::log2(static_cast<float>(Screen::width()) / referenceResolution.x);
    float lh = std::log2(static_cast<float>(Screen::height()) / referenceResolution.y);
    float m = Mathf::Clamp01(matchWidthOrHeight);
    // With reference 800x600 and a 1600x600 screen, lw is 1 and lh is 0: match 0 gives 2, match 1
    // gives 1, and 0.5 gives about 1.41.
    return std::pow(2.0f, Mathf::LerpUnclamped(lw, lh, m));
}

// ---------------------------------------------------------------------------------- groups and masks
namespace {
template <class F>
bool allGroups(const GameObject& go, F&& test) {
    for (Transform* t = &go.transform(); t; t = t->parent()) {
        for (auto& g : t->gameObject().GetComponents<CanvasGroup>()) {
            // A disabled group neither blocks nor ends the walk, even with ignoreParentGroups set.
            if (!g->enabled()) continue;
            // The test comes before the ignoreParentGroups check, so such a group still applies
            // its own setting and only shields from those above. With no groups at all the answer
            // is true.
            if (!test(*g)) return false;
            if (g->ignoreParentGroups) return true;
        }
    }
    return true;
}
}  // namespace

bool CanvasGroup::allowsInteraction(const GameObject& go) {
    return allGroups(go, [](const CanvasGroup& g) { return g.interactable; });
}
bool CanvasGroup::allowsRaycasts(const GameObject& go) {
    return allGroups(go, [](const CanvasGroup& g) { return g.blocksRaycasts; });
}

bool Mask::passes(const GameObject& go, Vector2 screen) {
    for (Transform* t = &go.transform(); t; t = t->parent()) {
        auto m = t->gameObject().GetComponent<Mask>();
        auto r2 = t->gameObject().GetComponent<RectMask2D>();
        // Both kinds of mask clip to the same rectangle, so one containment test serves an object
        // that has either or both.
        if (!(m && m->enabled()) && !(r2 && r2->enabled())) continue;
        auto* rt = dynamic_cast<RectTransform*>(t);
        // Nested masks intersect, since one miss rejects the point. An object without a
        // RectTransform does not clip.
        if (rt && !RectTransformUtility::RectangleContainsScreenPoint(*rt, screen, nullptr)) return false;
    }
    return true;
}

// -------------------------------------------------------------------------------- rectangle utility
bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screen,
                                                              const Component* camera, Vector3& world) {
    // Used when the camera is null or no projector: the ray runs straight along z, so x and y stay
    // the screen pixels.
    Vector3 origin{screen.x, screen.y, -1.0f}, dir{0, 0, 1};
    if (auto* proj = dynamic_cast<const IScreenProjector*>(camera)) proj->ScreenPointToRay(screen, origin, dir);
    const Vector3 normal = rect.rotation() * Vector3::forward();
    const Vector3 point = rect.position();
    const float denom = Vector3::Dot(dir, normal);
    if (std::fabs(denom) < 1e-6f) return false;
    // For a rectangle facing z at depth 0, the default ray gives t = 1 and lands on z = 0. A
    // negative t is accepted too, so a plane behind the origin still yields a point.
    const float t = Vector3::Dot(point - origin, normal) / denom;
    world = origin + dir * t;
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screen,
                                                              const Component* camera, Vector2& local) {
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screen, camera, world)) return false;
    // The inverse transform also undoes scale: at a world scale of 2, 100 pixels right of the
    // rectangle's position becomes x = 50.
    local = rect.InverseTransformPoint(world).xy();
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screen,
                                                        const Component* camera) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screen, camera, local)) return false;
    return rect.rect().Contains(local);
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Component* camera, Vector3 world) {
    if (auto* proj = dynamic_cast<const IScreenProjector*>(camera)) return proj->projectToScreen(world);
    return world.xy();
}

}  // namespace rh::engine::ui
