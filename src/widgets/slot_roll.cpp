// Sections: layout helpers - Init - roll control - per-frame step - wrap pass - clear.
#include "widgets/slot_roll.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "components/reference_component.h"
#include "platform/engine/log.h"
#include "platform/engine/time.h"
#include "platform/lua/bind.h"

namespace rh::widgets {

namespace {

float rectHeight(const engine::Transform& t) {
    auto* rt = dynamic_cast<const engine::RectTransform*>(&t);
    return rt ? rt->rect().height : 0.0f;
}

}  // namespace

// The first reel made adds reels to the reference component's clear walk: a cleared panel then clears the
// first reel on each of its objects.
SlotRoll::SlotRoll() {
    static const bool registered = [] {
        using components::ReferenceComponent;
        ReferenceComponent::registerClearKind(ReferenceComponent::ClearKind::SlotRoll, [](engine::GameObject& go) {
            if (auto r = go.GetComponent<SlotRoll>()) r->ClearAllLuaFunction();
        });
        return true;
    }();
    (void)registered;
}

// ------------------------------------------------------------------------------------- layout helpers

// (H / h * 0.5 - 0.5) * h - P * k: the ratio in single precision, the rest in double.
double SlotRoll::slotExact(int k) const {
    double half = static_cast<double>(MaxY / itemY * 0.5f);
    double pitch = static_cast<double>(itemY) + itemSpacing;
    return (half - 0.5) * itemY - pitch * k;
}

float SlotRoll::slot(int k) const { return static_cast<float>(slotExact(k)); }

engine::Transform* SlotRoll::cell(size_t i) const { return i < ScrollItem->size() ? (*ScrollItem)[i].get() : nullptr; }

void SlotRoll::place(size_t i, float y) const {
    if (engine::Transform* t = cell(i)) t->setLocalPosition({0, y, 0});
}

// Calls the item callbacks that are set for cell i. A destroyed cell gets none.
void SlotRoll::fill(size_t i, int32_t number) {
    engine::Transform* t = cell(i);
    if (!t) return;
    uint64_t generation = m_generation;
    if (RollFunction.valid()) {
        lua::Function f = RollFunction;  // a copy: the callback may replace the slot
        f.call(t, number);
        if (generation != m_generation) return;
    }
    if (RollFunctionlua.valid()) {
        lua::Function f = RollFunctionlua;
        lua::Table table = i < LuaScrollItem.size() ? LuaScrollItem[i] : lua::Table{};  // nil without tables
        f.call(table, number);
    }
}

// The slot is emptied before the call, so the function can store a new one of its kind, and the function
// is released afterwards even when it raises.
void SlotRoll::callOnce(lua::Function& slot) {
    lua::Function fn = std::move(slot);
    slot = {};
    auto release = lua::releaseOnExit(fn);
    fn.call(attached() ? &gameObject() : nullptr);
}

void SlotRoll::resetRollState() {
    Rolling = false;
    EndRolling = false;
    StartAction.Release();
    StartAction = {};
    EndAction.Release();
    EndAction = {};
}

// ---------------------------------------------------------------------------------------------- Init

// Cells a script destroyed leave the strip with their tables; cells past the end of the tables keep
// having none.
void SlotRoll::dropDestroyedCells() {
    const size_t tables = LuaScrollItem.size();
    size_t kept = 0, keptTables = 0;
    for (size_t i = 0; i < ScrollItem->size(); ++i) {
        if (!(*ScrollItem)[i]) continue;
        (*ScrollItem)[kept] = (*ScrollItem)[i];
        if (i < tables) {
            LuaScrollItem[kept] = LuaScrollItem[i];
            keptTables = kept + 1;
        }
        ++kept;
    }
    ScrollItem->resize(kept);
    LuaScrollItem.resize(keptTables);
}

// Steps common to both forms once the cells are known. False when there are none, or when they have no
// height (which would make the wrap bound and every slot meaningless): the reel is then uninitialised and
// no roll is left running, since a running roll on an uninitialised reel could never be stopped.
bool SlotRoll::prepare() {
    dropDestroyedCells();
    if (ScrollItem->empty()) {
        resetRollState();
        return false;
    }
    ClearAllLuaFunction();
    Rolling = false;
    EndRolling = false;
    ItemPointPos.clear();
    PingPongPos.clear();
    itemY = rectHeight(*cell(0));
    MaxY = rectHeight(transform());
    if (!(itemY > 0)) {
        engine::Log::Error("SlotRoll.Init: the cells have no height; the reel stays uninitialised");
        return false;
    }
    return true;
}

void SlotRoll::layOut(uint64_t generation, float initSpeed) {
    size_t n = ScrollItem->size();
    ItemPointPos.assign(n, 0.0f);
    PingPongPos.assign(n, 0.0f);
    for (size_t k = 0; k < n && k < ItemPointPos.size(); ++k) {
        float y = slot(static_cast<int>(k));
        ItemPointPos[k] = PingPongPos[k] = y;
        place(k, y);
        if (engine::Transform* t = cell(k)) t->gameObject().SetActive(true);
        fill(k, static_cast<int32_t>(k + 1));
        if (generation != m_generation) return;  // the callback initialised the reel again
    }
    if (initSpeed != 0) Speed = initSpeed;
    bool down = Speed < 0;
    Direction = down ? -1 : 1;
    LastItem = down ? 0 : static_cast<int32_t>(n) - 1;
    wrapPass();
    if (generation == m_generation) IsInit = true;
}

// Both forms start here: the reel is uninitialised from now on, and a new generation begins. False for a
// reel on no scene object (one a script constructed), which has no view to lay cells out in.
bool SlotRoll::beginInit() {
    ++m_generation;
    IsInit = false;
    if (attached()) return true;
    engine::Log::Error("SlotRoll.Init: the reel is on no scene object");
    resetRollState();
    return false;
}

void SlotRoll::Init(lua::Function luafun, engine::GameObject* Mould, float initSpeed) {
    if (!beginInit()) return;
    const uint64_t generation = m_generation;
    if (Mould) {
        ItemMould = std::static_pointer_cast<engine::GameObject>(Mould->shared_from_this());
        for (auto& c : *ScrollItem)
            if (engine::Transform* t = c.get()) engine::Object::Destroy(t->gameObjectPtr());
        ScrollItem->clear();
    }
    dropDestroyedCells();
    if (engine::GameObject* mould = ItemMould.get(); ScrollItem->empty() && mould) {
        float h = rectHeight(mould->transform());
        float H = rectHeight(transform());
        if (!(h > 0)) {
            engine::Log::Error("SlotRoll.Init: the item mould has no height; no cells made");
        } else {
            for (int c = 0; static_cast<float>(c) <= H / h + 1; ++c) {
                auto copy = engine::GameObject::Instantiate(*mould, &transform(), false);
                copy->setName("item" + std::to_string(c));
                copy->transform().setLocalPosition({0, 0, 0});
                copy->transform().setLocalScale({1, 1, 1});
                copy->SetActive(true);
                ScrollItem->push_back(copy->transformPtr());
            }
        }
    }
    if (!prepare()) return;
    RollFunction = std::move(luafun);
    layOut(generation, initSpeed);
}

void SlotRoll::Init(const lua::Table& luaTables, lua::Function action) {
    if (!beginInit()) return;
    const uint64_t generation = m_generation;
    if (luaTables.valid()) {
        std::vector<CellEntry> entries;
        try {
            entries = cellEntries(luaTables);
        } catch (...) {
            // Refused tables leave no roll running over the old cells and no callbacks held.
            resetRollState();
            ClearAllLuaFunction();
            throw;
        }
        ScrollItem->clear();
        LuaScrollItem.clear();
        for (auto& e : entries) {
            ScrollItem->push_back(std::move(e.cell));
            LuaScrollItem.push_back(std::move(e.table));
        }
    }
    if (!prepare()) return;
    RollFunctionlua = std::move(action);
    layOut(generation, 0);
}

// ---------------------------------------------------------------------------------------- roll control

bool SlotRoll::StartRoll(lua::Function action) {
    if (Rolling) return false;
    StartAction.Release();
    StartAction = std::move(action);
    UpdateItemNum = 0;
    RollTime = 0;
    Rolling = true;
    EndRolling = false;
    return true;
}

bool SlotRoll::EndRoll(lua::Function action) {
    if (!Rolling || EndRolling) return false;
    if (!IsInit || ItemPointPos.empty()) {
        engine::Log::Error("SlotRoll.EndRoll: the reel was never initialised");
        return false;
    }
    if (!(LastTime > 0)) {
        engine::Log::Error("SlotRoll.EndRoll: LastTime must be above 0, is " + std::to_string(LastTime));
        return false;
    }
    EndAction.Release();
    EndAction = std::move(action);
    RollTime = 0;
    float y = ItemPointPos[static_cast<size_t>(LastItem)];
    float W = wrapBound();
    float dist = Direction < 1 ? std::fabs(y + W) : std::fabs(y - W);
    EndPingPong = 2 * SpringbackDis + 20;
    AllEndDis = dist + 20;
    EndSpeed = AllEndDis / LastTime;
    EndRolling = true;
    return true;
}

// Cell k goes to the slot of its place in the strip counted from the leading end: for a downward reel the
// leading cell LastItem is at the top (place 0); for an upward reel it is at the bottom (place N-1), so
// the cell after it in index order is at the top.
bool SlotRoll::ResetRoll() {
    if (Rolling) return false;
    int n = static_cast<int>(ItemPointPos.size());
    for (int k = 0; k < n; ++k) {
        int idx = Speed < 0 ? k - LastItem : k - LastItem - 1;
        idx = ((idx % n) + n) % n;
        float y = static_cast<float>(slotExact(idx) + itemY);
        ItemPointPos[static_cast<size_t>(k)] = y;
        place(static_cast<size_t>(k), y);
    }
    return true;
}

// ------------------------------------------------------------------------------------- per-frame step

void SlotRoll::Update() { step(engine::Time::deltaTime()); }

void SlotRoll::step(float dt) {
    if (!Rolling || !IsInit) return;
    const size_t n = ItemPointPos.size();
    const float bounce = SpringbackDis + 20;
    if (!EndRolling) {
        float f = Startcurve ? Startcurve->Evaluate(RollTime) : 0.0f;
        if (f >= 1) {
            if (StartAction.valid()) {
                uint64_t generation = m_generation;
                callOnce(StartAction);
                if (generation != m_generation || !Rolling || !IsInit) return;
            }
            for (size_t i = 0; i < n; ++i) ItemPointPos[i] += dt * Speed;
        } else {
            RollTime += dt;
            float g = Startcurve ? Startcurve->Evaluate(RollTime) : 0.0f;
            for (size_t i = 0; i < n; ++i) ItemPointPos[i] += dt * g * Speed;
        }
        wrapPass();
    } else if (AllEndDis > 0) {
        if (UpdateItemNum == 0) UpdateItemNum = 1;
        float d = std::min(dt * EndSpeed, AllEndDis);
        AllEndDis -= d;
        for (size_t i = 0; i < n; ++i) {
            ItemPointPos[i] += d * Direction;
            PingPongPos[i] = ItemPointPos[i];
        }
        wrapPass();
    } else if (EndPingPong > bounce) {
        float d = std::min(dt * EndSpeed, EndPingPong - bounce);
        EndPingPong -= d;
        for (size_t i = 0; i < n; ++i) {
            PingPongPos[i] += d * Direction;
            place(i, PingPongPos[i]);
        }
    } else if (EndPingPong > 0) {
        float d = std::min(dt * EndSpeed, EndPingPong);
        EndPingPong -= d;
        for (size_t i = 0; i < n; ++i) {
            PingPongPos[i] -= d * Direction;
            place(i, PingPongPos[i]);
        }
    } else {
        Rolling = false;
        EndRolling = false;
        for (size_t i = 0; i < n; ++i) ItemPointPos[i] -= 20.0f * Direction;
        uint64_t generation = m_generation;
        wrapPass();
        if (generation == m_generation && EndAction.valid()) callOnce(EndAction);
    }
}

// ----------------------------------------------------------------------------------------- wrap pass

// A cell that left the view at the trailing end (strictly beyond the bound) moves one pitch beyond the
// leading cell and becomes the leading cell. Cells are visited in index order, so several recycled in one
// pass chain one pitch apart.
void SlotRoll::wrapPass() {
    const float W = wrapBound();
    const float pitch = itemY + itemSpacing;
    const int32_t n = static_cast<int32_t>(ItemPointPos.size());
    const uint64_t generation = m_generation;
    for (int32_t i = 0; i < static_cast<int32_t>(ItemPointPos.size()); ++i) {
        float& y = ItemPointPos[static_cast<size_t>(i)];
        bool moved = false;
        if (y < -W && Direction < 0) {
            y = ItemPointPos[static_cast<size_t>(LastItem)] + pitch;
            moved = true;
        } else if (y > W && Direction > 0) {
            y = ItemPointPos[static_cast<size_t>(LastItem)] - pitch;
            moved = true;
        }
        if (moved) {
            LastItem = i;
            fill(static_cast<size_t>(i), -UpdateItemNum);
            if (generation != m_generation) return;
            if (UpdateItemNum >= 1 && UpdateItemNum <= n) UpdateItemNum = UpdateItemNum == n ? 0 : UpdateItemNum + 1;
        }
        place(static_cast<size_t>(i), ItemPointPos[static_cast<size_t>(i)]);
    }
}

// --------------------------------------------------------------------------------------------- clear

void SlotRoll::ClearAllLuaFunction() { lua::releaseFunctions(*this, fields()); }

}  // namespace rh::widgets
