/*
 * Erases a cover image along pointer or scripted strokes and reports how much is gone. A stroke
 * first makes sure the cover shows a private, writable copy of its sprite, then maps both screen
 * points to pixels of that copy, stamps the brush between them, applies the texture and fires the
 * events. The covered and cleared counts always belong to the current copy, so they restart
 * whenever a new copy is made. Functions that touch the copy rely on prepare() having succeeded
 * first.
 */
#include "platform/engine/ui/scratch_card.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"

namespace rh::engine::ui {

// The reference to an assigned cover is weak; once that image is gone, the card falls back to the
// Image on its own object. The result may be null and is not owned by the caller.
Image* ScratchCard::coverImage() const {
    if (auto c = m_cover.lock()) return c.get();
    return gameObject().GetComponent<Image>().get();
}

void ScratchCard::setCover(const std::shared_ptr<Image>& image) {
    m_cover = image;
    m_ownSprite.reset();  // the next stroke copies the new cover's pixels
    m_original.clear();
    m_covered = m_cleared = 0;
    m_fired = false;
}

float ScratchCard::progress() const {
    return m_covered > 0 ? static_cast<float>(m_cleared) / static_cast<float>(m_covered) : 0.0f;
}

bool ScratchCard::prepare() {
    Image* image = coverImage();
    if (!image || !image->sprite) return false;
    // The cover still shows our copy, so its pixels and counts remain valid. Any other sprite
    // falls through and starts afresh.
    if (m_ownSprite && image->sprite == m_ownSprite) return true;
    // A new sprite on the cover (first use, or a script swapped it): copy its rectangle of pixels.
    const Sprite& src = *image->sprite;
    const Texture2D& tex = *src.texture();
    Rect r = src.rect();
    // Rounds outwards to whole pixels and clips to the texture: x from 2.3 to 5.1 gives columns 2
    // to 5, a width of 4. Using x0 as the lower bound for x1 keeps the width from going negative.
    int x0 = std::clamp(static_cast<int>(std::floor(r.xMin())), 0, tex.width());
    int y0 = std::clamp(static_cast<int>(std::floor(r.yMin())), 0, tex.height());
    int x1 = std::clamp(static_cast<int>(std::ceil(r.xMax())), x0, tex.width());
    int y1 = std::clamp(static_cast<int>(std::ceil(r.yMax())), y0, tex.height());
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return false;
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    // For a texture 10 high and a rectangle from y 2 to 6, row 0 copies stored row 10 - 6 = 4 and
    // row 3 copies stored row 7.
    for (int row = 0; row < h; ++row) {
        // Stored top row first; the sprite's rectangle counts y up from the bottom.
        int srcRow = tex.height() - y1 + row;
        std::memcpy(&px[static_cast<size_t>(row) * w * 4], &tex.pixels()[(static_cast<size_t>(srcRow) * tex.width() + x0) * 4],
                    static_cast<size_t>(w) * 4);
    }
    // Must be saved before px is moved into the texture below.
    m_original = px;
    m_covered = 0;
    // Every fourth byte from index 3 is an alpha value. Pixels transparent from the start are left
    // out, so they do not hold progress below 1.
    for (size_t i = 3; i < px.size(); i += 4) m_covered += px[i] > 0;
    m_cleared = 0;
    m_fired = false;
    auto copy = std::make_shared<Texture2D>(tex.name() + " (scratch)", w, h, std::move(px));
    m_ownSprite = std::make_shared<Sprite>(src.name(), copy, Rect(0, 0, static_cast<float>(w), static_cast<float>(h)),
                                           src.pivot(), src.pixelsPerUnit(), src.border());
    image->sprite = m_ownSprite;
    return true;
}

// The result counts y upwards and may lie outside the texture; stamp() does the clipping. In a
// rectangle 200 wide starting at -100, local x 50 on a texture 100 wide becomes 150 / 200 * 100 =
// 75.
bool ScratchCard::toPixel(Vector2 screen, const Component* camera, Vector2& px) const {
    Image* image = coverImage();
    RectTransform* rt = image ? image->rectTransform() : nullptr;
    if (!rt) return false;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, screen, camera, local)) return false;
    Rect r = rt->rect();
    if (r.width <= 0 || r.height <= 0) return false;
    const Texture2D& tex = *m_ownSprite->texture();
    px = {(local.x - r.xMin()) / r.width * static_cast<float>(tex.width()),
          (local.y - r.yMin()) / r.height * static_cast<float>(tex.height())};
    return true;
}

