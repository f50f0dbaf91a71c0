// The drawing classes: textures and sprites, cameras, renderers and their draw lists, meshes, and how
// scripts reach them.
#include <gtest/gtest.h>

#include "platform/content/object_template.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/engine_templates.h"
#include "platform/engine/game_object.h"
#include "platform/engine/mesh.h"
#include "platform/engine/player.h"
#include "platform/engine/renderer.h"
#include "platform/engine/screen.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/engine/ui/ui_templates.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::engine {
namespace {

// Gives each test its own Player and a Lua state with the engine and UI bound. The 720 x 1280
// screen is what the pixel numbers in the camera tests rest on: its centre is (360, 640).
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(720, 1280);
        lua::bindEngine(lua);
        lua::bindUi(lua);
    }
    // Declared before the Lua state, so it is destroyed after it: objects that scripts still hold
    // are released while the player exists.
    Player player;
    lua::State lua;
};

TEST_F(GraphicsTest, TexturePixelsCountUpFromTheBottomRowAndSurvivePng) {
    Texture2D t(3, 2);
    t.SetPixel(0, 0, Color(1, 0, 0, 1));
    t.SetPixel(2, 1, Color(0, 0, 1, 0.5f));
    t.SetPixel(5, 5, Color::white());             // outside: ignored
    EXPECT_EQ(t.pixels()[(1 * 3 + 0) * 4], 255);  // bottom-left is stored in the last row
    // Channels are stored in 8 bits: 0.5 * 255 = 127.5 is rounded to 128, so the alpha read back
    // is 128/255 and not exactly 0.5.
    EXPECT_EQ(t.GetPixel(2, 1), Color(0, 0, 1, 128 / 255.0f));
    EXPECT_EQ(t.GetPixel(-1, 0), Color::clear());
    // The version number is how a holder of the texture can notice new pixels; the test asks only
    // that Apply changes it, not by how much.
    const auto before = t.version();
    t.Apply();
    EXPECT_NE(t.version(), before);

    auto back = Texture2D::decodePng(t.encodePng(), "back");
    EXPECT_EQ(back->pixels(), t.pixels());
    auto rgb = Texture2D::decodePng(t.encodePng(false), "rgb");
    EXPECT_EQ(rgb->GetPixel(2, 1), Color(0, 0, 1, 1));  // no alpha channel: opaque
    EXPECT_THROW(Texture2D(0, 4), std::invalid_argument);
    EXPECT_THROW(Texture2D(Texture2D::kMaxSize + 1, 1), std::invalid_argument);
}

TEST_F(GraphicsTest, CameraMapsWorldAndScreenBothWays) {
    auto go = GameObject::Create("cam");
    go->tag = "MainCamera";
    auto cam = go->AddComponent<Camera>();
    cam->orthographicSize = 6.4f;  // 100 pixels a unit on a 1280-pixel-high screen
    go->transform().setPosition({1, 2, -10});
    EXPECT_EQ(Camera::main(), cam.get());
    // The camera's own x and y land on the screen's centre, and z is the distance in front of it:
    // 0 - (-10) = 10.
    EXPECT_EQ(cam->WorldToScreenPoint({1, 2, 0}), Vector3(360, 640, 10));
    // One unit right and one down: 360 + 100 and 640 - 100, so screen y grows upwards.
    EXPECT_EQ(cam->WorldToScreenPoint({2, 1, 0}), Vector3(460, 540, 10));
    EXPECT_EQ(cam->ScreenToWorldPoint({460, 540, 10}), Vector3(2, 1, 0));
    go->transform().setEulerAngles({0, 0, 90});  // the view turns with the camera
    // After a quarter turn the camera's right points along world +y, so a point one unit above it
    // appears 100 pixels to the right of the centre.
    EXPECT_EQ(cam->WorldToScreenPoint({1, 3, 0}), Vector3(460, 640, 10));

    cam->orthographic = false;  // 60 degrees: at distance d the half height is d * tan 30
    go->transform().setEulerAngles({0, 0, 0});
    // The screen's top right corner at distance 10. Its height above the camera's y of 2 must be
    // 10 * tan 30, about 5.77.
    const Vector3 p = cam->ScreenToWorldPoint({720, 1280, 10});
    EXPECT_NEAR(p.y - 2, 10 * std::tan(30 * Mathf::Deg2Rad), 1e-4);
    EXPECT_EQ(cam->WorldToScreenPoint(p), Vector3(720, 1280, 10));
}

