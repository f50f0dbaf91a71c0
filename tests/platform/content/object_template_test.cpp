/*
 * Parses JSON templates, builds object trees from them and checks the trees and the error
 * messages. Parsing already rejects bad structure, unknown names, wrong value types and references
 * to missing ids; instantiation reports what shows only then, such as an unresolved asset or a
 * referenced component of the wrong type. A template that names assets needs setAssets between the
 * two steps. Both steps throw TemplateError, and a failed build must leave no object in the
 * player.
 */
#include "platform/content/object_template.h"

#include <gtest/gtest.h>

#include "content_fixture.h"
#include "test_components.h"

namespace rh::content {
namespace {

using test::Marker;
using test::Spinner;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class TemplateTest : public ::testing::Test {
protected:
    // The registry has to be filled before any parse, because type and field names are checked
    // against it.
    TemplateTest() { test::registerTestComponents(registry); }
    // The fixed path serves two purposes: it prefixes the error messages, and its file name
    // without the extension becomes the template name "Test".
    std::shared_ptr<ObjectTemplate> parse(const std::string& json) {
        return ObjectTemplate::parse(bytesOf(json), "Assets/UI/Test.prefab", registry);
    }
    ComponentRegistry registry;
    // Tests count its roots before and after a failed build to see whether a half-built object
    // stayed behind.
    engine::Player player;
};

// Objects and components share one set of ids: 1 and 2 are objects, 10 and 11 are components. The
// references to 2 and 11 point forward to entries that come later in the text. The Marker needs no
// id, since nothing refers to it.
const char* kTree = R"({"root": {
  "id": 1, "name": "Panel", "layer": 5, "rect": true,
  "transform": {"anchoredPosition": [10, 20], "sizeDelta": [300, 200], "pivot": [0, 1]},
  "components": [{"type": "Spinner", "id": 10, "fields": {
      "on": true, "count": -3, "speed": 2.5, "label": "hi", "offset": [1, 2], "axis": [0, 0, 1],
      "tint": [1, 0.5, 0], "target": {"ref": 2}, "buddy": {"ref": 11}, "panel": {"ref": 1},
      "values": [1, 2, 3], "targets": [{"ref": 1}, {"ref": 2}, null], "shout": "hey"}}],
  "children": [
    {"id": 2, "name": "Child", "active": false,
     "transform": {"position": [1, 2, 3], "rotation": [0, 0, 90], "scale": [2, 2, 2]},
     "components": [{"type": "Spinner", "id": 11, "enabled": false, "fields": {"speed": 7}},
                    {"type": "Marker"}]}]}})";

TEST_F(TemplateTest, BuildsTreeWithFieldsAndReferences) {
    auto tpl = parse(kTree);
    // No field names an asset, so this template can be instantiated without setAssets.
    EXPECT_TRUE(tpl->assetKeys().empty());
    EXPECT_EQ(tpl->name(), "Test");
    auto root = tpl->instantiate(nullptr, false);
    ASSERT_TRUE(root);
    // Only the root gets the suffix; the child below keeps its plain name.
    EXPECT_EQ(root->name(), "Panel(Clone)");
    EXPECT_EQ(root->layer, 5);
    EXPECT_TRUE(root->activeSelf());
    // "rect": true gives the object a RectTransform. The child leaves it out and has an ordinary
    // Transform, so the same cast yields null there.
    auto* rt = dynamic_cast<engine::RectTransform*>(&root->transform());
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->anchoredPosition(), engine::Vector2(10, 20));
    EXPECT_EQ(rt->sizeDelta(), engine::Vector2(300, 200));
    EXPECT_EQ(rt->pivot(), engine::Vector2(0, 1));

    ASSERT_EQ(root->transform().childCount(), 1);
    auto child = root->transform().childObjects()[0];
    EXPECT_EQ(child->name(), "Child");
    EXPECT_FALSE(child->activeSelf());
    EXPECT_EQ(dynamic_cast<engine::RectTransform*>(&child->transform()), nullptr);
    EXPECT_EQ(child->transform().localPosition(), engine::Vector3(1, 2, 3));
    EXPECT_EQ(child->transform().localScale(), engine::Vector3(2, 2, 2));
    EXPECT_NEAR(child->transform().localEulerAngles().z, 90.0f, 1e-3f);

    auto s = root->GetComponent<Spinner>();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->on);
    EXPECT_EQ(s->count, -3);
    EXPECT_FLOAT_EQ(s->speed, 2.5f);
    EXPECT_EQ(s->label, "hi");
    EXPECT_EQ(s->offset, engine::Vector2(1, 2));
    EXPECT_EQ(s->axis, engine::Vector3(0, 0, 1));
    // The template gives three numbers for the colour, and the missing alpha becomes 1.
    EXPECT_EQ(s->tint, engine::Color(1, 0.5f, 0, 1));
    // The "shout" field goes through a setter, and "hey" arrives as "hey!", which shows that the
    // setter ran.
    EXPECT_EQ(s->viaSetter, "hey!");
    EXPECT_EQ(s->values, (std::vector<int>{1, 2, 3}));
    // References point into this instance, also forwards (the child comes later in the file).
    EXPECT_EQ(s->target.get(), child.get());
    auto childSpinner = child->GetComponent<Spinner>();
    EXPECT_EQ(s->buddy.get(), childSpinner.get());
    // The field's type decides what a reference yields: id 1 gives the RectTransform here, but the
    // object itself in targets[0] below.
    EXPECT_EQ(s->panel.get(), rt);
    // A null entry keeps its place in the list, so three entries stay three.
    ASSERT_EQ(s->targets.size(), 3u);
    EXPECT_EQ(s->targets[0].get(), root.get());
    EXPECT_EQ(s->targets[1].get(), child.get());
    EXPECT_FALSE(s->targets[2]);
    EXPECT_FALSE(childSpinner->enabled());
    EXPECT_FLOAT_EQ(childSpinner->speed, 7.0f);
    EXPECT_TRUE(child->GetComponent<Marker>());

    // Fields were in place when Awake ran.
    EXPECT_FLOAT_EQ(s->awakeSpeed, 2.5f);
    EXPECT_TRUE(s->awakeTargetSet);
    // The inactive child's component has not been woken.
    EXPECT_FALSE(childSpinner->awoken());

    // A second instance is independent.
    auto again = tpl->instantiate(nullptr, false);
    EXPECT_NE(again->GetComponent<Spinner>()->target.get(), child.get());
}

