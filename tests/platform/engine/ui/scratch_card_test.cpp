// The scratch card driven by injected pointer input through the event system, drawn by the renderer, and
// reached from scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scratch_card.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"
#include "platform/render/frame_renderer.h"
#include "tests/support/lua_run.h"

namespace rh::engine::ui {
namespace {

constexpr float kPi = 3.14159265f;

class ScratchCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setStdout(false);
        Screen::SetResolution(720, 1280);
        canvasGo = GameObject::Create("Canvas", true);
        canvasGo->AddComponent<Canvas>();
        canvasGo->AddComponent<EventSystem>();
        // A red prize below a 100 x 100 card at the screen's centre, covered by a 50 x 50 white texture.
        prize = rect("Prize");
        prize->GetComponent<Image>()->color = Color(1, 0, 0, 1);
        cardGo = rect("Card");
        coverTexture = std::make_shared<Texture2D>(50, 50);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) coverTexture->SetPixel(x, y, Color::white());
        cardGo->GetComponent<Image>()->sprite = Sprite::ofTexture(coverTexture);
        card = cardGo->AddComponent<ScratchCard>();
        card->brushRadius = 10;  // 5 texture pixels
        card->onScratched()->AddListener([this](float share) { shares.push_back(share); });
        card->onThreshold()->AddListener([this](float share) { thresholds.push_back(share); });
        renderer.attach(player);
    }
    std::shared_ptr<GameObject> rect(const std::string& name) {
        auto go = GameObject::Create(name, true);
        go->transform().SetParent(&canvasGo->transform(), false);
        auto* rt = dynamic_cast<RectTransform*>(&go->transform());
        rt->setSizeDelta({100, 100});
        rt->setPosition({360, 640, 0});
        go->AddComponent<Image>();
        return go;
    }
    void pointer(float x, float y, bool down) {
        Input::InjectPointer(x, y, down);
        player.Step(1.0f / 60);
    }
    // The frame buffer's pixel at a screen point (y up).
    Color shown(int x, int y) const {
        const auto& f = renderer.frame();
        const std::uint8_t* p = f.row(f.height - 1 - y) + x * 4;
        return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
    }

    Player player;
    render::FrameRenderer renderer;
    std::shared_ptr<GameObject> canvasGo, prize, cardGo;
    std::shared_ptr<Texture2D> coverTexture;
    std::shared_ptr<ScratchCard> card;
    std::vector<float> shares, thresholds;
};

TEST_F(ScratchCardTest, ADragErasesItsPathAndTheRendererShowsWhatLiesBelow) {
    pointer(300, 700, false);
    EXPECT_EQ(shown(360, 640), Color::white());
    pointer(330, 640, false);
    pointer(330, 640, true);  // a dab: a disc of radius 5 texture pixels
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_NEAR(shares[0], kPi * 25 / 2500, 0.006);
    for (float x = 345; x <= 390; x += 15) pointer(x, 640, true);  // drag right by 60 points
    pointer(390, 640, false);
    // The path is a band 10 texture pixels high and 30 long with round ends.
    float expected = (30 * 10 + kPi * 25) / 2500;
    EXPECT_NEAR(card->progress(), expected, 0.02);
    EXPECT_GT(shares.size(), 2u);
    EXPECT_FLOAT_EQ(shares.back(), card->progress());
    EXPECT_EQ(card->coveredPixels(), 2500);

    EXPECT_EQ(shown(330, 640), Color(1, 0, 0, 1));  // scratched: the prize shows
    EXPECT_EQ(shown(360, 640), Color(1, 0, 0, 1));
    EXPECT_EQ(shown(360, 680), Color::white());  // outside the path: still covered
    EXPECT_EQ(shown(320, 600), Color::white());
    // The card works on its own copy: the texture it was given is untouched.
    EXPECT_EQ(coverTexture->GetPixel(25, 25), Color::white());
    EXPECT_NE(cardGo->GetComponent<Image>()->sprite->texture(), coverTexture);

    // A pointer outside the card scratches nothing.
    size_t before = shares.size();
    pointer(100, 100, true);
    pointer(120, 100, true);
    pointer(120, 100, false);
    EXPECT_EQ(shares.size(), before);
}

