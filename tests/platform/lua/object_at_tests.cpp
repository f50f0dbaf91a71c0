// objectAt: the live host object of a class at a stack index, or nothing, whatever the value there is.
#include <gtest/gtest.h>

#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/texture.h"
#include "platform/lua/bind.h"

namespace rh::lua {
namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Texture2D;
using engine::Transform;

// Each row pairs a global with what objectAt must give for Transform and whether it must also give
// a RectTransform. The table thereby covers a base class, a derived class, a destroyed object,
// another class, nil and a plain string.
TEST(ObjectAtTest, FindsLiveObjectsOfTheClassOrDerivedAndNothingElse) {
    engine::Player player;
    State state;
    bindEngine(state);
    auto plain = GameObject::Create("plain");
    auto rect = GameObject::Create("rect", true);
    auto gone = GameObject::Create("gone");
    auto texture = std::make_shared<Texture2D>(2, 2);
    state.setGlobal("plain", std::static_pointer_cast<Transform>(plain->transform().shared_from_this()));
    state.setGlobal("rect", std::static_pointer_cast<Transform>(rect->transform().shared_from_this()));
    state.setGlobal("gone", std::static_pointer_cast<Transform>(gone->transform().shared_from_this()));
    state.setGlobal("texture", texture);
    // The script global and the local pointer both still refer to this object, so the null
    // expected for it comes from the destroyed state and not from a missing value.
    engine::Object::DestroyImmediate(gone);

    lua_State* L = state.L();
    struct Case {
        const char* global;
        Transform* transform;
        bool rectTransform;
    } cases[] = {
        {"plain", &plain->transform(), false},
        {"rect", &rect->transform(), true},
        {"gone", nullptr, false},      // destroyed
        {"texture", nullptr, false},   // another class
        {"nothing", nullptr, false},   // nil
        {"string", nullptr, false},    // no host object
    };
    // The text spells a bound class name, so a lookup that went by content instead of by host
    // object would be caught.
    state.run("string = 'Transform'", "=test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global);
        lua_getglobal(L, c.global);
        EXPECT_EQ(objectAt<Transform>(L, -1), c.transform);
        // The handle was set through a Transform pointer, so finding a RectTransform shows that
        // the object's real type decides.
        EXPECT_EQ(objectAt<RectTransform>(L, -1) != nullptr, c.rectTransform);
        lua_pop(L, 1);
    }
    // The same handle gave null for both transforms above; here it must give the very object that
    // was set.
    lua_getglobal(L, "texture");
    EXPECT_EQ(objectAt<Texture2D>(L, -1), texture.get());
    lua_pop(L, 1);
}

}  // namespace
}  // namespace rh::lua
