// `reelhost run DIR --watch`: files of a running game folder are edited between lockstep frames, and the
// change is in the game at the next frame with the script state kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/new_game.h"
#include "app/run.h"
#include "app/watch.h"
#include "pack.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/texture.h"
#include "platform/engine/time.h"
#include "tests/platform/content/test_util.h"
#include "tests/support/capture.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;
using content::test::readFile;
using content::test::writeFile;

constexpr const char* kEntry = "Assets/Games/SuperRes/Lua/EntryPoint.lua";
constexpr const char* kCounter = "Assets/Games/SuperRes/Lua/Counter.lua";
constexpr const char* kScreen = "Assets/Games/SuperRes/Lua/Screen.lua";
constexpr const char* kBadge = "Assets/Games/CommonRes/Art/badge.png";
constexpr const char* kData = "Assets/Games/SuperRes/Lua/odds.json";

// A counter that counts in steps its module gives: the global `count` is state a reload must keep.
const char* kCounterEntry = R"(
local Counter = require("Assets/Games/SuperRes/Lua/Counter.lua")
count = 0
function SetDeltaTime(dt)
    count = count + Counter.step
    print("count " .. count .. " " .. Counter.name)
end
function OnHotReload(keys)
    Counter = require("Assets/Games/SuperRes/Lua/Counter.lua")
    print("reload " .. table.concat(keys, ","))
end
)";

// One edit of the game folder before a given frame: write `text` to `file`, or remove it (no text).
struct Edit {
    long long frame;
    const char* file;
    std::optional<std::string> text;
};

class WatchTest : public ::testing::TestWithParam<bool> {  // the parameter: polling instead of inotify
protected:
    void SetUp() override {
        listener = engine::Log::addListener([this](engine::LogLevel, const std::string& m, const std::string&) {
            lines.push_back({engine::Time::frameCount(), m});
        });
        app::writeNewGame(dir / "game");
    }
    void TearDown() override { engine::Log::removeListener(listener); }

    int run(const std::vector<Edit>& edits, long long frames, const std::string& screenshot = {},
            const std::string& site = {}) {
        app::RunOptions o;
        if (site.empty()) {
            o.gameDir = (dir / "game").string();
        } else {
            o.contentUrl = site;
            o.watchSource = (dir / "game").string();
        }
        o.dataDir = (dir / "data").string();
        o.frames = frames;
        o.diagnostics = diagnostics ? diagnostics : err.file();
        o.watch = true;
        o.watchPolling = GetParam();
        o.display.screenshot = screenshot;
        o.beforeFrame = [&](long long frame) {
            for (const auto& e : edits) {
                if (e.frame != frame) continue;
                if (e.text) writeFile(dir / "game" / e.file, *e.text);
                else fs::remove(dir / "game" / e.file);
            }
        };
        return app::runGame(o);
    }
    // The frame of the first log line that starts with `text` (-1: none).
    long long frameOf(const std::string& text) const {
        for (const auto& [frame, line] : lines)
            if (line.rfind(text, 0) == 0) return frame;
        return -1;
    }
    // The log line of `frame` that starts with `prefix` ("" when none).
    std::string lineAt(long long frame, const std::string& prefix) const {
        for (const auto& [f, line] : lines)
            if (f == frame && line.rfind(prefix, 0) == 0) return line;
        return {};
    }

    content::test::TempDir dir;
    Capture err;
    std::FILE* diagnostics = nullptr;  // where the run tells problems (null: err)
    std::vector<std::pair<long long, std::string>> lines;
    int listener = 0;
};

