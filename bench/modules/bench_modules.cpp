// bench_modules: one run prints
//   - our "rapidjson" against Debian's lua-cjson, both in the same Lua state, on a ~1 MB game JSON
//     generated deterministically: decode and encode throughput ratios (goals: decode >= 1.5, encode >= 2.5);
//   - our "pb" against protoc-generated C++ on a typical game message (10 scalars, 20 sub-messages):
//     time ratios for encode, decode and both (goal <= 3), with two references: the cost of merely
//     building the decoded tables in plain Lua (the floor of any table-producing binding), and
//     libprotobuf's own reflection (DynamicMessage), which is why the codec works on the wire directly.
//     Encoding has its floor too: reading every field of the tables in plain Lua; and the cost of one call
//     with no work (an empty message) shows what the module's per-call set-up takes.
//
// Each figure is the best of five batches; a batch repeats the work for at least kBatchSeconds.

#include <google/protobuf/dynamic_message.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <lua.hpp>
#include <memory>
#include <sstream>
#include <string>

#include "bench/support/report.h"
#include "game_state.pb.h"
#include "modules/modules.h"

namespace {

const double kBatchSeconds = rh::bench::sized(0.25, 0.0);  // the smoke run: one call per batch

// Seconds on a steady clock, which does not jump when the system time is set. The starting point
// is arbitrary, so only differences between two readings have a meaning.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Gives scripts the same clock that the C++ measure reads, so times from the two sides can be
// compared directly. The returned 1 tells Lua that one value on the stack is the result.
int luaNow(lua_State* L) {
    lua_pushnumber(L, now());
    return 1;
}

// Returns seconds per call. The best batch is kept because interference from the rest of the
// machine can only add time. With batches of 0.25 s, work that takes 1 ms runs about 250 times in
// each. The clock is read after each call here and in the Lua version, so its cost falls on both
// sides.
template <class F>
double measure(F&& work) {
    double best = std::numeric_limits<double>::max();
    for (int batch = 0; batch < 5; ++batch) {
        long n = 0;
        const double t0 = now();
        double t = t0;
        // Testing at the end guarantees at least one call, so n is never zero in the division,
        // even when the batch length is 0.
        do {
            work();
            ++n;
        } while ((t = now()) - t0 < kBatchSeconds);
        best = std::min(best, (t - t0) / static_cast<double>(n));
    }
    return best;
}

// The Lua halves are timed on the Lua side with the same best-of-five rule.
// Shared by both halves: the best time per call of f over five batches of at least BATCH seconds.
constexpr const char* kMeasure = R"lua(
function measure(f)
  collectgarbage()
  local best = math.huge
  for _ = 1, 5 do
    local n, t0, t = 0, now(), 0
    repeat f(); n = n + 1; t = now() until t - t0 >= BATCH
    best = math.min(best, (t - t0) / n)
  end
  return best
end
)lua";

// The JSON half: data generation and the comparison with cjson.
constexpr const char* kJsonScript = R"lua(
local json = require "rapidjson"
local cjson = assert(package.loadlib(CJSON_PATH, "luaopen_cjson"))()


-- Deterministic game data: players with inventories, histories, castles, tags.
local seed = 20240601
local function rnd(n) seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n end
local words = {"spin", "reel", "bonus", "jackpot", "wild", "scatter", "gold", "gem", "castle", "dragon",
               "coin", "star", "lucky", "seven", "cherry", "bell"}
