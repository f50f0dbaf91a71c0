// The demo's slot game as the game server plays it: one SlotGame per connection holds the balance, draws
// the five stop symbols from its own seeded generator and pays them from the server's paytable.
//
// Messages (protobuf wire format, encoded and decoded here by hand; the client's schema is
// demo/content/Assets/Games/ProtoRes/slot.proto):
//   1002 SpinRequest   { int64 bet = 1; }
//   1003 SpinResult    { repeated int32 stops = 1 [packed]; int64 win = 2; int64 balance = 3; int64 bet = 4;
//                        int32 spin = 5; string error = 6; }
//   1004 RewardRequest { string kind = 1; }
//   1005 RewardResult  { string kind = 1; int64 amount = 2; int64 balance = 3; }
// A refused spin (bet outside 1..kMaxBet or above the balance, or an unreadable request) has no stops, a
// win of 0, the balance unchanged and a reason in `error`. Rewards: "ad" pays kAdReward; "scratch" pays
// 5..50 once per kSpinsPerScratch spins (the first at once), else 0; any other kind pays nothing and only
// reports the balance.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace rh::gameserver {

inline constexpr int32_t kSpinRequestId = 1002;
inline constexpr int32_t kSpinResultId = 1003;
inline constexpr int32_t kRewardRequestId = 1004;
inline constexpr int32_t kRewardResultId = 1005;

inline constexpr int kReels = 5;
inline constexpr int kSymbols = 5;  // 0 cherry, 1 lemon, 2 bell, 3 bar, 4 seven
inline constexpr int64_t kStartBalance = 1000;
inline constexpr int64_t kMaxBet = 100;
inline constexpr int64_t kAdReward = 50;
inline constexpr int kSpinsPerScratch = 5;

// How often each symbol is drawn (out of the sum), the same on every reel.
inline constexpr std::array<int, kSymbols> kSymbolWeights = {32, 26, 20, 14, 8};
// Pay in multiples of the bet for 1..5 equal symbols counted from the left reel along the middle row.
inline constexpr std::array<std::array<int64_t, kReels + 1>, kSymbols> kPaytable = {{
    {0, 0, 1, 3, 8, 20},    // cherry
    {0, 0, 0, 4, 10, 25},   // lemon
    {0, 0, 0, 6, 15, 40},   // bell
    {0, 0, 0, 10, 25, 60},  // bar
    {0, 0, 0, 20, 50, 200}, // seven
}};

// The win of one line of stops for a bet.
int64_t linePay(const std::array<int32_t, kReels>& stops, int64_t bet);

struct SpinResult {
    std::array<int32_t, kReels> stops{};
    bool refused = false;
    int64_t win = 0;
    int64_t balance = 0;
    int64_t bet = 0;
    int32_t spin = 0;
    std::string error;
};

struct RewardResult {
    std::string kind;
    int64_t amount = 0;
    int64_t balance = 0;
};

class SlotGame {
public:
    explicit SlotGame(uint32_t seed) : m_rng(seed) {}

    SpinResult spin(int64_t bet);
    RewardResult reward(std::string_view kind);
    int64_t balance() const { return m_balance; }

private:
    int32_t drawSymbol();

    std::mt19937 m_rng;  // specified by the standard, so a seed gives the same draws everywhere
    int64_t m_balance = kStartBalance;
    int32_t m_spins = 0;
    int32_t m_nextScratchAt = 0;  // spin count from which the next scratch prize is paid
};

// The wire format of the messages above.
std::optional<int64_t> decodeSpinRequest(std::string_view bytes);
std::optional<std::string> decodeRewardRequest(std::string_view bytes);
std::string encodeSpinResult(const SpinResult& r);
std::string encodeRewardResult(const RewardResult& r);

}  // namespace rh::gameserver