// An edited module is run again and takes effect at the frame after the save, the global count going on
// from where it was; OnHotReload gets the changed keys. A save that does not compile is told once with its
// line and the old code keeps counting until the next good save; a removed module breaks nothing.
TEST_P(WatchTest, AnEditedModuleTakesEffectAtTheNextFrameWithTheStateKept) {
    writeFile(dir / "game" / kEntry, kCounterEntry);
    writeFile(dir / "game" / kCounter, "return {step = 1, name = 'one'}\n");
    const std::vector<Edit> edits = {
        {40, kCounter, "return {step = 10, name = 'ten'}\n"},
        {50, kCounter, "return {step = 100,\n  name = 'broken' +\n"},
        {60, kCounter, "return {step = 1000, name = 'thousand'}\n"},
        {70, kCounter, std::nullopt},
    };
    ASSERT_EQ(run(edits, 80), app::kRunOk) << err.text();
    // The count of each frame, and what each step added to it.
    auto count = [&](long long frame) {
        const std::string l = lineAt(frame, "count ");
        return l.empty() ? -1LL : std::stoll(l.substr(6));
    };
    auto name = [&](long long frame) {
        const std::string l = lineAt(frame, "count ");
        return l.substr(l.rfind(' ') + 1);
    };
    ASSERT_GT(count(30), 0) << err.text();
    struct Step {
        long long frame;
        long long added;
        const char* name;
    };
    const Step steps[] = {{39, 1, "one"},   {40, 10, "ten"},       {49, 10, "ten"},      {50, 10, "ten"},
                          {51, 10, "ten"},  {59, 10, "ten"},       {60, 1000, "thousand"}, {70, 1000, "thousand"},
                          {79, 1000, "thousand"}};
    for (const auto& st : steps) {
        SCOPED_TRACE("frame " + std::to_string(st.frame));
        EXPECT_EQ(count(st.frame) - count(st.frame - 1), st.added);  // the count goes on: state kept
        EXPECT_EQ(name(st.frame), st.name);
    }
    // OnHotReload: at the boundaries before frames 40, 60 and 70 (the removal), never for the broken save.
    std::vector<std::pair<long long, std::string>> reloads;
    for (const auto& [f, line] : lines)
        if (line.rfind("reload ", 0) == 0) reloads.push_back({f + 1, line});
    const std::string keys = std::string("reload ") + kCounter;
    EXPECT_EQ(reloads, (std::vector<std::pair<long long, std::string>>{{40, keys}, {60, keys}, {70, keys}}));
    // The broken save: told once with its file and line.
    const std::string e = err.text();
    const std::string where = (dir / "game" / kCounter).string() + ":3:";
    ASSERT_NE(e.find(where), std::string::npos) << e;
    EXPECT_EQ(e.find(where, e.find(where) + 1), std::string::npos) << e;
    EXPECT_NE(e.find("reloaded 1 script in "), std::string::npos) << e;
}

// A save whose module fails (it does not compile, or it raises when run) is told once with its line, and
// the module in use keeps counting.
TEST_P(WatchTest, AFailingSaveIsToldWithItsLineAndTheOldModuleKeepsRunning) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {{"return {step = 5,\n  name = 'five' +\n", ":3:"},
                          {"local M = {step = 5, name = 'five'}\nerror('not today')\nreturn M\n", ":2:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lines.clear();
        writeFile(dir / "game" / kEntry, kCounterEntry);
        writeFile(dir / "game" / kCounter, "return {step = 1, name = 'one'}\n");
        Capture told;
        std::FILE* saved = nullptr;
        std::swap(saved, diagnostics);
        diagnostics = told.file();
        ASSERT_EQ(run({{30, kCounter, c.text}}, 40), app::kRunOk) << told.text();
        diagnostics = saved;
        EXPECT_NE(lineAt(39, "count ").find(" one"), std::string::npos);
        EXPECT_EQ(lineAt(29, "reload "), "");
        const std::string e = told.text(), where = (dir / "game" / kCounter).string() + c.line;
        ASSERT_NE(e.find(where), std::string::npos) << e;
        EXPECT_EQ(e.find(where, e.find(where) + 1), std::string::npos) << e;
    }
}

