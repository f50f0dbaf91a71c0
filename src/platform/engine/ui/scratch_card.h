// ScratchCard: a covering image that the pointer scratches away.
//
// The card works on the Image of its own object (or the one set as `cover`). On first use it gives the
// image a private copy of its sprite's pixels, so scratching never changes a texture that other images
// share; pressing and dragging over the card clears the alpha of every covered pixel within `brushRadius`
// (in the rectangle's local units) of the pointer's path, and the renderer shows the edited copy. The
// share scratched is counted over the pixels that were covered (alpha above zero) at the start:
// onScratched(share) fires after every stroke that cleared pixels, onThreshold(share) once when the share
// first reaches `threshold`. Reset puts the cover back and arms the threshold again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/ui_event.h"

namespace rh::engine::ui {

class ScratchCard : public Component,
                    public IPointerDownHandler,
                    public IBeginDragHandler,
                    public IDragHandler,
                    public IEndDragHandler {
public:
    const char* typeName() const override { return "ScratchCard"; }

    float brushRadius = 24.0f;
    float threshold = 0.6f;
    bool interactable = true;

    // The image scratched: `cover` when set, else the Image of this object.
    Image* coverImage() const;
    std::shared_ptr<Image> cover() const { return m_cover.lock(); }
    void setCover(const std::shared_ptr<Image>& image);

    float progress() const;  // 0..1
    bool thresholdReached() const { return m_fired; }
    int coveredPixels() const { return m_covered; }
    int clearedPixels() const { return m_cleared; }

    // Scratches a stroke from `from` to `to` (screen points); a single point when they are equal. Returns
    // whether any pixel was cleared. Fires the events as a pointer stroke does.
    bool ScratchLine(Vector2 fromScreen, Vector2 toScreen);
    bool ScratchAt(Vector2 screen) { return ScratchLine(screen, screen); }
    // Restores every pixel of the cover and the share to 0; the threshold fires again.
    void Reset();
    // Clears the whole cover at once (a "reveal all" button), with the events.
    void Clear();

    const std::shared_ptr<UiEvent<float>>& onScratched() const { return m_onScratched; }
    const std::shared_ptr<UiEvent<float>>& onThreshold() const { return m_onThreshold; }

    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;

private:
    bool prepare();  // gives the cover its own pixels; false when there is nothing to scratch
    bool toPixel(Vector2 screen, const Component* camera, Vector2& px) const;
    bool stroke(Vector2 fromScreen, Vector2 toScreen, const Component* camera);
    int stamp(Vector2 px, float rx, float ry);
    void notify();

    std::weak_ptr<Image> m_cover;
    std::shared_ptr<Sprite> m_ownSprite;   // the sprite of the private copy
    std::vector<std::uint8_t> m_original;  // the copy's pixels as they were, for Reset
    int m_covered = 0;
    int m_cleared = 0;
    bool m_fired = false;
    std::optional<Vector2> m_last;  // the previous point of the running stroke (screen)
    std::shared_ptr<UiEvent<float>> m_onScratched = std::make_shared<UiEvent<float>>();
    std::shared_ptr<UiEvent<float>> m_onThreshold = std::make_shared<UiEvent<float>>();
};

}  // namespace rh::engine::ui
