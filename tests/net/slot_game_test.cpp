// The game server's slot game: the paytable, the per-connection balance, refusals, rewards and the
// hand-written protobuf encoding, and the game as a client sees it over a socket.
#include "gameserver/slot_game.h"

#include <gtest/gtest.h>

#include <string>

#include "gameserver/game_server.h"
#include "net/frame.h"
#include "net/tcp_socket.h"

namespace rh::gameserver {
namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

TEST(SlotGameTest, LinePayCountsEqualSymbolsFromTheLeft) {
    struct Case {
        std::array<int32_t, kReels> stops;
        int64_t bet, win;
    } cases[] = {
        {{0, 0, 1, 0, 0}, 10, 10},    // two cherries pay one bet
        {{0, 1, 0, 0, 0}, 10, 0},     // a single cherry pays nothing
        {{1, 1, 2, 1, 1}, 5, 0},      // two lemons pay nothing
        {{2, 2, 2, 0, 2}, 5, 30},     // three bells, the fourth reel breaks the line
        {{3, 3, 3, 3, 1}, 2, 50},     // four bars
        {{4, 4, 4, 4, 4}, 3, 600},    // five sevens
        {{1, 0, 0, 0, 0}, 10, 0},     // the line starts on the left reel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.win);
        EXPECT_EQ(linePay(c.stops, c.bet), c.win);
    }
}

TEST(SlotGameTest, BalanceFollowsBetsAndWinsAndRefusalsChangeNothing) {
    SlotGame game(kDefaultSeed);
    int64_t balance = kStartBalance;
    int wins = 0;
    for (int i = 1; i <= 200; ++i) {
        const SpinResult r = game.spin(5);
        ASSERT_FALSE(r.refused) << r.error;
        EXPECT_EQ(r.spin, i);
        EXPECT_EQ(r.win, linePay(r.stops, 5));
        for (int32_t s : r.stops) ASSERT_TRUE(s >= 0 && s < kSymbols);
        balance += r.win - 5;
        EXPECT_EQ(r.balance, balance);
        wins += r.win > 0;
    }
    EXPECT_GT(wins, 10);  // the weights make wins common enough to show
    for (int64_t bet : {int64_t{0}, int64_t{-3}, kMaxBet + 1}) {
        const SpinResult r = game.spin(bet);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.error, "bet out of range");
        EXPECT_EQ(r.balance, balance);
        EXPECT_EQ(r.spin, 200);
    }
    SlotGame poor(1);
    while (poor.balance() >= kMaxBet) poor.spin(kMaxBet);
    const SpinResult r = poor.spin(kMaxBet);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.error, "balance too low");
}

TEST(SlotGameTest, TheSeedDecidesTheStops) {
    SlotGame a(7), b(7), c(8);
    bool differs = false;
    for (int i = 0; i < 20; ++i) {
        const auto ra = a.spin(1), rb = b.spin(1), rc = c.spin(1);
        EXPECT_EQ(ra.stops, rb.stops);
        differs |= ra.stops != rc.stops;
    }
    EXPECT_TRUE(differs);
}

TEST(SlotGameTest, RewardsPayByKind) {
    SlotGame game(kDefaultSeed);
    RewardResult r = game.reward("ad");
    EXPECT_EQ(r.amount, kAdReward);
    EXPECT_EQ(r.balance, kStartBalance + kAdReward);
    r = game.reward("scratch");
    EXPECT_TRUE(r.amount >= 5 && r.amount <= 50 && r.amount % 5 == 0) << r.amount;
    const int64_t afterScratch = r.balance;
    EXPECT_EQ(game.reward("scratch").amount, 0);  // the next card needs five more spins
    EXPECT_EQ(game.reward("jackpot").amount, 0);
    int64_t balance = afterScratch;
    for (int i = 0; i < kSpinsPerScratch; ++i) balance = game.spin(1).balance;
    r = game.reward("scratch");
    EXPECT_GT(r.amount, 0);
    EXPECT_EQ(r.balance, balance + r.amount);
}