// While the folder cannot be read as a game (an editor's backup file with an extension no bundle takes,
// a broken manifest), edits wait, the reason told once; they apply once it can.
TEST_P(WatchTest, EditsWaitWhileTheFolderIsNotAGame) {
    writeFile(dir / "game" / kEntry, kCounterEntry);
    writeFile(dir / "game" / kCounter, "return {step = 1, name = 'one'}\n");
    const std::string manifest = readFile(dir / "game/reelpack.json");
    const std::string backup = std::string(kCounter) + "~";
    ASSERT_EQ(run({{30, backup.c_str(), "old"},
                   {31, kCounter, "return {step = 2, name = 'two'}\n"},
                   {40, backup.c_str(), std::nullopt},
                   {50, "reelpack.json", "{\"bundles\": ["},
                   {51, kCounter, "return {step = 3, name = 'three'}\n"},
                   {60, "reelpack.json", manifest}},
                  70),
              app::kRunOk)
        << err.text();
    struct Case {
        long long frame;
        const char* name;
    };
    for (const Case& c : {Case{39, "one"}, Case{40, "two"}, Case{59, "two"}, Case{60, "three"}}) {
        SCOPED_TRACE(c.frame);
        EXPECT_NE(lineAt(c.frame, "count ").find(std::string(" ") + c.name), std::string::npos) << err.text();
    }
    const std::string e = err.text();
    for (const std::string& told : {std::string("'.lua~'"), (dir / "game/reelpack.json").string() + ":1: Invalid value"}) {
        SCOPED_TRACE(told);
        ASSERT_NE(e.find(told), std::string::npos) << e;
        EXPECT_EQ(e.find(told, e.find(told) + 1), std::string::npos) << e;
    }
}

// A site packed from the folder (--content SITE --watch SRC) takes the folder's edits the same way.
TEST_P(WatchTest, ASitePackedFromTheWatchedFolderTakesItsEdits) {
    writeFile(dir / "game" / kEntry, kCounterEntry);
    writeFile(dir / "game" / kCounter, "return {step = 1, name = 'one'}\n");
    reelpack::pack(dir / "game", dir / "site");
    ASSERT_EQ(run({{30, kCounter, "return {step = 2, name = 'two'}\n"}}, 40, {}, (dir / "site").string()), app::kRunOk)
        << err.text();
    EXPECT_NE(lineAt(29, "count ").find(" one"), std::string::npos) << err.text();
    EXPECT_NE(lineAt(30, "count ").find(" two"), std::string::npos) << err.text();
}

// A data item's change is listed in the keys; its DataAsset has the new bytes.
TEST_P(WatchTest, AChangedDataItemIsListedInTheKeys) {
    writeFile(dir / "game" / kEntry, kCounterEntry);
    writeFile(dir / "game" / kCounter, "return {step = 1, name = 'one'}\n");
    writeFile(dir / "game" / kData, "{\"odds\": 1}");
    const std::vector<Edit> edits = {{30, kData, "{\"odds\": 2}"}, {40, kData, "{\"odds\": "}};
    ASSERT_EQ(run(edits, 50), app::kRunOk) << err.text();
    const long long at = frameOf("reload");
    EXPECT_EQ(at + 1, 30);
    EXPECT_EQ(lineAt(at, "reload"), std::string("reload ") + kData);
    EXPECT_NE(err.text().find("reloaded 1 data item in "), std::string::npos) << err.text();
    EXPECT_NE(err.text().find((dir / "game" / kData).string() + ":1: "), std::string::npos) << err.text();
    EXPECT_EQ(lineAt(at + 10, "reload"), "");  // the broken save is not given to the game
}