TEST_F(TemplateTest, LocalOrWorldPlacementUnderAParent) {
    auto parent = engine::GameObject::Create("Parent");
    parent->transform().setLocalPosition({100, 0, 0});
    parent->transform().setLocalScale({2, 2, 2});
    auto tpl = parse(R"({"root": {"name": "Item", "transform": {"position": [10, 5, 0]}}})");

    // With false the template position is local to the parent: 100 + 2 * 10 = 120 and 2 * 5 = 10
    // in world space.
    auto local = tpl->instantiate(&parent->transform(), false);
    EXPECT_EQ(local->transform().parent(), &parent->transform());
    EXPECT_EQ(local->transform().localPosition(), engine::Vector3(10, 5, 0));
    EXPECT_EQ(local->transform().position(), engine::Vector3(120, 10, 0));

    // With true the same numbers are a world position, so the local one is worked back through the
    // parent: (10 - 100) / 2 = -45 and 5 / 2 = 2.5.
    auto world = tpl->instantiate(&parent->transform(), true);
    EXPECT_EQ(world->transform().parent(), &parent->transform());
    EXPECT_EQ(world->transform().position(), engine::Vector3(10, 5, 0));
    EXPECT_EQ(world->transform().localPosition(), engine::Vector3(-45, 2.5f, 0));
}

TEST_F(TemplateTest, CollectsAssetKeysAndResolvesThem) {
    auto tpl = parse(R"({"root": {"components": [{"type": "Spinner", "fields": {
        "icon": {"asset": "Assets/a.png"}, "sprite": {"asset": "Assets/a.png"}}}]}})");
    // Two fields use the same key, but it is listed once.
    EXPECT_EQ(tpl->assetKeys(), std::vector<std::string>{"Assets/a.png"});
    // Unresolved asset: instantiation fails and leaves nothing behind.
    auto rootsBefore = player.roots().size();
    // Parsing accepted the key without an asset behind it; only building needs the asset, so the
    // error comes here.
    EXPECT_THROW(tpl->instantiate(nullptr, false), TemplateError);
    EXPECT_EQ(player.roots().size(), rootsBefore);

    // 4 by 2 pixels at four bytes each make the 32 bytes.
    auto tex = std::make_shared<Texture2D>("a", 4, 2, std::vector<std::uint8_t>(32, 0));
    AssetDependencies deps;
    deps.add("Assets/a.png", tex);
    tpl->setAssets(deps);
    auto go = tpl->instantiate(nullptr, false);
    auto s = go->GetComponent<Spinner>();
    // A texture field gets the very object that was added, while the sprite field gets a sprite
    // around it that covers the full 4 by 2 area.
    EXPECT_EQ(s->icon, tex);
    ASSERT_TRUE(s->sprite);
    EXPECT_EQ(s->sprite->texture(), tex);
    EXPECT_EQ(s->sprite->rect(), engine::Rect(0, 0, 4, 2));
}