local function word() return words[rnd(#words) + 1] end
local function player(i)
  local inv = {}
  for k = 1, 8 do
    inv[k] = {item = word() .. "_" .. rnd(1000), count = rnd(100000), rarity = rnd(5) + 1, bonus = rnd(10000) / 100,
              props = {level = rnd(50), tradable = rnd(2) == 1, color = word()}}
  end
  local history = {}
  for k = 1, 10 do history[k] = rnd(1000000) end
  return {id = 100000 + i, name = word() .. word() .. i, level = rnd(200), coins = rnd(2 ^ 31) * 4096,
          vip = rnd(3) == 0, ratio = rnd(1000000) / 997, tags = {word(), word(), word()}, inventory = inv,
          history = history, motto = "Spin to win \"" .. word() .. "\"\n\tcaf\u{E9} " .. i,
          castle = {x = rnd(512), y = rnd(512), buildings = {{kind = word(), lvl = rnd(20)}, {kind = word(), lvl = rnd(20)}}}}
end
local function makeDoc(n)
  local doc = {version = "1.4.2", generated = 1700000000, players = {}, paylines = {}}
  for i = 1, n do doc.players[i] = player(i) end
  for i = 1, 50 do doc.paylines[i] = {rnd(5), rnd(5), rnd(5), rnd(5), rnd(5)} end
  return doc
end
local per = #cjson.encode(makeDoc(100)) / 100
seed = 20240601
local doc = makeDoc(math.ceil(1000000 / per))
local text = cjson.encode(doc)
JSON_BYTES = #text

-- Both decoders must agree before they are compared.
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
assert(same(json.decode(text), cjson.decode(text)), "decoders disagree")
assert(same(json.decode(json.encode(doc)), doc), "our encoding does not read back")

T_DEC_OURS = measure(function() json.decode(text) end)
T_DEC_CJSON = measure(function() cjson.decode(text) end)
T_ENC_OURS = measure(function() json.encode(doc) end)
T_ENC_CJSON = measure(function() cjson.encode(doc) end)
)lua";

// The pb half runs in a Lua state of its own, so the collector does not also walk the JSON data.
constexpr const char* kPbScript = R"lua(
local pb = require "pb"

-- The same values as the C++ side fills in.
assert(pb.load(DESC_BYTES))
local msg = {uid = 8800123456789, nickname = "LuckySpinner", level = 87, coins = 123456789012, experience = 98765.4321,
             vip = true, avatar = 42, session = "a3f9c2d4e5b60718293a4b5c6d7e8f90", luck = 0.75, streak = -12, items = {}}
for i = 1, 20 do
  msg.items[i] = {id = 1000 + i, name = "item_" .. i, count = i * 1000003, equipped = i % 3 == 0, weight = i * 0.25}
end
PB_BYTES = pb.encode("bench.PlayerState", msg)
local T = "bench.PlayerState"
T_PB_ENC = measure(function() pb.encode(T, msg) end)
T_PB_DEC = measure(function() pb.decode(T, PB_BYTES) end)
T_PB_BOTH = measure(function() pb.decode(T, pb.encode(T, msg)) end)

-- The floor of encoding: reading every field of the message's tables in plain Lua, which any encoder of
-- Lua tables must do at the least.
T_PB_ENC_FLOOR = measure(function()
  local m = msg
  local _, _, _, _, _, _, _, _, _, _ =
    m.uid, m.nickname, m.level, m.coins, m.experience, m.vip, m.avatar, m.session, m.luck, m.streak
  local items = m.items
  for i = 1, #items do
    local it = items[i]
    local _, _, _, _, _ = it.id, it.name, it.count, it.equipped, it.weight
  end
end)
-- What one call costs without work: encoding an empty message.
local empty = {}
T_PB_CALL = measure(function() pb.encode("bench.Item", empty) end)

-- The floor for any binding that hands scripts tables: building the decoded tables in plain Lua, with
-- every string already interned.
local names = {}
for i = 1, 20 do names[i] = "item_" .. i end
T_PB_FLOOR = measure(function()
  local items = {}
  for i = 1, 20 do
    items[i] = {id = 1000 + i, name = names[i], count = i * 1000003, equipped = i % 3 == 0, weight = i * 0.25}
  end
  return {uid = 8800123456789, nickname = "LuckySpinner", level = 87, coins = 123456789012,
          experience = 98765.4321, vip = true, avatar = 42, session = "a3f9c2d4e5b60718293a4b5c6d7e8f90",
          luck = 0.75, streak = -12, items = items}
end)
)lua";

// These values repeat the msg table in kPbScript. main compares the two encodings byte for byte,
// so a change on one side must be made on the other as well.
void fill(bench::PlayerState& m) {
    m.set_uid(8800123456789);
    m.set_nickname("LuckySpinner");
    m.set_level(87);
    m.set_coins(123456789012);
    m.set_experience(98765.4321);
    m.set_vip(true);
    m.set_avatar(42);
    m.set_session("a3f9c2d4e5b60718293a4b5c6d7e8f90");
    // 0.75 is exact in a float, so the narrower type costs no precision against the Lua number.
    m.set_luck(0.75f);
    m.set_streak(-12);
    for (int i = 1; i <= 20; ++i) {
        bench::Item* it = m.add_items();
        it->set_id(1000 + i);
        it->set_name("item_" + std::to_string(i));
        it->set_count(static_cast<int64_t>(i) * 1000003);
        it->set_equipped(i % 3 == 0);
        // Steps of a quarter, from 0.25 to 5, are exact in binary, so Lua and C++ arrive at the
        // same bits.
        it->set_weight(i * 0.25);
    }
}