// An edited template is what the next instantiation makes (the instance already shown stays as it was).
TEST_P(WatchTest, AnEditedTemplateIsUsedByTheNextInstantiation) {
    constexpr const char* kTemplate = "Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab";
    writeFile(dir / "game" / kEntry, R"(
function SetDeltaTime(dt) end
function OnHotReload(keys)
    Main:Instantiate("Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab", nil, function(go)
        print("title " .. go.transform:Find("Title"):GetComponent(CS.Engine.UI.Text).text .. " shown " ..
              UIRoot.transform:Find("Title"):GetComponent(CS.Engine.UI.Text).text)
    end)
end
)");
    std::string edited = readFile(dir / "game" / kTemplate);
    edited.replace(edited.find("My Game"), 7, "Your Game");
    ASSERT_EQ(run({{20, kData, "{}"}, {30, kTemplate, edited}, {40, kTemplate, "{\"objects\": ["}}, 50), app::kRunOk)
        << err.text();
    std::vector<std::string> titles;
    for (const auto& [f, line] : lines)
        if (line.rfind("title ", 0) == 0) titles.push_back(line);
    EXPECT_EQ(titles, (std::vector<std::string>{"title My Game shown My Game", "title Your Game shown My Game"}))
        << err.text();
    EXPECT_NE(err.text().find((dir / "game" / kTemplate).string() + ":1:"), std::string::npos) << err.text();
}

// A 16-bit mono PCM WAV file of `samples` silent samples.
std::string wav(int samples) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples) * 2;
    return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(22050, 4) + le(44100, 4) +
           le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

// An edited sound is updated in place: the clip a script holds has the new samples.
TEST_P(WatchTest, AnEditedSoundIsTheClipAlreadyHeld) {
    constexpr const char* kSound = "Assets/Games/SuperRes/Sound/ping.wav";
    writeFile(dir / "game" / kSound, wav(100));
    writeFile(dir / "game" / kEntry, R"(
local held
Main:LoadAudio("Assets/Games/SuperRes/Sound/ping.wav", function(clip) held = clip end)
function SetDeltaTime(dt) end
function OnHotReload(keys) print("samples " .. held.samples) end
)");
    ASSERT_EQ(run({{30, kSound, wav(300)}, {40, kSound, "RIFF"}}, 50), app::kRunOk) << err.text();
    std::vector<std::string> said;
    for (const auto& [f, line] : lines)
        if (line.rfind("samples ", 0) == 0) said.push_back(line);
    EXPECT_EQ(said, std::vector<std::string>{"samples 300"}) << err.text();  // the broken save is not given
    EXPECT_NE(err.text().find("reloaded 1 sound in "), std::string::npos) << err.text();
    EXPECT_NE(err.text().find((dir / "game" / kSound).string() + ":1:"), std::string::npos) << err.text();
}

// `reelhost new`'s game: an edit of its screen module's label text is on the label within a frame, and
// the button's clicks (the module's state) are kept.
TEST_P(WatchTest, ANewGameShowsAnEditOfItsScreenModuleAtOnce) {
    std::string screen = readFile(dir / "game" / kScreen);
    const std::string from = "\"clicks: \"", to = "\"taps: \"";
    for (std::size_t at = screen.find(from); at != std::string::npos; at = screen.find(from, at))
        screen.replace(at, from.size(), to);
    // The label as the game shows it, read through the script each frame.
    const std::string hook = "function Screen.update(dt)\n";
    screen.replace(screen.find(hook), hook.size(),
                   hook + "    if clicksLabel then print(\"label \" .. clicksLabel.text) end\n");
    const std::string edited = screen;
    ASSERT_EQ(run({{60, kScreen, edited}}, 70), app::kRunOk) << err.text();
    const long long shown = frameOf("label taps: 0");
    EXPECT_EQ(shown, 60) << err.text();
    EXPECT_NE(err.text().find("reloaded 1 script in "), std::string::npos) << err.text();
}