TEST_F(ScratchCardTest, ThresholdFiresOnceUntilReset) {
    card->threshold = 0.5f;
    card->brushRadius = 20;
    EXPECT_TRUE(card->ScratchLine({310, 640}, {410, 640}));  // a band 20 texture pixels high: 0.4
    EXPECT_TRUE(thresholds.empty());
    card->ScratchLine({310, 610}, {410, 610});
    ASSERT_EQ(thresholds.size(), 1u);
    EXPECT_GE(thresholds[0], 0.5f);
    EXPECT_TRUE(card->thresholdReached());
    card->ScratchLine({310, 670}, {410, 670});
    EXPECT_EQ(thresholds.size(), 1u);
    EXPECT_FALSE(card->ScratchLine({310, 640}, {410, 640}));  // nothing left there: no event
    size_t before = shares.size();

    card->Reset();
    EXPECT_EQ(card->progress(), 0.0f);
    EXPECT_FALSE(card->thresholdReached());
    player.Step(1.0f / 60);
    EXPECT_EQ(shown(360, 640), Color::white());
    card->Clear();
    EXPECT_EQ(card->progress(), 1.0f);
    EXPECT_EQ(thresholds.size(), 2u);
    EXPECT_EQ(shares.size(), before + 1);
    player.Step(1.0f / 60);
    EXPECT_EQ(shown(360, 640), Color(1, 0, 0, 1));
}

TEST_F(ScratchCardTest, TheShareCountsOnlyCoveredPixelsAndFollowsANewCover) {
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 25; ++x) coverTexture->SetPixel(x, y, Color::clear());  // left half see-through
    card->brushRadius = 200;
    card->ScratchAt({330, 640});
    EXPECT_EQ(card->coveredPixels(), 1250);
    EXPECT_EQ(card->progress(), 1.0f);

    // A new sprite on the image: its pixels are copied afresh and the share starts over.
    auto other = std::make_shared<Texture2D>(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) other->SetPixel(x, y, Color(0, 0, 1, 1));
    cardGo->GetComponent<Image>()->sprite = Sprite::ofTexture(other);
    card->brushRadius = 10;  // one texture pixel
    card->ScratchAt({305, 645});
    EXPECT_EQ(card->coveredPixels(), 100);
    EXPECT_GT(card->progress(), 0.0f);
    EXPECT_LT(card->progress(), 0.1f);

    // No sprite: nothing to scratch, nothing fires.
    cardGo->GetComponent<Image>()->sprite = nullptr;
    size_t before = shares.size();
    EXPECT_FALSE(card->ScratchAt({360, 640}));
    card->Reset();
    EXPECT_EQ(shares.size(), before);
}

TEST_F(ScratchCardTest, ScriptsScratchReadTheShareAndCannotWriteIt) {
    lua::State lua;
    lua::bindEngine(lua);
    lua::bindUi(lua);
    lua.setGlobal("cardGo", cardGo);
    testing::expectOutcomes(lua, {
        {"card = cardGo:GetComponent(CS.Engine.UI.ScratchCard); seen = {}\n"
         "card.onScratched:AddListener(function(s) seen[#seen + 1] = s end)\n"
         "card.onThreshold:AddListener(function(s) reached = s end)\n"
         "card.threshold = 0.01; card.brushRadius = 20\n"
         "assert(card:ScratchAt(CS.Engine.Vector2(360, 640)))\n"
         "assert(#seen == 1 and seen[1] == card.progress and reached == card.progress)\n"
         "card:Reset(); assert(card.progress == 0 and not card.thresholdReached)",
         ""},
        {"card.progress = 1", "progress"},
        {"card.coveredPixels = 1", "coveredPixels"},
        {"local go = CS.Engine.GameObject('x'); local c = go:AddComponent(CS.Engine.UI.ScratchCard)\n"
         "assert(c.cover == nil and not c:ScratchAt(CS.Engine.Vector2(0, 0)))",
         ""},
    });
}

}  // namespace
}  // namespace rh::engine::ui
