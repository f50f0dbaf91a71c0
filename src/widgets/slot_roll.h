// SlotRoll: one vertical slot-machine reel. A strip of equally spaced cells scrolls along the reel's local
// y axis; cells that leave the view at the trailing end are moved to the leading end (recycled), and an
// item callback lets scripts put a new symbol on them. A roll accelerates along `Startcurve` to `Speed`,
// spins, and on EndRoll travels the distance that puts the leading cell on the wrap bound (plus 20) in
// `LastTime` seconds, overshoots by `SpringbackDis`, springs back by `SpringbackDis` + 20 and settles, so the
// displayed travel equals that distance and does not depend on the frame rate.
//
// Fill numbers passed to the item callbacks: k + 1 for cell k at initialisation; otherwise minus the stop
// counter, which is 0 while spinning freely and numbers the cells recycled during the stop -1, -2, ... -N.
//
// Beyond the plain rules: a reel that was never initialised cannot be stopped, an Init that finds no cells
// leaves no roll running, cells of height <= 0 and a LastTime <= 0 are refused (they would loop without end
// or never stop), and cells a script destroyed take no callbacks and no position writes (their logical
// place in the strip is kept, so the other cells stay one pitch apart).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/animation_curve.h"
#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"
#include "platform/lua/ref.h"

namespace rh::widgets {

// A cell of a script's cell tables as Init(tables, action) takes them: the entry and its Transform.
struct CellEntry {
    lua::Table table;
    engine::Ref<engine::Transform> cell;  // empty when the entry has none or it was destroyed
};

// The cells and their tables of a script's sequence; nil entries and entries without a cell are skipped.
// The entries are read as Lua reads them (through __index); a non-table entry, an __index that raises or
// a Transform of another class throws lua::ArgError.
std::vector<CellEntry> cellEntries(const lua::Table& tables);

class SlotRoll : public engine::Component {
public:
    SlotRoll();
    using CellList = std::vector<engine::Ref<engine::Transform>>;

    const char* typeName() const override { return "SlotRoll"; }

    // The fields templates set and scripts see, then the script function slots in the order
    // ClearAllLuaFunction releases them.
    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        return engine::fields(
            RH_FIELD(SlotRoll, ScrollItem, kTemplate | kScript), RH_FIELD(SlotRoll, ItemMould, kTemplate | kScript),
            RH_FIELD(SlotRoll, Startcurve, kTemplate | kScript), RH_FIELD(SlotRoll, Speed, kTemplate | kScript),
            RH_FIELD(SlotRoll, SpringbackDis, kTemplate | kScript),
            RH_FIELD(SlotRoll, itemSpacing, kTemplate | kScript), RH_FIELD(SlotRoll, LastTime, kTemplate | kScript),
            RH_FIELD(SlotRoll, RollFunction, 0), RH_FIELD(SlotRoll, RollFunctionlua, 0),
            RH_FIELD(SlotRoll, StartAction, 0), RH_FIELD(SlotRoll, EndAction, 0));
    }

    // ---- public (template and script) fields
    std::shared_ptr<CellList> ScrollItem = std::make_shared<CellList>();  // live for scripts
    engine::Ref<engine::GameObject> ItemMould;
    std::shared_ptr<engine::AnimationCurve> Startcurve = std::make_shared<engine::AnimationCurve>();
    float Speed = -3000;
    float SpringbackDis = 30;
    float itemSpacing = 0;
    float LastTime = 0.3f;

    // ---- internal state (host code and tests only)
    std::vector<lua::Table> LuaScrollItem;
    int32_t LastItem = 0;
    int32_t UpdateItemNum = 0;
    int32_t Direction = -1;
    lua::Function RollFunctionlua;
    lua::Function RollFunction;
    float MaxY = 0;
    float itemY = 0;
    float RollTime = 0;
    float EndPingPong = 0;
    float AllEndDis = 0;
    float EndSpeed = 0;
    lua::Function EndAction;
    lua::Function StartAction;
    std::vector<float> ItemPointPos;  // by cell index 0 ... N-1
    std::vector<float> PingPongPos;
    bool IsInit = false;
    bool Rolling = false;
    bool EndRolling = false;

    // Mould form: builds cells from `Mould` (or ItemMould) unless cells exist, lays them out, fills them.
    void Init(lua::Function luafun, engine::GameObject* Mould, float initSpeed);
    // Tables form: `luaTables` (a sequence of tables, nil entries skipped) gives the cells by their field
    // "Transform"; nil keeps the cells there are. `action` fills them with (table, fill number); a cell
    // without a table of its own (one placed on the template) gets nil.
    void Init(const lua::Table& luaTables, lua::Function action);
    bool StartRoll(lua::Function action);
    bool EndRoll(lua::Function action);
    bool ResetRoll();
    void ClearAllLuaFunction();

    // One frame of the roll; Update runs it with the frame's delta time.
    void step(float dt);
    void Update() override;
    void OnDestroy() override { ClearAllLuaFunction(); }

    // slot(k): the logical y of cell position k when laid out (0 at the top).
    float slot(int k) const;
    double slotExact(int k) const;
    float wrapBound() const { return (MaxY + itemY + itemSpacing) * 0.5f; }

private:
    bool beginInit();
    void dropDestroyedCells();
    bool prepare();
    void layOut(uint64_t generation, float initSpeed);
    void resetRollState();
    void wrapPass();
    void place(size_t i, float y) const;
    engine::Transform* cell(size_t i) const;
    void fill(size_t i, int32_t number);
    void callOnce(lua::Function& slot);

    uint64_t m_generation = 0;  // counts Inits, so a callback that re-initialises ends the pass it ran in
};

}  // namespace rh::widgets
