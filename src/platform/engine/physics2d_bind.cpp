// CS.Engine.Vector2Int, Collider2D / BoxCollider2D (size, offset, OverlapPoint), Physics2D.OverlapPoint /
// OverlapPointAll by layer mask, Grid (cellSize), ParticleSystem and ParticleSystemRenderer.
#include "platform/engine/graphics_bind.h"
#include "platform/engine/particles.h"
#include "platform/engine/physics2d.h"
#include "platform/lua/bind.h"

namespace rh::engine {

namespace {
// Carries no data: it is only the type under which the Physics2D functions are registered below,
// while the functions themselves come from Physics2D.
struct Physics2DTag {};
}

void bindPhysics2D(lua::State& s) {
    lua::Class<Vector2Int>(s, "Engine.Vector2Int")
        .valueType()
        .constructor([](int32_t x, int32_t y) { return std::make_shared<Vector2Int>(x, y); })
        .constructor([] { return std::make_shared<Vector2Int>(); })
        .field("x", &Vector2Int::x)
        .field("y", &Vector2Int::y)
        .staticReadonly("zero", [] { return Vector2Int(); });
    // OverlapPoint is virtual, so a call through this base entry reaches the box test and
    // BoxCollider2D needs no entry of its own.
    lua::Class<Collider2D>(s, "Engine.Collider2D").base<Component>().method("OverlapPoint", &Collider2D::OverlapPoint);
    // The field list holds offset as well as size, although offset is declared in Collider2D; the
    // Collider2D entry itself registers no fields.
    lua::Class<BoxCollider2D>(s, "Engine.BoxCollider2D").base<Collider2D>().fields(BoxCollider2D::fields());
    // The default fills in layerMask when a script passes only the point. Its value, -1, has every
    // bit set, so layers 0 to 31 all pass; a mask of 5 would admit layers 0 and 2 only.
    lua::Class<Physics2DTag>(s, "Engine.Physics2D")
        .staticMethod("OverlapPointAll", &Physics2D::OverlapPointAll, lua::defaults(Physics2D::kAllLayers))
        .staticMethod("OverlapPoint", &Physics2D::OverlapPoint, lua::defaults(Physics2D::kAllLayers));
    lua::Class<Grid>(s, "Engine.Grid").base<Component>().fields(Grid::fields());
    lua::Class<ParticleSystem>(s, "Engine.ParticleSystem")
        .base<Component>()
        .fields(ParticleSystem::fields())
        .readonly("isPlaying", &ParticleSystem::isPlaying)
        .readonly("isEmitting", &ParticleSystem::isEmitting)
        .readonly("particleCount", &ParticleSystem::particleCount)
        .method("Play", &ParticleSystem::Play)
        .method("Stop", &ParticleSystem::Stop)
        .method("Clear", &ParticleSystem::Clear)
        .method("Emit", &ParticleSystem::Emit)
        .method("Simulate", &ParticleSystem::Simulate);
    lua::Class<ParticleSystemRenderer>(s, "Engine.ParticleSystemRenderer").base<Renderer>();
}

}  // namespace rh::engine