TEST(SlotGameTest, WireFormat) {
    SpinResult r;
    r.stops = {0, 4, 2, 1, 3};
    r.win = 0;
    r.balance = 995;
    r.bet = 5;
    r.spin = 1;
    // stops packed (field 1, wire type 2), win left out as proto3 does, balance 995 = 0xE3 0x07
    EXPECT_EQ(encodeSpinResult(r), bytes({0x0a, 5, 0, 4, 2, 1, 3, 0x18, 0xe3, 0x07, 0x20, 5, 0x28, 1}));
    SpinResult refused;
    refused.refused = true;
    refused.balance = 1;
    refused.error = "no";
    EXPECT_EQ(encodeSpinResult(refused), bytes({0x18, 1, 0x32, 2, 'n', 'o'}));
    EXPECT_EQ(encodeRewardResult({"ad", 50, 1050}), bytes({0x0a, 2, 'a', 'd', 0x10, 50, 0x18, 0x9a, 0x08}));

    struct Case {
        std::string in;
        std::optional<int64_t> bet;
    } spins[] = {
        {bytes({0x08, 0x96, 0x01}), 150},
        {"", 0},                                            // an empty message: bet 0
        {bytes({0x12, 1, 'x', 0x08, 7}), 7},                // an unknown field is skipped
        {bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), -1},
        {bytes({0x08, 0x96}), std::nullopt},                // cut inside the varint
        {bytes({0x12, 5, 'x'}), std::nullopt},              // length past the end
        {bytes({0x00, 1}), std::nullopt},                   // field number 0
        {bytes({0x0b}), std::nullopt},                      // a group
    };
    for (const auto& c : spins) {
        SCOPED_TRACE(c.in.size());
        EXPECT_EQ(decodeSpinRequest(c.in), c.bet);
    }
    EXPECT_EQ(decodeRewardRequest(bytes({0x0a, 7, 's', 'c', 'r', 'a', 't', 'c', 'h'})), "scratch");
    EXPECT_EQ(decodeRewardRequest(bytes({0x0a, 9, 's'})), std::nullopt);
}

TEST(SlotGameTest, ServerPlaysEachConnectionWithItsOwnSeededGame) {
    GameServer server;
    server.setSeed(99);
    std::string error;
    ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
    for (uint32_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        net::TcpSocket client;
        client.setTimeouts(3000, 3000);
        ASSERT_TRUE(client.connect("127.0.0.1", server.port(), error)) << error;
        SlotGame expected(99 + n);
        const auto next = [&] { return net::readFrame(client, [](const std::string&) {}); };
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(client.write(net::encodeFrame(kSpinRequestId, 40 + i, bytes({0x08, 10}))));
            auto f = next();
            ASSERT_EQ(f.status, net::FrameStatus::Ok);
            EXPECT_EQ(f.frame.id, kSpinResultId);
            EXPECT_EQ(f.frame.time, 40 + i);
            EXPECT_EQ(f.frame.content, encodeSpinResult(expected.spin(10)));
        }
        ASSERT_TRUE(client.write(net::encodeFrame(kSpinRequestId, 0, bytes({0x08}))));  // unreadable
        auto f = next();
        ASSERT_EQ(f.status, net::FrameStatus::Ok);
        SpinResult refused = expected.spin(0);
        refused.error = "unreadable spin request";
        EXPECT_EQ(f.frame.content, encodeSpinResult(refused));
        ASSERT_TRUE(client.write(net::encodeFrame(kRewardRequestId, 0, bytes({0x0a, 2, 'a', 'd'}))));
        f = next();
        ASSERT_EQ(f.status, net::FrameStatus::Ok);
        EXPECT_EQ(f.frame.id, kRewardResultId);
        EXPECT_EQ(f.frame.content, encodeRewardResult(expected.reward("ad")));
        // the login and other frames are still echoed
        ASSERT_TRUE(client.write(net::encodeFrame(1001, 5, "login")));
        f = next();
        EXPECT_EQ(f.frame.id, 1001);
        EXPECT_EQ(f.frame.content, "login");
    }
    EXPECT_EQ(server.spinsPlayed(), 6);
}

}  // namespace
}  // namespace rh::gameserver
