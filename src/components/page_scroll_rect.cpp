// Sections: pages - snaps and placement - drags - ChildScrollRect.
#include "components/page_scroll_rect.h"

#include <cmath>
#include <cstdint>

#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/layout.h"
#include "platform/lua/bind.h"

namespace rh::components {

namespace {

// The last page index of `content` over pages of `page` units: -1 (no pages) without a page size or a
// finite content size. A ratio beyond the index type saturates instead of overflowing the cast.
int32_t lastPage(float content, float page) {
    // The test is written as a negation so that a NaN page size, for which every comparison is
    // false, also ends here.
    if (!(page > 0) || !std::isfinite(content)) return -1;
    const double ratio = std::trunc(double(content / page));
    if (!(ratio < 2147483647.0)) return INT32_MAX;  // an infinite or huge ratio
    if (ratio < -2147483647.0) return -1;
    auto pages = static_cast<int32_t>(ratio);
    // An exact multiple has no partial page at its end. Content 2500 on pages of 1000 truncates to
    // 2 and stays 2 (pages 0-2), content 500 gives 0 (one page), and content 0 gives 0, matches
    // exactly and becomes -1, no pages.
    if (page * float(pages) == content) pages -= 1;
    return pages;
}

}  // namespace

// ---------------------------------------------------------------------------------------------- pages
void PageScrollRect::Init(lua::Function fun) {
    Pagefun.Release();
    Pagefun = std::move(fun);
    InitSize();
}

void PageScrollRect::InitSize() {
    // Without a layout rectangle of its own the view keeps its earlier sizes and page limits.
    auto* own = attached() ? dynamic_cast<engine::RectTransform*>(&transform()) : nullptr;
    if (!own) return;
    // Both layouts are rebuilt before any size is read, since the page limits below are derived
    // from the resulting rectangles.
    engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*own);
    engine::RectTransform* c = content.get();
    if (c) engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*c);
    MaxX = own->rect().width;
    MaxY = own->rect().height;
    MaxPageX = c ? lastPage(c->rect().width, MaxX) : -1;
    MaxPageY = c ? lastPage(c->rect().height, MaxY) : -1;
}

// Works from the fields() list, in which Pagefun is the only function slot; a further slot has to
// be listed there to be released here.
void PageScrollRect::ClearAllLuaFunction() { lua::releaseFunctions(*this, fields()); }

void PageScrollRect::OnDestroy() {
    m_snap.Kill();
    ClearAllLuaFunction();
}

// ----------------------------------------------------------------------------------- snaps, placement
void PageScrollRect::callPage(int32_t page) {
    if (!Pagefun.valid()) return;
    lua::Function fn = Pagefun;  // the call may replace the slot
    fn.call(page);
}

void PageScrollRect::place(engine::Vector3 at, bool animated) {
    engine::RectTransform* c = content.get();
    m_snap.Kill();
    if (!c) return;
    if (animated)
        m_snap = tween::DOLocalMove(*c, at, 0.2f);
    else
        c->setLocalPosition(at);
}

void PageScrollRect::SetPageX() {
    // SelectPageX is read again after the call. If the page function selects another page, the
    // tween started below heads for that page and not for the one just announced.
    callPage(SelectPageX);
    place({-MaxX * float(SelectPageX), 0, 0}, true);
}

void PageScrollRect::SetPageY() {
    callPage(SelectPageY);
    place({0, MaxY * float(SelectPageY), 0}, true);
}

void PageScrollRect::setPageX(int32_t v) {
    // An out-of-range page is ignored, not clamped. With no pages the limit is -1, so every value
    // is refused. Setting the current page again still calls the page function and snaps.
    if (v < 0 || v > MaxPageX) return;
    SelectPageX = v;
    SetPageX();
}

void PageScrollRect::setPageY(int32_t v) {
    if (v < 0 || v > MaxPageY) return;
    SelectPageY = v;
    SetPageY();
}

void PageScrollRect::AddPageX() {
    // Without this check the limit of -1 would itself be stored as the selected page. On the last
    // page the selection stays, but the snap and the page call still happen.
    if (MaxPageX < 0) return;
    SelectPageX = std::min(SelectPageX + 1, MaxPageX);
    SetPageX();
}