TEST_F(GraphicsTest, MainCameraIsTheFirstEnabledActiveTaggedOne) {
    auto untagged = GameObject::Create("a");
    untagged->AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), nullptr);
    auto off = GameObject::Create("b");
    off->tag = "MainCamera";
    // Tagged but disabled, so it must be passed over although it was created before the camera
    // expected below.
    off->AddComponent<Camera>()->setEnabled(false);
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->tag = "MainCamera";
    child->transform().SetParent(&parent->transform());
    auto cam = child->AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), cam.get());
    // The child's own active flag is untouched; being under an inactive parent is enough to rule
    // its camera out.
    parent->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(GraphicsTest, SpriteRendererEmitsItsRectangleAroundThePivotInWorldUnits) {
    auto tex = std::make_shared<Texture2D>(200, 100);
    // The rectangle is the right half of the texture's lower half, with the pivot at its top left
    // corner (0, 1) and 50 pixels per unit.
    auto sprite = Sprite::Create(tex, Rect(100, 0, 100, 50), Vector2(0, 1), 50);
    auto go = GameObject::Create("s");
    go->transform().setPosition({3, 4, 0});
    go->transform().setLocalScale({2, 1, 1});
    auto r = go->AddComponent<SpriteRenderer>();
    r->sprite = sprite;
    r->color = Color(1, 0, 0, 0.5f);
    DrawList list;
    r->emit(list);
    ASSERT_EQ(list.batches().size(), 1u);
    EXPECT_EQ(list.batches()[0].texture, tex.get());
    ASSERT_EQ(list.vertices().size(), 4u);
    // 100 x 50 pixels at 50 per unit is 2 x 1 units, scaled to 4 x 1, hanging below the top-left pivot.
    EXPECT_EQ(list.vertices()[0].position, Vector2(3, 3));
    // Vertex 0 is the bottom left corner and vertex 2 the top right: x = 3 + 4 = 7, while y stays
    // at the pivot's 4.
    EXPECT_EQ(list.vertices()[2].position, Vector2(7, 4));
    // Texture coordinates are the rectangle's pixels over the texture's size: 100 / 200 = 0.5 and
    // 0 / 100 = 0. The opposite corner gives 200 / 200 = 1 and 50 / 100 = 0.5.
    EXPECT_EQ(list.vertices()[0].uv, Vector2(0.5f, 0));
    EXPECT_EQ(list.vertices()[2].uv, Vector2(1, 0.5f));
    EXPECT_EQ(list.vertices()[1].color, Color(1, 0, 0, 0.5f));
    EXPECT_EQ(list.indices().size(), 6u);
}

TEST_F(GraphicsTest, DrawListDropsTrianglesWithBadIndicesAndMergesOneTexture) {
    Texture2D tex(1, 1);
    DrawList list;
    const DrawVertex v[3] = {{{0, 0}, {}, {}}, {{1, 0}, {}, {}}, {{0, 1}, {}, {}}};
    // Four triangles over three vertices. The second uses index 3, one past the end, and the third
    // uses -1; both are dropped whole, which leaves 0, 1, 2 and 2, 1, 0.
    const int idx[] = {0, 1, 2, 0, 1, 3, 2, 1, -1, 2, 1, 0};
    list.triangles(&tex, v, idx);
    list.triangles(&tex, v, std::span<const int>(idx, 3));
    // A different texture, here none at all, cannot join the previous batch and opens a second
    // one.
    list.triangles(nullptr, v, std::span<const int>(idx, 3));
    ASSERT_EQ(list.batches().size(), 2u);
    EXPECT_EQ(list.batches()[0].indexCount, 9u);  // two good triangles, then one more of the same texture
    EXPECT_EQ(list.batches()[1].texture, nullptr);
    EXPECT_EQ(list.indices()[5], 0u);  // 2, 1, 0 of the first call
    EXPECT_EQ(list.indices()[6], 3u);  // the second call's vertices follow the first's
}

TEST_F(GraphicsTest, SortingLayersAreOrderedByFirstDefinition) {
    EXPECT_EQ(SortingLayer::GetLayerValueFromName("Default"), 0);
    // Asking for an unknown name defines it with the next free value. Other tests may have defined
    // layers already, so the values are compared with each other and not with fixed numbers.
    const int a = SortingLayer::GetLayerValueFromName("GraphicsTestBack");
    const int b = SortingLayer::GetLayerValueFromName("GraphicsTestFront");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(SortingLayer::GetLayerValueFromName("GraphicsTestBack"), a);
    SpriteRenderer r;
    r.setSortingLayerName("GraphicsTestFront");
    EXPECT_EQ(r.sortingLayerValue(), b);
    // An empty name falls back to the default layer instead of defining a layer with no name.
    r.setSortingLayerName("");
    EXPECT_EQ(r.sortingLayerName(), "Default");
}

