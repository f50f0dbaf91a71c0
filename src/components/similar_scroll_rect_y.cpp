// Sections: geometry - Init and the moves - handlers - per-frame step - queries and clearing.
#include "components/similar_scroll_rect_y.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/engine/screen.h"
#include "platform/lua/bind.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/event_system.h"

namespace rh::components {

using engine::Log;

namespace {
// The log texts say "not initialised yet" and "past the total length, cannot jump".
const char* kNotInit = "还未初始化";
const char* kPastEnd = "超过总长度无法跳转";

float heightOf(const engine::GameObject& go) {
    auto* r = dynamic_cast<const engine::RectTransform*>(&go.transform());
    // An object without a RectTransform counts as having no height, which Init() refuses for the
    // list and for its template.
    return r ? r->rect().height : 0;
}
}  // namespace

// ---------------------------------------------------------------------------------------------- geometry
float SimilarScrollRectY::pos(int32_t k) const { return hasPos(k) ? ItemPointPos[size_t(k)] : 0; }

int32_t SimilarScrollRectY::entryAt(int32_t slot) const {
    // A slot without a mapping reads as entry 0, so a caller that must tell the two apart has to
    // check ItemPoint itself, as GetNumItemIndex() does.
    auto it = ItemPoint->find(slot);
    return it == ItemPoint->end() ? 0 : it->second;
}

// The offset at which the last entry rests at the bottom. For a list of height 500 with 20 items
// of 100 and no spacing, m_top is 200 and the last position -1700, so the range is 1500: the total
// height less the view.
double SimilarScrollRectY::range() const { return -m_top - double(pos(entries() - 1)); }

bool SimilarScrollRectY::measure() {
    float h = 0;
    if (!ScrollItem->empty())
        if (auto first = ScrollItem->front().lock()) h = heightOf(*first);
    const float H = attached() ? heightOf(gameObject()) : 0;
    if (!sizesUsable(H, h)) return false;
    itemY = h;
    MaxY = H;
    const float half = MaxY / itemY * 0.5f;  // float, as the list has always computed it
    m_top = (double(half) - 0.5) * double(itemY);
    return true;
}

// The pool holds floor(H / h + 1) + 1 items. Sizes that are not finite, not above 0, or that would need a
// pool taller than the tallest screen filled with items of kMinItemHeight are refused: they would build
// an endless (or absurdly large) pool.
bool SimilarScrollRectY::sizesUsable(float H, float h) const {
    const double pool = std::floor(double(H) / double(h) + 1) + 1;
    const double cap = std::floor(double(std::max(engine::Screen::height(), kPoolScreenHeight)) / kMinItemHeight) + 2;
    if (std::isfinite(H) && std::isfinite(h) && H > 0 && h > 0 && pool <= cap) return true;
    Log::Error("SimilarScrollRectY: the list (" + std::to_string(H) + ") and its item (" + std::to_string(h) +
               ") need finite heights above 0 and a pool of at most " + std::to_string(int64_t(cap)) + " items");
    return false;
}

void SimilarScrollRectY::appendPositions(int32_t from, int32_t to) {
    const double pitch = double(itemY) + double(itemSpacing);
    // Positions fall by one pitch per entry: m_top 200, items of 100 and spacing 10 give 200, 90,
    // -20. Each is computed from k, not from its neighbour, so rounding errors do not add up.
    for (int32_t k = from; k < to; ++k) ItemPointPos.push_back(float(m_top - pitch * k));  // from == size
}

void SimilarScrollRectY::writeScrollbar(double offset) {
    auto* bar = m_scrollbar.get();
    if (!bar) return;
    const double r = range();
    // The write notifies, so script listeners on the scrollbar hear the list's own scrolling; it does not
    // move the list again, as OnValueChangedScrollbar acts only while the user operates the scrollbar.
    // A list without a range (everything fits) shows 0.
    const double v = r != 0 ? offset / r : 0.0;
    bar->setValue(std::isfinite(v) ? float(v) : 0.0f);
}

std::string SimilarScrollRectY::tooMany(int64_t count) {
    return "SimilarScrollRectY: " + std::to_string(count) + " entries are more than the list can place (" +
           std::to_string(kMaxEntries) + ")";
}

bool SimilarScrollRectY::requireInit() const {
    if (!IsInit) Log::Error(kNotInit);
    return IsInit;
}

// --------------------------------------------------------------------------------- Init and the moves
void SimilarScrollRectY::Awake() {
    if (m_scrollbar) setScrollbar(m_scrollbar);  // set on the template before the component woke
}

void SimilarScrollRectY::setScrollbar(engine::Ref<engine::ui::Scrollbar> bar) {
    // Just the list's own listener is taken off the old scrollbar; others on it stay. An ID of 0
    // stands for no listener.
    if (auto* old = m_scrollbar.get(); old && m_scrollbarListener) old->onValueChanged()->RemoveListener(m_scrollbarListener);
    m_scrollbarListener = 0;
    m_scrollbar = bar;
    if (auto* b = m_scrollbar.get()) {
        engine::Ref<SimilarScrollRectY> self =
            std::static_pointer_cast<SimilarScrollRectY>(shared_from_this());
        m_scrollbarListener = b->onValueChanged()->AddListener([self](float v) {
            if (auto* list = self.get()) list->OnValueChangedScrollbar(v);
        });
    }
}

void SimilarScrollRectY::Init(lua::Function luafun, int32_t TotalNum, const std::shared_ptr<engine::GameObject>& Mould) {
    IsInit = false;
    Inertia = 0;
    if (Mould && !Mould->destroyed()) {
        ItemMould = Mould;
        for (auto& item : *ScrollItem)
            if (auto go = item.lock()) engine::Object::Destroy(go);
        ScrollItem->clear();
    }
    if (ScrollItem->empty() && attached()) {
        if (auto mould = ItemMould.lock()) {
            const float h = heightOf(*mould);
            const float H = heightOf(gameObject());
            if (!sizesUsable(H, h)) return;
            for (int32_t i = 0; float(i) <= H / h + 1; ++i) {
                auto copy = engine::GameObject::Instantiate(*mould, &transform(), false);
                copy->setName("item" + std::to_string(i));
                copy->transform().setLocalPosition({0, 0, 0});
                copy->transform().setLocalScale({1, 1, 1});
                ScrollItem->push_back(copy);
            }
        }
    }
    if (ScrollItem->empty()) return;
    // Every Init re-reads the sizes (an item's height may have changed since the pool was built).
    if (!measure()) return;

    if (TotalNum > kMaxEntries) Log::Error(tooMany(TotalNum));
    nowTotalNum = std::clamp(TotalNum, 0, kMaxEntries);
    FirstPoint = 0;
    LastPoint = slots() - 1;
    LuaAction.Release();
    LuaAction = std::move(luafun);
    Difference = 0;
    IsInit = true;

    ItemPointPos.clear();
    ItemPoint->clear();
    appendPositions(0, std::max(nowTotalNum, slots()));
    for (int32_t i = 0; i < slots(); ++i) (*ItemPoint)[i] = i;
    UpdateList();
    UpdateItemPosition();
}

void SimilarScrollRectY::UpdateList() {
    const lua::Function fill = LuaAction;  // held: the fill function may replace itself
    for (int32_t i = 0; i < slots(); ++i) {
        auto item = (*ScrollItem)[size_t(i)].lock();
        if (!item) continue;  // destroyed by a script
        // The slot index is compared, not the entry. The test matters while the list is shorter
        // than its pool, when slot i shows entry i.
        if (i < nowTotalNum) {
            if (fill.valid()) fill.call(item, entryAt(i));
            // The fill function may have destroyed the item, hence the second check. The item is
            // shown after it has been filled.
            if (!item->destroyed()) item->SetActive(true);
        } else {
            item->SetActive(false);
        }
    }
}

void SimilarScrollRectY::UpdateItemPosition() {
    if (!requireInit()) return;
    for (int32_t i = 0; i < slots(); ++i) {
        const int32_t k = entryAt(i);
        if (!hasPos(k)) continue;
        if (auto item = (*ScrollItem)[size_t(i)].lock()) item->transform().setLocalPosition({0, pos(k) + Difference, 0});
    }
}

void SimilarScrollRectY::UpdateItem(float Spacing) {
    // A move that is not finite (or would make the offset so) would leave every position NaN.
    if (!std::isfinite(Spacing) || !std::isfinite(Difference + Spacing)) {
        Log::Error("SimilarScrollRectY: a move of " + std::to_string(Spacing) + " from " + std::to_string(Difference) +
                   " is not finite; ignored");
        return;
    }
    Difference = Difference + Spacing;
    const int32_t n = entries();
    const float pitch = itemY + itemSpacing;
    const double rounds = pitch > 0 ? std::ceil(std::fabs(double(Spacing)) / double(pitch)) : 0;
    const float edge = (MaxY + itemY) * 0.5f;
    // Once a round recycles nothing no later round of this move can (the offset is fixed and the
    // edge entry only moves inwards), so the loop ends there: at most N rounds whatever the delta.
    for (double r = 0; r < rounds; ++r) {
        const int32_t f = entryAt(FirstPoint), l = entryAt(LastPoint);
        if (Spacing > 0) {
            if (!((!hasPos(f) || pos(f) + Difference > edge) && l < n - 1)) break;
            (*ItemPoint)[FirstPoint] = l + 1;
            UpdateList();
            FirstPoint = (FirstPoint + 1) % slots();
            LastPoint = (LastPoint + 1) % slots();
        } else {
            if (!((!hasPos(l) || pos(l) + Difference < -edge) && f >= 1)) break;
            (*ItemPoint)[LastPoint] = f - 1;
            UpdateList();
            FirstPoint = (FirstPoint + slots() - 1) % slots();
            LastPoint = (LastPoint + slots() - 1) % slots();
        }
    }
    UpdateItemPosition();
}

void SimilarScrollRectY::showTop() {
    FirstPoint = 0;
    LastPoint = slots() - 1;
    for (int32_t i = 0; i < slots(); ++i) (*ItemPoint)[i] = i;
    Difference = 0;
}

void SimilarScrollRectY::Add(int32_t AddNum) {
    if (!requireInit()) return;
    const int32_t n = entries();
    const bool atEnd = entryAt(LastPoint) == n - 1;
    const int32_t add = std::max(AddNum, 0);
    // Counted in 64 bits: the sum of two counts may not fit the entry index type.
    if (int64_t(std::max(nowTotalNum, n)) + add > kMaxEntries) {
        Log::Error(tooMany(int64_t(std::max(nowTotalNum, n)) + add));
        return;
    }
    if (nowTotalNum < slots()) {
        // A list shorter than its pool shows its first nowTotalNum slots: the appended entries join
        // them, and base positions are added only past the pool's own.
        const int32_t total = nowTotalNum + add;
        nowTotalNum = total;
        if (total > n) appendPositions(n, total);
        UpdateList();
        UpdateItemPosition();
        if (total > slots() && atEnd) UpdatePoint = true;
        return;
    }
    appendPositions(n, n + add);
    if (atEnd) UpdatePoint = true;
}

void SimilarScrollRectY::LastPointGotoNum(int32_t Num) {
    if (!requireInit()) return;
    if (Num < 0 || Num >= entries()) {
        Log::Error(kPastEnd);
        return;
    }
    const float D = float(-m_top - double(pos(Num)));  // entry Num at the bottom position
    if (Num < slots() - 1) {
        // The first entries keep the slots (no negative indices); the offset still puts entry Num at
        // the bottom, unless that would pull the top down, where the top itself shows entry Num.
        showTop();
        Difference = D > 0 ? D : 0.0f;
    } else {
        for (int32_t i = 0; i < slots(); ++i) (*ItemPoint)[i] = Num - slots() + 1 + i;
        FirstPoint = 0;
        LastPoint = slots() - 1;
        Difference = D;
    }
    UpdateList();
    UpdateItemPosition();
}

// ---------------------------------------------------------------------------------------------- handlers
void SimilarScrollRectY::OnPointerDown(engine::ui::PointerEventData&) {
    if (requireInit()) IsPress = true;
}

void SimilarScrollRectY::OnPointerUp(engine::ui::PointerEventData&) {
    if (requireInit()) IsPress = false;
}

void SimilarScrollRectY::OnPointerClick(engine::ui::PointerEventData&) { requireInit(); }

void SimilarScrollRectY::OnBeginDrag(engine::ui::PointerEventData& e) {
    if (!requireInit()) return;
    IsPress = true;
    LastPosition = {e.position.x, e.position.y, 0};
    // A drag by the user cancels a running scroll to the end.
    UpdatePoint = false;
}

void SimilarScrollRectY::OnDrag(engine::ui::PointerEventData& e) {
    if (!requireInit()) return;
    IsPress = true;
    const float dy = e.position.y - LastPosition.y;
    // UpdateItem() has not yet added `dy` to Difference, so the scrollbar is given the sum.
    writeScrollbar(double(Difference + dy));
    UpdateItem(dy);
    LastPosition = {e.position.x, e.position.y, 0};
    LastTime = engine::Time::time();
}

void SimilarScrollRectY::OnEndDrag(engine::ui::PointerEventData& e) {
    if (!requireInit()) return;
    IsPress = false;
    const float dy = e.position.y - LastPosition.y;
    const float elapsed = engine::Time::time() - LastTime;
    // No game time since the last movement (the same frame, or a time scale of 0): no speed to keep.
    // The same for a divisor of 0 or any other input that gives no finite speed.
    const float inertia = elapsed > 0 ? dy / (elapsed * InertiaDis) : 0.0f;
    Inertia = std::isfinite(inertia) ? inertia : 0.0f;
    writeScrollbar(double(Difference + dy));
    UpdateItem(dy);
}

void SimilarScrollRectY::OnValueChangedScrollbar(float value) {
    if (!IsInit) return;
    auto* bar = m_scrollbar.get();
    auto* es = engine::ui::EventSystem::current();
    auto selected = es ? es->currentSelectedGameObject() : nullptr;
    // A change counts when the scrollbar is the selected object, compared by name; other changes
    // of its value do not move the list.
    if (!bar || !selected || selected->name() != bar->gameObject().name()) return;
    // The value is turned into a target offset and the list moves by what is missing: range 1500,
    // value 0.5 and offset 600 give a step of 150.
    UpdateItem(float(range() * double(value) - double(Difference)));
}

// ---------------------------------------------------------------------------------------- per-frame step
void SimilarScrollRectY::Update() {
    if (IsPress || !IsInit) return;
    const float dt = engine::Time::deltaTime();
    const int32_t n = entries();
    const float D = Difference;
    const bool topShown = entryAt(FirstPoint) == 0, endShown = entryAt(LastPoint) == n - 1;
    const double T = m_top;

    if (UpdatePoint) {  // 1 auto-scroll to the end
        float step = 400 * dt;
        const float rem = float(-T - double(pos(n - 1)) - double(D));
        if (endShown && rem <= step) {
            UpdatePoint = false;
            step = rem;
        }
        writeScrollbar(double(D + step));
        UpdateItem(step);
    } else if (topShown && double(pos(0) + D) < T) {  // 2 pulled down at the top
        float step = -10 * dt * D;
        if (D + step > 0) step = -D;
        writeScrollbar(double(D + step));
        UpdateItem(step);
        Inertia = 0;
    } else if (endShown && double(pos(n - 1) + D) > -T && nowTotalNum >= slots()) {  // 3 past the end
        const float o = float(T + double(pos(n - 1)) + double(D));
        float step = -10 * dt * o;
        if (step < -o) step = -o;
        writeScrollbar(double(D + step));
        UpdateItem(step);
        Inertia = 0;
    } else if (topShown && double(pos(0) + D) > T && nowTotalNum < slots()) {  // 4 pushed up, short list
        float step = -10 * dt * D;
        if (D + step < 0) step = -D;
        writeScrollbar(double(D + step));
        UpdateItem(step);
        Inertia = 0;
    } else if (Inertia != 0) {  // 5 inertia
        Inertia = Inertia - dt * Inertia * InertiaSpeed;
        if (!std::isfinite(Inertia)) Inertia = 0;  // a script's decay rate may make it diverge
        writeScrollbar(double(D + Inertia));
        UpdateItem(Inertia);
    }
}

// ------------------------------------------------------------------------------------ queries, clearing
int32_t SimilarScrollRectY::GetItemNum(const engine::GameObject* Item) const {
    if (!Item) return -1;
    for (int32_t i = 0; i < slots(); ++i)
        if ((*ScrollItem)[size_t(i)].get() == Item) return entryAt(i);
    return -1;
}

// The result follows the scroll: once slot 0 has been reused for entry 7, "item0" gives 7. With
// equal names the lowest slot wins.
int32_t SimilarScrollRectY::GetItemNum(const std::string& ItemName) const {
    for (int32_t i = 0; i < slots(); ++i)
        if (auto* item = (*ScrollItem)[size_t(i)].get(); item && item->name() == ItemName) return entryAt(i);
    return -1;
}

int32_t SimilarScrollRectY::GetNumItemIndex(int32_t Num) const {
    // The count() check keeps an unmapped slot, which entryAt() reads as 0, from matching a search
    // for entry 0.
    for (int32_t i = 0; i < slots(); ++i)
        if (ItemPoint->count(i) && entryAt(i) == Num) return i;
    return -1;
}

std::shared_ptr<engine::GameObject> SimilarScrollRectY::GetNumItem(int32_t Num) const {
    const int32_t slot = GetNumItemIndex(Num);
    // Null means that no slot holds the entry at present, or that its item is gone.
    return slot < 0 ? nullptr : (*ScrollItem)[size_t(slot)].lock();
}

void SimilarScrollRectY::ClearAllLuaFunction() {
    // Every run-time listener of the scrollbar goes, not just the list's own as in setScrollbar(),
    // so the stored ID no longer refers to anything and is reset.
    if (auto* bar = m_scrollbar.get()) bar->onValueChanged()->RemoveAllListeners();
    m_scrollbarListener = 0;
    lua::releaseFunctions(*this, fields());
}

}  // namespace rh::components
