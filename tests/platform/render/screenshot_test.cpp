// Screenshots: synchronous capture of the screen as 24-bit RGB, replacing older files, raising on a write
// that fails; the background writer.
#include "platform/render/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/engine/player.h"
#include "platform/engine/screen.h"
#include "platform/render/frame_renderer.h"
#include "tests/platform/render/scenes.h"

namespace rh::render {
namespace {

namespace fs = std::filesystem;
using namespace rh::render::testing;

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(32, 16);
        dir = fs::temp_directory_path() / ("rh_shot_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        image(rectChild(canvasRoot(), "red", {0, 0}, {32, 16}), nullptr, Color(1, 0, 0, 0.5f));
    }
    void TearDown() override {
        Screen::SetResolution(720, 1280);
        fs::remove_all(dir);
    }
    Player player;
    fs::path dir;
};

TEST_F(ScreenshotTest, CaptureWritesTheLastFrameAsRgbAndReplacesOlderFiles) {
    const std::string path = (dir / "shot.png").string();
    CaptureScreen(path);  // no renderer yet: the scene is rendered for the capture
    auto first = Texture2D::decodePng(readFile(path), "shot");
    EXPECT_EQ(first->width(), 32);
    EXPECT_EQ(first->height(), 16);
    EXPECT_EQ(first->GetPixel(3, 3), Color(128 / 255.0f, 0, 0, 1));  // half red over black, opaque

    FrameRenderer r;
    r.attach(player);
    player.Step(1.0f / 60);
    GameObject::Find("red")->GetComponent<ui::Image>()->color = Color(0, 0, 1, 1);
    player.Step(1.0f / 60);
    CaptureScreen(path);  // the same name again: the file is replaced
    auto second = Texture2D::decodePng(readFile(path), "shot");
    EXPECT_EQ(second->GetPixel(0, 0), Color(0, 0, 1, 1));
    // A 24-bit file: colour type 2 (RGB) in the header.
    auto bytes = readFile(path);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[25], 2);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(ScreenshotTest, AFailedWriteRaisesAndLeavesNothingBehind) {
    EXPECT_THROW(CaptureScreen((dir / "missing" / "shot.png").string()), std::runtime_error);
    fs::create_directories(dir / "taken.png");  // a directory where the file should go
    EXPECT_THROW(CaptureScreen((dir / "taken.png").string()), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "taken.png.tmp"));
}

TEST_F(ScreenshotTest, TheWriterEncodesQueuedFramesAndCountsFailures) {
    FrameRenderer r;
    r.render(player);
    {
        ScreenshotWriter w;
        for (int i = 0; i < 6; ++i) w.submit(r.frame(), (dir / ("f" + std::to_string(i) + ".png")).string());
        w.submit(r.frame(), (dir / "no" / "f.png").string());
        w.flush();
        EXPECT_EQ(w.failures(), 1);
        w.submit(r.frame(), (dir / "last.png").string());
    }  // the destructor writes what is still queued
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(fs::exists(dir / ("f" + std::to_string(i) + ".png")));
    auto last = Texture2D::decodePng(readFile(dir / "last.png"), "last");
    EXPECT_EQ(last->GetPixel(0, 0).a, 1.0f);
}

}  // namespace
}  // namespace rh::render

#include <SDL.h>
#include <SDL_keycode.h>

#include <cstdlib>
#include <cstring>

#include "platform/engine/input.h"
#include "platform/render/window.h"

namespace rh::render {
namespace {

// The window itself needs a display; its key mapping does not.
TEST(WindowTest, KeysMapToTheEngineCodesScriptsTest) {
    const struct {
        int sdl;
        engine::KeyCode engine;
    } cases[] = {{SDLK_ESCAPE, engine::KeyCode::Escape}, {SDLK_AC_BACK, engine::KeyCode::Escape},
                 {SDLK_a, engine::KeyCode::A},           {SDLK_7, engine::KeyCode::Alpha7},
                 {SDLK_RETURN, engine::KeyCode::Return}, {SDLK_HOME, engine::KeyCode::Home},
                 {SDLK_UP, engine::KeyCode::UpArrow},    {SDLK_F3, engine::KeyCode::F3},
                 {SDLK_MENU, engine::KeyCode::Menu},     {SDLK_CAPSLOCK, engine::KeyCode::None}};
    for (const auto& c : cases) EXPECT_EQ(Window::engineKey(c.sdl), static_cast<int>(c.engine)) << c.sdl;
}

// Typing in a window reaches the engine as text: SDL's committed text input (here through SDL's dummy
// video driver, which needs no display) becomes the next frame's Input.inputString.
TEST(WindowTest, CommittedTextInputBecomesTheFramesTypedText) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::unique_ptr<Window> window;
    try {
        window = std::make_unique<Window>(64, 64, "text");
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "no window: " << e.what();
    }
    engine::Player player;
    for (const char* typed : {"得分", "a b"}) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        window->pump();
        player.Step(1.0f / 60);
        EXPECT_EQ(engine::Input::inputString(), typed);
    }
    player.Step(1.0f / 60);
    EXPECT_EQ(engine::Input::inputString(), "");  // typed once, seen in one frame
}

}  // namespace
}  // namespace rh::render
