// The command line around the host: option parsing, the run's exit statuses and diagnostics, lockstep
// frames, the log printer, `reelhost new`.
#include <gtest/gtest.h>

#include <csignal>

#include <cstdio>

#include "app/frame_loop.h"
#include "app/diagnostics.h"
#include "app/new_game.h"
#include "app/options.h"
#include "app/run.h"
#include "app/session_record.h"
#include "pack.h"
#include "platform/content/problems.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/prefs.h"
#include "platform/engine/time.h"
#include "platform/engine/texture.h"
#include "tests/platform/content/test_util.h"
#include "tests/support/capture.h"
#include "tests/platform/render/golden.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;

TEST(Options, ParsesAndRefusesWithTheNameOfTheCulprit) {
    // A short letter of 0 means the option has only its long name, and a null third field marks
    // one that takes no value.
    const std::vector<cli::Option> options = {
        {"content", 'c', "URL", "site"}, {"frames", 'n', "N", "frames"}, {"realtime", 0, nullptr, "pace"}};
    // Covers both ways of giving a value, "=" and the next argument. Positionals keep their order
    // even with options between them.
    auto p = cli::parse("reelhost run", options, {"FILE", "--content=file:///a", "-n", "12", "--realtime", "more"});
    EXPECT_EQ(p.get("content"), "file:///a");
    EXPECT_EQ(cli::integer(p, "frames", 0, 100), 12);
    EXPECT_TRUE(p.has("realtime"));
    EXPECT_FALSE(p.help);
    EXPECT_EQ(p.positionals, (std::vector<std::string>{"FILE", "more"}));
    EXPECT_TRUE(cli::parse("reelhost run", options, {"-h"}).help);
    EXPECT_TRUE(cli::parse("reelhost run", options, {"--help"}).help);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The message names the option in the form it was typed, long or short, and without the part
    // after "=".
    const std::vector<Case> refused = {
        {{"--contnet", "x"}, "reelhost run: unknown option '--contnet'"},
        {{"--contnet=x"}, "reelhost run: unknown option '--contnet'"},
        {{"-q"}, "reelhost run: unknown option '-q'"},
        {{"--frames"}, "reelhost run: option '--frames' needs a value"},
        {{"-n"}, "reelhost run: option '-n' needs a value"},
        {{"--realtime=yes"}, "reelhost run: option '--realtime' takes no value"},
    };
    for (const auto& c : refused) {
        // Reaching ADD_FAILURE means the arguments were accepted; it records the failure and lets
        // the remaining cases run.
        try {
            cli::parse("reelhost run", options, c.args);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    struct Number {
        std::string text;
        bool whole;
        std::string message;  // empty: accepted
    };
    // integer judges the value and not the spelling, so "1e3" passes as 1000 while "2.5" passes
    // only through number. Range errors print the bound as 1e+09 but quote the input as typed.
    const std::vector<Number> numbers = {
        {"600", true, ""},
        {"1e3", true, ""},
        {"1e10", true, "reelhost run: --frames must be between 0 and 1e+09, not '1e10'"},
        {"-1", true, "reelhost run: --frames must be between 0 and 1e+09, not '-1'"},
        {"2.5", true, "reelhost run: --frames needs a whole number, not '2.5'"},
        {"2.5", false, ""},
        {"nan", false, "reelhost run: --frames needs a number, not 'nan'"},
        {"inf", false, "reelhost run: --frames needs a number, not 'inf'"},
        {"12x", true, "reelhost run: --frames needs a number, not '12x'"},
        {"", true, "reelhost run: --frames needs a number, not ''"},
    };
    for (const auto& n : numbers) {
        // The "=" form attaches even "-1" and the empty text to the option as its value.
        auto q = cli::parse("reelhost run", options, {"--frames=" + n.text});
        try {
            if (n.whole)
                cli::integer(q, "frames", 0, 1'000'000'000);
            else
                cli::number(q, "frames", 0, 1'000'000'000);
            // Reached only when nothing was thrown, so a case that expects a message fails here.
            EXPECT_EQ(n.message, "") << n.text << ": accepted";
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), n.message) << n.text;
        }
    }
}

TEST(LogPrinter, ARunOfIdenticalErrorsIsShownOnceWithItsCount) {
    Capture out;
    // The switch is global to the process, so its old value is put back once the printer is gone.
    const bool wasOn = engine::Log::stdoutEnabled();
    engine::Log::setStdout(true);  // the printer is the stdout sink: it sees nothing while stdout is off
    {
        // The inner scope matters: the last run of errors is followed by no other line, so its
        // count is written only when the printer is destroyed.
        app::LogPrinter printer(out.file());
        engine::Log::Info("start");
        // The first of the 113 errors is printed in full, leaving 112 repeats. The count line
        // appears when a different message ends the run and quotes just the first line of the
        // error.
        for (int i = 0; i < 113; ++i) engine::Log::Error("frame: attempt to index a nil value\nstack traceback: ...");
        engine::Log::Info("between");
        engine::Log::Error("once");
        engine::Log::Error("twice");
        engine::Log::Error("twice");
    }
    engine::Log::setStdout(wasOn);
    EXPECT_EQ(out.text(),
              "start\n"
              "error: frame: attempt to index a nil value\nstack traceback: ...\n"
              "error: frame: attempt to index a nil value ... (repeated 112 times)\n"
              "between\n"
              "error: once\n"
              "error: twice\n"
              "error: twice ... (repeated 1 times)\n");
}

TEST(ProblemReport, EachDistinctProblemOnceWithWhatHappensNext) {
    Capture err;
    app::ProblemReport report(err.file());
    // The same problem three times over gives one line of output.
    for (int i = 0; i < 3; ++i) content::reportProblem(content::ProblemKind::Fetch, "file:///x/catalog.json", "No such file");
    // The URL is the same as before, but kind and detail differ, so this counts as a new problem.
    content::reportProblem(content::ProblemKind::Catalog, "file:///x/catalog.json",
                           "file:///x/catalog.json: does not match catalog.hash");
    // From here on the lines no longer end in "(retrying)".
    report.startupOver();
    content::reportProblem(content::ProblemKind::Fetch, "http://h/a.bundle", "HTTP 404");
    EXPECT_EQ(err.text(),
              "reelhost: cannot fetch file:///x/catalog.json: No such file (retrying)\n"
              "reelhost: catalog rejected: file:///x/catalog.json: does not match catalog.hash (retrying)\n"
              "reelhost: cannot fetch http://h/a.bundle: HTTP 404\n");
    // Five reports were made, three of them distinct.
    EXPECT_EQ(report.count(), 3u);
}

// Runs of `reelhost run` on a game written by `reelhost new` and packed by reelpack.
class RunTest : public ::testing::Test {
protected:
    // Saves the application version, which is global and which a run may change, and records each
    // log line with the frame it came on. Comparing two lists of lines therefore compares timing
    // as well as text.
    void SetUp() override {
        version = engine::Application::version();
        listener = engine::Log::addListener([this](engine::LogLevel level, const std::string& m, const std::string&) {
            lines.push_back(std::to_string(engine::Time::frameCount()) + (level == engine::LogLevel::Error ? " error: " : " ") + m);
        });
    }
    // The listener captures this fixture and must not outlive it.
    void TearDown() override {
        engine::Log::removeListener(listener);
        engine::Application::setVersion(version);
    }

    // Writes the new game (with `entry` as its entry script when given) and packs it.
    std::string site(const std::string& entry = {}) {
        app::writeNewGame(dir / "game");
        // The entry script is replaced only after the game is written, because writeNewGame throws
        // when a file it would write already exists.
        if (!entry.empty()) content::test::writeFile(dir / "game/Assets/Games/SuperRes/Lua/EntryPoint.lua", entry);
        reelpack::pack(dir / "game", dir / "site");
        return content::test::fileUrl(dir / "site");
    }
    // Each data name is its own folder under the temporary directory, so a new name means a run
    // with nothing cached. Diagnostics of all runs in a test go to the same err.
    int run(const std::string& url, long long frames, const std::string& data = "data", const std::string& appVersion = {}) {
        app::RunOptions o;
        o.contentUrl = url;
        o.dataDir = (dir / data).string();
        o.frames = frames;
        o.appVersion = appVersion;
        o.diagnostics = err.file();
        return app::runGame(o);
    }
    // Searches for a part of a line, since each one begins with its frame number.
    bool logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    content::test::TempDir dir;
    Capture err;
    std::vector<std::string> lines;
    std::string version;
    int listener = 0;
};

TEST_F(RunTest, ANewGamePacksAndRunsAndEachOutcomeHasItsStatus) {
    const std::string url = site();
    EXPECT_EQ(run(url, 200), app::kRunOk);
    EXPECT_TRUE(logged("hello from UIRoot(Clone)"));
    EXPECT_TRUE(logged("tick 1"));
    // Checked before the runs below, which write to the same capture.
    EXPECT_EQ(err.text(), "");

    // The new game's site asks for at least version 1.0.0, so 0.9 ends at the update dialog, which
    // has a status of its own.
    EXPECT_EQ(run(url, 200, "old", "0.9"), app::kRunUpdateDialog);
    EXPECT_NE(err.text().find("reelhost run: this app (version 0.9) is below the site's minimum version 1.0.0: "
                              "stopped at the update dialog"),
              std::string::npos)
        << err.text();

    // With no site at this address start-up keeps retrying until its 30 frames are used up, and
    // the run then counts as failed.
    EXPECT_EQ(run(content::test::fileUrl(dir / "nowhere"), 30, "none"), app::kRunFailed);
    const std::string missing = content::test::fileUrl(dir / "nowhere") + "/catalog.json";
    EXPECT_NE(err.text().find("reelhost: cannot fetch " + missing + ": No such file (retrying)\n"), std::string::npos)
        << err.text();
    EXPECT_NE(err.text().find("reelhost run: start-up did not reach the entry script in 30 frame(s)"), std::string::npos);
}

TEST_F(RunTest, AFailingEntryScriptEndsWithOne) {
    // The second line is a syntax error. Lua compiles a chunk as a whole before running it, so the
    // print does not run either.
    EXPECT_EQ(run(site("print('before')\nlocal x = = 1\n"), 200), app::kRunFailed);
    EXPECT_NE(err.text().find("reelhost run: the entry script failed: "), std::string::npos) << err.text();
    EXPECT_TRUE(logged("error: "));
}

TEST_F(RunTest, LockstepFramesGiveTheSameLogEveryTime) {
    const std::string url = site();
    run(url, 150, "first");
    const auto first = lines;
    lines.clear();
    run(url, 150, "second");
    ASSERT_TRUE(logged("hello from"));
    EXPECT_EQ(lines, first);  // every line on the same frame, on a fresh data folder each time
}

TEST_F(RunTest, ARecordedRunReplaysItsInputFrameForFrame) {
    // The entry script clicks on its 10th frame, as a test script would, and logs what the input step saw.
    const std::string url = site(
        "local Input = CS.Engine.Input\n"
        "local n = 0\n"
        "Main:AddUpdate(function()\n"
        "  n = n + 1\n"
        "  if n == 10 then Input.InjectPointer(12.5, 34, true) end\n"
        "  if Input.GetMouseButtonDown(0) then print('click at ' .. n .. ' ' .. tostring(Input.mousePosition.x)) end\n"
        "end)\n");
    const std::string record = (dir / "run.rec").string();
    app::RunOptions o;
    o.contentUrl = url;
    o.frames = 120;
    o.diagnostics = err.file();
    o.dataDir = (dir / "a").string();
    o.recordPath = record;
    // A seed chosen here must come back from the record, which shows that it is stored with the
    // input.
    o.retrySeed = 9;
    EXPECT_EQ(app::runGame(o), app::kRunOk);
    ASSERT_TRUE(logged("click at")) << err.text();
    const auto first = lines;
    const app::SessionRecord rec = app::SessionRecord::load(record);
    EXPECT_EQ(rec.seed, 9u);
    EXPECT_EQ(rec.count(app::RecordedEvent::Kind::Pointer), 1u);

    // The replay reads the record in place of writing one and starts on a fresh data folder. Equal
    // lines mean that the click was seen on the same frame at the same position.
    lines.clear();
    o.recordPath.clear();
    o.inputPath = record;
    o.dataDir = (dir / "b").string();
    EXPECT_EQ(app::runGame(o), app::kRunOk);
    EXPECT_EQ(lines, first);

    content::test::writeFile(dir / "bad.rec", "0 seed 1\n5 pointer x\n");
    o.inputPath = (dir / "bad.rec").string();
    EXPECT_EQ(app::runGame(o), app::kRunFailed);
    EXPECT_NE(err.text().find("bad.rec:2: not an event"), std::string::npos) << err.text();
}

// Stored preferences outlive the run by every clean end: a game's best score is there on the next run.
TEST_F(RunTest, StoredPreferencesReadBackInTheNextRunAfterEveryCleanEnd) {
    struct Case {
        const char* what;
        const char* end;  // the script's ending, on its 5th frame
        int signal;       // raised when the script says "set"
    };
    const Case cases[] = {
        {"frames run out", "", 0},
        {"Application.Quit", "CS.Engine.Application.Quit()", 0},
        {"SIGTERM", "", SIGTERM},
        {"SIGINT", "", SIGINT},
    };
    for (const Case& c : cases) {
        const std::string n = std::to_string(&c - cases);
        app::writeNewGame(dir / ("game" + n));
        content::test::writeFile(dir / ("game" + n) / "Assets/Games/SuperRes/Lua/EntryPoint.lua",
                                 std::string("local P = CS.Engine.PlayerPrefs\n"
                                                 "local best = P.GetInt('best', 0)\n"
                                                 "print('best was ' .. best)\n"
                                                 "local n = 0\n"
                                                 "Main:AddUpdate(function()\n"
                                                 "  n = n + 1\n"
                                                 "  if n == 5 then P.SetInt('best', best + 100) print('set') ") +
                                     c.end + " end\nend)\n");
        reelpack::pack(dir / ("game" + n), dir / ("site" + n));
        const std::string url = content::test::fileUrl(dir / ("site" + n));
        const int raiser = engine::Log::addListener([&c](engine::LogLevel, const std::string& m, const std::string&) {
            if (c.signal && m == "set") std::raise(c.signal);
        });
        const std::string data = "prefs" + n;
        EXPECT_EQ(run(url, 400, data), app::kRunOk) << c.what << err.text();
        app::clearStopRequest();
        EXPECT_TRUE(logged("best was 0")) << c.what;
        lines.clear();
        engine::Prefs::Reload();  // the next run is a new process: it knows only what reached the disk
        EXPECT_EQ(run(url, 400, data), app::kRunOk) << c.what << err.text();
        app::clearStopRequest();
        engine::Log::removeListener(raiser);
        EXPECT_TRUE(logged("best was 100")) << c.what;
        EXPECT_TRUE(logged("set")) << c.what;
        lines.clear();
    }
}

// The demo and a game of one's own on the default data folder, in both orders: each runs its own content,
// nothing is fetched from the wrong site, and the first site's cache survives the second one's runs.
TEST_F(RunTest, TwoSitesShareADataFolderInEitherOrder) {
    reelpack::pack(std::string(RH_SOURCE_DIR) + "/demo/content", dir / "demo-site");
    const std::string demo = content::test::fileUrl(dir / "demo-site");
    const std::string own = site("print('hello from my own game')\n");
    const std::string demoMarker = "StartDownLable----------------------GameUpdateRes*SuperRes*CommonRes";
    const std::string ownMarker = "hello from my own game";
    struct Step {
        std::string url, marker, other;
    };
    const std::vector<std::vector<Step>> orders = {
        {{demo, demoMarker, ownMarker}, {own, ownMarker, demoMarker}, {demo, demoMarker, ownMarker}},
        {{own, ownMarker, demoMarker}, {demo, demoMarker, ownMarker}, {own, ownMarker, demoMarker}},
    };
    for (std::size_t order = 0; order < orders.size(); ++order) {
        const std::string data = "shared" + std::to_string(order);
        for (std::size_t i = 0; i < orders[order].size(); ++i) {
            const Step& step = orders[order][i];
            lines.clear();
            EXPECT_EQ(run(step.url, 240, data), app::kRunOk) << "order " << order << " step " << i << "\n" << err.text();
            EXPECT_TRUE(logged(step.marker)) << "order " << order << " step " << i;
            EXPECT_FALSE(logged(step.other)) << "order " << order << " step " << i;
            // The second visit of a site finds its bundles in its own cache: nothing to download.
            if (i == 2 && step.url == demo) {
                EXPECT_FALSE(logged("ShowResourcesUpdate")) << "order " << order;
            }
        }
    }
    // Nothing was fetched from the wrong site, no catalog was dropped (the demo's game server is not running:
    // that is all stderr may say).
    EXPECT_EQ(err.text().find("cannot fetch"), std::string::npos) << err.text();
    EXPECT_EQ(err.text().find("cached catalog"), std::string::npos) << err.text();
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(dir / "shared0/content/sites")) folders += e.is_directory();
    EXPECT_EQ(folders, 2u);
}

// A site packed again into an emptied folder leaves a cached catalog naming bundles that are gone; when
// the cache does not hold them either (here: its bundles were cleared), the catalog is dropped once, with
// one line, and the site's current catalog runs.
TEST_F(RunTest, ACachedCatalogWhoseBundlesAreGoneIsDroppedForTheCurrentOne) {
    const std::string url = site("print('first build')\n");
    EXPECT_EQ(run(url, 200), app::kRunOk);
    for (const auto& e : fs::directory_iterator(dir / "data/content/sites")) fs::remove_all(e.path() / "bundles");
    fs::remove_all(dir / "site");
    fs::remove_all(dir / "game");
    lines.clear();
    // The new build's start-up bundle differs too, so the cached catalog names one the site no longer has.
    app::writeNewGame(dir / "game");
    const fs::path root = dir / "game/Assets/Games/Initialize/RootPrefab/Root.prefab";
    content::test::writeFile(root, content::test::readFile(root) + "\n");
    content::test::writeFile(dir / "game/Assets/Games/SuperRes/Lua/EntryPoint.lua", "print('second build')\n");
    reelpack::pack(dir / "game", dir / "site");
    EXPECT_EQ(run(url, 400), app::kRunOk) << err.text();
    EXPECT_TRUE(logged("second build"));
    EXPECT_FALSE(logged("first build"));
    const std::string text = err.text();
    const std::string line = "reelhost: the cached catalog of " + url + " names " + url + "/initialize_";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;  // once
    EXPECT_NE(text.find(", which the site no longer has: dropped it for the site's current catalog\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("retrying"), std::string::npos) << text;
}

// A template that cannot be instantiated says why, once, naming it; scripts get nil.
TEST_F(RunTest, ATemplateThatFailsToInstantiateIsLoggedOnceAndGivesNil) {
    app::writeNewGame(dir / "game");
    const std::string broken = "{\"root\": {\"components\": [{\"type\": \"Text\", \"fields\": {\"fontSze\": 3}}]}}";
    content::test::writeFile(dir / "game/Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab", broken);
    content::test::writeFile(dir / "game/Assets/Games/CommonRes/Broken.prefab", broken);
    content::test::writeFile(dir / "game/Assets/Games/SuperRes/Lua/EntryPoint.lua",
                             "print('UIRoot is ' .. tostring(UIRoot))\n"
                             "for i = 1, 2 do\n"
                             "  Main:Instantiate('Assets/Games/CommonRes/Broken.prefab', nil, function(go)\n"
                             "    print('instance ' .. i .. ' ' .. tostring(go)) end)\n"
                             "end\n");
    reelpack::pack(dir / "game", dir / "site");  // no check: the host meets the fault itself
    EXPECT_EQ(run(content::test::fileUrl(dir / "site"), 200), app::kRunOk);
    EXPECT_TRUE(logged("UIRoot is nil"));
    EXPECT_TRUE(logged("instance 1 nil"));
    EXPECT_TRUE(logged("instance 2 nil"));
    const std::string why = "root.components[0].fields.fontSze: unknown field 'fontSze' of Text (did you mean 'fontSize'";
    for (const std::string key : {"Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab", "Assets/Games/CommonRes/Broken.prefab"}) {
        const std::string line = "error: template '" + key + "' could not be instantiated: " + why;
        int times = 0;
        for (const auto& l : lines) times += l.find(line) != std::string::npos;
        EXPECT_EQ(times, 1) << key;
    }
}

// A new game draws its title, badge, button and timer from the first frames on; a click on the button
// counts (the click comes from a record, as a person's would from the window).
TEST_F(RunTest, ANewGameShowsItsScreenAndCountsClicks) {
    const std::string url = site();
    // The button's centre: (360, 660) from the frame's top-left, y counted from the bottom in records.
    content::test::writeFile(dir / "click.rec", "# reelhost session record 1\n0 seed 1\n100 pointer 360 620 1\n"
                                                "102 pointer 360 620 0\n140 pointer 360 620 1\n142 pointer 360 620 0\n");
    app::RunOptions o;
    o.contentUrl = url;
    o.dataDir = (dir / "data").string();
    o.frames = 200;
    o.diagnostics = err.file();
    o.inputPath = (dir / "click.rec").string();
    o.display.screenshot = (dir / "shot.png").string();
    ASSERT_EQ(app::runGame(o), app::kRunOk) << err.text();
    EXPECT_TRUE(logged("click 1"));
    EXPECT_TRUE(logged("click 2"));
    EXPECT_FALSE(logged("click 3"));
    EXPECT_TRUE(logged("tick 3"));
    const std::string png = content::test::readFile(dir / "shot.png");
    auto shot = engine::Texture2D::decodePng(std::vector<std::uint8_t>(png.begin(), png.end()), "shot.png");
    render::FrameBuffer frame(shot->width(), shot->height());
    frame.pixels = shot->pixels();
    EXPECT_TRUE(render::testing::matchesGolden(frame, "new_game"));  // title, badge, button, "clicks: 2", timer
}

TEST(NewGame, NeverOverwritesAFile) {
    content::test::TempDir dir;
    content::test::writeFile(dir / "g/README.md", "mine");
    EXPECT_THROW(app::writeNewGame(dir / "g"), std::runtime_error);
    EXPECT_EQ(content::test::readFile(dir / "g/README.md"), "mine");
    // The refusal must also leave no other part of a new game behind, here its reelpack.json.
    EXPECT_FALSE(fs::exists(dir / "g/reelpack.json"));
}

}  // namespace
}  // namespace rh::testing