// An edited PNG is the texture the shown image draws from: the screenshot has the new pixels.
TEST_P(WatchTest, AnEditedImageChangesThePixelsOfTheShownImage) {
    const std::string png = readFile(dir / "game" / kBadge);
    auto badge = engine::Texture2D::decodePng(std::vector<std::uint8_t>(png.begin(), png.end()), "badge.png");
    std::vector<std::uint8_t> green(static_cast<std::size_t>(badge->width()) * badge->height() * 4);
    for (std::size_t i = 0; i < green.size(); i += 4) {
        green[i] = 3;
        green[i + 1] = 250;
        green[i + 2] = 7;
        green[i + 3] = 255;
    }
    const auto bytes = engine::encodePngRgba(green.data(), badge->width(), badge->height(), badge->width() * 4, true);
    const std::string edited(bytes.begin(), bytes.end());
    auto greenPixels = [](const std::string& shotPng) {
        auto shot = engine::Texture2D::decodePng(std::vector<std::uint8_t>(shotPng.begin(), shotPng.end()), "shot.png");
        int n = 0;
        const auto& p = shot->pixels();
        for (std::size_t i = 0; i < p.size(); i += 4)
            if (p[i] < 20 && p[i + 1] > 230 && p[i + 2] < 25) ++n;
        return n;
    };
    const std::vector<std::pair<std::vector<Edit>, bool>> cases = {{{}, false}, {{{40, kBadge, edited}}, true}};
    for (const auto& [edits, shownGreen] : cases) {
        SCOPED_TRACE(shownGreen ? "edited" : "as it was");
        const fs::path shot = dir / (shownGreen ? "edited.png" : "plain.png");
        ASSERT_EQ(run(edits, 50, shot.string()), app::kRunOk) << err.text();
        const int n = greenPixels(readFile(shot));
        if (shownGreen) {
            EXPECT_GT(n, 100 * 100) << err.text();  // the 220 x 220 badge, drawn green
            EXPECT_NE(err.text().find("reloaded 1 image in "), std::string::npos) << err.text();
        } else {
            EXPECT_EQ(n, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Inotify"; });

TEST(ReloadStatus, NamesEachKindThatChanged) {
    struct Case {
        int scripts, images, sounds, data, other;
        double ms;
        const char* text;
    };
    const Case cases[] = {{2, 1, 0, 0, 0, 14.2, "reloaded 2 scripts, 1 image in 14 ms"},
                          {1, 0, 0, 3, 0, 0.4, "reloaded 1 script, 3 data items in 0 ms"},
                          {0, 2, 1, 1, 2, 7.5, "reloaded 2 images, 1 sound, 1 data item, 2 other assets in 8 ms"}};
    for (const auto& c : cases) {
        app::GameReloader::Outcome o;
        o.scripts = c.scripts;
        o.images = c.images;
        o.sounds = c.sounds;
        o.data = c.data;
        o.other = c.other;
        o.milliseconds = c.ms;
        EXPECT_EQ(app::reloadStatus(o), c.text);
    }
}

// The folder watcher sees writes, new files in new folders and removals, never hidden files.
TEST(FolderWatcher, TellsWhatChangedSinceTheLastLook) {
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "inotify");
        content::test::TempDir dir;
        writeFile(dir / "a.lua", "1");
        writeFile(dir / "sub/b.lua", "2");
        app::FolderWatcher w(dir.path(), polling);
        EXPECT_EQ(w.usesInotify(), !polling);
        EXPECT_TRUE(w.changes().empty());
        writeFile(dir / "a.lua", "11");
        writeFile(dir / "new/deep/c.png", "3");
        writeFile(dir / ".git/x", "4");
        fs::remove(dir / "sub/b.lua");
        auto c = w.changes();
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[0].path, "a.lua");
        EXPECT_FALSE(c[0].removed);
        EXPECT_EQ(c[1].path, "new/deep/c.png");
        EXPECT_EQ(c[2].path, "sub/b.lua");
        EXPECT_TRUE(c[2].removed);
        EXPECT_TRUE(w.changes().empty());
        writeFile(dir / "new/deep/c.png", "33");  // a folder made after the watch started is watched too
        c = w.changes();
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].path, "new/deep/c.png");
    }
}

}  // namespace
}  // namespace rh::testing
