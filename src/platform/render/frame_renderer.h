// FrameRenderer: draws the scene into the frame buffer once a frame, after LateUpdate and the end-of-frame
// destruction (the Player's render step).
//
// Order: the frame is cleared to the main camera's background colour (opaque; black without a camera);
// the world is drawn through the main camera: every enabled engine::Renderer of an active object on a
// layer the camera shows, by sorting layer, then sorting order, then scene order; then every root canvas
// not of a camera, by sorting order then scene order, each as its tree: an object's graphics in component
// order, then its children. Canvases of a camera (ScreenSpaceCamera with a world camera, laid out on the
// screen as an overlay is; WorldSpace, drawn through the main camera from its own world placement) sort
// among the world's renderers by sorting layer and order. A nested canvas with overrideSorting is drawn
// on its own by its sortingOrder, not with its parent's tree (it keeps the alpha of the groups above it,
// not their masks). Canvas groups multiply alpha down the tree (a group that ignores
// its parents starts over); a subtree of alpha 0 is skipped. A Mask clips its children to its graphic's
// shape: its rectangle turned with it, and where its sprite is not transparent (the graphic's colour does
// not matter); showMaskGraphic false hides the mask's own graphic. A RectMask2D clips to its rectangle.
// A child fully outside the mask's screen bounding box is skipped. The gray material draws luminance.
//
// Images: no sprite fills the rectangle with the colour; Simple stretches the sprite (preserveAspect fits
// it, centred); Sliced keeps the sprite's border at 100 pixels per unit and stretches the rest; Tiled
// repeats the sprite at its size; Filled fills from the left up to fillAmount. Texts are laid out in
// their rectangle and drawn through its transform (rotated, scaled or mirrored with it). Only screen-space overlay canvases draw.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/renderer.h"
#include "platform/render/raster.h"

namespace rh::engine {
class GameObject;
class Player;
class RectTransform;
namespace ui {
class Canvas;
class Graphic;
}
}  // namespace rh::engine

namespace rh::render {

class FrameRenderer {
public:
    FrameRenderer();
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Renders after every Step of `player` from now on (until the renderer or the player goes).
    void attach(engine::Player& player);
    // Draws the current scene of `player` (its roots) at the screen size.
    void render(const engine::Player& player);
    void render(const std::vector<std::shared_ptr<engine::GameObject>>& roots);

    const FrameBuffer& frame() const { return m_frame; }
    int frameCount() const { return m_frames; }
    // What the last frame drew (for tests and benchmarks).
    struct Stats {
        int renderers = 0, graphics = 0, skipped = 0;
    };
    Stats stats() const { return m_stats; }

    // The renderer attached most recently and still alive, or nullptr.
    static FrameRenderer* current();

private:
    void drawWorld(const std::vector<std::shared_ptr<engine::GameObject>>& roots,
                   const std::vector<const engine::ui::Canvas*>& canvases);
    void drawCanvas(const engine::ui::Canvas& canvas);
    void drawTree(const engine::GameObject& go, Clip clip, float alpha, const engine::ui::Canvas* top);
    struct MaskShape {
        bool active = false;
        std::vector<std::uint8_t> inside, saved;  // over the mask's box: the stencil, the pixels before
    };
    void beginMaskShape(MaskShape& shape, const engine::RectTransform& rt, const engine::ui::Graphic* graphic,
                        const Clip& box);
    void endMaskShape(const MaskShape& shape, const Clip& box);

    FrameBuffer m_frame;
    FrameBuffer m_scratch;  // where mask shapes are drawn
    engine::DrawList m_list;
    Stats m_stats;
    int m_frames = 0;
    engine::Player* m_player = nullptr;
    int m_hook = 0;
    FrameRenderer* m_previous = nullptr;
};

}  // namespace rh::render