TEST_F(GraphicsTest, ScriptsBuildTexturesSpritesMeshesAndRenderers) {
    // The chunks share one Lua state and run in order, so globals carry over: t from the first row
    // feeds the sprites, and go, r and s are used further down. Moving or removing a row can break
    // later ones. An empty second string means the chunk must succeed; otherwise it is text
    // expected in the error. In the camera row go sits at the origin with 100 pixels per unit, so
    // x = 1 maps to 360 + 100 = 460, and screen y 740 maps back to 1.
    testing::expectOutcomes(
        lua,
        {
            {"t = CS.Engine.Texture2D(4, 2) t:SetPixel(1, 0, CS.Engine.Color(1, 0, 0, 1)) t:Apply()\n"
             "local c = t:GetPixel(1, 0) assert(c.r == 1 and c.g == 0 and t.width == 4 and t.height == 2)",
             ""},
            {"s = CS.Engine.Sprite.Create(t, CS.Engine.Rect(0, 0, 4, 2), CS.Engine.Vector2(0.5, 0.5))\n"
             "assert(s.pixelsPerUnit == 100 and s.texture == t and s.rect.width == 4 and s.border.x == 0)",
             ""},
            {"assert(CS.Engine.Sprite.Create(t, CS.Engine.Rect(0, 0, 2, 2), CS.Engine.Vector2(0, 0), 10).pixelsPerUnit "
             "== 10)",
             ""},
            {"CS.Engine.Sprite.Create(t, CS.Engine.Rect(2, 0, 4, 2), CS.Engine.Vector2(0, 0))", "outside the texture"},
            {"CS.Engine.Texture2D(0, 2)", "outside 1..16384"},
            {"go = CS.Engine.GameObject('r') go.tag = 'MainCamera' assert(go:CompareTag('MainCamera'))\n"
             "r = go:AddComponent(CS.Engine.SpriteRenderer) r.sprite = s r.sortingOrder = 3 r.sortingLayerName = "
             "'Top'\n"
             "r.material = CS.Engine.Material('gray') assert(r.material.shader == 'gray' and r.sortingLayerName == "
             "'Top')\n"
             "r.color = CS.Engine.Color(1, 1, 1, 0.5) assert(r.color.a == 0.5 and r.sprite == s)",
             ""},
            {"m = CS.Engine.Mesh() m.vertices = {CS.Engine.Vector3(0, 0, 0), CS.Engine.Vector3(1, 0, 0), "
             "CS.Engine.Vector3(0, 1, 0)}\n"
             "m.uv = {CS.Engine.Vector2(0, 0), CS.Engine.Vector2(1, 0), CS.Engine.Vector2(0, 1)} m.triangles = {0, 1, "
             "2}\n"
             "local v = m.vertices v[0] = CS.Engine.Vector3(9, 9, 9) assert(m.vertices[0].x == 0)  -- copies out\n"
             "f = go:AddComponent(CS.Engine.MeshFilter) f.mesh = m assert(f.mesh.vertexCount == 3 and #m.triangles == "
             "3)\n"
             "go:AddComponent(CS.Engine.MeshRenderer).sortingOrder = 1",
             ""},
            {"c = go:AddComponent(CS.Engine.Camera) c.orthographicSize = 6.4 assert(CS.Engine.Camera.main == c)\n"
             "local p = c:WorldToScreenPoint(CS.Engine.Vector3(1, 0, 0)) assert(p.x == 460 and p.y == 640)\n"
             "local w = c:ScreenToWorldPoint(CS.Engine.Vector3(460, 740, 0)) assert(math.abs(w.y - 1) < 1e-5)",
             ""},
            {"ui = CS.Engine.GameObject('label', CS.Engine.RectTransform)\n"
             "rt = ui:AddComponent(CS.Engine.UI.RichText) rt.text = 'a<sprite=0>b' rt.color = CS.Engine.Color(0, 1, 0, "
             "1)\n"
             "assert(rt.spriteAsset == nil and rt.visibleText == 'a*b') rt.material = CS.Engine.Material('gray')\n"
             "assert(ui:GetComponent(CS.Engine.UI.Text) == rt)",
             ""},
            {"r.sortingLayerID = 1", "read-only"},
        });
    // Picks up the object the scripts named 'r', to check from C++ that what Lua set has reached
    // the real components.
    auto go = GameObject::Find("r");
    ASSERT_TRUE(go);
    auto mesh = go->GetComponent<MeshRenderer>();
    ASSERT_TRUE(mesh);
    DrawList list;
    // The renderer holds no mesh of its own here: the three vertices come from the mesh the script
    // gave to the MeshFilter on the same object.
    mesh->emit(list);
    ASSERT_EQ(list.vertices().size(), 3u);
    EXPECT_EQ(list.vertices()[2].uv, Vector2(0, 1));
    // The script set the MeshRenderer's order to 1 on the same object, so a 3 here shows that each
    // renderer keeps its own.
    EXPECT_EQ(go->GetComponent<SpriteRenderer>()->sortingOrder, 3);
}

