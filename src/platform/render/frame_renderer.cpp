// Sections: set-up - world - canvases - images - texts.
#include "platform/render/frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/camera.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/screen.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/input_field.h"
#include "platform/render/text.h"

namespace rh::render {

using engine::Color;
using engine::DrawVertex;
using engine::GameObject;
using engine::Rect;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;
namespace ui = engine::ui;

// --------------------------------------------------------------------------------------------- set-up
namespace {
// The head of a stack linked through m_previous: attach() puts a renderer on it and the destructor
// takes it off when it is the head.
FrameRenderer* g_current = nullptr;

// From the world space of the canvas being drawn to screen pixels: the identity for canvases laid out on
// the screen, the main camera's view for a world-space canvas (set per canvas; the renderer runs on the
// main thread only).
engine::Matrix4x4 g_view;

// The right factor applies first: local to canvas space, then g_view to pixels. The result holds
// only while the canvas g_view was set for is being drawn.
engine::Matrix4x4 screenMatrix(const RectTransform& rt) { return g_view * rt.localToWorldMatrix(); }

// Keeps the corner order of GetWorldCorners, which beginMaskShape() relies on to compare the left
// edge (0 and 1) and the bottom edge (0 and 3). Pixel coordinates here have y up; Raster::cover()
// turns them into rows.
void screenCorners(const RectTransform& rt, Vector3 w[4]) {
    rt.GetWorldCorners(w);
    for (int i = 0; i < 4; ++i) w[i] = g_view.MultiplyPoint3x4(w[i]);
}

// The camera's world-to-screen map as a matrix (exact for an orthographic camera, where it is affine in x
// and y; a perspective camera is taken at the canvas's plane through its origin).
engine::Matrix4x4 cameraView(const engine::Camera& cam, Vector3 at) {
    // Three probes fix an affine map: the image of the point itself and of one unit along x and
    // along y. Their differences are the matrix columns.
    const Vector3 o = cam.WorldToScreenPoint(at), x = cam.WorldToScreenPoint(at + Vector3(1, 0, 0)),
                  y = cam.WorldToScreenPoint(at + Vector3(0, 1, 0));
    engine::Matrix4x4 m;
    m.at(0, 0) = x.x - o.x;
    m.at(1, 0) = x.y - o.y;
    m.at(0, 1) = y.x - o.x;
    m.at(1, 1) = y.y - o.y;
    // The translation makes `at` land exactly on o. With at.x = 2, o.x = 500 and 100 pixels a unit
    // unrotated, it is 500 - 200 = 300, so world x 3 maps to 300 + 300 = 600.
    m.at(0, 3) = o.x - m.at(0, 0) * at.x - m.at(0, 1) * at.y;
    m.at(1, 3) = o.y - m.at(1, 0) * at.x - m.at(1, 1) * at.y;
    return m;
}

// Visits parents before children and siblings in list order, the scene order that the stable sorts
// below keep for ties. An inactive or destroyed object hides its whole subtree; f can also stop
// the descent by returning false.
template <class F>
void eachActive(const std::vector<std::shared_ptr<GameObject>>& objects, F&& f) {
    for (const auto& go : objects) {
        if (go->destroyed() || !go->activeInHierarchy()) continue;
        if (!f(*go)) continue;
        eachActive(go->transform().childObjects(), f);
    }
}

// The material's colour multiplies in float, before Tint::of() clamps and rounds to 8 bits, so
// factors above 1 can still brighten a darker colour. The group alpha scales only the alpha
// channel.
Tint tintOf(Color c, const engine::Material* m, float alpha) {
    if (m) c = c * m->color;
    c.a *= alpha;
    return Tint::of(c, m && m->isGray());
}
}  // namespace

FrameRenderer::FrameRenderer() : m_frame(engine::Screen::width(), engine::Screen::height()) {}

FrameRenderer::~FrameRenderer() {
    // m_player is a raw pointer, so it is compared with the current player first and dereferenced
    // only when they match.
    if (m_player && engine::Player::current() == m_player) m_player->removeHook(m_hook);
    if (g_current == this) g_current = m_previous;
}

FrameRenderer* FrameRenderer::current() { return g_current; }

// The hook captures `this`, so the renderer must stay at its address while attached. The old hook
// goes first; otherwise attaching to the same player twice would render the scene twice a step.
void FrameRenderer::attach(engine::Player& player) {
    if (m_player) m_player->removeHook(m_hook);
    m_player = &player;
    m_hook = player.addRenderHook([this] { render(*m_player); });
    // Attaching the head again must leave m_previous alone, or it would point to itself and the
    // destructor would leave g_current on a dead renderer.
    if (g_current != this) {
        m_previous = g_current;
        g_current = this;
    }
}

void FrameRenderer::render(const engine::Player& player) { render(player.roots()); }

void FrameRenderer::render(const std::vector<std::shared_ptr<GameObject>>& roots) {
    if (m_frame.width != engine::Screen::width() || m_frame.height != engine::Screen::height())
        m_frame.resize(engine::Screen::width(), engine::Screen::height());
    m_stats = {};
    engine::Camera* cam = engine::Camera::main();
    // The background's own alpha is ignored: the clear below passes 255, so the frame starts
    // opaque.
    const Tint bg = cam ? Tint::of(cam->backgroundColor) : Tint{0, 0, 0, 255};
    m_frame.clear(bg.r, bg.g, bg.b, 255);
    // The canvases drawn on their own: root canvases, and nested ones that override their sorting. Those
    // of a camera (ScreenSpaceCamera with a camera, WorldSpace) draw with the world, the rest over it.
    std::vector<const ui::Canvas*> withWorld, overlay;
    eachActive(roots, [&](const GameObject& go) {
        auto c = go.GetComponent<ui::Canvas>();
        // Returning true even for objects that are not collected keeps the walk going, so a sorted
        // canvas deep inside another one is still found.
        if (!c || !c->enabled() || !(c->isRootCanvas() || c->overrideSorting)) return true;
        // A nested canvas has its pass chosen by its root's mode, not its own. A ScreenSpaceCamera
        // root without a camera falls in the overlay list.
        const ui::Canvas* root = const_cast<ui::Canvas&>(*c).rootCanvas();
        const bool camera = root->renderMode == ui::RenderMode::WorldSpace ||
                            (root->renderMode == ui::RenderMode::ScreenSpaceCamera && root->worldCamera.get());
        (camera ? withWorld : overlay).push_back(c.get());
        return true;
    });
    // There is no depth buffer: whatever is drawn later covers what is there, so the world has to
    // be finished before the overlays.
    drawWorld(roots, withWorld);
    std::stable_sort(overlay.begin(), overlay.end(),
                     [](const ui::Canvas* a, const ui::Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    for (const ui::Canvas* c : overlay) drawCanvas(*c);
    ++m_frames;
}

// ---------------------------------------------------------------------------------------------- world
void FrameRenderer::drawWorld(const std::vector<std::shared_ptr<GameObject>>& roots,
                              const std::vector<const ui::Canvas*>& canvases) {
    engine::Camera* cam = engine::Camera::main();
    // The canvases passed in are not drawn either when there is no main camera.
    if (!cam) return;
    struct Item {
        const engine::Renderer* r;
        const ui::Canvas* canvas;
        int layer, order;
    };
    std::vector<Item> items;
    eachActive(roots, [&](const GameObject& go) {
        // The range test comes first because a shift by a negative count or by 32 and more is
        // undefined; a layer outside 0..31 is therefore not culled. The layer hides this object
        // only, and its children are tested by their own layers.
        if (go.layer >= 0 && go.layer < 32 && !(cam->cullingMask & (1 << go.layer))) return true;
        for (const auto& c : go.components())
            if (auto* r = dynamic_cast<const engine::Renderer*>(c.get()); r && r->enabled() && !r->destroyed())
                items.push_back({r, nullptr, r->sortingLayerValue(), r->sortingOrder});
        return true;
    });
    // Canvases of a camera sort among the renderers by their sorting layer and order (after the
    // renderers of the same layer and order, as they come later in the list).
    for (const ui::Canvas* c : canvases)
        items.push_back({nullptr, c, engine::SortingLayer::GetLayerValueFromName(c->sortingLayerName), c->sortingOrder});
    // The layer decides first and the order only within a layer: (layer 0, order 9) draws before
    // (layer 1, order -5).
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.layer != b.layer ? a.layer < b.layer : a.order < b.order;
    });
    Raster raster(m_frame);
    const Clip clip = raster.full();
    for (const auto& it : items) {
        if (it.canvas) {
            drawCanvas(*it.canvas);
            continue;
        }
        // m_list is one buffer reused by every renderer and by the canvases drawn in between, so
        // it is emptied before each emit.
        m_list.clear();
        it.r->emit(m_list);
        if (m_list.empty()) continue;
        ++m_stats.renderers;
        // Emitted positions are taken as world x and y at z = 0. They go through the camera
        // directly, not through g_view, so canvases drawn between renderers cannot disturb them.
        drawList(raster, clip, m_list, tintOf(Color::white(), it.r->material.get(), 1.0f),
                 [cam](Vector2 p) { return cam->WorldToScreenPoint(Vector3(p.x, p.y, 0)).xy(); });
    }
}

// ------------------------------------------------------------------------------------------- canvases
void FrameRenderer::drawCanvas(const ui::Canvas& c) {
    // rootCanvas() and refresh() need a mutable canvas, while the render path hands canvases
    // around as const.
    ui::Canvas& canvas = const_cast<ui::Canvas&>(c);
    const ui::Canvas* root = canvas.rootCanvas();
    canvas.refresh();
    // Set before the early return below, so no view from an earlier canvas can remain.
    g_view = engine::Matrix4x4::identity();
    if (root->renderMode == ui::RenderMode::WorldSpace) {
        engine::Camera* cam = engine::Camera::main();
        if (!cam) return;
        // The view is taken at the root's position, so a nested canvas drawn on its own maps
        // exactly as its parent tree does.
        g_view = cameraView(*cam, root->transform().position());
    }
    // A nested canvas takes the alpha of the groups above it.
    float alpha = 1.0f;
    // Starts at the parent because drawTree() applies the canvas's own groups; starting at the
    // canvas would count them twice. Groups of 0.5 and 0.8 above give 0.4. A group that ignores
    // its parents still counts itself, then ends the walk.
    for (const engine::Transform* t = canvas.transform().parent(); t; t = t->parent()) {
        auto g = t->gameObject().GetComponent<ui::CanvasGroup>();
        if (!g || !g->enabled()) continue;
        alpha *= g->alpha;
        if (g->ignoreParentGroups) break;
    }
    Raster raster(m_frame);
    // The canvas is passed as `top` so that drawTree() does not turn it away as a nested canvas
    // with its own sorting. The full-frame clip is why masks above it have no effect.
    drawTree(canvas.gameObject(), raster.full(), alpha, &canvas);
    g_view = engine::Matrix4x4::identity();
}

namespace {

// The screen bounding box of a layout rectangle.
Clip screenBox(const Raster& r, const RectTransform& rt, const Clip& clip) {
    // All four corners are needed, since a turned or mirrored rectangle can have any of them as
    // its extreme. cover() keeps the pixels whose centres are inside: x from 10.4 to 20.6 gives
    // columns 10 to 20.
    Vector3 w[4];
    screenCorners(rt, w);
    float x0 = w[0].x, x1 = w[0].x, y0 = w[0].y, y1 = w[0].y;
    for (const auto& p : w) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return r.cover(x0, y0, x1, y1, clip);
}

// ----------------------------------------------------------------------------------------------- images
struct LocalQuad {
    // The matrix, raster and clip are held by reference, so a LocalQuad must not outlive the
    // function that builds it.
    const engine::Matrix4x4& m;
    Raster& r;
    const Clip& clip;
    Tint tint;
    // The local rectangle (x0, y0)-(x1, y1) showing texels (u0, v0)-(u1, v1) of tex (normalised).
    void operator()(float x0, float y0, float x1, float y1, const engine::Texture2D* tex, float u0, float v0, float u1,
                    float v1) const {
        // Callers count on this: a fill of 0, or a sliced middle squeezed to nothing, simply draws
        // nothing.
        if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
        auto at = [&](float x, float y) { return m.MultiplyPoint3x4(Vector3(x, y, 0)).xy(); };
        // The corners go round from the lower left. drawQuad() compares neighbours in this order
        // and takes 0 and 2 as opposite corners to choose its fast rectangle path; a turned quad
        // goes to triangles instead.
        const DrawVertex v[4] = {{at(x0, y0), {u0, v0}, Color::white()},
                                 {at(x1, y0), {u1, v0}, Color::white()},
                                 {at(x1, y1), {u1, v1}, Color::white()},
                                 {at(x0, y1), {u0, v1}, Color::white()}};
        drawQuad(r, clip, v, tex, tint);
    }
};

void drawImage(Raster& r, const Clip& clip, const ui::Image& img, const RectTransform& rt, float alpha) {
    const Tint tint = tintOf(img.color, img.material.get(), alpha);
    // Tested after rounding to 8 bits, so an alpha too faint to reach 1/255 ends here too.
    if (tint.a == 0) return;
    const engine::Matrix4x4 m = screenMatrix(rt);
    const LocalQuad quad{m, r, clip, tint};
    Rect lr = rt.rect();
    const engine::Sprite* sp = img.sprite.get();
    const engine::Texture2D* tex = sp ? sp->texture().get() : nullptr;
    // Without a texture the image type, fill amount and preserveAspect play no part: the whole
    // rectangle is filled.
    if (!tex) {
        quad(lr.x, lr.y, lr.x + lr.width, lr.y + lr.height, nullptr, 0, 0, 1, 1);
        return;
    }
    const float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
    const Rect s = sp->rect();
    // Divided by the size of the whole texture, as a sprite may be one part of an atlas.
    const float su0 = s.x / tw, sv0 = s.y / th, su1 = (s.x + s.width) / tw, sv1 = (s.y + s.height) / th;
    const engine::Vector4 b = sp->border();
    // At 50 pixels per unit, for example, each sprite pixel takes 2 canvas units.
    const float unit = 100.0f / sp->pixelsPerUnit();  // canvas units a sprite pixel takes
    switch (img.type) {
        case ui::Image::Type::Sliced:
            // A sprite without a border has nothing to slice and falls through to the plain
            // stretch at the end.
            if (b.x + b.y + b.z + b.w > 0) {
                float bl = b.x * unit, bb = b.y * unit, br = b.z * unit, bt = b.w * unit;
                // Borders wider than the rectangle shrink together.
                if (bl + br > lr.width && bl + br > 0) {
                    // Borders of 30 and 30 in a width of 40 give k = 2/3 and become 20 and 20,
                    // leaving no middle. The texture columns below keep the full border, so
                    // corners are squeezed, not cropped.
                    const float k = lr.width / (bl + br);
                    bl *= k;
                    br *= k;
                }
                if (bb + bt > lr.height && bb + bt > 0) {
                    const float k = lr.height / (bb + bt);
                    bb *= k;
                    bt *= k;
                }
                const float xs[4] = {lr.x, lr.x + bl, lr.x + lr.width - br, lr.x + lr.width};
                const float ys[4] = {lr.y, lr.y + bb, lr.y + lr.height - bt, lr.y + lr.height};
                const float us[4] = {su0, (s.x + b.x) / tw, (s.x + s.width - b.z) / tw, su1};
                const float vs[4] = {sv0, (s.y + b.y) / th, (s.y + s.height - b.w) / th, sv1};
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        quad(xs[i], ys[j], xs[i + 1], ys[j + 1], tex, us[i], vs[j], us[i + 1], vs[j + 1]);
                return;
            }
            break;
        case ui::Image::Type::Tiled: {
            const float w = s.width * unit, h = s.height * unit;
            if (w <= 0 || h <= 0) return;
            // Rounded up so that a partial tile covers the remainder: a width of 250 with tiles of
            // 100 takes 3.
            const int nx = static_cast<int>(std::ceil(lr.width / w)), ny = static_cast<int>(std::ceil(lr.height / h));
            // The product is taken in long long because two large counts can overflow an int.
            if (static_cast<long long>(nx) * ny > 16384) break;  // too fine to tile: stretch instead
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const float x0 = lr.x + static_cast<float>(i) * w, y0 = lr.y + static_cast<float>(j) * h;
                    // The last tile ends at the rectangle's edge and its texture range is cut in
                    // the same ratio: 50 of 100 units shows the left half of the sprite instead of
                    // squeezing it.
                    const float x1 = std::min(x0 + w, lr.x + lr.width), y1 = std::min(y0 + h, lr.y + lr.height);
                    quad(x0, y0, x1, y1, tex, su0, sv0, su0 + (su1 - su0) * (x1 - x0) / w,
                         sv0 + (sv1 - sv0) * (y1 - y0) / h);
                }
            return;
        }
        case ui::Image::Type::Filled: {
            const float f = img.fillAmount();
            // Rectangle and texture range shrink by the same f, so the sprite is revealed from the
            // left and not squashed.
            quad(lr.x, lr.y, lr.x + lr.width * f, lr.y + lr.height, tex, su0, sv0, su0 + (su1 - su0) * f, sv1);
            return;
        }
        case ui::Image::Type::Simple:
            break;
    }
    // Sliced without a border and Tiled with too many tiles arrive here too. The size tests
    // prevent a division by zero.
    if (img.preserveAspect && s.width > 0 && s.height > 0 && lr.width > 0 && lr.height > 0) {
        // The smaller ratio fits both ways: a 50 x 50 sprite in 200 x 100 gets k = 2, so it draws
        // 100 x 100, moved right by 50.
        const float k = std::min(lr.width / s.width, lr.height / s.height);
        const float w = s.width * k, h = s.height * k;
        lr = Rect(lr.x + (lr.width - w) / 2, lr.y + (lr.height - h) / 2, w, h);
    }
    quad(lr.x, lr.y, lr.x + lr.width, lr.y + lr.height, tex, su0, sv0, su1, sv1);
}

// ------------------------------------------------------------------------------------------------ texts
void drawLabel(Raster& r, const Clip& clip, const ui::Text& t, const RectTransform& rt, float alpha) {
    // The label of the field being edited shows a caret after its text.
    const ui::InputField* editing = ui::InputField::editing();
    const bool withCaret = editing && editing->textComponent.get() == &t;
    // An empty label still goes through layout when it is being edited, because that is how the
    // caret gets its place.
    if (t.text().empty() && !withCaret) return;
    const engine::Matrix4x4 m = screenMatrix(rt);
    const Vector2 origin = m.MultiplyPoint3x4(Vector3(0, 0, 0)).xy();
    // MultiplyVector leaves out the translation, so these are the label's axes in pixels per unit,
    // with any rotation or mirroring included.
    const Vector2 ax = m.MultiplyVector(Vector3(1, 0, 0)).xy(), ay = m.MultiplyVector(Vector3(0, 1, 0)).xy();
    // Pixels per unit of the label: its canvas's scale and its own, along its x axis.
    const float scale = ax.magnitude();
    // A label collapsed along either axis has nothing to show, and scale is a divisor for the
    // caret below.
    if (scale <= 0 || ay.magnitude() <= 0) return;
    // Glyphs are requested at their final pixel size instead of being drawn small and enlarged:
    // font size 20 at scale 1.5 asks for 30. The floor of 1 keeps tiny labels valid.
    const int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(t.fontSize()) * scale)));
    Color base = t.color;
    const engine::Material* mat = t.material.get();
    if (mat) base = base * mat->color;
    const auto* rich = dynamic_cast<const ui::RichText*>(&t);
    const engine::SpriteAsset* sprites = rich ? rich->spriteAsset.get() : nullptr;
    // Sizes in the label's units (its font size, <size=N> tags), then in pixels.
    auto items = parseRichText(t.text(), t.richText(), base, t.fontSize(), sprites);
    // Parsing works in label units, so each run is converted afterwards: 15 at scale 1.5 is 22.5
    // and rounds to 23.
    if (scale != 1.0f)
        for (auto& it : items) it.size = std::max(1, static_cast<int>(std::lround(static_cast<float>(it.size) * scale)));
    const Rect lr = rt.rect();
    TextBox box;
    box.x0 = lr.x;
    box.y0 = lr.y;
    box.x1 = lr.x + lr.width;
    box.y1 = lr.y + lr.height;
    box.origin = origin;
    box.axisX = ax;
    box.axisY = ay;
    box.anchor = static_cast<int>(t.alignment);
    box.wrap = t.horizontalOverflow() == ui::Text::HorizontalWrapMode::Wrap;
    box.truncate = t.verticalOverflow() == ui::Text::VerticalWrapMode::Truncate;
    TextFormat format;
    format.font = t.font().get();
    format.sprites = sprites;
    format.size = px;
    format.lineSpacing = t.lineSpacing();
    TextCaret caret;
    drawText(r, clip, box, items, format, alpha, mat && mat->isGray(), withCaret ? &caret : nullptr);
    if (withCaret && caret.placed) {
        // Two pixels wide, across the line, in the label's colour.
        const Vector2 across = ax * (1.0f / scale);
        const DrawVertex v[4] = {{caret.bottom, {0, 0}, Color::white()},
                                 {caret.bottom + across * 2.0f, {1, 0}, Color::white()},
                                 {caret.top + across * 2.0f, {1, 1}, Color::white()},
                                 {caret.top, {0, 1}, Color::white()}};
        // base already contains the material's colour, so no material is passed here; it would be
        // multiplied in twice.
        drawQuad(r, clip, v, nullptr, tintOf(base, nullptr, alpha));
    }
}

