// The "pb" module as scripts use it, checked against libprotobuf itself where bytes are involved.
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>

#include "lua_fixture.h"

namespace rh::modules::test {
namespace {

namespace gp = google::protobuf;

constexpr const char* kGameProto = R"lua(
syntax = "proto3";
package game;
enum Suit { SUIT_NONE = 0; HEARTS = 1; SPADES = 2; }
message Card { Suit suit = 1; int32 rank = 2; }
message Player {
  int64 uid = 1; string name = 2; int32 level = 3; uint64 big = 4; sint32 delta = 5; sint64 delta64 = 6;
  fixed32 f32 = 7; fixed64 f64 = 8; sfixed32 sf32 = 9; sfixed64 sf64 = 10; float ratio = 11; double exp = 12;
  bool vip = 13; bytes blob = 14;
  repeated int32 scores = 15;
  repeated Card hand = 16;
  map<string, int64> wallet = 17;
  map<int32, Card> slots = 18;
  oneof reward { int32 coins = 19; string item = 20; }
  Suit fav = 21;
  Inner inner = 22;
  optional int32 opt = 23;
  repeated string tags = 24;
  repeated Suit suits = 25;
  message Inner { repeated string tags = 1; Inner child = 2; }
}
)lua";

constexpr const char* kLegacyProto = R"lua(
syntax = "proto2";
package legacy;
message Old {
  enum Color { RED = 1; BLUE = 2; }
  optional int32 a = 1 [default = 42];
  optional string s = 2 [default = "hi"];
  required int32 r = 3;
  repeated int32 unpacked = 4;
  repeated int32 packed = 5 [packed = true];
  optional Color c = 6 [default = BLUE];
  optional group G = 7 { optional int32 x = 8; }
  optional int64 big = 9 [default = -9000000000];
}
)lua";

gp::FileDescriptorProto parseProto(const char* text, const char* name) {
    gp::io::ArrayInputStream in(text, static_cast<int>(strlen(text)));
    gp::io::Tokenizer tok(&in, nullptr);
    gp::compiler::Parser parser;
    gp::FileDescriptorProto proto;
    EXPECT_TRUE(parser.Parse(&tok, &proto));
    proto.set_name(name);
    return proto;
}

class Pb : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        setGlobal("game_proto", kGameProto);
        setGlobal("legacy_proto", kLegacyProto);
        ASSERT_EQ(run(R"lua(
      pb = require "pb"
      assert(pb.loadproto(game_proto, "game.proto"))
      assert(pb.loadproto(legacy_proto, "legacy.proto"))
    )lua"),
                  "");
    }
};

// A libprotobuf pool with the same files, for checking bytes both ways.
class PbInterop : public Pb {
protected:
    void SetUp() override {
        Pb::SetUp();
        ASSERT_NE(m_pool.BuildFile(parseProto(kGameProto, "game.proto")), nullptr);
        m_player = m_pool.FindMessageTypeByName("game.Player");
        ASSERT_NE(m_player, nullptr);
    }
    std::unique_ptr<gp::Message> parse(const std::string& bytes) {
        std::unique_ptr<gp::Message> m(m_factory.GetPrototype(m_player)->New());
        EXPECT_TRUE(m->ParseFromString(bytes));
        return m;
    }
    gp::DescriptorPool m_pool;
    gp::DynamicMessageFactory m_factory{&m_pool};
    const gp::Descriptor* m_player = nullptr;
};

constexpr const char* kFullPlayer = R"lua({
  uid = math.maxinteger, name = "Ada", level = -7, big = -1, delta = -123456, delta64 = math.mininteger,
  f32 = 4294967295, f64 = 77, sf32 = -2147483648, sf64 = -5, ratio = 0.5, exp = 1e300, vip = true,
  blob = "\0\1\2\255", scores = {1, -1, 300000}, hand = {{suit = "HEARTS", rank = 12}, {suit = "SPADES", rank = 1}},
  wallet = {gold = 9007199254740993, gems = -3}, slots = {[3] = {suit = "HEARTS", rank = 2}, [-1] = {rank = 5}},
  item = "sword", fav = "SPADES", inner = {tags = {"a", ""}, child = {tags = {"deep"}, child = {}}}, opt = 0,
  tags = {"x", "y"}, suits = {"HEARTS", "SUIT_NONE", "SPADES"},
})lua";

