// The map classes as scripts see them, and Util's grid statics (ConvertPoint, GetCalcRect, MapCellSize).
// GetCalcRect has two forms: (position, size) and (x, y, size).
#include "platform/lua/bind.h"
#include "script/util.h"
#include "widgets/map.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

using engine::Vector2Int;

void bindMap(lua::State& s) {
    // Value and the limits are bound to their setters, so a script's write is clamped and moves
    // the layers at once: with limits 0 and 1, writing 1.5 reads back as 1. CalcLayerPos is there
    // for layers that changed while the value did not.
    lua::Class<MapSlider>(s, "MapSlider")
        .base<engine::Component>()
        .constructor<>()
        .property("Value", &MapSlider::Value, &MapSlider::setValue)
        .property("LimitMax", &MapSlider::LimitMax, &MapSlider::setLimitMax)
        .property("LimitMin", &MapSlider::LimitMin, &MapSlider::setLimitMin)
        .method("CalcLayerPos", &MapSlider::CalcLayerPos)
        .method("OnBeginDrag", &MapSlider::OnBeginDrag)
        .method("OnDrag", &MapSlider::OnDrag)
        .method("OnEndDrag", &MapSlider::OnEndDrag)
        .fields(MapSlider::fields());
    // Only the pointer form of selection is bound. After a hit, the entity's SelectType tells the
    // script which part was touched: empty for the main sprite, otherwise the name of the child
    // object.
    lua::Class<Map>(s, "Map").base<engine::Component>().constructor<>().method("Select", &Map::Select);
    // Position goes through setPosition, so assigning it also moves the object. A changed Size
    // needs a call to UpdatePosition before the object takes its new height.
    lua::Class<KingdomEntity>(s, "KingdomEntity")
        .base<engine::Component>()
        .constructor<>()
        .property("Position", &KingdomEntity::Position, &KingdomEntity::setPosition)
        .method("UpdatePosition", &KingdomEntity::UpdatePosition)
        .method("GetCalcRect", &KingdomEntity::GetCalcRect)
        .method("GetBuildRangeSprite", &KingdomEntity::GetBuildRangeSprite)
        .fields(KingdomEntity::fields());
    // Writing Size only stores the number; the object moves on the next UpdatePosition or Position
    // write. With a cell height of 1, going from 2 to 3 then lifts it by 0.5. Reading View or
    // _Grid may run the component lookup, since both fill their cache on first use. GetCalcRect
    // exists on the instance, using its own cell and size, and as statics that take them as
    // arguments.
    lua::Class<PositionTools>(s, "PositionTools")
        .base<engine::Component>()
        .constructor<>()
        .property("Position", &PositionTools::Position, &PositionTools::setPosition)
        .property(
            "Size", [](const PositionTools& p) { return p._size; }, [](PositionTools& p, int32_t v) { p._size = v; })
        .field("Conf", &PositionTools::Conf)
        .field("UserData", &PositionTools::UserData)
        .readonly("View", &PositionTools::View)
        .readonly("_Grid", &PositionTools::_Grid)
        .method("AddX", &PositionTools::AddX)
        .method("SubX", &PositionTools::SubX)
        .method("AddY", &PositionTools::AddY)
        .method("SubY", &PositionTools::SubY)
        .method("AddUp", &PositionTools::AddUp)
        .method("AddDown", &PositionTools::AddDown)
        .method("AddLeft", &PositionTools::AddLeft)
        .method("AddRight", &PositionTools::AddRight)
        .method("SetWorldPosition", &PositionTools::SetWorldPosition)
        .method("UpdatePosition", &PositionTools::UpdatePosition)
        .method("GetCalcRect", [](const PositionTools& p) { return p.GetCalcRect(); })
        .staticMethod("GetCalcRect", &MapGrid::GetCalcRect)
        .staticMethod("GetCalcRect",
                      [](int32_t x, int32_t y, int32_t size) { return MapGrid::GetCalcRect({x, y}, size); })
        .staticMethod("ConvertWorldPosition", &PositionTools::ConvertWorldPosition)
        .method("ShowRange", &PositionTools::ShowRange)
        .method("ShowRange", [](PositionTools& p, int32_t) { p.ShowRange(); })
        .method("ShowPivot", &PositionTools::ShowPivot)
        .method("HideRange", &PositionTools::HideRange)
        .method("HidePivot", &PositionTools::HidePivot)
        .method("ShowOrHideRange", &PositionTools::ShowOrHideRange)
        .method("ShowOrHidePivot", &PositionTools::ShowOrHidePivot)
        .fields(PositionTools::fields());
    // ConvertPoint here uses the global MapCellSize, so it can differ from a PositionTools object
    // whose grid has another cell size. GetCalcRect counts in cells and does not depend on either.
    // Assigning MapCellSize goes through the check for finite, non-zero sides.
    lua::Class<script::Util>(s, "Util")
        .staticMethod("ConvertPoint", &MapUtil::ConvertPoint)
        .staticMethod("GetCalcRect", &MapGrid::GetCalcRect)
        .staticMethod("GetCalcRect",
                      [](int32_t x, int32_t y, int32_t size) { return MapGrid::GetCalcRect({x, y}, size); })
        .staticProperty("MapCellSize", &MapUtil::MapCellSize, &MapUtil::setMapCellSize);
}

}  // namespace rh::widgets