// Component order decides which graphic shapes a mask. With nullptr, or a graphic that is not a
// sprite image, the mask is the plain rectangle.
const ui::Graphic* firstGraphic(const GameObject& go) {
    for (const auto& c : go.components())
        if (auto* g = dynamic_cast<const ui::Graphic*>(c.get()); g && g->enabled() && !g->destroyed()) return g;
    return nullptr;
}

}  // namespace

// clip and alpha are copies: what this object changes reaches its own subtree and never its
// siblings.
void FrameRenderer::drawTree(const GameObject& go, Clip clip, float alpha, const ui::Canvas* top) {
    if (go.destroyed() || !go.activeInHierarchy()) return;
    // A nested canvas that overrides its sorting is drawn on its own, in its own place in the order.
    if (auto c = go.GetComponent<ui::Canvas>(); c && c.get() != top && c->enabled() && c->overrideSorting) return;
    // Groups are gathered before anything is drawn, so they also affect this object's own
    // graphics. An inherited 0.5 with a group of 0.8 gives 0.4, or 0.8 if the group ignores its
    // parents.
    for (const auto& c : go.components()) {
        if (auto* g = dynamic_cast<const ui::CanvasGroup*>(c.get()); g && g->enabled())
            alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
    }
    if (alpha <= 0) {
        // Counts once for the whole subtree, however many objects are below.
        ++m_stats.skipped;
        return;
    }
    Raster raster(m_frame);
    const auto* rt = dynamic_cast<const RectTransform*>(&go.transform());
    auto mask = go.GetComponent<ui::Mask>();
    if (mask && !mask->enabled()) mask = nullptr;
    auto rectMask = go.GetComponent<ui::RectMask2D>();
    const bool masking = rt && (mask || (rectMask && rectMask->enabled()));
    MaskShape shape;
    if (masking) {
        // The box is already cut by the inherited clip, so nested masks can only narrow it.
        clip = screenBox(raster, *rt, clip);
        if (clip.empty()) {
            ++m_stats.skipped;
            return;
        }
        // Has to run before this object's own graphics, since it saves the pixels that
        // endMaskShape() puts back. Those graphics are thus cut to the shape as well.
        beginMaskShape(shape, *rt, mask ? firstGraphic(go) : nullptr, clip);
    }
    for (const auto& c : go.components()) {
        auto* g = dynamic_cast<const ui::Graphic*>(c.get());
        if (!g || !g->enabled() || g->destroyed() || !rt) continue;
        if (mask && !mask->showMaskGraphic) continue;
        // Only this graphic is skipped; children are still visited, as they may reach outside
        // their parent's rectangle. A masking object needs no test, its box having been checked
        // above.
        if (!masking && screenBox(raster, *rt, clip).empty()) {
            ++m_stats.skipped;
            continue;
        }
        ++m_stats.graphics;
        if (auto* img = dynamic_cast<const ui::Image*>(g)) {
            drawImage(raster, clip, *img, *rt, alpha);
        } else if (auto* text = dynamic_cast<const ui::Text*>(g)) {
            drawLabel(raster, clip, *text, *rt, alpha);
        } else {
            // The shared list is filled and drawn before the recursion below, so children are free
            // to overwrite it.
            m_list.clear();
            g->emit(m_list);
            drawList(raster, clip, m_list, tintOf(Color::white(), g->material.get(), alpha),
                     [](Vector2 p) { return g_view.MultiplyPoint3x4(Vector3(p.x, p.y, 0)).xy(); });
        }
    }
    for (const auto& child : go.transform().childObjects()) drawTree(*child, clip, alpha, top);
    // clip must still be the box given to beginMaskShape(), because both saved buffers are indexed
    // by its width and height.
    if (masking) endMaskShape(shape, clip);
}

