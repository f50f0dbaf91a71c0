// Whole frames against golden images: the interface (images simple and sliced, text, rich text with a
// sprite, a mask, the gray material, a canvas group) and the world (sorting layers and orders, a rotated
// sprite, a textured mesh).
#include "tests/platform/render/golden.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/camera.h"
#include "platform/engine/mesh.h"
#include "platform/engine/player.h"
#include "platform/engine/renderer.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/input_field.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/font.h"
#include "tests/platform/render/scenes.h"

namespace rh::render::testing {
namespace {

// Builds two scenes in code, renders one 200 by 150 frame of each and compares it with a stored
// picture. A test first creates its objects and then calls draw(), which steps the fixture's
// player once with a renderer attached; matchesGolden compares the returned frame or, when
// blessing, stores it. The objects are never handed to the renderer, so whatever a scene needs
// must exist before draw() runs.
class GoldenTest : public ::testing::Test {
protected:
    void SetUp() override { Screen::SetResolution(200, 150); }
    // The resolution is set through a static call and outlives the fixture, so it is put back for
    // tests that run later in the same process.
    void TearDown() override { Screen::SetResolution(720, 1280); }
    // Returns the frame by value, because the renderer that holds it is destroyed on return.
    FrameBuffer draw() {
        FrameRenderer r;
        r.attach(player);
        player.Step(1.0f / 60);
        return r.frame();
    }
    Player player;
};

TEST_F(GoldenTest, Interface) {
    auto canvas = canvasRoot();
    auto bg = rectChild(canvas, "bg", {0, 0}, {200, 150});
    image(bg, nullptr, Color(0.1f, 0.12f, 0.3f, 1));

    auto check = Sprite::ofTexture(checker(8, 8, 2, Color(1, 1, 1), Color(0.9f, 0.3f, 0.1f)));
    image(rectChild(canvas, "simple", {-80, 55}, {32, 32}), check);

    auto frame = std::make_shared<Sprite>("frame", framed(12, 4, Color(1, 0.85f, 0.2f), Color(0.2f, 0.6f, 0.3f)),
                                          Rect(0, 0, 12, 12), Vector2(0.5f, 0.5f), 100.0f, Vector4(4, 4, 4, 4));
    image(rectChild(canvas, "sliced", {0, 55}, {96, 30}), frame)->type = ui::Image::Type::Sliced;

    auto label = rectChild(canvas, "text", {0, 20}, {190, 24})->AddComponent<ui::Text>();
    label->setText("Hello, reels");
    label->setFontSize(16);
    label->alignment = ui::Text::Anchor::MiddleCenter;

    auto coin = std::make_shared<SpriteAsset>(
        "coins", std::vector<std::shared_ptr<Sprite>>{Sprite::ofTexture(disc(16, Color(1, 0.8f, 0.1f)))});
    auto rich = rectChild(canvas, "rich", {0, -8}, {190, 24})->AddComponent<ui::RichText>();
    rich->setText("<color=#ff4040>7</color> x <sprite=0> = <b>win</b>");
    rich->setFontSize(14);
    rich->alignment = ui::Text::Anchor::MiddleLeft;
    rich->spriteAsset = coin;

    auto mask = rectChild(canvas, "mask", {-60, -48}, {40, 40});
    mask->AddComponent<ui::Mask>();
    image(mask, nullptr, Color(0.3f, 0.3f, 0.3f, 1));
    image(rectChild(mask, "clipped", {20, 20}, {60, 60}), check);

    auto gray = image(rectChild(canvas, "gray", {0, -48}, {40, 40}), check);
    gray->material = std::make_shared<Material>("gray");

    auto group = rectChild(canvas, "group", {60, -48}, {40, 40});
    group->AddComponent<ui::CanvasGroup>()->alpha = 0.5f;
    image(group, nullptr, Color(1, 1, 1, 1));

    EXPECT_TRUE(matchesGolden(draw(), "interface"));
}

TEST_F(GoldenTest, World) {
    auto camGo = GameObject::Create("camera");
    camGo->tag = "MainCamera";
    auto cam = camGo->AddComponent<Camera>();
    // The view therefore spans x from -1 to 1 and y from -0.75 to 0.75.
    cam->orthographicSize = 0.75f;  // 100 pixels a unit on a 150-pixel-high screen
    cam->backgroundColor = Color(0.15f, 0.15f, 0.2f, 0);
    camGo->transform().setPosition({0, 0, -10});

    auto sprite = [&](const char* name, std::shared_ptr<Texture2D> tex, Vector3 pos, const char* layer, int order) {
        auto go = GameObject::Create(name);
        go->transform().setPosition(pos);
        auto r = go->AddComponent<SpriteRenderer>();
        r->sprite = Sprite::ofTexture(tex);
        r->setSortingLayerName(layer);
        r->sortingOrder = order;
        return go;
    };
    // Created front to back: layers and orders, not creation, decide what covers what.
    sprite("front", disc(40, Color(1, 0.8f, 0.1f)), {-0.3f, 0, 0}, "GoldenFront", 0);
    // The disc's order 0 is lower than the 5 here, so it ends up on top only if layers are
    // compared before orders.
    sprite("back-high", framed(60, 6, Color(0.9f, 0.2f, 0.2f), Color(0.5f, 0.1f, 0.1f)), {-0.5f, 0.1f, 0}, "Default",
           5);
    // Created after the red square but with a lower order, so drawing in creation order would
    // change the picture.
    sprite("back-low", framed(60, 6, Color(0.2f, 0.4f, 0.9f), Color(0.1f, 0.2f, 0.5f)), {-0.75f, -0.1f, 0}, "Default",
           1);
    auto turned =
        sprite("turned", checker(40, 20, 5, Color(1, 1, 1), Color(0.2f, 0.8f, 0.4f)), {0.35f, 0.35f, 0}, "Default", 0);
    turned->transform().setEulerAngles({0, 0, 30});

    auto meshGo = GameObject::Create("mesh");
    meshGo->transform().setPosition({0.4f, -0.45f, 0});
    auto mesh = std::make_shared<Mesh>();
    // With the object's position added, the triangle covers x 0 to 0.8 and y -0.65 to -0.2, inside
    // the camera's view.
    mesh->vertices = {{-0.4f, -0.2f, 0}, {0.4f, -0.2f, 0}, {0, 0.25f, 0}};
    mesh->uv = {{0, 0}, {1, 0}, {0.5f, 1}};
    mesh->triangles = {0, 1, 2};
    meshGo->AddComponent<MeshFilter>()->mesh = mesh;
    auto mr = meshGo->AddComponent<MeshRenderer>();
    mr->material = std::make_shared<Material>("default");
    mr->material->mainTexture = checker(16, 16, 4, Color(0.9f, 0.9f, 0.9f), Color(0.6f, 0.2f, 0.8f));

    EXPECT_TRUE(matchesGolden(draw(), "world"));
}

// The label of the field being edited shows a caret right after its text (an empty one at its start),
// and no other label does.
TEST_F(GoldenTest, TheFieldBeingEditedShowsACaretAfterItsText) {
    auto canvas = canvasRoot();
    image(rectChild(canvas, "bg", {0, 0}, {200, 150}), nullptr, Color::black());
    auto fieldGo = rectChild(canvas, "field", {0, 0}, {180, 30});
    auto label = rectChild(fieldGo, "text", {0, 0}, {180, 30})->AddComponent<ui::Text>();
    label->setFontSize(20);
    auto field = fieldGo->AddComponent<ui::InputField>();
    field->textComponent = label;
    // Bright columns right of the text's ink, in the label's rows.
    auto caretColumns = [&](const FrameBuffer& f, int fromX) {
        int n = 0;
        for (int x = fromX; x < 200; ++x) {
            int lit = 0;
            for (int y = 60; y < 90; ++y) lit += f.row(y)[x * 4] > 200;
            n += lit >= 12;  // a line-high bar, not a glyph's stroke
        }
        return n;
    };
    const int textEnd = 10 + static_cast<int>(FontChain(nullptr, kPlain).advance('W', 20) * 3) - 2;
    field->SetTextWithoutNotify("WWW");
    EXPECT_EQ(caretColumns(draw(), textEnd), 0);  // not being edited
    field->ActivateInputField();
    ASSERT_EQ(ui::InputField::editing(), field.get());
    const FrameBuffer edited = draw();
    EXPECT_EQ(caretColumns(edited, textEnd), 2);
    EXPECT_EQ(caretColumns(edited, textEnd + 6), 0);  // right after the text, not further on
    field->SetTextWithoutNotify("");
    EXPECT_EQ(caretColumns(draw(), 0), 2);  // empty: at the start
    field->DeactivateInputField();
    EXPECT_EQ(caretColumns(draw(), 0), 0);
}

// Masks clip to their own shape: a turned rectangle, a sprite's outline (whatever the mask's colour), and
// a RectMask2D's rectangle; outside the shape the pixels below stay as they were.
TEST_F(GoldenTest, MasksClipToTheirOwnShape) {
    auto pixel = [](const FrameBuffer& f, int x, int yUp) {
        const std::uint8_t* p = f.row(f.height - 1 - yUp) + x * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> blue{0, 0, 255}, red{255, 0, 0};
    struct Case {
        const char* what;
        std::function<void(std::shared_ptr<GameObject>)> makeMask;
        std::vector<std::pair<Vector2, bool>> probes;  // frame points (from the centre) and whether red shows there
    } cases[] = {
        {"a rectangle turned 45 degrees",
         [](std::shared_ptr<GameObject> m) {
             m->AddComponent<ui::Mask>()->showMaskGraphic = false;
             image(m, nullptr, Color(1, 1, 1, 0));  // a transparent graphic masks as well as an opaque one
             m->transform().setLocalEulerAngles({0, 0, 45});
         },
         {{{0, 0}, true}, {{0, 38}, true}, {{36, 36}, false}, {{-36, -36}, false}, {{38, 0}, true}}},
        {"a disc sprite",
         [](std::shared_ptr<GameObject> m) {
             m->AddComponent<ui::Mask>()->showMaskGraphic = false;
             image(m, Sprite::ofTexture(disc(32, Color::white())));
         },
         {{{0, 0}, true}, {{0, 35}, true}, {{36, 36}, false}, {{-36, 36}, false}, {{-36, -36}, false}}},
        {"a RectMask2D",
         [](std::shared_ptr<GameObject> m) { m->AddComponent<ui::RectMask2D>(); },
         {{{0, 0}, true}, {{36, 36}, true}, {{45, 0}, false}, {{0, -45}, false}}},
    };
    for (const auto& c : cases) {
        auto canvas = canvasRoot();
        image(rectChild(canvas, "bg", {0, 0}, {200, 150}), nullptr, Color(0, 0, 1, 1));
        auto mask = rectChild(canvas, "mask", {0, 0}, {80, 80});
        c.makeMask(mask);
        image(rectChild(mask, "content", {0, 0}, {200, 200}), nullptr, Color(1, 0, 0, 1));
        const FrameBuffer f = draw();
        for (const auto& [at, inside] : c.probes)
            EXPECT_EQ(pixel(f, 100 + int(at.x), 75 + int(at.y)), inside ? red : blue)
                << c.what << " at " << at.x << ", " << at.y;
        Object::DestroyImmediate(canvas);
    }
}

// Canvases in the usual order with the world: a camera's canvases (ScreenSpaceCamera with a camera,
// WorldSpace through the main camera) sort among the sprites by sorting layer and order; overlay canvases
// come after the world; a nested canvas that overrides its sorting goes by its own order.
TEST_F(GoldenTest, CanvasesOfEveryModeDrawInTheUsualOrderWithTheWorld) {
    auto camGo = GameObject::Create("camera", true);
    camGo->tag = "MainCamera";
    auto cam = camGo->AddComponent<Camera>();
    cam->orthographicSize = 0.75f;  // 100 pixels a unit over the 200 x 150 frame
    camGo->transform().setPosition({0, 0, -10});
    auto centre = [](const FrameBuffer& f) {
        const std::uint8_t* p = f.row(75) + 100 * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // A sprite at order 5 over the frame's centre.
    auto spriteGo = GameObject::Create("sprite", true);
    auto sr = spriteGo->AddComponent<SpriteRenderer>();
    sr->sprite = Sprite::ofTexture(checker(64, 64, 64, Color(1, 0, 0), Color(1, 0, 0)));
    sr->sortingOrder = 5;
    auto canvasOf = [](ui::RenderMode mode, int order, Color c) {
        auto go = canvasRoot();
        auto canvas = go->GetComponent<ui::Canvas>();
        canvas->renderMode = mode;
        canvas->sortingOrder = order;
        image(rectChild(go, "panel", {0, 0}, {40, 40}), nullptr, c);
        return go;
    };
    struct Case {
        const char* what;
        ui::RenderMode mode;
        int order;
        std::vector<int> want;
    } cases[] = {
        {"a camera canvas behind the sprite", ui::RenderMode::ScreenSpaceCamera, 4, red},
        {"a camera canvas in front of it", ui::RenderMode::ScreenSpaceCamera, 6, green},
        {"an overlay canvas of a low order still over the world", ui::RenderMode::ScreenSpaceOverlay, -100, green},
    };
    for (const auto& c : cases) {
        auto go = canvasOf(c.mode, c.order, Color(0, 1, 0));
        if (c.mode == ui::RenderMode::ScreenSpaceCamera) go->GetComponent<ui::Canvas>()->worldCamera = cam;
        EXPECT_EQ(centre(draw()), c.want) << c.what;
        Object::DestroyImmediate(go);
    }
    // A world-space canvas: 40 x 40 canvas units at 0.01 world units each, beside the sprite.
    auto world = canvasOf(ui::RenderMode::WorldSpace, 6, Color(0, 0, 1));
    world->transform().setPosition({0.6f, 0, 0});
    world->transform().setLocalScale({0.01f, 0.01f, 1});
    FrameBuffer f = draw();
    EXPECT_EQ(centre(f), red);  // the sprite, untouched
    const std::uint8_t* p = f.row(75) + 160 * 4;  // 0.6 units right of the centre: 60 pixels
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), blue);
    p = f.row(75) + 185 * 4;  // past its 40 pixels
    EXPECT_NE((std::vector<int>{p[0], p[1], p[2]}), blue);
    Object::DestroyImmediate(world);
    // A nested canvas overriding its sorting goes in front of an overlay canvas of a higher order.
    auto low = canvasOf(ui::RenderMode::ScreenSpaceOverlay, 0, Color(1, 1, 1));
    auto high = canvasOf(ui::RenderMode::ScreenSpaceOverlay, 10, Color(0, 1, 0));
    auto nested = rectChild(low, "nested", {0, 0}, {20, 20});
    auto inner = nested->AddComponent<ui::Canvas>();
    image(nested, nullptr, Color(0, 0, 1));
    EXPECT_EQ(centre(draw()), green);  // drawn with its parent, under the higher canvas
    inner->overrideSorting = true;
    inner->sortingOrder = 20;
    EXPECT_EQ(centre(draw()), blue);
    inner->sortingOrder = 5;
    EXPECT_EQ(centre(draw()), green);
}

}  // namespace
}  // namespace rh::render::testing