void PageScrollRect::AddPageY() {
    if (MaxPageY < 0) return;
    SelectPageY = std::min(SelectPageY + 1, MaxPageY);
    SetPageY();
}

void PageScrollRect::SubPageX() {
    // Here the lower bound of 0 would otherwise select a page on an axis that has none.
    if (MaxPageX < 0) return;
    SelectPageX = std::max(SelectPageX - 1, 0);
    SetPageX();
}

void PageScrollRect::SubPageY() {
    if (MaxPageY < 0) return;
    SelectPageY = std::max(SelectPageY - 1, 0);
    SetPageY();
}

void PageScrollRect::GoPageX(int32_t value) {
    if (value < 0 || value > MaxPageX) return;
    SelectPageX = value;
    callPage(value);
    place({-MaxX * float(value), 0, 0}, false);
}

void PageScrollRect::GoPageY(int32_t value) {
    if (value < 0 || value > MaxPageY) return;
    SelectPageY = value;
    callPage(value);
    place({0, MaxY * float(value), 0}, false);
}

// ---------------------------------------------------------------------------------------------- drags
void PageScrollRect::OnBeginDrag(engine::ui::PointerEventData& e) {
    ScrollRect::OnBeginDrag(e);
    // Start time and position are what OnEndDrag measures a swipe against, so each drag must begin
    // here.
    lastDragTime = engine::Time::time();
    if (horizontal) lastDragX = e.position.x;
    if (vertical) lastDragY = e.position.y;
}

// The base view's end of drag is not run: only the snap places the content.
void PageScrollRect::OnEndDrag(engine::ui::PointerEventData& e) {
    EndDragWithoutVelocity();
    const bool quick = engine::Time::time() - lastDragTime < 0.5f;
    if (horizontal && MaxPageX >= 0) {
        const float dx = e.position.x - lastDragX;
        // A quick drag from x 800 to 650 gives dx = -150, beyond the default MinDrag of 100, and
        // turns to the next page.
        if (quick && std::fabs(dx) > MinDrag) {
            if (dx > 0)
                SubPageX();
            else
                AddPageX();
        }
        // Slow or short drags change no selection, so this brings the content back to the selected
        // page.
        SetPageX();
    }
    if (vertical && MaxPageY >= 0) {
        const float dy = e.position.y - lastDragY;
        if (quick && std::fabs(dy) > MinDrag) {
            // The sign is opposite to the horizontal case: content moves up, to a larger y, for
            // later pages, so an upward drag advances.
            if (dy > 0)
                AddPageY();
            else
                SubPageY();
        }
        SetPageY();
    }
}

// ------------------------------------------------------------------------------------- ChildScrollRect
void ChildScrollRect::OnBeginDrag(engine::ui::PointerEventData& e) {
    ScrollRect::OnBeginDrag(e);
    // The pager needs the start of the drag too, or its OnEndDrag would compare with an older one.
    // Without a pager the view just scrolls itself.
    if (auto* p = page.get()) p->OnBeginDrag(e);
    BeginDragEvent->Invoke(engine::ui::sharedEventData(e));
}

void ChildScrollRect::OnDrag(engine::ui::PointerEventData& e) {
    ScrollRect::OnDrag(e);
    if (auto* p = page.get()) p->OnDrag(e);  // the pager keeps the base handling of a drag
    OnDragEvent->Invoke(engine::ui::sharedEventData(e));
}

void ChildScrollRect::OnEndDrag(engine::ui::PointerEventData& e) {
    // Unlike the pager, this view does run the base end of drag for its own content.
    ScrollRect::OnEndDrag(e);
    if (auto* p = page.get()) p->OnEndDrag(e);
    OnEndDragEvent->Invoke(engine::ui::sharedEventData(e));
}

void ChildScrollRect::ClearAllLuaFunction() {
    // Only the listeners go; the event objects stay, so later drags can still invoke them and new
    // listeners can be added.
    BeginDragEvent->RemoveAllListeners();
    OnDragEvent->RemoveAllListeners();
    OnEndDragEvent->RemoveAllListeners();
}

}  // namespace rh::components