TEST_F(Pb, EveryFieldKindSurvivesARoundTrip) {
    EXPECT_EQ(run(std::string("local msg = ") + kFullPlayer + R"lua(
    local bytes = pb.encode("game.Player", msg)
    local back = assert(pb.decode(".game.Player", bytes))
    -- a slot entry without a suit reads the enum's zero value through the defaults metatable
    assert(back.slots[-1].suit == "SUIT_NONE" and rawget(back.slots[-1], "suit") == nil)
    msg.slots[-1].suit = nil
    eq(back, msg)
    assert(math.type(back.uid) == "integer" and back.uid == math.maxinteger)
    -- without maps (whose order follows the table) re-encoding gives the same bytes
    back.wallet, back.slots, msg.wallet, msg.slots = nil, nil, nil, nil
    assert(pb.encode("game.Player", back) == pb.encode("game.Player", msg))
  )lua"),
              "");
}

TEST_F(PbInterop, BytesAgreeWithLibprotobuf) {
    ASSERT_EQ(run(std::string("local msg = ") + kFullPlayer + R"lua(
    msg.wallet = {gold = 1}  -- one entry per map keeps the byte order fixed
    msg.slots = {[3] = {rank = 2}}
    ours = pb.encode("game.Player", msg)
  )lua"),
              "");
    auto fromLua = parse(global("ours"));
    std::unique_ptr<gp::Message> expected(m_factory.GetPrototype(m_player)->New());
    ASSERT_TRUE(gp::TextFormat::ParseFromString(R"lua(
    uid: 9223372036854775807 name: "Ada" level: -7 big: 18446744073709551615 delta: -123456
    delta64: -9223372036854775808 f32: 4294967295 f64: 77 sf32: -2147483648 sf64: -5 ratio: 0.5 exp: 1e300
    vip: true blob: "\000\001\002\377" scores: [1, -1, 300000]
    hand { suit: HEARTS rank: 12 } hand { suit: SPADES rank: 1 }
    wallet { key: "gold" value: 1 } slots { key: 3 value { rank: 2 } }
    item: "sword" fav: SPADES inner { tags: "a" tags: "" child { tags: "deep" child {} } } opt: 0
    tags: "x" tags: "y" suits: [HEARTS, SUIT_NONE, SPADES]
  )lua",
                                                expected.get()));
    EXPECT_TRUE(gp::util::MessageDifferencer::Equals(*fromLua, *expected)) << fromLua->DebugString();
    // libprotobuf writes fields in number order, as we do: the bytes are the same.
    EXPECT_EQ(global("ours"), expected->SerializeAsString());

    // And the other way: libprotobuf's bytes decode to the same table.
    setGlobal("theirs", expected->SerializeAsString());
    EXPECT_EQ(run(R"lua(
    local back = assert(pb.decode("game.Player", theirs))
    assert(back.big == -1 and back.delta64 == math.mininteger and back.item == "sword" and back.coins == nil)
    assert(back.wallet.gold == 1 and back.slots[3].rank == 2 and back.inner.child.tags[1] == "deep")
    assert(back.opt == 0 and rawget(back, "opt") == 0, "proto3 optional keeps an explicit zero")
  )lua"),
              "");
}

TEST_F(Pb, Proto3DefaultsAndPresence) {
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("game.Player", {level = 0, name = "", vip = false, fav = "SUIT_NONE", opt = 0})
    assert(bytes == "\184\1\0", "zero values are not written, except for fields with presence")
    local m = pb.decode("game.Player", "")
    assert(m.uid == 0 and math.type(m.uid) == "integer" and m.name == "" and m.vip == false)
    assert(m.ratio == 0.0 and m.fav == "SUIT_NONE" and m.blob == "")
    assert(m.opt == nil and m.coins == nil and m.item == nil, "presence fields have no default")
    assert(m.scores == nil and m.hand == nil and m.wallet == nil and m.inner == nil)
    assert(next(m) == nil, "defaults are not in the table itself")
    -- a oneof keeps the member that was set
    local r = pb.decode("game.Player", pb.encode("game.Player", {coins = 5}))
    assert(r.coins == 5 and r.item == nil)
  )lua"),
              "");
}

