// The demo game (demo/content) against the game server: the reels stop on the stops the server drew,
// the log names both, and a recorded session replays without the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "app/run.h"
#include "gameserver/game_server.h"
#include "gameserver/slot_game.h"
#include "pack.h"
#include "platform/engine/log.h"
#include "platform/engine/texture.h"
#include "tests/platform/render/golden.h"
#include "tests/platform/content/test_util.h"

namespace rh::testing {
namespace {

class DemoGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener = engine::Log::addListener([this](engine::LogLevel level, const std::string& m, const std::string&) {
            lines.push_back((level == engine::LogLevel::Error ? "error: " : "") + m);
        });
        reelpack::pack(std::string(RH_SOURCE_DIR) + "/demo/content", dir / "site");
        std::string error;
        ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
        setenv("REELHOST_GAME_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
        setenv("REELHOST_AUTOPLAY", "1", 1);
    }
    void TearDown() override {
        engine::Log::removeListener(listener);
        unsetenv("REELHOST_GAME_SERVER");
        unsetenv("REELHOST_AUTOPLAY");
    }
    app::RunOptions options(const std::string& data) {
        app::RunOptions o;
        o.contentUrl = content::test::fileUrl(dir / "site");
        o.dataDir = (dir / data).string();
        o.frames = 700;
        o.diagnostics = err;
        return o;
    }
    // The "spin N: ..." lines, each as the whole line and its fields.
    std::vector<std::vector<std::string>> spins() const {
        std::vector<std::vector<std::string>> out;
        static const std::regex line(R"(^spin (\d+): server (.*) \| shown (.*) \| bet (\d+) \| win (\d+) \| balance (\d+)$)");
        for (const auto& l : lines) {
            std::smatch m;
            if (std::regex_match(l, m, line)) out.emplace_back(m.begin(), m.end());
        }
        return out;
    }

    content::test::TempDir dir;
    gameserver::GameServer server;
    std::FILE* err = stderr;
    std::vector<std::string> lines;
    int listener = 0;
};

TEST_F(DemoGameTest, TheReelsShowWhatTheServerDrewAndAReplayNeedsNoServer) {
    app::RunOptions o = options("live");
    o.recordPath = (dir / "session.rec").string();
    ASSERT_EQ(app::runGame(o), app::kRunOk);
    for (const auto& l : lines) EXPECT_EQ(l.rfind("error: ", 0), std::string::npos) << l;

    // The server's first connection plays the default seed: the same draws, bet by bet.
    gameserver::SlotGame expected(gameserver::kDefaultSeed);
    const char* names[] = {"cherry", "lemon", "bell", "bar", "seven"};
    const auto played = spins();
    ASSERT_GE(played.size(), 2u);
    bool won = false;
    for (size_t i = 0; i < played.size(); ++i) {
        const auto& m = played[i];
        SCOPED_TRACE(m[0]);
        const auto r = expected.spin(std::stoll(m[4]));
        std::string stops;
        for (int32_t s : r.stops) stops += (stops.empty() ? "" : " ") + std::string(names[s]);
        EXPECT_EQ(std::stoul(m[1]), i + 1);
        EXPECT_EQ(m[2], stops);
        EXPECT_EQ(m[3], stops);  // what the reels came to rest on
        EXPECT_EQ(std::stoll(m[5]), r.win);
        won |= r.win > 0;
    }
    EXPECT_TRUE(won);  // the default seed wins on the second spin, so the win path runs
    EXPECT_GE(server.spinsPlayed(), static_cast<int>(played.size()));  // the last may still be spinning

    std::vector<std::string> liveSpins;
    for (const auto& m : played) liveSpins.push_back(m[0]);
    server.stop();
    lines.clear();
    o = options("replay");
    o.inputPath = (dir / "session.rec").string();
    ASSERT_EQ(app::runGame(o), app::kRunOk);
    std::vector<std::string> replayed;
    for (const auto& m : spins()) replayed.push_back(m[0]);
    EXPECT_EQ(replayed, liveSpins);
}

// A session kept under tests/ (recorded against the game server, with a map drag, a tap, a page turn on the
// paytable and pointer moves added to it): three spins, the autoplay's rewarded ad, the map screen and the
// paytable's second page, replayed with no server; the end screen is compared with its golden image.
// After a change to the demo: record again with `reelhost run --record` (scripts/demo passes options on) and
// bless with RH_BLESS=1.
TEST_F(DemoGameTest, AKeptSessionReplaysToTheSameScreen) {
    server.stop();
    setenv("REELHOST_DEMO_SCREEN", "map", 1);
    app::RunOptions o = options("kept");
    o.frames = 900;
    o.inputPath = std::string(RH_TEST_DIR) + "/demo_session.rec";
    o.display.screenshot = (dir / "end.png").string();
    const int status = app::runGame(o);
    unsetenv("REELHOST_DEMO_SCREEN");
    ASSERT_EQ(status, app::kRunOk);
    ASSERT_EQ(spins().size(), 3u);
    for (const char* line : {"ads: 50 free coins, balance 1055", "screen: map", "paytable: page 2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    const std::string png = content::test::readFile(dir / "end.png");
    auto shot = engine::Texture2D::decodePng(std::vector<std::uint8_t>(png.begin(), png.end()), "end.png");
    render::FrameBuffer frame(shot->width(), shot->height());
    frame.pixels = shot->pixels();
    EXPECT_TRUE(render::testing::matchesGolden(frame, "demo_replay"));
}

}  // namespace
}  // namespace rh::testing