// Each template here must fail in parse, before anything is built.
TEST_F(TemplateTest, MalformedTemplatesNameFileAndPlace) {
    struct Case {
        std::string json;
        std::string expected;
    };
    // Expected texts are looked for anywhere in the message, so some rows leave out the path in
    // front. A near miss such as 'Spiner' or 'sped' brings a suggestion, while 'Nope' and 'skew'
    // only list the known names. 9999999999 is a valid integer but exceeds the 2147483647 that a
    // 32-bit int can hold, hence its own message.
    const std::vector<Case> cases = {
        {R"({"root": )", "Assets/UI/Test.prefab: offset"},
        {R"({"nodes": {}})", "Assets/UI/Test.prefab: nodes: unknown member"},
        {R"({})", "Assets/UI/Test.prefab: top level: missing \"root\""},
        {R"({"root": {"nmae": "x"}})", "Assets/UI/Test.prefab: root.nmae: unknown member 'nmae' (did you mean 'name'?; known members: id, name, active, layer, tag, rect, transform, components, children)"},
        {R"({"root": {"children": [{"components": [{"type": "Nope"}]}]}})",
         "Assets/UI/Test.prefab: root.children[0].components[0].type: unknown component type 'Nope' (known types: "
         "Marker, Spinner)"},
        {R"({"root": {"components": [{"type": "Spiner"}]}})",
         "unknown component type 'Spiner' (did you mean 'Spinner'?; known types: Marker, Spinner)"},
        {R"({"root": {"components": [{"type": "Marker", "enable": false}]}})",
         "root.components[0].enable: unknown member 'enable' (did you mean 'enabled'?; known members: type, id, "
         "enabled, fields)"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"sped": 1}}]}})",
         "root.components[0].fields.sped: unknown field 'sped' of Spinner (did you mean 'speed'?; known fields: on, "
         "count, speed, label, offset, axis, tint, target, buddy, panel, icon, sprite, values, targets, shout)"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"speed": "fast"}}]}})",
         "root.components[0].fields.speed: expected a number"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"count": 1.5}}]}})",
         "root.components[0].fields.count: expected an integer"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"count": 9999999999}}]}})",
         "fields.count: integer out of range"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"offset": [1]}}]}})",
         "fields.offset: expected an array of 2 numbers"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"target": {"ref": 42}}}]}})",
         "fields.target: no object or component with id 42"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"values": [1, "x"]}}]}})",
         "fields.values: [1]: expected an integer"},
        {R"({"root": {"components": [{"type": "Spinner", "fields": {"icon": "a.png"}}]}})",
         "fields.icon: expected {\"asset\": KEY} or null"},
        {R"({"root": {"id": 1, "children": [{"id": 1}]}})", "root.children[0].id: duplicate id 1"},
        {R"({"root": {"transform": {"position": [1, 2]}}})", "root.transform.position: expected an array of 3 numbers"},
        {R"({"root": {"transform": {"skew": 1}}})", "root.transform.skew: unknown member 'skew' (known members: position, rotation"},
        {R"({"root": {"children": {}}})", "root.children: expected an array"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.json);
            // Not fatal, so the remaining rows still run when one template is wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const TemplateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

// Id 2 exists, so parsing succeeds. It belongs to a Marker while buddy holds a Spinner, and that
// mismatch is found only when the reference is resolved during the build.
TEST_F(TemplateTest, ComponentRefOfTheWrongTypeFailsAtInstantiation) {
    auto tpl = parse(R"({"root": {"id": 1, "components": [{"type": "Marker", "id": 2},
        {"type": "Spinner", "fields": {"buddy": {"ref": 2}}}]}})");
    auto before = player.roots().size();
    try {
        tpl->instantiate(nullptr, false);
        ADD_FAILURE() << "instantiated";
    } catch (const TemplateError& e) {
        EXPECT_NE(
            std::string(e.what()).find("Assets/UI/Test.prefab: root.components[1].fields.buddy: id 2 has no component"),
            std::string::npos)
            << e.what();
    }
    // The failure comes after building has begun, so the count shows that the partial tree was
    // removed.
    EXPECT_EQ(player.roots().size(), before);
}

// A template nested 20,000 objects deep is refused at load, naming the file; nothing walks it.
TEST_F(TemplateTest, DeepNestingIsAnErrorNamingTheFile) {
    std::string json = R"({"root": )";
    // Each level opens an object and an array, so 20,000 levels nest 40,000 brackets deep.
    for (int i = 0; i < 20'000; ++i) json += R"({"children": [)";
    json += "{}";
    for (int i = 0; i < 20'000; ++i) json += "]}";
    json += "}";
    try {
        parse(json);
        ADD_FAILURE() << "accepted";
    } catch (const TemplateError& e) {
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message begins with the file path.
        EXPECT_EQ(std::string(e.what()).rfind("Assets/UI/Test.prefab: ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("nesting deeper than"), std::string::npos) << e.what();
    }
    // A reasonably deep tree still loads and builds.
    std::string ok = R"({"root": )";
    // The raw string stops after the n so that the level number can be inserted, giving names n0
    // to n99.
    for (int i = 0; i < 100; ++i) ok += R"({"name": "n)" + std::to_string(i) + R"(", "children": [)";
    ok += "{}";
    for (int i = 0; i < 100; ++i) ok += "]}";
    ok += "}";
    auto go = parse(ok)->instantiate(nullptr, false);
    int depth = 0;
    // The innermost {} is an object too, so there are 101 objects in a chain. The loop stops at
    // the one without children, after 100 steps.
    for (engine::Transform* t = &go->transform(); t->childCount() > 0; t = t->GetChild(0)) ++depth;
    EXPECT_EQ(depth, 100);
}

}  // namespace
}  // namespace rh::content