// A global that is missing or not a number reads as 0, with no error raised. A misspelt name
// therefore shows up as a zero time, or as an infinite throughput where it is the divisor. The pop
// leaves the stack as it was.
double globalNumber(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

std::string globalString(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // The length is passed along because encoded messages may contain zero bytes. The copy is made
    // before the pop, as Lua may free the string once nothing refers to it. A missing global gives
    // an empty string.
    std::string out(s ? s : "", s ? len : 0);
    lua_pop(L, 1);
    return out;
}

}  // namespace

// Prepares a state for the bench scripts; the caller closes it. registerAll comes before any
// script because the scripts require rapidjson and pb, and both now and BATCH must be set before
// the Lua measure is called.
lua_State* newState() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    rh::modules::registerAll(L);
    lua_pushcfunction(L, luaNow);
    lua_setglobal(L, "now");
    lua_pushnumber(L, kBatchSeconds);
    lua_setglobal(L, "BATCH");
    return L;
}

// A syntax error, a runtime error and a failed assert all end here as a message on top of the
// stack. Results do not come back through the return value: scripts leave them in globals, which
// main reads afterwards.
bool runScript(lua_State* L, const char* script) {
    if (luaL_dostring(L, script) == LUA_OK) return true;
    std::fprintf(stderr, "bench script failed: %s\n", lua_tostring(L, -1));
    return false;
}

