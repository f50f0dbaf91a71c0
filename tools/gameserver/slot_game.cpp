/*
 * Plays a slot game for one connection and translates its messages to and from protobuf bytes. A
 * request is decoded by walking its fields with a Reader, the game changes its balance, spin count
 * and generator, and the result is encoded field by field. Spins and scratch rewards draw from the
 * same generator, so the same seed gives the same outcomes only for the same sequence of requests.
 */
#include "gameserver/slot_game.h"

#include <numeric>

namespace rh::gameserver {

namespace {

// ---- protobuf wire format: varints, keys, length-delimited fields ----

void putVarint(std::string& out, uint64_t v) {
    // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300
    // becomes AC 02.
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// The low three bits hold the wire type: field 6 with type 2 gives 50, or 0x32.
void putKey(std::string& out, int field, int wireType) { putVarint(out, static_cast<uint64_t>(field) << 3 | wireType); }

// int64/int32 fields: negative values are sign-extended to ten bytes, as protobuf does.
void putIntField(std::string& out, int field, int64_t v) {
    if (v == 0) return;  // proto3 leaves default values out
    putKey(out, field, 0);
    putVarint(out, static_cast<uint64_t>(v));
}

void putBytesField(std::string& out, int field, std::string_view bytes) {
    if (bytes.empty()) return;
    putKey(out, field, 2);
    putVarint(out, bytes.size());
    out.append(bytes);
}

// A cursor over bytes it does not own, so the input must outlive it. m_pos never passes the end,
// which keeps the "bytes left" subtractions from wrapping.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool done() const { return m_pos == m_bytes.size(); }

    bool varint(uint64_t& v) {
        v = 0;
        // Shifts run from 0 to 63, so a varint that has not ended after ten bytes is rejected.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_bytes.size()) return false;
            const auto b = static_cast<uint8_t>(m_bytes[m_pos++]);
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool bytes(std::string_view& out) {
        uint64_t n = 0;
        // Compares with the bytes left rather than adding n to m_pos, since a huge n could
        // overflow the sum.
        if (!varint(n) || n > m_bytes.size() - m_pos) return false;
        out = m_bytes.substr(m_pos, n);
        m_pos += n;
        return true;
    }
    bool skip(int wireType) {
        uint64_t v = 0;
        std::string_view s;
        switch (wireType) {
            case 0: return varint(v);
            case 1: return advance(8);
            case 2: return bytes(s);
            case 5: return advance(4);
            default: return false;  // groups are not used by proto3
        }
    }

private:
    bool advance(size_t n) {
        if (n > m_bytes.size() - m_pos) return false;
        m_pos += n;
        return true;
    }
    std::string_view m_bytes;
    size_t m_pos = 0;
};

// Walks the fields of a message; `onField(field, wireType, reader)` consumes the value it wants and
// returns false to skip it. Returns false when the bytes are not a well-formed message.
template <typename F>
bool eachField(std::string_view bytes, F onField) {
    Reader r(bytes);
    while (!r.done()) {
        uint64_t key = 0;
        if (!r.varint(key) || (key >> 3) == 0) return false;
        const int field = static_cast<int>(key >> 3), wireType = static_cast<int>(key & 7);
        bool taken = false;
        // The callback sets `taken` once it reads the value itself; otherwise the value is skipped
        // here. Returning false from it rejects the whole message.
        if (!onField(field, wireType, r, taken)) return false;
        if (!taken && !r.skip(wireType)) return false;
    }
    return true;
}

}  // namespace

// Counts equal symbols from the left reel only: stops 2 2 2 4 2 count as three. If three of them
// pay 6 bets, a bet of 10 wins 60.
int64_t linePay(const std::array<int32_t, kReels>& stops, int64_t bet) {
    const int32_t first = stops[0];
    if (first < 0 || first >= kSymbols) return 0;
    int count = 1;
    while (count < kReels && stops[count] == first) ++count;
    return kPaytable[first][count] * bet;
}

int32_t SlotGame::drawSymbol() {
    static constexpr int kTotal = std::accumulate(kSymbolWeights.begin(), kSymbolWeights.end(), 0);
    int pick = static_cast<int>(m_rng() % kTotal);
    for (int s = 0; s < kSymbols; ++s) {
        // Walks the weights as adjoining ranges. If the first two were 5 and 3, a pick of 6 would
        // become 1 after the first and land on symbol 1.
        if (pick < kSymbolWeights[s]) return s;
        pick -= kSymbolWeights[s];
    }
    return kSymbols - 1;
}

SpinResult SlotGame::spin(int64_t bet) {
    SpinResult r;
    r.bet = bet;
    r.spin = m_spins;
    if (bet < 1 || bet > kMaxBet) {
        r.error = "bet out of range";
    } else if (bet > m_balance) {
        r.error = "balance too low";
    }
    if (!r.error.empty()) {
        // A refusal returns before the counter and generator are touched, so it does not alter
        // later spins.
        r.refused = true;
        r.balance = m_balance;
        return r;
    }
    r.spin = ++m_spins;
    for (auto& s : r.stops) s = drawSymbol();
    r.win = linePay(r.stops, bet);
    // The bet was checked against the balance, so paying it cannot go below zero. From 1000, a bet
    // of 10 that wins 60 leaves 1050.
    m_balance += r.win - bet;
    r.balance = m_balance;
    return r;
}

RewardResult SlotGame::reward(std::string_view kind) {
    RewardResult r;
    r.kind = std::string(kind);
    if (kind == "ad") {
        r.amount = kAdReward;
    } else if (kind == "scratch" && m_spins >= m_nextScratchAt) {
        // The draw is 0 to 9, giving 5 to 50 in steps of 5.
        r.amount = 5 + static_cast<int64_t>(m_rng() % 10) * 5;
        // Counts from the present spin, not from when the scratch fell due, so unclaimed scratches
        // do not add up.
        m_nextScratchAt = m_spins + kSpinsPerScratch;
    }
    m_balance += r.amount;
    r.balance = m_balance;
    return r;
}

std::optional<int64_t> decodeSpinRequest(std::string_view bytes) {
    int64_t bet = 0;
    const bool ok = eachField(bytes, [&](int field, int wireType, Reader& r, bool& taken) {
        // Other fields, or field 1 with another type, are left for eachField to skip. An empty
        // message therefore decodes as bet 0, and a repeated field keeps its last value.
        if (field != 1 || wireType != 0) return true;
        uint64_t v = 0;
        taken = true;
        if (!r.varint(v)) return false;
        bet = static_cast<int64_t>(v);
        return true;
    });
    if (!ok) return std::nullopt;
    return bet;
}

std::optional<std::string> decodeRewardRequest(std::string_view bytes) {
    std::string kind;
    const bool ok = eachField(bytes, [&](int field, int wireType, Reader& r, bool& taken) {
        if (field != 1 || wireType != 2) return true;
        std::string_view s;
        taken = true;
        if (!r.bytes(s)) return false;
        // Copied because the view points into the caller's bytes.
        kind = std::string(s);
        return true;
    });
    if (!ok) return std::nullopt;
    return kind;
}

std::string encodeSpinResult(const SpinResult& r) {
    std::string out;
    if (!r.refused) {
        std::string packed;
        for (int32_t s : r.stops) putVarint(packed, static_cast<uint64_t>(static_cast<int64_t>(s)));
        // Stops are packed into one field and zeros are kept, as position tells the reel: 0 0 3 1
        // 4 becomes 0A 05 00 00 03 01 04.
        putKey(out, 1, 2);
        putVarint(out, packed.size());
        out += packed;
    }
    putIntField(out, 2, r.win);
    putIntField(out, 3, r.balance);
    putIntField(out, 4, r.bet);
    putIntField(out, 5, r.spin);
    putBytesField(out, 6, r.error);
    return out;
}

std::string encodeRewardResult(const RewardResult& r) {
    std::string out;
    putBytesField(out, 1, r.kind);
    // A reward of 0 is left off the wire, and a proto3 reader takes the absent field as 0.
    putIntField(out, 2, r.amount);
    putIntField(out, 3, r.balance);
    return out;
}

}  // namespace rh::gameserver
