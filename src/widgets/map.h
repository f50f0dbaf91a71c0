// The kingdom map: the diamond grid's conversions and footprints (MapGrid, and Util's share of them), the
// horizontally scrolled view with parallax layers (MapSlider), selection of a placed entity by the opaque
// pixels of its sprites (Map), the placed entity (KingdomEntity) and the placement tool (PositionTools).
//
// Grid to local position, for cell (gx, gy) and cell size (w, h):
//   x = w/2 * gx + w/2 * gy,  y = -h/2 * gx + h/2 * gy
// so +gx goes half a cell right and half a cell down, +gy half a cell right and half a cell up; the inverse
// rounds to the nearest cell. An entity with an odd footprint sits half a cell height higher, on the centre
// of its middle cell.
//
// Beyond the plain rules: a cell size with a zero (or not finite) side is refused, since the inverse
// divides by it; the slider's value stays finite without layers or with a zero-width layer (drags then do
// not move it), and reversed limits (LimitMin above LimitMax) hold the value at LimitMin; selection skips
// colliders it cannot test (no sprite renderer or sprite, a zero scale, a pointer outside the sprite's
// rectangle, no entity where one should be) instead of failing, and samples a sprite packed in an atlas
// inside its own rectangle.
//
// Sections: grid - MapSlider - KingdomEntity - Map - PositionTools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/engine/physics2d.h"
#include "platform/engine/renderer.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/lua/ref.h"
#include "platform/skeletal/skeletal.h"

namespace rh::widgets {

// ------------------------------------------------------------------------------------------------ grid
struct MapGrid {
    // Local position of a cell.
    static engine::Vector2 ConvertPoint(engine::Vector2Int p, engine::Vector2 cell);
    // The cell nearest to a local position. Throws std::invalid_argument for a refused cell size.
    static engine::Vector2Int ConvertWorldPosition(float x, float y, engine::Vector2 cell);
    // Where an object of footprint `size` at cell `p` stands: the cell's position, half a cell higher for an
    // odd size.
    static engine::Vector2 placement(engine::Vector2Int p, int32_t size, engine::Vector2 cell);
    // The footprint rectangle (x, y = minimum corner) of `size` cells around `pos`.
    static engine::Rect GetCalcRect(engine::Vector2Int pos, int32_t size);
    // True for a cell size both of whose sides are finite and not zero.
    static bool validCellSize(engine::Vector2 cell);
};

// Util's grid statics: the global cell size the entities are placed with, (1.7, 0.85) at start.
struct MapUtil {
    static engine::Vector2 MapCellSize();
    // Any finite size, zero sides included; throws std::invalid_argument for one that is not finite (the
    // current one is kept).
    static void setMapCellSize(engine::Vector2 cell);
    static engine::Vector2 ConvertPoint(engine::Vector2Int p) { return MapGrid::ConvertPoint(p, MapCellSize()); }
};

// ------------------------------------------------------------------------------------------- MapSlider
class MapSlider : public engine::Component,
                  public engine::ui::IBeginDragHandler,
                  public engine::ui::IDragHandler,
                  public engine::ui::IEndDragHandler {
public:
    using LayerList = std::vector<engine::Ref<engine::RectTransform>>;
    const char* typeName() const override { return "MapSlider"; }

    static constexpr auto fields() {
        using engine::kTemplate;
        return engine::fields(
            RH_FIELD(MapSlider, _layer, kTemplate), RH_FIELD(MapSlider, _view, kTemplate),
            RH_FIELD(MapSlider, _value, kTemplate), RH_FIELD(MapSlider, _decayRate, kTemplate),
            RH_FIELD(MapSlider, _easeSpeed, kTemplate), RH_FIELD(MapSlider, _minSpeed, kTemplate),
            RH_FIELD(MapSlider, _initEaseSpeedFactor, kTemplate), RH_FIELD(MapSlider, _initDragFactor, kTemplate),
            RH_FIELD(MapSlider, _interval, kTemplate), RH_FIELD(MapSlider, _limitMax, kTemplate),
            RH_FIELD(MapSlider, _limitMin, kTemplate));
    }

    std::shared_ptr<LayerList> _layer = std::make_shared<LayerList>();  // back to front
    engine::Ref<engine::RectTransform> _view;
    float _value = 0;
    float _viewWidth = 0;
    float _downPosX = 0;
    bool _downFlag = false;
    float _speed = 0;
    float _minWidth = 0;
    float _decayRate = 1.2f;
    float _easeSpeed = 10;
    float _minSpeed = 0.2f;
    float _initEaseSpeedFactor = 10;
    float _initDragFactor = 10;
    float _interval = 0.1f;
    float _curInterval = 0;
    float _limitMax = 1;
    float _limitMin = 0;

    float Value() const { return _value; }
    void setValue(float v);
    float LimitMax() const { return _limitMax; }
    void setLimitMax(float v);
    float LimitMin() const { return _limitMin; }
    void setLimitMin(float v);
    void CalcLayerPos();

    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;

    void Start() override;
    void Update() override;
    // One frame's inertia and drag sampling, with the pointer at screen x `pointerX`.
    void step(float dt, float pointerX);

private:
    float clamped(float v) const;
    // Movement in screen pixels as a change of value; 0 while no layer has a width.
    float scaled(float dx) const { return _minWidth > 0 ? dx / _minWidth : 0.0f; }
};

// --------------------------------------------------------------------------------------- KingdomEntity
class KingdomEntity : public engine::Component {
public:
    using SpriteList = std::vector<engine::Ref<engine::SpriteRenderer>>;
    const char* typeName() const override { return "KingdomEntity"; }