// Clears the pixels whose centres lie within the ellipse (rx, ry) around px; returns how many covered
// pixels it cleared.
int ScratchCard::stamp(Vector2 px, float rx, float ry) {
    Texture2D& tex = *m_ownSprite->texture();
    int w = tex.width(), h = tex.height();
    // The brush's bounding box, clipped to the texture. For a brush entirely off the card the
    // range is empty and the loops do not run.
    int xa = std::max(0, static_cast<int>(std::floor(px.x - rx))), xb = std::min(w - 1, static_cast<int>(std::ceil(px.x + rx)));
    int ya = std::max(0, static_cast<int>(std::floor(px.y - ry))), yb = std::min(h - 1, static_cast<int>(std::ceil(px.y + ry)));
    int n = 0;
    std::uint8_t* data = tex.data();
    for (int y = ya; y <= yb; ++y) {
        float dy = (static_cast<float>(y) + 0.5f - px.y) / ry;
        for (int x = xa; x <= xb; ++x) {
            float dx = (static_cast<float>(x) + 0.5f - px.x) / rx;
            if (dx * dx + dy * dy > 1.0f) continue;
            // Rows are stored top first while y counts upwards, hence the flip: with h 100, y 0 is
            // stored row 99.
            std::uint8_t& a = data[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + 3];
            // Skipping transparent pixels counts each one once, so overlapping stamps cannot push
            // the cleared count past the covered count.
            if (a == 0) continue;
            a = 0;
            ++n;
        }
    }
    return n;
}

bool ScratchCard::stroke(Vector2 fromScreen, Vector2 toScreen, const Component* camera) {
    if (!prepare()) return false;
    Vector2 a, b;
    if (!toPixel(fromScreen, camera, a) || !toPixel(toScreen, camera, b)) return false;
    Image* image = coverImage();
    Rect r = image->rectTransform()->rect();
    const Texture2D& tex = *m_ownSprite->texture();
    // Converts the radius from local units to pixels per axis: 24 on a rectangle 200 wide with a
    // 100 pixel texture gives 12. The minimum of 0.5 keeps stamp() from dividing by zero.
    float rx = std::max(0.5f, brushRadius * static_cast<float>(tex.width()) / r.width);
    float ry = std::max(0.5f, brushRadius * static_cast<float>(tex.height()) / r.height);
    // Stamps along the path no further apart than half the brush, so a fast drag leaves no gaps.
    float len = std::hypot((b.x - a.x) / rx, (b.y - a.y) / ry);
    // The length is measured in brush radii. Moving 30 pixels sideways with rx 12 gives 2.5, so 5
    // steps of 6 pixels. At least one step is needed, as a tap has length 0 and steps is a
    // divisor.
    int steps = std::max(1, static_cast<int>(std::ceil(len * 2)));
    int cleared = 0;
    for (int i = 0; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        cleared += stamp({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, rx, ry);
    }
    if (cleared == 0) return false;
    m_cleared += cleared;
    m_ownSprite->texture()->Apply();
    notify();
    return true;
}

void ScratchCard::notify() {
    float share = progress();
    m_onScratched->Invoke(share);
    if (!m_fired && m_covered > 0 && share >= threshold) {
        // Set before the event fires, so a handler that scratches further does not trigger the
        // threshold a second time.
        m_fired = true;
        m_onThreshold->Invoke(share);
    }
}

// Scripted strokes work even when interactable is off, since only the pointer handlers check it.
bool ScratchCard::ScratchLine(Vector2 fromScreen, Vector2 toScreen) { return stroke(fromScreen, toScreen, nullptr); }

void ScratchCard::Reset() {
    m_last.reset();
    // If the cover's sprite was swapped, this copies the new one first, and that is what gets
    // restored. The saved bytes match the copy's size exactly.
    if (!prepare()) return;
    Texture2D& tex = *m_ownSprite->texture();
    std::memcpy(tex.data(), m_original.data(), m_original.size());
    tex.Apply();
    m_cleared = 0;
    m_fired = false;
}

void ScratchCard::Clear() {
    // A cover already fully cleared, or with no visible pixels at all, fires no events.
    if (!prepare() || m_cleared == m_covered) return;
    Texture2D& tex = *m_ownSprite->texture();
    std::uint8_t* data = tex.data();
    for (size_t i = 3; i < m_original.size(); i += 4) data[i] = 0;
    tex.Apply();
    m_cleared = m_covered;
    notify();
}

void ScratchCard::OnPointerDown(PointerEventData& e) {
    if (!interactable) return;
    m_last = e.position;
    stroke(e.position, e.position, e.pressEventCamera.get());
}

void ScratchCard::OnBeginDrag(PointerEventData& e) {
    // Normally the press has set the point already. Keeping it makes the first drag stroke include
    // the distance moved before the drag began.
    if (!m_last) m_last = e.position;
}

void ScratchCard::OnDrag(PointerEventData& e) {
    if (!interactable) return;
    Vector2 from = m_last.value_or(e.position);
    m_last = e.position;
    stroke(from, e.position, e.pressEventCamera.get());
}

// Forgets the last point so that the next stroke is not joined to this one.
void ScratchCard::OnEndDrag(PointerEventData&) { m_last.reset(); }

}  // namespace rh::engine::ui
