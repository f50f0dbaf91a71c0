/*
 * Converts between cells and positions, scrolls parallax layers, finds the entity under a point
 * and moves objects from cell to cell. Entities and the placement tool share MapGrid::placement,
 * but entities use the global cell size and the tool uses that of its enclosing engine::Grid.
 * Slider drags and inertia both end in setValue, which clamps the value and lays the layers out
 * with the view width measured in Start. Selection goes from pointer to world point to colliders,
 * and then tests the sprite's pixel.
 */
#include "widgets/map.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/engine/input.h"
#include "platform/engine/sprite.h"
#include "platform/engine/time.h"

namespace rh::widgets {

using engine::Rect;
using engine::Vector2;
using engine::Vector2Int;

namespace {

// floor(v) as an int32, saturated (a far-off point maps to the edge cell instead of overflowing).
int32_t floorToCell(double v) {
    const double f = std::floor(v);
    // The negated comparison also sends NaN to the minimum. Both limits are tested before the
    // cast, which is undefined for a value outside the int32 range.
    if (!(f > static_cast<double>(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

// Shared by all entities. Changing it moves nothing by itself; an entity takes the new size at its
// next UpdatePosition.
Vector2 g_mapCellSize{1.7f, 0.85f};

}  // namespace

// ------------------------------------------------------------------------------------------------ grid

Vector2 MapGrid::ConvertPoint(Vector2Int p, Vector2 cell) {
    // With a cell of (1.7, 0.85), cell (2, 1) lands at x = 1.7 + 0.85 = 2.55 and y = -0.85 + 0.425
    // = -0.425.
    const float hw = cell.x * 0.5f, hh = cell.y * 0.5f;
    const auto gx = static_cast<float>(p.x), gy = static_cast<float>(p.y);
    return {hw * gx + hw * gy, hh * -gx + hh * gy};
}

// The finite test is needed beside the zero test, since NaN compares as not equal to 0. Negative
// sides are accepted.
bool MapGrid::validCellSize(Vector2 cell) {
    return std::isfinite(cell.x) && std::isfinite(cell.y) && cell.x != 0 && cell.y != 0;
}

Vector2Int MapGrid::ConvertWorldPosition(float x, float y, Vector2 cell) {
    if (!validCellSize(cell)) throw std::invalid_argument("cell size must be finite and not zero");
    // u is (gx + gy) / 2 and v is (gy - gx) / 2, so u - v gives gx and u + v gives gy. For (2.55,
    // -0.425) with a cell of (1.7, 0.85), u is 1.5 and v is -0.5, which gives cell (2, 1). Adding
    // 0.5 before the floor rounds to the nearest cell.
    const double u = static_cast<double>(x) / cell.x, v = static_cast<double>(y) / cell.y;
    return {floorToCell(u - v + 0.5), floorToCell(u + v + 0.5)};
}

Vector2 MapGrid::placement(Vector2Int p, int32_t size, Vector2 cell) {
    Vector2 l = ConvertPoint(p, cell);
    // ConvertWorldPosition does not take this lift out. An object of size 1 at cell (0, 0) stands
    // at (0, h/2), and converting that point back gives (0, 1).
    if (size % 2 != 0) l.y += cell.y * 0.5f;
    return l;
}

Rect MapGrid::GetCalcRect(Vector2Int pos, int32_t size) {
    auto cx = static_cast<float>(pos.x), cy = static_cast<float>(pos.y);
    // Measured in cells, not world units. The shift matches the lift in placement, since half a
    // cell back in x and half a cell on in y is straight up on screen. Size 3 at (5, 5) has its
    // centre at (4.5, 5.5) and its corner at (3, 4); size 2 has its corner at (4, 4).
    if (size % 2 != 0) cx -= 0.5f, cy += 0.5f;
    const auto s = static_cast<float>(size);
    return {cx - s * 0.5f, cy - s * 0.5f, s, s};
}

Vector2 MapUtil::MapCellSize() { return g_mapCellSize; }

void MapUtil::setMapCellSize(Vector2 cell) {
    // The global size is only multiplied (placing entities, ConvertPoint), so zero sides are fine: flat
    // layouts such as (1.7, 0) put every row on one line. Sides that are not finite would place at NaN.
    if (!std::isfinite(cell.x) || !std::isfinite(cell.y)) throw std::invalid_argument("MapCellSize must be finite");
    g_mapCellSize = cell;
}

// ------------------------------------------------------------------------------------------- MapSlider

float MapSlider::clamped(float v) const {
    // Reversed limits hold the value at the lower one.
    return std::fmax(_limitMin, std::fmin(v, _limitMax));
}

void MapSlider::setValue(float v) {
    // An unchanged value skips the layout, so after a layer's width changes CalcLayerPos has to be
    // called directly.
    if (std::isnan(v) || v == _value) return;
    _value = clamped(v);
    CalcLayerPos();
}

void MapSlider::setLimitMax(float v) {
    // A NaN limit would be ignored by fmin and fmax, which silently removes the bound, so the old
    // limit is kept.
    if (std::isnan(v)) return;
    _limitMax = v;
    setValue(clamped(_value));
}

void MapSlider::setLimitMin(float v) {
    if (std::isnan(v)) return;
    _limitMin = v;
    setValue(clamped(_value));
}

void MapSlider::CalcLayerPos() {
    for (const auto& layer : *_layer) {
        auto* rt = layer.get();
        if (!rt) continue;
        Vector2 p = rt->anchoredPosition();
        // Each layer moves by its own overhang, which makes the parallax. With a view of 1000 and
        // value 0.5, a layer 3000 wide goes to -1000 and one 2000 wide to -500. `_viewWidth` is 0
        // until Start has run.
        p.x = -(rt->rect().width - _viewWidth) * _value;
        rt->setAnchoredPosition(p);
    }
}

void MapSlider::Start() {
    _viewWidth = _view ? _view->rect().width : 0.0f;
    // Needed because `_minWidth` starts at 0, which would win every fmin; the first layer found
    // sets it instead.
    bool any = false;
    for (const auto& layer : *_layer) {
        if (!layer) continue;
        const float w = layer->rect().width;
        _minWidth = any ? std::fmin(_minWidth, w) : w;
        any = true;
    }
    if (!any) _minWidth = 0;
}

// Taking hold of the map stops any inertia and makes the press point the first sample for the
// release speed.
void MapSlider::OnBeginDrag(engine::ui::PointerEventData& e) {
    _curInterval = 0;
    _downFlag = true;
    _speed = 0;
    _downPosX = e.position.x;
}

// Subtracting makes a layer wider than the view follow the pointer. With a narrowest layer of 2000
// and the default factor of 10, a move of 10 pixels to the right lowers the value by 0.05.
void MapSlider::OnDrag(engine::ui::PointerEventData& e) { setValue(_value - scaled(e.delta.x) * _initDragFactor); }

void MapSlider::OnEndDrag(engine::ui::PointerEventData& e) {
    _downFlag = false;
    // `_downPosX` is sampled again during the drag, so the speed reflects the last stretch and not
    // the whole gesture. With the same layer and default factor, 100 pixels to the left since the
    // last sample give 0.5.
    _speed = _initEaseSpeedFactor * scaled(_downPosX - e.position.x);
}

void MapSlider::Update() { step(engine::Time::deltaTime(), engine::Input::mousePosition().x); }

void MapSlider::step(float dt, float pointerX) {
    // The speed decays before it is applied. From 0.5 with the defaults, a frame of 0.02 s leaves
    // 0.476 and adds 0.0952 to the value. Falling below `_minSpeed` ends the movement, so friction
    // does not push it back the other way.
    if (_speed != 0) {
        const float d = dt * _decayRate;
        bool stopped = false;
        if (_speed > 0) {
            _speed -= d;
            if (_speed < _minSpeed) _speed = 0, stopped = true;
        } else {
            _speed += d;
            if (_speed > -_minSpeed) _speed = 0, stopped = true;
        }
        if (!stopped) setValue(_value + _speed * dt * _easeSpeed);
    }
    // While the pointer is held, the sample point is renewed once `_interval` has been reached, so
    // resting before the release leaves little or no speed.
    if (_downFlag) {
        if (_curInterval < _interval) {
            _curInterval += dt;
        } else {
            _curInterval = 0;
            _downPosX = pointerX;
        }
    }
}

// --------------------------------------------------------------------------------------- KingdomEntity

void KingdomEntity::setPosition(Vector2Int p) {
    _position = p;
    UpdatePosition();
}

// Call this after changing `_position`, `Size` or the global cell size directly; only setPosition
// does it by itself. The local z is reset to 0.
void KingdomEntity::UpdatePosition() {
    const Vector2 l = MapGrid::placement(_position, Size, MapUtil::MapCellSize());
    transform().setLocalPosition({l.x, l.y, 0});
}

engine::SpriteRenderer* KingdomEntity::GetBuildRangeSprite(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= AllBuildRangeSprite->size()) return nullptr;
    return (*AllBuildRangeSprite)[static_cast<std::size_t>(index)].get();
}

// ------------------------------------------------------------------------------------------------- Map

bool Map::opaqueAt(const engine::Transform& c, const engine::SpriteRenderer& s, Vector2 w) {
    const engine::Sprite* sp = s.sprite.get();
    if (!sp || !sp->texture()) return false;
    const Vector2 scale = c.localScale().xy();
    if (scale.x == 0 || scale.y == 0) return false;
    const engine::Vector3 p = c.position();
    const Rect r = sp->rect();
    // The pivot in pixels locates the sprite's corner. A 200 x 100 sprite with a centred pivot at
    // (3, 2), scale 1, tested at (3.5, 2.25), gives u = 350 - (300 - 100) = 150 and v = 225 - (200
    // - 50) = 75. Dividing by a negative scale mirrors the pixel along with the sprite.
    const float vx = sp->pivot().x * r.width, vy = sp->pivot().y * r.height;
    // Pixels from the sprite's bottom-left corner, 100 texture pixels to a world unit.
    const double u = std::floor((w.x * 100.0 - (p.x * 100.0 - scale.x * vx)) / scale.x);
    const double v = std::floor((w.y * 100.0 - (p.y * 100.0 - scale.y * vy)) / scale.y);
    // Written as a negation so that NaN fails too. It has to come before the casts to int below.
    if (!(u >= 0 && u < std::floor(r.width) && v >= 0 && v < std::floor(r.height))) return false;
    const engine::Texture2D& tex = *sp->texture();
    // The rectangle's origin moves the pixel to the sprite's place in its texture. The test that
    // follows keeps the index inside the pixel data even if the rectangle reaches past the
    // texture.
    const int tx = static_cast<int>(r.x) + static_cast<int>(u), ty = static_cast<int>(r.y) + static_cast<int>(v);
    if (tx < 0 || ty < 0 || tx >= tex.width() || ty >= tex.height()) return false;
    // Rows are stored top row first; texture y counts up from the bottom row.
    const std::size_t at = (static_cast<std::size_t>(tex.height() - 1 - ty) * static_cast<std::size_t>(tex.width()) +
                            static_cast<std::size_t>(tx)) * 4 + 3;
    // Four bytes a pixel with alpha last, and an alpha above 0 counts as a hit. In a 256 x 128
    // texture, pixel (10, 0) reads byte (127 * 256 + 10) * 4 + 3 = 130091.
    return tex.data()[at] > 0;
}

KingdomEntity* Map::Select() {
    engine::Camera* cam = _camera ? _camera.get() : engine::Camera::main();
    if (!cam) return nullptr;
    const engine::Vector3 world = cam->ScreenToWorldPoint(engine::Input::mousePosition());
    return SelectAt(world.xy());
}

// The object's name decides where the entity is looked for: on the parent for "BuildSprite", on
// the grandparent for other names. Main sprites compete by height, while another part, or a main
// sprite at kSelectOrder, ends the search at once, so the order of the colliders matters for
// those.
KingdomEntity* Map::SelectAt(Vector2 w) {
    KingdomEntity* best = nullptr;
    float bestY = 0;
    for (engine::Collider2D* c : engine::Physics2D::OverlapPointAll(w, 1 << kHitLayer)) {
        engine::GameObject& go = c->gameObject();
        auto s = go.GetComponent<engine::SpriteRenderer>();
        if (!s) continue;
        engine::Transform* parent = go.transform().parent();
        if (!parent) continue;
        if (go.name() == "BuildSprite") {
            auto entity = parent->gameObject().GetComponent<KingdomEntity>();
            if (!entity || !opaqueAt(go.transform(), *s, w)) continue;
            // Clears a part name left by an earlier selection. This happens for each main sprite
            // that is hit, including those that lose to another entity.
            entity->SelectType.clear();
            if (s->sortingOrder == kSelectOrder) return entity.get();
            // The lowest parent wins: 1.15 beats 2.0. On equal heights the first one found stays.
            const float y = parent->position().y;
            if (!best || y < bestY) best = entity.get(), bestY = y;
        } else {
            engine::Transform* grand = parent->parent();
            if (!grand) continue;
            auto entity = grand->gameObject().GetComponent<KingdomEntity>();
            if (!entity || !opaqueAt(go.transform(), *s, w)) continue;
            // Tells the caller which part was hit, and takes precedence over a main sprite already
            // held in `best`.
            entity->SelectType = go.name();
            return entity.get();
        }
    }
    return best;
}

// --------------------------------------------------------------------------------------- PositionTools

engine::Grid* PositionTools::_Grid() {
    if (!m_grid) {
        // The walk starts at this object, so its own grid wins over a parent's. Finding none
        // caches nothing, and the next call searches again.
        for (engine::Transform* t = &transform(); t; t = t->parent()) {
            if (auto g = t->gameObject().GetComponent<engine::Grid>()) {
                m_grid = g;
                break;
            }
        }
    }
    return m_grid.get();
}

engine::SpriteRenderer* PositionTools::View() {
    if (!m_view) m_view = gameObject().GetComponent<engine::SpriteRenderer>();
    return m_view.get();
}

// Without a grid the size is zero, which places the object at its parent's origin instead of
// failing.
Vector2 PositionTools::cellSize() {
    engine::Grid* g = _Grid();
    return g ? g->cellSize.xy() : Vector2{};
}

Vector2 PositionTools::ConvertPoint(Vector2Int p) { return MapGrid::ConvertPoint(p, cellSize()); }

void PositionTools::setPosition(Vector2Int p) {
    _position = p;
    UpdatePosition();
}

// Each move places the object again. AddUp makes two of them, (0, 1) and (-1, 0), which together
// raise it by one full cell height with no sideways change.
void PositionTools::move(Vector2Int d) { setPosition(_position + d); }

void PositionTools::UpdatePosition() {
    const Vector2 l = MapGrid::placement(_position, _size, cellSize());
    transform().setLocalPosition({l.x, l.y, 0});
}

Vector2Int PositionTools::ConvertWorldPosition(float x, float y, const engine::Grid* grid) {
    if (!grid) throw std::invalid_argument("no grid");
    return MapGrid::ConvertWorldPosition(x, y, grid->cellSize.xy());
}

// The conversion throws before setPosition is reached, so a missing grid or a refused cell size
// leaves the current cell as it was.
void PositionTools::SetWorldPosition(float x, float y) { setPosition(ConvertWorldPosition(x, y, _Grid())); }

// Destroys the range object and forgets it, so a second call does nothing. HidePivot only
// deactivates its object, which can be activated again.
void PositionTools::HideRange() {
    if (auto r = _range.lock()) engine::Object::Destroy(r);
    _range = nullptr;
}

void PositionTools::HidePivot() {
    if (auto* p = _pivot.get()) p->SetActive(false);
}

void PositionTools::ShowOrHideRange() {
    if (auto* r = _range.get(); r && r->activeSelf()) HideRange();
}

void PositionTools::ShowOrHidePivot() {
    if (auto* p = _pivot.get(); p && p->activeSelf()) HidePivot();
}

// Gives up the component's two handles to script tables when it is destroyed.
void PositionTools::OnDestroy() {
    Conf.Release();
    UserData.Release();
}

}  // namespace rh::widgets
