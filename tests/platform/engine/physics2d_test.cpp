// 2D point queries by layer mask through the transform, the collider list, particle systems and their
// renderer.
#include <gtest/gtest.h>

#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/particles.h"
#include "platform/engine/physics2d.h"
#include "platform/engine/player.h"
#include "platform/engine/renderer.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::engine {
namespace {

class Physics2DTest : public ::testing::Test {
protected:
    // The bindings must be in the Lua state before a test runs code that names CS.Engine.
    void SetUp() override { lua::bindEngine(lua); }
    void run(const std::string& code) { lua.run(code, "=test"); }
    template <class T>
    T eval(const std::string& expr) {
        return testing::evalAs<T>(lua, expr);
    }
    void step() { player.Step(1.0f / 60); }
    lua::State lua;
    // Declared after the Lua state, so the player and its scene are torn down while that state
    // still exists.
    Player player;
};

TEST_F(Physics2DTest, PointQueriesFilterByLayerAndFollowTheTransform) {
    auto a = GameObject::Create("A");
    // Layer 8 matches the mask 256, which is 1 shifted left by 8.
    a->layer = 8;
    a->transform().setPosition({2, 0, 0});
    a->transform().setLocalScale({2, 1, 1});
    a->transform().setLocalEulerAngles({0, 0, 90});
    auto box = a->AddComponent<BoxCollider2D>();
    box->size = {2, 1};  // 4 x 1 after scaling, turned upright: x 1.5..2.5, y -2..2
    lua.setGlobal("box", box);
    run("hits = CS.Engine.Physics2D.OverlapPointAll(CS.Engine.Vector2(2.2, 1.8), 256)");
    // The point is inside only if the rotation counts: unturned, the box would reach just from
    // -0.5 to 0.5 in y, far below 1.8.
    EXPECT_EQ(eval<int>("hits.Count"), 1);
    // Mask 1 selects layer 0 alone, so the same point finds nothing.
    EXPECT_EQ(eval<int>("#CS.Engine.Physics2D.OverlapPointAll(CS.Engine.Vector2(2.2, 1.8), 1)"), 0);
    // No mask is given here, so it is the place that rules the box out: 2.7 lies beyond its right
    // edge at 2.5.
    EXPECT_EQ(eval<int>("#CS.Engine.Physics2D.OverlapPointAll(CS.Engine.Vector2(2.7, 0))"), 0);
    box->setEnabled(false);
    EXPECT_EQ(Physics2D::OverlapPoint({2.2f, 1.8f}), nullptr);
    box->setEnabled(true);
    EXPECT_EQ(Physics2D::OverlapPoint({2.2f, 1.8f}), box.get());
    // Compared with a count taken just before, so the check does not rely on how many colliders
    // exist in all.
    const std::size_t n = Physics2D::colliderCount();
    Object::Destroy(a);
    step();
    EXPECT_EQ(Physics2D::colliderCount(), n - 1);
}

TEST_F(Physics2DTest, ParticleSystemsEmitAgeAndDrawThroughTheirRenderer) {
    auto go = GameObject::Create("Sparks");
    go->transform().setPosition({1, 2, 0});
    auto ps = go->AddComponent<ParticleSystem>();
    ps->rateOverTime = 10;
    ps->startLifetime = 1;
    ps->startSpeed = 2;
    ps->coneAngle = 0;
    ps->loop = false;
    ps->duration = 1.5f;
    auto r = go->AddComponent<ParticleSystemRenderer>();
    EXPECT_TRUE(ps->isPlaying());  // plays on awake
    ps->Simulate(0.5f);
    // Ten a second for half a second gives 5. They appear at the end of the step, so the first is
    // still at the object's position.
    EXPECT_EQ(ps->particleCount(), 5);
    EXPECT_EQ(ps->particles().front().position, Vector2(1, 2));
    ps->Simulate(0.5f);
    EXPECT_EQ(ps->particleCount(), 10);
    EXPECT_NEAR(ps->particles().front().position.y, 3, 1e-5);  // straight up at 2 a second
    ps->Simulate(0.5f);  // the first five die, five more come, then emission ends
    EXPECT_EQ(ps->particleCount(), 10);
    EXPECT_FALSE(ps->isEmitting());
    DrawList list;
    r->emit(list);
    // Each particle is a quad of two triangles, so 6 indices for each of the 10.
    EXPECT_EQ(list.indices().size(), 10u * 6);
    // By now even the youngest have lived their full second, and with emission over the system
    // stops by itself.
    ps->Simulate(1.0f);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());
}

}  // namespace
}  // namespace rh::engine