TEST_F(Pb, Proto2DefaultsGroupsAndPacking) {
    EXPECT_EQ(run(R"lua(
    local m = pb.decode("legacy.Old", "")
    assert(m.a == 42 and m.s == "hi" and m.c == "BLUE" and m.big == -9000000000 and m.r == 0)
    local msg = {a = 1, r = 2, unpacked = {1, 2}, packed = {3, 4}, g = {x = 9}, c = "RED"}  -- a group's field is its lower-cased name
    local bytes = pb.encode("legacy.Old", msg)
    -- unpacked: one tag per element; packed: one length-delimited run
    assert(bytes:find("\32\1\32\2", 1, true) and bytes:find("\42\2\3\4", 1, true))
    eq(pb.decode("legacy.Old", bytes), msg)
    -- either form decodes into either kind of field
    local swapped = "\34\2\1\2" .. "\40\3\40\4"
    eq(pb.decode("legacy.Old", swapped), {unpacked = {1, 2}, packed = {3, 4}})
  )lua"),
              "");
}

TEST_F(Pb, OptionsForEnumsAndInt64) {
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("game.Player", {fav = 2, uid = math.mininteger, big = -1, suits = {1, "SPADES", 7}})
    pb.option("enum_as_value")
    local m = pb.decode("game.Player", bytes)
    assert(m.fav == 2 and m.suits[2] == 2 and pb.decode("game.Player", "").fav == 0)
    pb.option("enum_as_name")
    m = pb.decode("game.Player", bytes)
    assert(m.fav == "SPADES" and m.suits[1] == "HEARTS" and m.suits[3] == 7, "unknown numbers stay numbers")

    pb.option("int64_as_string")
    m = pb.decode("game.Player", bytes)
    assert(m.uid == "-9223372036854775808" and m.big == "18446744073709551615", m.big)
    assert(pb.decode("legacy.Old", "").big == "-9000000000")
    assert(pb.encode("game.Player", m) == bytes, "decimal strings encode back to the same integers")
    pb.option("int64_as_number")
    m = pb.decode("game.Player", bytes)
    assert(m.uid == math.mininteger and m.big == -1)
    fails(function() pb.option("bogus") end, "unknown option")
  )lua"),
              "");
}

TEST_F(Pb, WrongFieldTypesAndUnknownTypesRaise) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      {{name = 1}, "game.Player.name': string expected, got number"},
      {{level = "x"}, "integer expected, got string"},
      {{level = 1.5}, "no integer representation"},
      {{level = 2^40}, "out of range"},
      {{f32 = -1}, "out of range"},
      {{vip = 1}, "boolean expected"},
      {{ratio = "0.5"}, "number expected"},
      {{hand = 5}, "table expected"},
      {{hand = {1}}, "table expected, got number"},
      {{fav = "NOPE"}, "'NOPE' is not a value of enum game.Suit"},
      {{uid = "12x"}, "not a decimal integer"},
      {{big = "-1"}, "negative"},
      {{uid = "99999999999999999999"}, "out of range"},
      {{wallet = {gold = "x"}}, "not a decimal integer"},
      {{wallet = {[1] = 1}}, "string expected, got number"},
      {{inner = {child = {child = {tags = {{}}}}}}, "string expected, got table"},
    }
    for i, c in ipairs(cases) do
      fails(function() pb.encode("game.Player", c[1]) end, c[2])
    end
    fails(function() pb.encode("game.Nobody", {}) end, "unknown message type 'game.Nobody'")
    fails(function() pb.decode("game.Nobody", "") end, "unknown message type")
    fails(function() pb.encode("game.Player", "x") end, "table expected")
    -- an error leaves the module usable
    assert(pb.encode("game.Card", {rank = 1}) == "\16\1")
  )lua"),
              "");
}