// A mask whose shape is not its screen bounding box (a turned rectangle, a sprite's outline) keeps the
// pixels of that box as they were before it, and a stencil of its shape; once its subtree is drawn, the
// pixels outside the shape get their old values back. Nested masks nest: each restores its own box.
void FrameRenderer::beginMaskShape(MaskShape& shape, const RectTransform& rt, const ui::Graphic* graphic,
                                   const Clip& box) {
    Vector3 w[4];
    screenCorners(rt, w);
    // If the left edge is vertical and the bottom edge level, within a thousandth of a pixel, the
    // clip box is already the exact shape and no stencil is needed.
    const bool upright = std::fabs(w[0].x - w[1].x) < 1e-3f && std::fabs(w[0].y - w[3].y) < 1e-3f;
    const auto* img = dynamic_cast<const ui::Image*>(graphic);
    const bool spriteShape = img && img->sprite && img->sprite->texture();
    shape.active = !upright || spriteShape;
    if (!shape.active) return;
    if (m_scratch.width != m_frame.width || m_scratch.height != m_frame.height)
        m_scratch.resize(m_frame.width, m_frame.height);
    const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    // Only the box is cleared, as the scratch buffer still holds shapes of earlier masks. Its
    // contents are copied out below, so nested masks can share it.
    for (int y = box.y0; y < box.y1; ++y) std::memset(m_scratch.row(y) + box.x0 * 4, 0, static_cast<std::size_t>(bw) * 4);
    Raster stencil(m_scratch);
    if (spriteShape) {
        // The sprite's outline alone: opaque white through the image's own layout (type, fill, aspect).
        ui::Image outline;
        outline.sprite = img->sprite;
        outline.type = img->type;
        outline.setFillAmount(img->fillAmount());
        outline.preserveAspect = img->preserveAspect;
        drawImage(stencil, box, outline, rt, 1.0f);
    } else {
        const engine::Matrix4x4 m = screenMatrix(rt);
        const Rect lr = rt.rect();
        const LocalQuad quad{m, stencil, box, Tint{}};
        quad(lr.x, lr.y, lr.x + lr.width, lr.y + lr.height, nullptr, 0, 0, 1, 1);
    }
    shape.inside.resize(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh));
    shape.saved.resize(shape.inside.size() * 4);
    for (int y = 0; y < bh; ++y) {
        const std::uint8_t* s = m_scratch.row(box.y0 + y) + box.x0 * 4;
        // Any alpha above 0 counts as inside, so the mask has a hard edge: a texel of alpha 1 lets
        // its pixel through in full.
        for (int x = 0; x < bw; ++x) shape.inside[static_cast<std::size_t>(y * bw + x)] = s[x * 4 + 3] != 0;
        std::memcpy(shape.saved.data() + static_cast<std::size_t>(y * bw) * 4, m_frame.row(box.y0 + y) + box.x0 * 4,
                    static_cast<std::size_t>(bw) * 4);
    }
}

// Inner masks end before outer ones because drawTree() finishes the children first. An outer mask
// therefore also undoes whatever an inner one left outside the outer shape.
void FrameRenderer::endMaskShape(const MaskShape& shape, const Clip& box) {
    if (!shape.active) return;
    const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    for (int y = 0; y < bh; ++y) {
        std::uint8_t* d = m_frame.row(box.y0 + y) + box.x0 * 4;
        const std::uint8_t* s = shape.saved.data() + static_cast<std::size_t>(y * bw) * 4;
        for (int x = 0; x < bw; ++x)
            if (!shape.inside[static_cast<std::size_t>(y * bw + x)]) std::memcpy(d + x * 4, s + x * 4, 4);
    }
}

}  // namespace rh::render