// Runs the JSON half and then the pb half, each in a state of its own. A script that fails ends
// the program with 1 at once, since the times it should have left would be missing.
int main() {
    // Opened in binary mode because the bytes go to pb.load unchanged, and text mode could alter
    // them on some platforms.
    std::ifstream descFile(RH_BENCH_DESC, std::ios::binary);
    std::stringstream desc;
    desc << descFile.rdbuf();
    const std::string descBytes = desc.str();

    lua_State* L = newState();
    lua_pushstring(L, RH_BENCH_CJSON);
    lua_setglobal(L, "CJSON_PATH");
    // The order matters: kMeasure defines the global function that kJsonScript calls. The local
    // variables of a script end with it, so only its globals reach the lines below.
    if (!runScript(L, kMeasure) || !runScript(L, kJsonScript)) return 1;

    // Megabytes here are 1e6 bytes. Dividing the size by the seconds per call gives the
    // throughput: 1 MB decoded in 0.004 s is 250 MB/s.
    const double mb = globalNumber(L, "JSON_BYTES") / 1e6;
    const double decOurs = globalNumber(L, "T_DEC_OURS"), decCjson = globalNumber(L, "T_DEC_CJSON");
    const double encOurs = globalNumber(L, "T_ENC_OURS"), encCjson = globalNumber(L, "T_ENC_CJSON");
    std::printf("rapidjson vs lua-cjson, %.2f MB game JSON, same Lua state\n", mb);
    // Throughput is better when it is higher, unlike the times reported further down, so the
    // direction is stated for the goal to be read the right way round.
    rh::bench::figure("modules", "json decode against lua-cjson, throughput", mb / decOurs, mb / decCjson, "MB/s", 1.5,
                      rh::bench::Better::Higher);
    rh::bench::figure("modules", "json encode against lua-cjson, throughput", mb / encOurs, mb / encCjson, "MB/s", 2.5,
                      rh::bench::Better::Higher);

    // The JSON results have already been copied into C++ variables, so the document and its text
    // can go before the pb half starts.
    lua_close(L);

    L = newState();
    // Pushed with an explicit length, as the descriptor may contain zero bytes at which
    // lua_pushstring would stop.
    lua_pushlstring(L, descBytes.data(), descBytes.size());
    lua_setglobal(L, "DESC_BYTES");
    if (!runScript(L, kMeasure) || !runScript(L, kPbScript)) return 1;

    bench::PlayerState msg;
    fill(msg);
    // This encoding serves twice: as the input of the C++ decoders and as the reference that the
    // Lua module's bytes are compared with.
    const std::string bytes = msg.SerializeAsString();
    const std::string luaBytes = globalString(L, "PB_BYTES");
    // The string is new on each pass, so its allocation is part of the time, just as pb.encode has
    // to produce a new Lua string per call.
    const double genEnc = measure([&] {
        std::string out;
        msg.SerializeToString(&out);
    });
    // A fresh message per pass makes the decoder pay for building its sub-messages. A reused one
    // would keep their memory from the pass before and look faster than a decoder that starts from
    // nothing.
    const double genDec = measure([&] {
        bench::PlayerState m;
        m.ParseFromString(bytes);
    });
    // Decodes what it has just encoded, not the prepared bytes, to match the nested call timed as
    // T_PB_BOTH.
    const double genBoth = measure([&] {
        std::string out;
        msg.SerializeToString(&out);
        bench::PlayerState m;
        m.ParseFromString(out);
    });

    // The factory owns the prototype and the type data behind its messages, so it has to outlive
    // them. Declared before dyn, it is destroyed after it.
    google::protobuf::DynamicMessageFactory factory;
    const google::protobuf::Message* proto = factory.GetPrototype(bench::PlayerState::descriptor());
    std::unique_ptr<google::protobuf::Message> dyn(proto->New());
    // Filled by parsing, because fill takes the generated class and dyn is a different type built
    // from the same descriptor.
    dyn->ParseFromString(bytes);
    const double dynEnc = measure([&] {
        std::string out;
        dyn->SerializeToString(&out);
    });
    // proto->New() hands over ownership, so each pass holds the message in a unique_ptr and its
    // destruction is timed too, as in the generated decoder's loop.
    const double dynDec = measure([&] {
        std::unique_ptr<google::protobuf::Message> m(proto->New());
        m->ParseFromString(bytes);
    });

    const double pbEnc = globalNumber(L, "T_PB_ENC"), pbDec = globalNumber(L, "T_PB_DEC");
    const double pbBoth = globalNumber(L, "T_PB_BOTH");
    // A difference is printed here but does not stop the run, so the figures still appear before
    // the exit code reports it.
    std::printf("pb vs protoc-generated C++, bench.PlayerState (10 scalars + 20 items, %zu bytes, bytes %s)\n",
                bytes.size(), luaBytes == bytes ? "identical" : "DIFFER");
    // Times on both sides are seconds per call, and the factor 1e6 turns them into microseconds:
    // 0.000002 becomes 2.
    rh::bench::figure("modules", "pb encode against generated C++", pbEnc * 1e6, genEnc * 1e6, "us", 3);
    rh::bench::figure("modules", "pb decode against generated C++", pbDec * 1e6, genDec * 1e6, "us", 3);
    rh::bench::figure("modules", "pb encode+decode against generated C++", pbBoth * 1e6, genBoth * 1e6, "us", 3);
    // The floor builds the same tables with no parsing and with its strings ready made, so the gap
    // up to pbDec is what reading the wire format and creating strings costs.
    const double floor = globalNumber(L, "T_PB_FLOOR");
    rh::bench::figure("modules", "pb decode against its floor (the tables in plain Lua)", pbDec * 1e6, floor * 1e6,
                      "us", 1.2);
    // Reported for comparison with no goal passed, unlike the decode floor above, which has a
    // limit of 1.2.
    rh::bench::compared("modules", "pb encode against its floor (reading the tables in plain Lua)", pbEnc * 1e6,
                        globalNumber(L, "T_PB_ENC_FLOOR") * 1e6, "us");
    rh::bench::info("modules", "pb call of an empty message (encode)", globalNumber(L, "T_PB_CALL") * 1e6, "us");
    rh::bench::info("modules", "libprotobuf reflection encode (no Lua)", dynEnc * 1e6, "us");
    rh::bench::info("modules", "libprotobuf reflection decode (no Lua)", dynDec * 1e6, "us");
    // The last read of a Lua global must come before this. luaBytes is a copy of its own and stays
    // valid for the check below.
    lua_close(L);
    // Differing bytes fail the run whatever the figures say, since the encode times would then
    // belong to different output. This is stricter than the format, which lets fields appear in
    // another order and still decode to the same message.
    if (luaBytes != bytes) {
        std::fprintf(stderr, "pb bytes differ from the generated encoder's\n");
        return 1;
    }
    return rh::bench::finish();
}