TEST_F(GraphicsTest, TemplatesCarryTagsRenderersCamerasAndRichTextWithTheirAssets) {
    content::ComponentRegistry registry;
    // The template mixes engine types such as Camera with the UI's RichText, so both sets have to
    // be registered before parse looks the names up.
    registerTemplateTypes(registry);
    ui::registerTemplateTypes(registry);
    // Assets appear only as names, such as {"asset": "Tex"}, and are matched by those names with
    // the dependencies added below.
    const std::string json = R"({"root": {"name": "World", "tag": "MainCamera", "layer": 3,
      "components": [{"type": "Camera", "fields": {"orthographicSize": 3.2, "backgroundColor": [0, 0, 1]}}],
      "children": [
        {"name": "Coin", "components": [{"type": "SpriteRenderer", "fields": {"sprite": {"asset": "Tex"},
           "sortingLayerName": "GraphicsTestTemplates", "sortingOrder": 4, "color": [1, 0, 0, 0.5],
           "material": {"asset": "Gray"}, "flipX": true}}, {"type": "MeshFilter"}, {"type": "MeshRenderer"}]},
        {"name": "Label", "rect": true, "components": [{"type": "RichText", "fields": {"text": "x<sprite=0>",
           "spriteAsset": {"asset": "Set"}}}]}]}})";
    auto tpl = content::ObjectTemplate::parse(content::Bytes(json.begin(), json.end()), "World.prefab", registry);
    auto tex = std::make_shared<Texture2D>(4, 4);
    content::AssetDependencies deps;
    // "Tex" is a texture although the Coin's field wants a sprite; the template has to wrap it in
    // one, and the check on sprite->texture() below shows that it keeps this very texture.
    deps.add("Tex", tex);
    deps.add("Gray", std::make_shared<Material>("gray"));
    deps.add("Set", std::make_shared<SpriteAsset>("set", std::vector<std::shared_ptr<Sprite>>{Sprite::ofTexture(tex)}));
    // Has to come before instantiate, because the JSON supplies no more than asset names and the
    // new components need the objects behind them.
    tpl->setAssets(deps);
    auto root = tpl->instantiate(nullptr, false);
    EXPECT_EQ(root->tag, "MainCamera");
    EXPECT_EQ(root->layer, 3);
    auto cam = root->GetComponent<Camera>();
    ASSERT_TRUE(cam);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 3.2f);
    // The JSON gives three numbers, so alpha is filled in as 1; the Coin's colour has four and
    // keeps its 0.5.
    EXPECT_EQ(cam->backgroundColor, Color(0, 0, 1, 1));
    // The tag from the template is enough for the new camera to be found as the main one.
    EXPECT_EQ(Camera::main(), cam.get());
    auto sr = root->transform().Find("Coin")->gameObject().GetComponent<SpriteRenderer>();
    ASSERT_TRUE(sr);
    EXPECT_EQ(sr->sprite->texture(), tex);
    EXPECT_EQ(sr->sortingOrder, 4);
    EXPECT_EQ(sr->sortingLayerName(), "GraphicsTestTemplates");
    // The layer name in the template must go through the same table as a lookup by name, so that
    // draw order agrees with the name.
    EXPECT_EQ(sr->sortingLayerValue(), SortingLayer::GetLayerValueFromName("GraphicsTestTemplates"));
    EXPECT_TRUE(sr->material && sr->material->isGray());
    EXPECT_TRUE(sr->flipX);
    EXPECT_EQ(sr->color, Color(1, 0, 0, 0.5f));
    auto label = root->transform().Find("Label")->gameObject().GetComponent<ui::RichText>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->spriteAsset->spriteCount(), 1);
    // The text keeps its sprite tag as written; markup is not stripped from what text() returns.
    EXPECT_EQ(label->text(), "x<sprite=0>");
}

}  // namespace
}  // namespace rh::engine
