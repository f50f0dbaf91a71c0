// reelhost exec: a script on the default root, stepped frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <lua.hpp>

#include "app/exec.h"
#include "components/timer_manager.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/screen.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/lua/state.h"
#include "script/main.h"
#include "tests/platform/content/test_util.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;

// Each test runs a script through app::runExec and judges the run by its exit code and by the log
// messages the listener collects in lines. The list isn't cleared between two runs of one test, so
// a later check also sees what an earlier run logged.
class ExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        // Errors get an "error: " prefix, so one list can hold every level and hasError() can
        // still tell errors from plain output.
        id = engine::Log::addListener([this](engine::LogLevel level, const std::string& m, const std::string&) {
            lines.push_back((level == engine::LogLevel::Error ? "error: " : "") + m);
        });
    }
    // The listener captures this, so it has to go before the fixture is destroyed.
    void TearDown() override { engine::Log::removeListener(id); }

    // Every call writes the same script.lua and uses the same data folder, so runs within one test
    // follow on from each other.
    int exec(const std::string& code, int frames = 60, app::DisplayOptions display = {}) {
        auto file = dir / "script.lua";
        content::test::writeFile(file, code);
        app::ExecOptions o;
        o.file = file.string();
        o.frames = frames;
        o.dataDir = (dir / "data").string();
        o.display = display;
        return app::runExec(o);
    }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Looks for the text anywhere after the prefix, because Lua's error() puts the chunk position
    // in front of a string message and a whole-line match would miss it.
    bool hasError(const std::string& text) const {
        for (const auto& l : lines) {
            if (l.rfind("error: ", 0) == 0 && l.find(text) != std::string::npos) return true;
        }
        return false;
    }

    content::test::TempDir dir;
    std::vector<std::string> lines;
    int id = 0;
};

TEST_F(ExecTest, RunsTheScriptThenStepsTheFrames) {
    EXPECT_EQ(exec(R"(
        local n = 0
        Main:AddUpdate(function() n = n + 1 end)
        Main:AddTask(function() print("task at " .. CS.Engine.Time.frameCount) end, true)
        Main:LoadLua("return 'stored'", "Lib/A.lua")
        print(require("Lib/A.lua"), type(require("rapidjson").decode))
        function SetDeltaTime(dt) if n == 9 then print(string.format("frames %d dt %.4f", n + 1, dt)) end end
    )",
                   10),
              0);
    // print separates its arguments with a tab. The first one is the value returned by the chunk
    // stored with LoadLua, which require hands back.
    EXPECT_TRUE(has("stored\tfunction"));
    EXPECT_TRUE(has("task at 1"));
    // The script prints n + 1 when n is 9, hence 10. A step of 1/60 s rounds to 0.0167.
    EXPECT_TRUE(has("frames 10 dt 0.0167"));
}

TEST_F(ExecTest, ScreenshotsOfTheLastFrameAndOfEveryNthFrame) {
    app::DisplayOptions d;
    d.screenshot = (dir / "last.png").string();
    // Over 7 frames a period of 3 gives shots of frames 3 and 6. Frame 7 is no multiple of 3 and
    // appears only in last.png.
    d.every = 3;
    d.everyDir = (dir / "shots").string();
    // The image turns from red to blue in frame 5: the periodic shot of frame 3 is red, the last one blue.
    EXPECT_EQ(exec(R"(
        local go = CS.Engine.GameObject("fill", CS.Engine.RectTransform, CS.Engine.UI.Image)
        go.transform:SetParent(Main.Canvas.transform, false)
        go.transform.sizeDelta = CS.Engine.Vector2(4000, 4000)
        local img = go:GetComponent(CS.Engine.UI.Image)
        img.color = CS.Engine.Color(1, 0, 0, 1)
        function SetDeltaTime() if CS.Engine.Time.frameCount == 5 then img.color = CS.Engine.Color(0, 0, 1, 1) end end
    )",
                   7, d),
              0);
    auto read = [](const fs::path& p) {
        auto bytes = content::test::readFile(p);
        return engine::Texture2D::decodePng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "shot");
    };
    // These two are assertions because the file is decoded and dereferenced further down.
    ASSERT_TRUE(fs::exists(dir / "shots" / "frame-000003.png"));
    ASSERT_TRUE(fs::exists(dir / "shots" / "frame-000006.png"));
    EXPECT_FALSE(fs::exists(dir / "shots" / "frame-000007.png"));
    EXPECT_EQ(read(dir / "shots" / "frame-000003.png")->GetPixel(10, 10), engine::Color(1, 0, 0, 1));
    auto last = read(dir / "last.png");
    EXPECT_EQ(last->width(), engine::Screen::width());
    EXPECT_EQ(last->GetPixel(10, 10), engine::Color(0, 0, 1, 1));

    // Clears the periodic settings, so the unwritable last screenshot is the only thing that can
    // fail.
    d = {};
    d.screenshot = (dir / "no-such-folder" / "last.png").string();
    EXPECT_EQ(exec("", 1, d), 1);  // a screenshot that cannot be written fails the run
}