    static constexpr auto fields() {
        using engine::kScript, engine::kTemplate;
        return engine::fields(RH_FIELD(KingdomEntity, BuildSprite, kTemplate | kScript),
                              RH_FIELD(KingdomEntity, BuildAnimation, kTemplate | kScript),
                              RH_FIELD(KingdomEntity, _position, kTemplate),
                              RH_FIELD(KingdomEntity, Size, kTemplate | kScript),
                              RH_FIELD(KingdomEntity, SelectType, kTemplate | kScript),
                              RH_FIELD(KingdomEntity, BuildRange, kTemplate | kScript),
                              RH_FIELD(KingdomEntity, AllBuildRangeSprite, kTemplate | kScript));
    }

    engine::Ref<engine::SpriteRenderer> BuildSprite;
    engine::Ref<skeletal::SkeletonAnimation> BuildAnimation;
    engine::Vector2Int _position;
    int32_t Size = 0;
    std::string SelectType;
    engine::Ref<engine::GameObject> BuildRange;
    std::shared_ptr<SpriteList> AllBuildRangeSprite = std::make_shared<SpriteList>();

    engine::Vector2Int Position() const { return _position; }
    void setPosition(engine::Vector2Int p);
    void UpdatePosition();
    engine::Rect GetCalcRect() const { return MapGrid::GetCalcRect(_position, Size); }
    // nullptr when `index` is outside the list.
    engine::SpriteRenderer* GetBuildRangeSprite(int32_t index) const;
};

// ------------------------------------------------------------------------------------------------- Map
class Map : public engine::Component {
public:
    static constexpr int kHitLayer = 8;
    static constexpr int kSelectOrder = 100;  // a main sprite at this order wins at once
    const char* typeName() const override { return "Map"; }

    static constexpr auto fields() { return engine::fields(RH_FIELD(Map, _camera, engine::kTemplate)); }

    engine::Ref<engine::Camera> _camera;  // unset: the main camera

    // The entity under the pointer, or nullptr.
    KingdomEntity* Select();
    // The entity at a world point (what Select does after converting the pointer).
    static KingdomEntity* SelectAt(engine::Vector2 world);
    // Whether the pixel of `s`'s sprite under world point `w` is opaque, for collider object `c`
    // (false when it cannot be told).
    static bool opaqueAt(const engine::Transform& c, const engine::SpriteRenderer& s, engine::Vector2 w);
};

// --------------------------------------------------------------------------------------- PositionTools
class PositionTools : public engine::Component {
public:
    const char* typeName() const override { return "PositionTools"; }

    static constexpr auto fields() {
        using engine::kTemplate;
        return engine::fields(RH_FIELD(PositionTools, _position, kTemplate), RH_FIELD(PositionTools, _size, kTemplate),
                              RH_FIELD(PositionTools, _pivot, kTemplate), RH_FIELD(PositionTools, _range, kTemplate));
    }

    engine::Vector2Int _position;
    int32_t _size = 0;
    engine::Ref<engine::GameObject> _pivot;
    engine::Ref<engine::GameObject> _range;
    lua::Table Conf;
    lua::Table UserData;

    engine::Vector2Int Position() const { return _position; }
    void setPosition(engine::Vector2Int p);
    // The enclosing grid (on this object or a parent), found on first use and cached; nullptr when none.
    engine::Grid* _Grid();
    // The sprite renderer on this object, found on first use and cached.
    engine::SpriteRenderer* View();

    void AddX() { move({1, 0}); }
    void SubX() { move({-1, 0}); }
    void AddY() { move({0, 1}); }
    void SubY() { move({0, -1}); }
    void AddUp() { move({0, 1}), move({-1, 0}); }
    void AddRight() { move({0, -1}), move({-1, 0}); }
    void AddLeft() { move({0, 1}), move({1, 0}); }
    void AddDown() { move({0, -1}), move({1, 0}); }

    // The local position of a cell in the enclosing grid, (0, 0) without one.
    engine::Vector2 ConvertPoint(engine::Vector2Int p);
    void SetWorldPosition(float x, float y);
    void UpdatePosition();
    engine::Rect GetCalcRect() const { return MapGrid::GetCalcRect(_position, _size); }
    // Throws std::invalid_argument for a missing grid or a refused cell size.
    static engine::Vector2Int ConvertWorldPosition(float x, float y, const engine::Grid* grid);

    void ShowRange() {}
    void ShowPivot() {}
    void HideRange();
    void HidePivot();
    void ShowOrHideRange();
    void ShowOrHidePivot();

    void OnDestroy() override;

private:
    void move(engine::Vector2Int d);
    engine::Vector2 cellSize();

    engine::Ref<engine::Grid> m_grid;
    engine::Ref<engine::SpriteRenderer> m_view;
};

}  // namespace rh::widgets
