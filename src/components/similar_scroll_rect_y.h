// SimilarScrollRectY: a vertical list of similar entries that keeps only as many item objects as fit in
// its height plus two and reuses them while the user scrolls. The script owns the data: Init gives the
// entry count and one fill function, called with (item object, data index) whenever an item starts
// showing another entry. The list drags itself (screen-unit deltas), keeps moving with inertia, springs
// back at both ends, scrolls to a new end after Add, and is coupled both ways with an optional scrollbar.
//
// Geometry (H: the list's height, h: an item's height, s: the spacing):
//   T = (H / h * 0.5 - 0.5) * h         the quotient and halving in float, the rest in double
//   pos(k) = T - (h + s) * k             base position of entry k, kept as a float in ItemPointPos
//   an item showing entry k sits at local (0, pos(k) + D, 0); D is the scroll offset (Difference)
//   R = -T - pos(N - 1)                  the scroll range; the scrollbar shows D / R
// The pool's slots FirstPoint, FirstPoint + 1, ... (wrapping) up to LastPoint show consecutive entries
// from top to bottom.
//
// Beyond the plain rules, as a list must behave: a drag ended with no game time elapsed (or any input
// giving no finite speed) leaves no inertia, and no move makes a position NaN; every Init refuses list
// and item heights that are not finite and above 0 or that would need a pool taller than any screen
// (nothing is built); entry counts are capped where float positions stop placing whole units; Add on a
// list shorter than its pool shows the appended entries; LastPointGotoNum below the last slot keeps
// the first entries in the slots and puts entry Num at the bottom, or shows the top when that would pull
// it down (never negative indices); the list's scrollbar writes notify its listeners (the list itself
// only follows the scrollbar while the user operates it); a scrollbar assigned after creation is coupled
// too; items a script destroyed are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/lua/ref.h"

namespace rh::components {

class SimilarScrollRectY : public engine::Component,
                           public engine::ui::IBeginDragHandler,
                           public engine::ui::IDragHandler,
                           public engine::ui::IEndDragHandler,
                           public engine::ui::IPointerDownHandler,
                           public engine::ui::IPointerClickHandler,
                           public engine::ui::IPointerUpHandler {
public:
    using ItemList = std::vector<engine::Ref<engine::GameObject>>;
    const char* typeName() const override { return "SimilarScrollRectY"; }

    // ---- fields, in declaration order
    float InertiaSpeed = 2.0f;
    float InertiaDis = 400.0f;
    float itemSpacing = 0;
    std::shared_ptr<ItemList> ScrollItem = std::make_shared<ItemList>();
    engine::Ref<engine::GameObject> ItemMould;
    lua::Function LuaAction;
    float MaxY = 0;
    float itemY = 0;
    float Difference = 0;
    engine::Vector3 LastPosition;
    float Inertia = 0;
    float LastTime = 0;
    std::vector<float> ItemPointPos;  // pos(k) by data index k = 0 ... N - 1 (always contiguous)
    std::shared_ptr<std::map<int32_t, int32_t>> ItemPoint = std::make_shared<std::map<int32_t, int32_t>>();
    int32_t FirstPoint = 0;
    int32_t LastPoint = 0;
    bool IsPress = false;
    bool UpdatePoint = false;
    bool IsInit = false;
    int32_t nowTotalNum = 0;

    // The fields templates and scripts see. Scrollbar is not among them: setting it moves the coupling,
    // so templates and scripts reach it through setScrollbar.
    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        using L = SimilarScrollRectY;
        return engine::fields(RH_FIELD(L, InertiaSpeed, kTemplate | kScript), RH_FIELD(L, InertiaDis, kTemplate | kScript),
                              RH_FIELD(L, itemSpacing, kTemplate | kScript), RH_FIELD(L, ScrollItem, kTemplate | kScript),
                              RH_FIELD(L, ItemMould, kTemplate | kScript), RH_FIELD(L, ItemPoint, kScript),
                              RH_FIELD(L, LuaAction, 0));
    }

    // The coupled scrollbar. Setting it moves the coupling: the list listens to the new one.
    engine::Ref<engine::ui::Scrollbar> scrollbar() const { return m_scrollbar; }
    void setScrollbar(engine::Ref<engine::ui::Scrollbar> bar);

    // ---- operations
    void Init(lua::Function luafun, int32_t TotalNum, const std::shared_ptr<engine::GameObject>& Mould);
    void Add(int32_t AddNum);
    void LastPointGotoNum(int32_t Num);
    int32_t GetItemNum(const engine::GameObject* Item) const;
    int32_t GetItemNum(const std::string& ItemName) const;
    int32_t GetNumItemIndex(int32_t Num) const;
    std::shared_ptr<engine::GameObject> GetNumItem(int32_t Num) const;
    void OnValueChangedScrollbar(float value);
    void ClearAllLuaFunction();

    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerClick(engine::ui::PointerEventData& e) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;

    void Awake() override;
    void Update() override;
    void OnDestroy() override { ClearAllLuaFunction(); }

    // The moves the per-frame step and the handlers make, visible for tests.
    void UpdateItem(float Spacing);  // move by a delta, recycling at most one item per item pitch
    void UpdateList();               // refill every shown slot
    void UpdateItemPosition();
    double top() const { return m_top; }    // T
    double range() const;                   // R

private:
    bool requireInit() const;
    int32_t slots() const { return static_cast<int32_t>(ScrollItem->size()); }
    int32_t entries() const { return static_cast<int32_t>(ItemPointPos.size()); }  // N
    float pos(int32_t k) const;
    bool hasPos(int32_t k) const { return k >= 0 && k < entries(); }
    int32_t entryAt(int32_t slot) const;
    void appendPositions(int32_t from, int32_t to);
    bool measure();  // false (and logged) when the sizes are not usable
    bool sizesUsable(float H, float h) const;
    static std::string tooMany(int64_t count);
    void writeScrollbar(double offset);
    void showTop();

    // Entry counts beyond 2^24 cannot be placed: float base positions lose whole units there.
    static constexpr int32_t kMaxEntries = 1 << 24;
    // The pool is capped at what fills the taller of the screen and kPoolScreenHeight with items of
    // kMinItemHeight units.
    static constexpr double kMinItemHeight = 2;
    static constexpr int kPoolScreenHeight = 2048;

    engine::Ref<engine::ui::Scrollbar> m_scrollbar;
    int m_scrollbarListener = 0;
    double m_top = 0;  // T
};

}  // namespace rh::components