TEST_F(ExecTest, FailingChunkOrMissingFileExitsWithOne) {
    EXPECT_EQ(exec("error('broken on purpose')"), 1);
    EXPECT_TRUE(hasError("broken on purpose"));
    // Reading the frame function through a global table that raises on unknown names fails the start.
    EXPECT_EQ(exec("setmetatable(_G, { __index = function(_, k) error('strict: ' .. k, 2) end })"), 1);
    // The handler puts the missing key into its message, which shows that the lookup of
    // SetDeltaTime raised the error.
    EXPECT_TRUE(hasError("strict: SetDeltaTime"));
    // Calls runExec directly, since exec() would create the script first.
    app::ExecOptions o;
    o.file = (dir / "missing.lua").string();
    EXPECT_EQ(app::runExec(o), 1);
    EXPECT_TRUE(has("error: cannot read " + o.file));
}

TEST_F(ExecTest, ErrorsInFramesAreLoggedAndTheRunGoesOn) {
    EXPECT_EQ(exec(R"(
        local n = 0
        function SetDeltaTime() n = n + 1 if n == 2 then error("frame two") end if n == 5 then print("five") end end
    )",
                   5),
              0);
    // n is raised before the error is thrown, so "five" appears only if the function is still
    // called in each frame after the failing second one.
    EXPECT_TRUE(has("five"));
    EXPECT_TRUE(hasError("frame two"));
}

// The UI tour of the demo: a click and a drag through the real event system, a timer, one release.
TEST_F(ExecTest, UiExampleClicksDragsAndReleasesItsScreen) {
    app::ExecOptions o;
    o.file = std::string(RH_SOURCE_DIR) + "/demo/ui_example.lua";
    o.frames = 40;
    o.dataDir = (dir / "data").string();
    ASSERT_EQ(app::runExec(o), 0);
    for (const char* line : {"button clicked 1", "drag begins at (30, 0), inside true",
                             "drag ends at (300, 0), inside false", "timer done", "screen released; clicks 1"}) {
        EXPECT_TRUE(has(line)) << line;
    }
    // Counts the lines instead of using has(), so a timer that fires too often fails as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "tick"), 3);
    // rfind with position 0 can match only at the start of the line, so 0 means the line is an
    // error.
    for (const auto& l : lines) EXPECT_NE(l.rfind("error: ", 0), 0u) << l;
}

// The default root of `reelhost exec` carries the service and a canvas with an event system.
TEST(DefaultServices, TimerAndCanvasOnTheDefaultRoot) {
    // No fixture is used here, so the test turns off console output itself.
    engine::Log::setStdout(false);
    engine::Player player;
    auto main = app::buildDefaultRoot();
    // The root holds its services through a general component pointer. The cast gives null if the
    // object is of another type.
    auto* tm = dynamic_cast<components::TimerManager*>(main->Timer.get());
    ASSERT_NE(tm, nullptr);
    auto* canvas = dynamic_cast<engine::ui::Canvas*>(main->Canvas.get());
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->gameObject().GetComponent<engine::ui::EventSystem>());
    EXPECT_TRUE(tm->transform().IsChildOf(&main->transform()));
    main->GameStart();
    EXPECT_EQ(main->LuaState()->run("return Timer:GetInstanceID()", "=t").at(0).type(), LUA_TNUMBER);
    lua_State* L = main->LuaState()->L();
    // push leaves the value on the Lua stack, and the lua_pop below restores the balance.
    main->LuaState()->run("return Timer:GetInstanceID()", "=t").at(0).push(L);
    EXPECT_EQ(lua_tointeger(L, -1), tm->GetInstanceID());
    lua_pop(L, 1);
}

}  // namespace
}  // namespace rh::testing