TEST_F(Pb, MalformedBytesGiveNilAndAMessage) {
    EXPECT_EQ(run(R"lua(
    local good = pb.encode("game.Player", {name = "abc", hand = {{rank = 1}}, uid = 300})
    local cases = {
      {"\8", "bad varint"},
      {"\8\128", "bad varint"},
      {"\8\255\255\255\255\255\255\255\255\255\255\1", "bad varint"},   -- more than ten bytes
      {"\18\5ab", "length runs past the end"},
      {"\18", "truncated length"},
      {"\15", "invalid wire type"},
      {"\0\1", "field number 0"},
      {"\12", "unexpected end%-group"},
      {"\203\1", "unterminated group"},                -- unknown field 25, start group, never ended
      {"\77\1\2", "truncated fixed32"},                -- sf32 (fixed32) cut short
      {"\130\1\3\8\1", "length runs past"},            -- hand: length 3, only 2 bytes
      {"\130\1\2\8\128", "bad varint"},          -- inside a nested message
      {good:sub(1, #good - 1), "past the end"},
    }
    for i, c in ipairs(cases) do
      local v, err = pb.decode("game.Player", c[1])
      assert(v == nil and err and err:find(c[2]), "case " .. i .. ": " .. tostring(err))
    end
    -- random garbage never crashes; whatever decodes re-encodes
    math.randomseed(7)
    for i = 1, 2000 do
      local n = math.random(0, 40)
      local t = {}
      for j = 1, n do t[j] = string.char(math.random(0, 255)) end
      local v = pb.decode("game.Player", table.concat(t))
      if v then assert(type(pb.encode("game.Player", v)) == "string") end
    end
  )lua"),
              "");
}

TEST_F(Pb, UnknownFieldsAndMismatchedWireTypesAreSkipped) {
    EXPECT_EQ(run(R"lua(
    -- field 99 (varint), field 100 (len), a group 101 holding a varint, then rank = 3
    local bytes = "\152\6\1" .. "\162\6\2hi" .. "\171\6\8\1\172\6" .. "\16\3"
    eq(pb.decode("game.Card", bytes), {rank = 3})
    -- rank sent as a string (wire type 2): not rank
    eq(pb.decode("game.Card", "\18\1x"), {})
  )lua"),
              "");
}

// A list or map may come in several runs with other fields between them; the runs add up, and the elements
// of a run share their type's defaults.
TEST_F(Pb, ListsAndMapsSplitAcrossTheWireAddUp) {
    EXPECT_EQ(run(R"lua(
    local a = pb.encode("game.Player", {hand = {{suit = "HEARTS", rank = 1}}, scores = {1}, wallet = {gold = 1}})
    local b = pb.encode("game.Player", {name = "x"})
    local c = pb.encode("game.Player", {hand = {{rank = 2}, {suit = "SPADES"}, {}}, scores = {2, 3}, wallet = {gems = 2}})
    local bytes = a .. b .. c
    local m = assert(pb.decode("game.Player", bytes))
    eq(m, {name = "x", scores = {1, 2, 3}, wallet = {gold = 1, gems = 2},
           hand = {{suit = "HEARTS", rank = 1}, {rank = 2}, {suit = "SPADES"}, {}}})
    assert(m.hand[2].suit == "SUIT_NONE" and m.hand[3].rank == 0 and m.hand[4].suit == "SUIT_NONE")
    assert(getmetatable(m.hand[2]) == getmetatable(m.hand[1]))
    -- a list encodes as its elements one after another; defaults seen through the metatable are not written
    assert(pb.encode("game.Player", {hand = m.hand}) == pb.encode("game.Player", {hand = {m.hand[1]}}) ..
      pb.encode("game.Player", {hand = {{rank = 2}}}) .. pb.encode("game.Player", {hand = {{suit = "SPADES"}, {}}}))
    -- every cut of the joined bytes decodes or fails cleanly
    for i = 0, #bytes - 1 do
      local v, err = pb.decode("game.Player", bytes:sub(1, i))
      assert(v or type(err) == "string")
    end
  )lua"),
              "");
}

// Lists whose elements hold lists and maps of their own type, so the elements of several levels decode at once.
TEST_F(Pb, SelfNestedListsRoundTrip) {
    EXPECT_EQ(run(R"lua(
    assert(pb.loadproto("syntax = 'proto3'; package r;" ..
                        "message Node { repeated Node kids = 1; int32 v = 2; map<string, Node> named = 3; }", "r.proto"))
    local function tree(d)
      local n = {v = d + 1, kids = {}}
      if d > 0 then
        for i = 1, 3 do n.kids[i] = tree(d - 1) end
        n.named = {a = tree(d - 1), b = {v = 7}}
      end
      return n
    end
    local bytes = pb.encode("r.Node", tree(3))
    local back = assert(pb.decode("r.Node", bytes))
    assert(back.kids[2].kids[3].v == 2 and back.kids[1].named.a.kids[3].v == 1 and back.named.b.v == 7)
    assert(back.kids[3].kids[1].kids[2].kids == nil, "an empty list is not on the wire")
    assert(pb.encode("r.Node", back) == bytes)
  )lua"),
              "");
}

TEST_F(Pb, NestingIsBounded) {
    EXPECT_EQ(run(R"lua(
    local cycle = {}
    cycle.child = cycle
    fails(function() pb.encode("game.Player.Inner", cycle) end, "nesting deeper than 100")
    local ok = {}
    local t = ok
    for i = 1, 99 do t.child = {}; t = t.child end
    local bytes = pb.encode("game.Player.Inner", ok)
    assert(pb.decode("game.Player.Inner", bytes))
    -- 150 levels on the wire
    local function varint(n)
      local s = ""
      while n >= 128 do s = s .. string.char(n % 128 + 128); n = n // 128 end
      return s .. string.char(n)
    end
    local deep = ""
    for i = 1, 150 do deep = "\18" .. varint(#deep) .. deep end
    local v, err = pb.decode("game.Player.Inner", deep)
    assert(v == nil and err:find("nesting"), tostring(err))
  )lua"),
              "");
}

TEST_F(Pb, LongMessagesGetMultiByteLengths) {
    EXPECT_EQ(run(R"lua(
    local names = {}
    for i = 1, 3000 do names[i] = ("tag%05d"):format(i) end
    local msg = {child = {tags = names, child = {tags = {string.rep("x", 70000)}}}}
    local back = assert(pb.decode("game.Player.Inner", pb.encode("game.Player.Inner", msg)))
    eq(back, msg)
  )lua"),
              "");
}

TEST_F(Pb, FinalizersMayUseTheModuleMidCall) {
    // Finalizers run while the module allocates: they must neither share its output buffer nor free the
    // schema under a call that is using it.
    EXPECT_EQ(run(R"lua(
    local inner = {}
    local msg = {name = "outer", hand = {}, inner = {tags = {}}}
    for i = 1, 300 do
      msg.hand[i] = {suit = "HEARTS", rank = i}
      msg.inner.tags[i] = ("t%04d"):format(i)
    end
    local bytes = pb.encode("game.Player", msg)
    for i = 1, 300 do
      setmetatable({}, {__gc = function()
        local ok, s = pcall(pb.encode, "game.Card", {rank = i % 100 + 1})
        if ok then inner[#inner + 1] = s end
        if i == 150 then pb.clear() end
      end})
    end
    local decoded = 0
    for round = 1, 20 do
      local ok, back = pcall(pb.decode, "game.Player", bytes)
      if not ok then  -- once cleared, the type is gone for later calls
        assert(back:find("unknown message type"), back)
        break
      end
      assert(#back.hand == 300 and back.hand[300].rank == 300 and back.inner.tags[300] == "t0300")
      decoded = decoded + 1
      collectgarbage("step")
    end
    assert(#inner > 0, "finalizers ran")
    collectgarbage()
    for _, s in ipairs(inner) do assert(#s == 2 and s:byte(1) == 16, #s) end
  )lua"),
              "");
}

TEST_F(Pb, Reflection) {
    EXPECT_EQ(run(R"lua(
    local name, basename, kind = pb.type("game.Player")
    assert(name == ".game.Player" and basename == "Player" and kind == "message")
    assert(select(3, pb.type(".game.Suit")) == "enum")
    assert(select(3, pb.type("game.Player.WalletEntry")) == "map")
    assert(pb.type("game.Nobody") == nil)

    local seen = {}
    for n, b, k in pb.types() do seen[n] = k end
    assert(seen[".game.Card"] == "message" and seen[".game.Suit"] == "enum" and seen[".legacy.Old.Color"] == "enum")
    assert(seen[".game.Player.Inner"] == "message" and seen[".legacy.Old.G"] == "message")

    local fields = pb.fields("game.Player")
    assert(#fields == 25)
    eq(fields[1], {name = "uid", number = 1, type = "int64", label = "optional"})
    eq(fields[16], {name = "hand", number = 16, type = ".game.Card", label = "repeated"})
    assert(fields[19].oneof == "reward" and fields[23].oneof == nil)
    local old = pb.fields("legacy.Old")
    assert(old[1].default == 42 and old[3].label == "required" and old[6].default == "BLUE")
    eq(pb.fields("game.Suit")[2], {name = "HEARTS", number = 1})
    assert(pb.fields("game.Nobody") == nil)

    assert(pb.enum("game.Suit", "SPADES") == 2 and pb.enum(".game.Suit", 1) == "HEARTS")
    assert(pb.enum("game.Suit", 9) == nil and pb.enum("game.Suit", "NOPE") == nil)
    fails(function() pb.enum("game.Nope", 1) end, "unknown enum type")
  )lua"),
              "");
}

TEST_F(Pb, LoadingDescriptorSets) {
    gp::FileDescriptorSet set;
    // Dependent file first: load() orders the files itself.
    *set.add_file() = parseProto(R"lua(
    syntax = "proto3"; package shop; import "base.proto"; import "google/protobuf/timestamp.proto";
    message Order { base.Money price = 1; google.protobuf.Timestamp at = 2; })lua",
                                 "shop.proto");
    *set.add_file() =
        parseProto(R"lua(syntax = "proto3"; package base; message Money { int64 cents = 1; })lua", "base.proto");
    setGlobal("set_bytes", set.SerializeAsString());
    gp::FileDescriptorSet missing;
    *missing.add_file() = set.file(0);
    setGlobal("missing_bytes", missing.SerializeAsString());

    EXPECT_EQ(run(R"lua(
    pb.clear()
    assert(pb.type("game.Player") == nil, "clear drops every type")
    local ok, err = pb.load(missing_bytes)
    assert(ok == false and err:find("base.proto"), tostring(err))
    assert(pb.load(set_bytes) == true)
    local again, why = pb.load(set_bytes)
    assert(again == true, "loading the same files again is harmless: " .. tostring(why))
    local order = {price = {cents = 1999}, at = {seconds = 1700000000, nanos = 5}}
    eq(pb.decode("shop.Order", pb.encode("shop.Order", order)), order)

    local ok2, err2 = pb.load("\255garbage")
    assert(ok2 == false and err2:find("FileDescriptorSet"), tostring(err2))
  )lua"),
              "");
}

TEST_F(Pb, LoadingProtoText) {
    EXPECT_EQ(run(R"lua(
    local ok, err = pb.loadproto("syntax = \"proto3\";\nmessage Broken { int32 x = ; }", "broken.proto")
    assert(ok == false and err:find("broken.proto:2:"), tostring(err))
    ok, err = pb.loadproto('syntax = "proto3"; import "nowhere.proto"; message A { int32 x = 1; }', "a.proto")
    assert(ok == false and err:find("nowhere.proto"), tostring(err))
    ok, err = pb.loadproto('syntax = "proto3"; package other; message X { int32 x = 1; }', "game.proto")
    assert(ok == false and err:find("a different file of this name is already loaded"), tostring(err))
    ok, err = pb.loadproto('syntax = "proto3"; package game; message Card { string other = 1; }', "clash.proto")
    assert(ok == false and err:find("already defined"), tostring(err))
    -- without a file name the text names itself: the same text twice is fine
    local text = 'syntax = "proto3"; package extra; message Ping { uint32 seq = 1; }'
    assert(pb.loadproto(text) and pb.loadproto(text))
    assert(pb.decode("extra.Ping", pb.encode("extra.Ping", {seq = 7})).seq == 7)
    -- a type known before clear is unknown after it, and encoding fails cleanly
    pb.clear()
    fails(function() pb.encode("extra.Ping", {}) end, "unknown message type")
  )lua"),
              "");
}

}  // namespace
}  // namespace rh::modules::test
