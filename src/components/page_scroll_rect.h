// The paged scroll views: PageScrollRect (a scroll view divided into pages of its own size; a quick swipe
// turns one page, every drag ends snapped to a page, a script function hears each snap), ChildScrollRect
// (a scroll view inside a pager that scrolls itself and hands every drag on to the pager, raising its own
// drag events for reference-component bindings) and IDtoText (a text label with a language id).
//
// Pages: MaxPageX = content width / page width, truncated, minus 1 when it divides exactly (content 3000
// on 1000-wide pages: pages 0-2). A swipe is a drag of under 0.5 s of game time that moved more than
// MinDrag screen units; swiping left or up shows the next page. A snap calls the page function, then
// tweens the content's local position to (-MaxX * page, 0, 0) or (0, MaxY * page, 0) in 0.2 s.
//
// Beyond the plain rules: a pager with no content or a view of no width (height) has no pages on that
// axis and ignores page commands there; GoPageX/GoPageY stop a running snap (the tween would otherwise
// undo the placement), and a new snap replaces a running one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/engine/fields.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/ui_event.h"
#include "platform/lua/ref.h"
#include "platform/tween/tween.h"

namespace rh::components {

class PageScrollRect : public engine::ui::ScrollRect {
public:
    const char* typeName() const override { return "PageScrollRect"; }

    // ---- own fields, in declaration order
    float lastDragTime = 0;
    float lastDragX = 0;
    float lastDragY = 0;
    int32_t SelectPageX = 0;
    int32_t SelectPageY = 0;
    int32_t MaxPageX = 0;
    int32_t MaxPageY = 0;
    lua::Function Pagefun;
    float MinDrag = 100.0f;
    float MaxX = 0;
    float MaxY = 0;

    // Own fields as templates and scripts see them (the scroll view's come from its base); PageX and
    // PageY are properties that snap.
    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        using P = PageScrollRect;
        return engine::fields(RH_FIELD(P, MaxPageX, kScript), RH_FIELD(P, MaxPageY, kScript),
                              RH_FIELD(P, MinDrag, kTemplate | kScript), RH_FIELD(P, Pagefun, 0));
    }

    int32_t PageX() const { return SelectPageX; }
    void setPageX(int32_t v);
    int32_t PageY() const { return SelectPageY; }
    void setPageY(int32_t v);

    void Init(lua::Function fun);
    void InitSize();
    void AddPageX();
    void AddPageY();
    void SubPageX();
    void SubPageY();
    void GoPageX(int32_t value);
    void GoPageY(int32_t value);
    void ClearAllLuaFunction();

    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;

    void Awake() override { inertia = false; }
    void Start() override { InitSize(); }
    void OnDestroy() override;

    // The running snap, if any (tests).
    const tween::Tween& snap() const { return m_snap; }

private:
    void SetPageX();
    void SetPageY();
    void callPage(int32_t page);
    void place(engine::Vector3 at, bool animated);

    tween::Tween m_snap;
};

using ChildScrollRectEvent = engine::ui::UiEvent<std::shared_ptr<engine::ui::PointerEventData>>;

class ChildScrollRect : public engine::ui::ScrollRect {
public:
    const char* typeName() const override { return "ChildScrollRect"; }

    engine::Ref<PageScrollRect> page;
    std::shared_ptr<ChildScrollRectEvent> BeginDragEvent = std::make_shared<ChildScrollRectEvent>();
    std::shared_ptr<ChildScrollRectEvent> OnDragEvent = std::make_shared<ChildScrollRectEvent>();
    std::shared_ptr<ChildScrollRectEvent> OnEndDragEvent = std::make_shared<ChildScrollRectEvent>();
    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        using C = ChildScrollRect;
        return engine::fields(RH_FIELD(C, page, kTemplate | kScript), RH_FIELD(C, BeginDragEvent, kScript),
                              RH_FIELD(C, OnDragEvent, kScript), RH_FIELD(C, OnEndDragEvent, kScript));
    }

    // Its own scrolling, then the page view's handler of the same kind, then its own event.
    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;
    // Removes every run-time listener of the three drag events.
    void ClearAllLuaFunction();
};

class IDtoText : public engine::ui::Text {
public:
    const char* typeName() const override { return "IDtoText"; }
    int32_t Languageid = 0;
    static constexpr auto fields() { return engine::fields(RH_FIELD(IDtoText, Languageid, engine::kTemplate | engine::kScript)); }
};

}  // namespace rh::components
