// Sections: geometry - Init and the moves - handlers - per-frame step - queries and clearing.
#include "components/similar_scroll_rect_y.h"

#include <cmath>

#include "platform/engine/log.h"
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

void SimilarScrollRectY::measure() {
    if (!ScrollItem->empty())
        if (auto first = ScrollItem->front().lock()) itemY = heightOf(*first);
    MaxY = attached() ? heightOf(gameObject()) : 0;
    const float half = MaxY / itemY * 0.5f;  // float, as the list has always computed it
    // The y of entry 0 at the top, measured from the list's centre: (500 / 100 * 0.5 - 0.5) * 100
    // = 200.
    m_top = (double(half) - 0.5) * double(itemY);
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
    // The list's own writes do not notify: a scrollbar still selected after the user let go would
    // otherwise move the list a second time. A list without a range (everything fits) shows 0.
    bar->SetValueWithoutNotify(r != 0 ? float(offset / r) : 0.0f);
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
    // The flag stays false until the pool and the counts are ready, so after an early return below
    // the handlers log an error and do nothing.
    IsInit = false;
    Inertia = 0;
    // A new template discards the old pool. Without one the existing items are kept and filled
    // again.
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
            // A height of zero or less would make the pool endless: refuse the template.
            if (!(h > 0) || !(H > 0)) {
                Log::Error("SimilarScrollRectY: the list (" + std::to_string(H) + ") and its item (" + std::to_string(h) +
                           ") need heights above 0");
                return;
            }
            // The pool covers the view and has spare items to move ahead of the scroll: a height
            // of 500 with items of 100 gives i from 0 to 6, seven items.
            for (int32_t i = 0; float(i) <= H / h + 1; ++i) {
                auto copy = engine::GameObject::Instantiate(*mould, &transform(), false);
                // The name belongs to the slot, not the entry, and is what GetItemNum() by name
                // compares.
                copy->setName("item" + std::to_string(i));
                copy->transform().setLocalPosition({0, 0, 0});
                copy->transform().setLocalScale({1, 1, 1});
                ScrollItem->push_back(copy);
            }
        }
    }
    if (ScrollItem->empty()) return;

    nowTotalNum = TotalNum;
    // The pool is used as a ring: FirstPoint is the slot with the topmost entry, LastPoint the
    // slot with the lowest.
    FirstPoint = 0;
    LastPoint = slots() - 1;
    LuaAction.Release();
    LuaAction = std::move(luafun);
    Difference = 0;
    // This must be set before UpdateItemPosition() below, which refuses to run on an uninitialised
    // list.
    IsInit = true;

    ItemPointPos.clear();
    ItemPoint->clear();
    measure();
    // Each slot gets a position even in a short list: 3 entries in a pool of 7 make 7 positions,
    // so entries() is then 7 and not 3.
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
    Difference = Difference + Spacing;
    const int32_t n = entries();
    const float pitch = itemY + itemSpacing;
    // One round moves at most one slot, so a long move needs several: 250 units at a pitch of 100
    // take 3 rounds.
    const int rounds = pitch > 0 ? int(std::ceil(std::fabs(Spacing) / pitch)) : 0;
    // Beyond this distance from the centre an item is wholly out of view: (500 + 100) / 2 = 300.
    const float edge = (MaxY + itemY) * 0.5f;
    for (int r = 0; r < rounds; ++r) {
        const int32_t f = entryAt(FirstPoint), l = entryAt(LastPoint);
        if (Spacing > 0) {
            // Moving up, the top slot is reused below the last entry. With seven slots, entry 0 at
            // 200 and an offset of 110, 310 passes the edge of 300: slot 0 takes entry 7,
            // FirstPoint becomes 1 and LastPoint 0.
            if ((!hasPos(f) || pos(f) + Difference > edge) && l < n - 1) {
                (*ItemPoint)[FirstPoint] = l + 1;
                UpdateList();
                FirstPoint = (FirstPoint + 1) % slots();
                LastPoint = (LastPoint + 1) % slots();
            }
        } else {
            if ((!hasPos(l) || pos(l) + Difference < -edge) && f >= 1) {
                (*ItemPoint)[LastPoint] = f - 1;
                // Every slot is filled again, not just the moved one, so the fill function has to
                // cope with repeated calls for the same entry.
                UpdateList();
                // Adding slots() - 1 steps back by one without a negative remainder: from 0 to 6
                // in a pool of seven.
                FirstPoint = (FirstPoint + slots() - 1) % slots();
                LastPoint = (LastPoint + slots() - 1) % slots();
            }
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
    // This is read before positions are added, because the last index changes with them.
    const bool atEnd = entryAt(LastPoint) == n - 1;
    if (nowTotalNum < slots()) {
        // A list shorter than its pool shows its first nowTotalNum slots: the appended entries join
        // them, and base positions are added only past the pool's own.
        const int32_t total = nowTotalNum + std::max(AddNum, 0);
        nowTotalNum = total;
        // In a pool of 7 holding 3 entries, adding 2 gives 5 and needs no new position, while
        // adding 6 gives 9 and appends positions 7 and 8.
        if (total > n) appendPositions(n, total);
        UpdateList();
        UpdateItemPosition();
        if (total > slots() && atEnd) UpdatePoint = true;
        return;
    }
    appendPositions(n, n + std::max(AddNum, 0));
    if (atEnd) UpdatePoint = true;
}

void SimilarScrollRectY::LastPointGotoNum(int32_t Num) {
    if (!requireInit()) return;
    if (Num >= entries()) {
        Log::Error(kPastEnd);
        return;
    }
    if (Num < slots() - 1) {
        showTop();  // the entry is on the first screen: the top, with no negative indices
    } else {
        // The slots are filled so that Num comes last: Num 10 in a pool of seven gives entries 4
        // to 10.
        for (int32_t i = 0; i < slots(); ++i) (*ItemPoint)[i] = Num - slots() + 1 + i;
        FirstPoint = 0;
        LastPoint = slots() - 1;
        // The offset puts Num at the bottom of the view: with m_top 200 and position -800 it is
        // 600, and -800 + 600 = -200.
        Difference = float(-m_top - double(pos(Num)));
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
    // The speed comes from the last stretch alone, the movement since the latest OnDrag over the
    // time since then, so a pause before letting go leaves little inertia.
    const float dy = e.position.y - LastPosition.y;
    const float elapsed = engine::Time::time() - LastTime;
    // No game time since the last movement (the same frame, or a time scale of 0): no speed to keep.
    Inertia = elapsed > 0 ? dy / (elapsed * InertiaDis) : 0.0f;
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
    // Both flags and D are taken before any move, since UpdateItem() changes the slots and the
    // offset. One branch at most runs per frame, the scroll to the end first.
    const bool topShown = entryAt(FirstPoint) == 0, endShown = entryAt(LastPoint) == n - 1;
    const double T = m_top;

    if (UpdatePoint) {  // 1 auto-scroll to the end
        float step = 400 * dt;
        const float rem = float(-T - double(pos(n - 1)) - double(D));
        // The last step is cut to the remaining distance, so the list stops exactly at its end:
        // with a step of 8 and 5 left, it moves 5.
        if (endShown && rem <= step) {
            UpdatePoint = false;
            step = rem;
        }
        writeScrollbar(double(D + step));
        UpdateItem(step);
    } else if (topShown && double(pos(0) + D) < T) {  // 2 pulled down at the top
        float step = -10 * dt * D;
        // D is negative here and shrinks by ten times its size per second: -50 at 0.02 s moves
        // back 10. In a long frame the step would pass 0, so it is cut to land there.
        if (D + step > 0) step = -D;
        writeScrollbar(double(D + step));
        UpdateItem(step);
        Inertia = 0;
    } else if (endShown && double(pos(n - 1) + D) > -T && nowTotalNum >= slots()) {  // 3 past the end
        // The distance by which the offset exceeds range(); the step back is limited to it, so the
        // list does not swing past the end.
        const float o = float(T + double(pos(n - 1)) + double(D));
        float step = -10 * dt * o;
        if (step < -o) step = -o;
        writeScrollbar(double(D + step));
        UpdateItem(step);
        Inertia = 0;
    } else if (topShown && double(pos(0) + D) > T && nowTotalNum < slots()) {  // 4 pushed up, short list
        // A list shorter than its pool returns to the top, offset 0, and not to its end.
        float step = -10 * dt * D;
        if (D + step < 0) step = -D;
        writeScrollbar(double(D + step));
        UpdateItem(step);
        Inertia = 0;
    } else if (Inertia != 0) {  // 5 inertia
        // Inertia loses the share dt * InertiaSpeed each frame, and what is left is added whole as
        // this frame's movement. The spring-back branches set it to 0, so a fling ends at the
        // edge.
        Inertia = Inertia - dt * Inertia * InertiaSpeed;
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
