// The "pb" module as scripts use it, checked against libprotobuf itself where bytes are involved.
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>

#include "lua_fixture.h"

namespace rh::modules::test {
namespace {

namespace gp = google::protobuf;

// The schema most tests use (shared with the pb fuzz target).
const std::string& gameProto() {
    // The file is read on the first call and kept for the rest of the process, so each later test
    // reuses the same text. The reference handed out stays valid because the static is never
    // reassigned.
    static const std::string text = readFile(std::string(RH_PB_FIXTURES) + "/game.proto");
    return text;
}

// Turns .proto source into the descriptor form a DescriptorPool can build from. The checks are
// EXPECT rather than ASSERT because the function returns a value: a parse failure marks the test
// as failed, but the incomplete proto is still returned.
gp::FileDescriptorProto parseProto(const char* text, const char* name) {
    // The stream reads straight from the caller's memory without copying it, so the text must stay
    // alive until Parse returns. The length comes from strlen, so a NUL inside the text would end
    // the schema there.
    gp::io::ArrayInputStream in(text, static_cast<int>(strlen(text)));
    gp::io::Tokenizer tok(&in, nullptr);
    gp::compiler::Parser parser;
    gp::FileDescriptorProto proto;
    EXPECT_TRUE(parser.Parse(&tok, &proto));
    // The parser leaves the file name unset, as the source text doesn't contain it. It has to be
    // filled in before BuildFile, which registers files in the pool by name.
    proto.set_name(name);
    return proto;
}

// Gives each test a Lua environment in which pb is loaded and both schemas are registered. Tests
// may clear types, swap the state or change options, because the next test goes through SetUp
// again.
class Pb : public LuaTest {
protected:
    // The base set-up has to run first, since the globals and the script below go into the
    // environment it prepares.
    void SetUp() override {
        LuaTest::SetUp();
        // Both schema texts stay reachable as Lua globals after set-up. Tests that call pb.clear()
        // or switch to a fresh state use game_proto again to reload the types they need.
        setGlobal("game_proto", gameProto());
        setGlobal("legacy_proto", readFile(std::string(RH_PB_FIXTURES) + "/legacy.proto"));
        // pb is assigned as a global on purpose: each run call is a chunk of its own, and a local
        // would be gone when this one ends. The ASSERT matters too, because a fatal failure in
        // SetUp makes gtest skip the test body instead of reporting many follow-on errors.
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
    // The Lua side is prepared first, then libprotobuf's. Both read the same gameProto() text, so
    // a difference in bytes comes from the two implementations and not from two schemas.
    void SetUp() override {
        Pb::SetUp();
        // BuildFile returns null when the descriptor doesn't validate, and the lookup after it can
        // only find types from a file that was built. Both results are asserted because parse()
        // and the test body use m_player without checking it.
        ASSERT_NE(m_pool.BuildFile(parseProto(gameProto().c_str(), "game.proto")), nullptr);
        m_player = m_pool.FindMessageTypeByName("game.Player");
        ASSERT_NE(m_player, nullptr);
    }
    // Reads bytes into a new dynamic message of type game.Player. Bytes that libprotobuf rejects
    // fail the test but still give back a message with whatever was read, so the caller never gets
    // a null pointer. The caller owns the result, which must not outlive m_factory, since dynamic
    // messages depend on the factory that made their prototype.
    std::unique_ptr<gp::Message> parse(const std::string& bytes) {
        std::unique_ptr<gp::Message> m(m_factory.GetPrototype(m_player)->New());
        EXPECT_TRUE(m->ParseFromString(bytes));
        return m;
    }
    // The declaration order counts: the factory below is constructed with the address of this
    // pool, and as members are destroyed in reverse order, the factory goes away before the pool
    // it refers to.
    gp::DescriptorPool m_pool;
    gp::DynamicMessageFactory m_factory{&m_pool};
    // Points into m_pool, which owns the descriptor, so it must not be deleted. It is null until
    // SetUp has found the type.
    const gp::Descriptor* m_player = nullptr;
};

// Lua source for one table, to be pasted after "local msg = ". The values sit on edges: uid and
// delta64 are the ends of the int64 range, big = -1 is the uint64 with all bits set, and gold is
// 2^53 + 1, which a double can't hold, so a detour through floating point would show. opt = 0 and
// the innermost child = {} must survive although they carry no content, and slots[-1] leaves out
// suit so that a default has to be filled in.
constexpr const char* kFullPlayer = R"lua({
  uid = math.maxinteger, name = "Ada", level = -7, big = -1, delta = -123456, delta64 = math.mininteger,
  f32 = 4294967295, f64 = 77, sf32 = -2147483648, sf64 = -5, ratio = 0.5, exp = 1e300, vip = true,
  blob = "\0\1\2\255", scores = {1, -1, 300000}, hand = {{suit = "HEARTS", rank = 12}, {suit = "SPADES", rank = 1}},
  wallet = {gold = 9007199254740993, gems = -3}, slots = {[3] = {suit = "HEARTS", rank = 2}, [-1] = {rank = 5}},
  item = "sword", fav = "SPADES", inner = {tags = {"a", ""}, child = {tags = {"deep"}, child = {}}}, opt = 0,
  tags = {"x", "y"}, suits = {"HEARTS", "SUIT_NONE", "SPADES"},
})lua";

// Encodes with the name game.Player and decodes with .game.Player, so the lookup is also checked
// with and without the leading dot. The bytes are made before msg is changed, and msg is then
// given the entries decoding adds, which lets one deep comparison cover the whole message.
TEST_F(Pb, EveryFieldKindSurvivesARoundTrip) {
    // The innermost child is an empty table, sent as a tag with length 0. It comes back as a
    // message whose tags list is empty and whose own child is nil, because lists get a default
    // here and absent messages don't. The maps are removed only after the deep comparison, so
    // their contents are still checked. The second encode also shows that the added reward and
    // _opt entries don't reach the wire.
    EXPECT_EQ(run(std::string("local msg = ") + kFullPlayer + R"lua(
    local bytes = pb.encode("game.Player", msg)
    local back = pb.decode(".game.Player", bytes)
    -- proto3: what was absent reads as its default, in the table itself; the oneof names its member
    assert(rawget(back.slots[-1], "suit") == "SUIT_NONE" and back.reward == "item" and back.coins == nil)
    assert(#back.inner.child.child.tags == 0 and back.inner.child.child.child == nil)
    msg.slots[-1].suit, msg.reward, msg.inner.child.child.tags = "SUIT_NONE", "item", {}
    msg._opt = "opt"  -- a proto3 optional field is the only member of its oneof "_opt"
    eq(back, msg)
    assert(math.type(back.uid) == "integer" and back.uid == math.maxinteger)
    -- without maps (whose order follows the table) re-encoding gives the same bytes
    back.wallet, back.slots, msg.wallet, msg.slots = nil, nil, nil, nil
    assert(pb.encode("game.Player", back) == pb.encode("game.Player", msg))
  )lua"),
              "");
}

// Checks three things in turn: libprotobuf understands our bytes, its own serialisation of the
// same message is identical, and pb reads that serialisation. A mistake that our encoder and
// decoder share would pass a plain round trip but fails here.
TEST_F(PbInterop, BytesAgreeWithLibprotobuf) {
    // The result goes into the global ours, because C++ picks it up with global() after this chunk
    // has ended. ASSERT stops the test when encoding fails, as nothing would be left to compare.
    ASSERT_EQ(run(std::string("local msg = ") + kFullPlayer + R"lua(
    msg.wallet = {gold = 1}  -- one entry per map keeps the byte order fixed
    msg.slots = {[3] = {rank = 2}}
    ours = pb.encode("game.Player", msg)
  )lua"),
              "");
    // Parsed through libprotobuf's own view of the schema, so wrong field numbers or wire types in
    // our output show up as missing or different fields.
    auto fromLua = parse(global("ours"));
    std::unique_ptr<gp::Message> expected(m_factory.GetPrototype(m_player)->New());
    // The expected message is written by hand in protobuf text format; lua is merely the raw
    // string's delimiter here. Some values look different from the Lua table but are equal: big is
    // 18446744073709551615, which Lua holds as -1, and the blob's octal \377 is Lua's decimal
    // \255. It must parse completely, or the comparisons below would run against a partial
    // message.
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
    // The comparison by field comes before the one by bytes, because on a mismatch the printed
    // message tells which field is wrong, while two differing byte strings tell little.
    EXPECT_TRUE(gp::util::MessageDifferencer::Equals(*fromLua, *expected)) << fromLua->DebugString();
    // libprotobuf writes fields in number order, as we do: the bytes are the same.
    EXPECT_EQ(global("ours"), expected->SerializeAsString());

    // And the other way: libprotobuf's bytes decode to the same table.
    setGlobal("theirs", expected->SerializeAsString());
    // The explicit zero in opt travels as the bytes 184 1 0, that is tag 23 * 8 + 0 = 184 as a
    // two-byte varint and then the value. Its presence is checked with rawget, so that a value
    // supplied through a metatable would not count.
    EXPECT_EQ(run(R"lua(
    local back = assert(pb.decode("game.Player", theirs))
    assert(back.big == -1 and back.delta64 == math.mininteger and back.item == "sword" and back.coins == nil)
    assert(back.wallet.gold == 1 and back.slots[3].rank == 2 and back.inner.child.tags[1] == "deep")
    assert(back.opt == 0 and rawget(back, "opt") == 0, "proto3 optional keeps an explicit zero")
  )lua"),
              "");
}

// What a message decoded from nothing holds, for each default option, in proto3 and in proto2.
TEST_F(Pb, DefaultValuesFollowTheOption) {
    // Each case switches on its options, decodes nothing for one proto3 and one proto2 type, and
    // compares. The three pb.option calls at the end of the loop are needed because options
    // persist: without them a case would inherit the settings of the one before. The last case has
    // nil for both results, so it compares no contents and only requires that filling the
    // self-nested types comes to an end and sets no metatable.
    EXPECT_EQ(run(R"lua(
    local p3 = {uid = 0, name = "", level = 0, big = 0, delta = 0, delta64 = 0, f32 = 0, f64 = 0, sf32 = 0, sf64 = 0,
                ratio = 0.0, exp = 0.0, vip = false, blob = "", scores = {}, hand = {}, wallet = {}, slots = {},
                fav = "SUIT_NONE", tags = {}, suits = {}}
    -- proto2: only the declared defaults
    local p2 = {a = 42, s = "hi", c = "BLUE", big = -9000000000, raw = "\1\2x"}
    local cases = {  -- options, proto3 result, proto2 result
      {{}, p3, {}},
      {{"auto_default_values"}, p3, {}},
      {{"use_default_values"}, p3, p2},
      {{"no_default_values"}, {}, {}},
      {{"no_default_values", "decode_default_array"}, {scores = {}, hand = {}, wallet = {}, slots = {}, tags = {},
        suits = {}}, {unpacked = {}, packed = {}, marks = {}}},
      -- absent messages as if decoded from no bytes, recursively; a type that holds itself once on each path
      {{"no_default_values", "decode_default_message"}, {inner = {child = {}}}, {g = {}}},
      {{"use_default_values", "decode_default_message"}, nil, nil},
    }
    for i, c in ipairs(cases) do
      for _, o in ipairs(c[1]) do pb.option(o) end
      local m3, m2 = pb.decode("game.Player", ""), pb.decode("legacy.Old", "")
      if c[2] then eq(m3, c[2], "case " .. i .. " proto3") end
      if c[3] then eq(m2, c[3], "case " .. i .. " proto2") end
      assert(getmetatable(m3) == nil and getmetatable(m2) == nil)
      pb.option("auto_default_values") pb.option("no_decode_default_array") pb.option("no_decode_default_message")
    end
    -- members of a oneof and proto3 optional fields have presence: never defaulted
    local m = pb.decode("game.Player", "")
    assert(m.coins == nil and m.item == nil and m.reward == nil and m.opt == nil and m.inner == nil)
    -- use_default_metatable: the defaults table is the metatable; the table holds the wire's fields, and
    -- in proto3 empty lists and maps for the absent ones
    pb.option("use_default_metatable")
    local mt = pb.decode("game.Player", pb.encode("game.Player", {level = 3}))
    eq(mt, {level = 3, scores = {}, hand = {}, wallet = {}, slots = {}, tags = {}, suits = {}})
    assert(mt.name == "" and mt.fav == "SUIT_NONE" and getmetatable(mt) == pb.defaults("game.Player"))
    assert(pb.decode("legacy.Old", "").a == 42 and rawget(pb.decode("legacy.Old", ""), "a") == nil)
    pb.option("auto_default_values")
    -- option texts are checked
    fails(function() pb.option("use_defaults") end, "invalid option 'use_defaults'")
  )lua"),
              "");
}

// The 21 options by name: each one exists and is accepted.
TEST_F(Pb, EveryOptionIsKnown) {
    // The list has 24 entries for 21 names: the last three repeat earlier ones, to put enum form,
    // int64 form and default handling back after the loop has gone through their alternatives. The
    // option name is passed to assert as its message, so a rejected option is reported by name.
    EXPECT_EQ(run(R"lua(
    for _, o in ipairs({"enum_as_name", "enum_as_value", "int64_as_number", "int64_as_string", "int64_as_hexstring",
        "auto_default_values", "no_default_values", "use_default_values", "use_default_metatable",
        "decode_default_array", "no_decode_default_array", "decode_default_message", "no_decode_default_message",
        "encode_default_values", "no_encode_default_values", "encode_order", "no_encode_order", "enable_hooks",
        "disable_hooks", "enable_enchooks", "disable_enchooks", "enum_as_name", "int64_as_number",
        "auto_default_values"}) do
      assert(pcall(pb.option, o), o)
    end
  )lua"),
              "");
}

// Covers when a zero value is written and in which order fields go out. Only entries the table
// really holds are candidates: uid is absent from msg and stays off the wire even under
// encode_default_values.
TEST_F(Pb, EncodingDefaultValuesAndOrder) {
    // Tags are field number * 8 + wire type. By default only opt is written, as 184 1 0 for field
    // 23. With encode_default_values come name (2 * 8 + 2 = 18, length 0), level (24), vip (104),
    // the empty packed scores (15 * 8 + 2 = 122, length 0), fav (21 * 8 = 168, as the two bytes
    // 168 1) and opt again. For Card, suit is tag 8 and rank tag 16, so number order gives 8 1 16
    // 2.
    EXPECT_EQ(run(R"lua(
    local msg = {level = 0, name = "", vip = false, fav = "SUIT_NONE", opt = 0, scores = {}}
    assert(pb.encode("game.Player", msg) == "\184\1\0", "zero values are not written, except with presence")
    pb.option("encode_default_values")
    local all = pb.encode("game.Player", msg)
    -- the empty packed list goes out as an empty run too
    assert(all == "\18\0" .. "\24\0" .. "\104\0" .. "\122\0" .. "\168\1\0" .. "\184\1\0", pb.tohex(all))
    pb.option("no_encode_default_values")
    -- fields go out in number order whatever the table's order; encode_order keeps it so
    pb.option("encode_order")
    assert(pb.encode("game.Card", {rank = 2, suit = 1}) == "\8\1\16\2")
    pb.option("no_encode_order")
    assert(pb.encode("game.Card", {rank = 2, suit = 1}) == "\8\1\16\2")
  )lua"),
              "");
}

// The forms a 64-bit value takes on decode, per option, and the forms every integer field takes on encode.
TEST_F(Pb, Int64Forms) {
    // In the first loop option k is compared with column k + 1 of its row. The text options change
    // only values that don't fit 32 bits: 4294967295 stays a number, while 4294967296 becomes
    // "#4294967296" or "#0x100000000", and -2147483649 becomes text on the negative side. uid is a
    // varint and sf64 a fixed-width field, so both ways of reading are covered. The leading # lets
    // encode turn the text back into the same bytes. In the second table level = 4294967295 gives
    // -1, since its low 32 bits are read as signed.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- value, as number, as string, as hex string
      {7, 7, 7, 7},
      {-5, -5, -5, -5},
      {4294967295, 4294967295, 4294967295, 4294967295},
      {4294967296, 4294967296, "#4294967296", "#0x100000000"},
      {-2147483649, -2147483649, "#-2147483649", "#-0x80000001"},
      {math.mininteger, math.mininteger, "#-9223372036854775808", "#-0x8000000000000000"},
    }
    for i, c in ipairs(cases) do
      local bytes = pb.encode("game.Player", {uid = c[1], sf64 = c[1]})
      for k, o in ipairs({"int64_as_number", "int64_as_string", "int64_as_hexstring"}) do
        pb.option(o)
        local m = pb.decode("game.Player", bytes)
        assert(m.uid == c[k + 1] and m.sf64 == c[k + 1], i .. " " .. o .. ": " .. tostring(m.uid))
        assert(pb.encode("game.Player", m) == bytes, "the decoded form encodes back: " .. i .. " " .. o)
      end
      pb.option("int64_as_number")
    end
    -- unsigned: above 2^63 is negative as a Lua integer, text shows it unsigned
    local bytes = pb.encode("game.Player", {big = -1})
    pb.option("int64_as_string")
    assert(pb.decode("game.Player", bytes).big == "#18446744073709551615")
    pb.option("int64_as_hexstring")
    assert(pb.decode("game.Player", bytes).big == "#0xFFFFFFFFFFFFFFFF")
    pb.option("int64_as_number")
    assert(pb.decode("game.Player", bytes).big == -1)
    -- what encode takes for integers: numbers, integral floats, decimal text, "#" and "#0x" text
    local forms = {
      {"level", 300, 300}, {"level", 300.0, 300}, {"level", "300", 300}, {"level", "#300", 300},
      {"level", "#0x12c", 300}, {"level", "#-0x12c", -300}, {"level", " 12 ", 12}, {"level", "0x10", 16},
      {"uid", "#9223372036854775807", math.maxinteger}, {"big", "#18446744073709551615", -1},
      {"big", "#0xFFFFFFFFFFFFFFFF", -1}, {"f32", -1, 4294967295}, {"level", 4294967295, -1},
    }
    for i, c in ipairs(forms) do
      local m = pb.decode("game.Player", pb.encode("game.Player", {[c[1]] = c[2]}))
      assert(m[c[1]] == c[3], i .. ": " .. tostring(m[c[1]]))
    end
  )lua"),
              "");
}

// Shows which conversions encode makes for values that aren't of the field's own type. Booleans
// follow Lua's truth rule, so 0 and "no" count as true. An enum can be given by number or by #
// text, and a number without a name, such as 9, comes back as the number.
TEST_F(Pb, ValuesOfOtherTypesConvertAsLuaDoes) {
    // math.type is compared as well as the value, because Lua finds 1000 and 1000.0 equal and a
    // double decoded as an integer would go unnoticed. For narrowing, 1 << 40 | 5 in an int32
    // field keeps only the low 32 bits and gives 5. The enum keeps the whole value: 1 << 40 as a
    // varint is five groups of seven zero bits (80 five times) followed by 1 << 5, which is 20 in
    // hex.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- field, given, decoded
      {"vip", 1, true}, {"vip", 0, true}, {"vip", "no", true}, {"vip", false, false},
      {"ratio", "0.5", 0.5}, {"exp", "1e3", 1000.0},
      {"fav", 2, "SPADES"}, {"fav", "#1", "HEARTS"}, {"fav", 9, 9},
      -- strings and bytes take a buffer's or a slice's bytes
      {"name", require("pb.buffer").new("hi"), "hi"}, {"blob", require("pb.slice").new("\0\1"), "\0\1"},
      -- 32-bit fields keep the low 32 bits; enums take 64 bits
      {"level", 1 << 40 | 5, 5}, {"f32", (1 << 33) + 7, 7}, {"fav", 1 << 40, 1 << 40},
    }
    for i, c in ipairs(cases) do
      local m = pb.decode("game.Player", pb.encode("game.Player", {[c[1]] = c[2]}))
      assert(m[c[1]] == c[3] and math.type(m[c[1]]) == math.type(c[3]), i .. ": " .. tostring(m[c[1]]))
    end
    assert(pb.tohex(pb.encode("game.Card", {suit = 1 << 40})) == "08 80 80 80 80 80 20")
  )lua"),
              "");
}

// A decoded table gets an extra entry under the oneof's name, holding the name of the member that
// was on the wire. That tells coins = 0 apart from no coins at all.
TEST_F(Pb, OneofsNameTheirSetMember) {
    // no_default_values keeps the decoded tables down to what the bytes held, so the expected
    // tables can be exact. Joining two encoded messages gives one valid message with the fields of
    // both, which is how both members get onto the wire. That check looks at reward alone and says
    // nothing about whether coins stays in the table.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- encoded, decoded
      {{coins = 5}, {coins = 5, reward = "coins"}},
      {{item = "sword"}, {item = "sword", reward = "item"}},
      {{coins = 0}, {coins = 0, reward = "coins"}},  -- a member is present even at zero
      {{}, {}},
      {{opt = 1}, {opt = 1, _opt = "opt"}},  -- proto3 optional: the only member of its synthetic oneof
      {{opt = 0}, {opt = 0, _opt = "opt"}},
    }
    pb.option("no_default_values")
    for i, c in ipairs(cases) do
      eq(pb.decode("game.Player", pb.encode("game.Player", c[1])), c[2], "case " .. i)
    end
    -- both members on the wire: the last one names the oneof
    local both = pb.encode("game.Player", {coins = 1}) .. pb.encode("game.Player", {item = "x"})
    assert(pb.decode("game.Player", both).reward == "item")
    -- the name is not a field: encoding a decoded table ignores it
    assert(pb.encode("game.Player", {coins = 5, reward = "coins"}) == pb.encode("game.Player", {coins = 5}))
    pb.option("auto_default_values")
  )lua"),
              "");
}

// Covers what the proto2 schema adds to the proto3 one: groups, lists that are unpacked by
// default, enum names sharing a number, and extension fields, which are read and written like
// ordinary ones.
TEST_F(Pb, Proto2GroupsPackingEnumAliasesAndExtensions) {
    // find is called with its plain flag because these bytes include pattern characters: 42 is an
    // asterisk and 40 an opening parenthesis. Field 4 unpacked has tag 4 * 8 = 32 before every
    // element, while packed field 5 has tag 5 * 8 + 2 = 42, length 2 and then 3 4. Extension 100
    // as text has tag 802, written as the varint 162 6. The swapped input uses 34 (field 4,
    // length-delimited) and 40 (field 5, varint), the opposite form for both fields.
    EXPECT_EQ(run(R"lua(
    pb.option("no_default_values")
    local msg = {a = 1, r = 2, unpacked = {1, 2}, packed = {3, 4}, g = {x = 9}, c = "RED", note = "ext", marks = {7, 8}}
    local bytes = pb.encode("legacy.Old", msg)
    -- unpacked: one tag per element; packed: one length-delimited run; extensions under their numbers
    assert(bytes:find("\32\1\32\2", 1, true) and bytes:find("\42\2\3\4", 1, true), pb.tohex(bytes))
    assert(bytes:find("\162\6\3ext", 1, true) and bytes:find("\168\6\7\168\6\8", 1, true), pb.tohex(bytes))
    eq(pb.decode("legacy.Old", bytes), msg)
    -- either form decodes into either kind of field
    local swapped = "\34\2\1\2" .. "\40\3\40\4"
    eq(pb.decode("legacy.Old", swapped), {unpacked = {1, 2}, packed = {3, 4}})
    -- BLUE and AZURE share 2: decoding gives the last declared name, encoding takes both
    assert(pb.decode("legacy.Old", pb.encode("legacy.Old", {c = "BLUE"})).c == "AZURE")
    assert(pb.encode("legacy.Old", {c = "AZURE"}) == pb.encode("legacy.Old", {c = 2}))
    assert(pb.enum("legacy.Old.Color", 2) == "AZURE" and pb.enum("legacy.Old.Color", "BLUE") == 2)
    pb.option("auto_default_values")
  )lua"),
              "");
}

// The option affects single fields, list elements and the defaults table alike. pb.defaults is
// asked again after each switch, so a table built for one form must not be handed out under the
// other.
TEST_F(Pb, OptionsForEnums) {
    // suits mixes a number, a name and the undeclared 7 in one list. In name mode 1 turns into
    // HEARTS while 7 stays a number, so no value is lost for want of a name.
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("game.Player", {fav = 2, suits = {1, "SPADES", 7}})
    pb.option("enum_as_value")
    local m = pb.decode("game.Player", bytes)
    assert(m.fav == 2 and m.suits[2] == 2 and pb.decode("game.Player", "").fav == 0)
    assert(pb.defaults("game.Player").fav == 0)
    pb.option("enum_as_name")
    m = pb.decode("game.Player", bytes)
    assert(m.fav == "SPADES" and m.suits[1] == "HEARTS" and m.suits[3] == 7, "unknown numbers stay numbers")
    assert(pb.defaults("game.Player").fav == "SUIT_NONE")
  )lua"),
              "");
}

// Scripts see these texts, so the first table compares the whole message: changing the wording, or
// putting a source position in front, fails the test. The second table searches for a part of the
// message, without patterns, because its texts contain parentheses and dots.
TEST_F(Pb, WrongFieldTypesAndUnknownTypesRaise) {
    // Strings are stricter than in Lua itself: a number is refused for a string field and for a
    // string map key. Errors inside a map name the fields key and value, not the map, because its
    // entries are encoded as small messages. For integers, 1.5 fails for having a fraction and
    // 99999999999999999999 for exceeding 64 bits. In pb.pack the type name is argument 1, so
    // Card's rank, its second field, is argument 3.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- message, the exact error
      {{name = true}, "string expected for field 'name', got boolean"},
      {{name = 123}, "string expected for field 'name', got number"},
      {{level = "x"}, "number/'#number' expected for field 'level', got string"},
      {{level = {}}, "number/'#number' expected for field 'level', got table"},
      {{level = 1.5}, "number/'#number' expected for field 'level', got number"},
      {{level = "#0x1g"}, "number/'#number' expected for field 'level', got string"},
      {{uid = "#99999999999999999999"}, "number/'#number' expected for field 'uid', got string"},
      {{ratio = "half"}, "number expected for field 'ratio', got string"},
      {{hand = 5}, "table expected at field 'hand', got number"},
      {{hand = {1}}, "table expected at field 'hand', got number"},
      {{scores = true}, "table expected at field 'scores', got boolean"},
      {{fav = "NOPE"}, "can not encode unknown enum 'NOPE' at field 'fav'"},
      {{fav = true}, "number/string expected at enum field 'fav', got boolean"},
      {{wallet = {gold = "x"}}, "number/'#number' expected for field 'value', got string"},
      {{wallet = {[true] = 1}}, "string expected for field 'key', got boolean"},
      {{wallet = {[5] = 1}}, "string expected for field 'key', got number"},
      {{inner = {child = {child = {tags = {{}}}}}}, "string expected for field 'tags', got table"},
    }
    for i, c in ipairs(cases) do
      local ok, err = pcall(pb.encode, "game.Player", c[1])
      assert(not ok and err == c[2], i .. ": " .. tostring(err))
    end
    local raises = {
      {function() pb.encode("game.Nobody", {}) end, "type 'game.Nobody' does not exists"},
      {function() pb.decode("game.Nobody", "") end, "type 'game.Nobody' does not exists"},
      {function() pb.pack("game.Nobody") end, "type 'game.Nobody' does not exists"},
      {function() pb.unpack("game.Nobody", "") end, "type 'game.Nobody' does not exists"},
      {function() pb.encode("game.Player", "x") end, "bad argument #2 to 'encode' (table expected, got string)"},
      {function() pb.decode("game.Player", true) end, "string/buffer/slice expected, got boolean"},
      -- pb.pack names the argument the failing field came from
      {function() pb.pack("game.Card", "HEARTS", "x") end,
       "bad argument #3 to 'pack' (number/'#number' expected for field 'rank', got string)"},
      {function() pb.pack("game.Player", nil, 123) end, "bad argument #3 to 'pack' (string expected for field 'name', got number)"},
    }
    for i, c in ipairs(raises) do
      local ok, err = pcall(c[1])
      assert(not ok and err:find(c[2], 1, true), "raises " .. i .. ": " .. tostring(err))
    end
    -- an error leaves the module usable
    assert(pb.encode("game.Card", {rank = 1}) == "\16\1")
  )lua"),
              "");
}

// A known field whose value is cut short or has the wrong wire type raises an error, in contrast
// to unknown fields, which the next test covers. The texts carry positions that help to find the
// spot in a dump, so the offsets are part of what is checked.
TEST_F(Pb, MalformedKnownValuesRaise) {
    // Offsets are counted from 1 and usually name the place where the value should start. In 18 5
    // a b the tag is byte 1, the length byte 2 and the contents start at 3, hence "len 5 at offset
    // 3". Inside a nested message they still count from the start of the outer bytes: in 130 1 2 8
    // 128 the inner value is at 5. hand has the highest number in good and is written last, so
    // removing one byte cuts into it. The fixed seed makes the 2000 random inputs repeatable.
    EXPECT_EQ(run(R"lua(
    local good = pb.encode("game.Player", {name = "abc", hand = {{rank = 1}}, uid = 300})
    local cases = {  -- bytes, the exact error
      {"\8", "invalid varint value at offset 2"},
      {"\8\128", "invalid varint value at offset 2"},
      {"\8\255\255\255\255\255\255\255\255\255\255\1", "invalid varint value at offset 2"},   -- more than ten bytes
      {"\18\5ab", "unfinished bytes (len 5 at offset 3)"},
      {"\18", "invalid bytes length: 0 (at offset 2)"},
      {"\18\10abc", "unfinished bytes (len 10 at offset 3)"},
      {"\77\1\2", "invalid fixed32 value at offset 2"},                -- sf32 (fixed32) cut short
      {"\65\1\2", "invalid fixed64 value at offset 2"},                -- f64 (fixed64) cut short
      {"\130\1\3\8\1", "unfinished bytes (len 3 at offset 4)"},         -- hand: length 3, only 2 bytes
      {"\130\1\2\8\128", "invalid varint value at offset 5"},          -- inside a nested message
      {"\18\1a\8", "invalid varint value at offset 5"},
      -- a known field with a wire type it cannot have
      {"\16\1", "type mismatch for field 'name' at offset 2, bytes expected for type string, got varint"},
      {"\13\1\2\3\4", "type mismatch for field 'uid' at offset 2, varint expected for type int64, got 32bit"},
      {"\130\1\1", "unfinished bytes (len 1 at offset 4)"},
      {"\129\1\1", "type mismatch for repeated field 'hand' at offset 3, bytes expected for type message, got 64bit"},
      {"\121\1", "type mismatch for packed repeated field 'scores' at offset 2, varint expected for type int32, got 64bit"},
      {"\137\1", "type mismatch for repeated field 'wallet' at offset 3, bytes expected for type message, got 64bit"},
      {good:sub(1, #good - 1), "unfinished bytes"},
    }
    for i, c in ipairs(cases) do
      local ok, err = pcall(pb.decode, "game.Player", c[1])
      assert(not ok and err:find(c[2], 1, true), "case " .. i .. ": " .. tostring(err))
    end
    -- random garbage never crashes; whatever decodes re-encodes
    math.randomseed(7)
    for i = 1, 2000 do
      local n = math.random(0, 40)
      local t = {}
      for j = 1, n do t[j] = string.char(math.random(0, 255)) end
      local ok, v = pcall(pb.decode, "game.Player", table.concat(t))
      if ok then assert(type(pb.encode("game.Player", v)) == "string") end
    end
  )lua"),
              "");
}

// What is not a known field's value never raises: unknown fields are skipped, or ignored after their tag
// when they cannot be; a cut-off tag ends the message; a map entry ignores tags other than its own.
TEST_F(Pb, DecodingIsLenientAboutWhatIsNotAKnownValue) {
    // Most inputs end with a valid rank, which proves that reading found its way back after the
    // odd part. 152 6 is field 99 as a varint, and 171 6 to 172 6 is a group with number 101. In
    // 113 16 3 the tag asks for eight bytes but two are left, so only the tag is dropped and 16 3
    // is read as rank = 3. In the first map entry dropping just the tag 3 leaves 10 1 1, the key
    // "\1", and the missing value reads as 0.
    EXPECT_EQ(run(R"lua(
    pb.option("no_default_values")
    local cases = {  -- type, bytes, decoded
      {"game.Card", "\152\6\1" .. "\162\6\2hi" .. "\171\6\8\1\172\6" .. "\16\3", {rank = 3}},  -- varint, len, group
      {"game.Card", "\240\255\255\255\255", {}},          -- a cut-off tag
      {"game.Card", "\16\3\240", {rank = 3}},
      {"game.Card", "\113", {}},                          -- field 14 fixed64, cut off
      {"game.Card", "\113\16\3", {rank = 3}},             -- ... and reading goes on after its tag
      {"game.Card", "\51\1\2\3\4\52", {}},                -- field-0 tags inside an unknown group
      {"game.Card", "\0\1\2\1x\16\4", {rank = 4}},        -- field 0
      {"game.Card", "\12\16\5", {rank = 5}},              -- a stray end-group tag
      {"game.Card", "\79\16\6", {rank = 6}},              -- an invalid wire type on an unknown field
      {"game.Card", "\162\6\120hi", {}},                  -- unknown bytes running past the end
      {"game.Player", "\138\1\4\3\10\1\1", {wallet = {["\1"] = 0}}},   -- inside a map entry
      {"game.Player", "\138\1\7\24\1\10\1k\16\2", {wallet = {k = 2}}},
      {"game.Player", "\138\1\3\10\1k\255", {wallet = {k = 0}}},
    }
    for i, c in ipairs(cases) do
      local ok, v = pcall(pb.decode, c[1], c[2])
      assert(ok, i .. ": " .. tostring(v))
      eq(v, c[3], "case " .. i)
    end
  )lua"),
              "");
}

// A list or map may come in several runs with other fields between them; the runs add up.
TEST_F(Pb, ListsAndMapsSplitAcrossTheWireAddUp) {
    // Concatenated messages decode as one, and name from b ends up between the two runs of hand,
    // scores and wallet. The empty table in c still counts as an element, sent with length 0, so
    // hand has four entries. In the second decode every element is filled with its defaults,
    // including those of the later run. In the last loop a cut between two fields decodes as a
    // shorter message, and any other cut has to raise an error that names an offset.
    EXPECT_EQ(run(R"lua(
    pb.option("no_default_values")
    local a = pb.encode("game.Player", {hand = {{suit = "HEARTS", rank = 1}}, scores = {1}, wallet = {gold = 1}})
    local b = pb.encode("game.Player", {name = "x"})
    local c = pb.encode("game.Player", {hand = {{rank = 2}, {suit = "SPADES"}, {}}, scores = {2, 3}, wallet = {gems = 2}})
    local bytes = a .. b .. c
    local m = pb.decode("game.Player", bytes)
    eq(m, {name = "x", scores = {1, 2, 3}, wallet = {gold = 1, gems = 2},
           hand = {{suit = "HEARTS", rank = 1}, {rank = 2}, {suit = "SPADES"}, {}}})
    pb.option("auto_default_values")
    m = pb.decode("game.Player", bytes)
    assert(m.hand[2].suit == "SUIT_NONE" and m.hand[3].rank == 0 and m.hand[4].suit == "SUIT_NONE")
    -- every cut of the joined bytes decodes or fails cleanly
    for i = 0, #bytes - 1 do
      local ok, v = pcall(pb.decode, "game.Player", bytes:sub(1, i))
      assert(ok or v:find("at offset"), v)
    end
  )lua"),
              "");
}

// Lists whose elements hold lists and maps of their own type, so the elements of several levels decode at once.
TEST_F(Pb, SelfNestedListsRoundTrip) {
    // tree(3) builds 106 nodes: every node above the bottom level has three kids and the named
    // entry a, each a full subtree, plus the leaf b. v is d + 1 and so never zero, which means
    // each built node has a value on the wire. The path kids[3].kids[1].kids[2] goes down from
    // depth 3 to depth 0, where kids is an empty list and its first element nil.
    EXPECT_EQ(run(R"lua(
    assert(pb.loadproto("syntax = 'proto3'; package r;" ..
                        "message Node { repeated Node kids = 1; int32 v = 2; map<string, Node> named = 3; }", "r.proto"))
    local function tree(d)
      local n = {v = d + 1, kids = {}, named = {}}
      if d > 0 then
        for i = 1, 3 do n.kids[i] = tree(d - 1) end
        n.named = {a = tree(d - 1), b = {v = 7, kids = {}, named = {}}}
      end
      return n
    end
    local msg = tree(3)
    local bytes = pb.encode("r.Node", msg)
    local back = pb.decode("r.Node", bytes)
    eq(back, msg)
    assert(back.kids[3].kids[1].kids[2].kids[1] == nil, "an empty list is not on the wire, and decodes as {}")
    assert(pb.encode("r.Node", back) == bytes)
  )lua"),
              "");
}

// Encoding and decoding recurse once per nested message, so both need a limit: a table that
// contains itself would otherwise never finish, and deeply nested bytes could use up the stack.
TEST_F(Pb, NestingIsBounded) {
    // The accepted chain has exactly 100 levels, the outer table and 99 children, so the limit
    // itself is still allowed. The 150-level input is put together by hand because pb.encode would
    // refuse to make it. It grows from the inside out: every step puts tag 18 (field 2,
    // length-delimited) and the current length in front. The lengths soon pass 127 and need a real
    // varint: 300 becomes 172 2.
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
    fails(function() pb.decode("game.Player.Inner", deep) end, "nesting too deep")
  )lua"),
              "");
}

// A length stands in front of its contents and takes more bytes as they grow, so large nested
// messages check that the encoder makes room for it correctly at several levels at once.
TEST_F(Pb, LongMessagesGetMultiByteLengths) {
    // Each name takes ten bytes with its tag and length, so the 3000 of them make 30000 bytes, and
    // the string one level further down has 70000. That requires three-byte lengths for the
    // string, for the message around it and for the message around that.
    EXPECT_EQ(run(R"lua(
    local names = {}
    for i = 1, 3000 do names[i] = ("tag%05d"):format(i) end
    local msg = {tags = {}, child = {tags = names, child = {tags = {string.rep("x", 70000)}}}}
    eq(pb.decode("game.Player.Inner", pb.encode("game.Player.Inner", msg)), msg)
  )lua"),
              "");
}

// With a third argument pb.decode writes into that table and returns the same one, leaving keys
// that aren't fields alone. It is not a merge, though: level was 1 and isn't in the bytes, so its
// default 0 overwrites it.
TEST_F(Pb, DecodeFillsAGivenTable) {
    EXPECT_EQ(run(R"lua(
    local t = {keep = true, level = 1}
    local r = pb.decode("game.Player", pb.encode("game.Player", {name = "n"}), t)
    assert(r == t and t.keep and t.name == "n" and t.level == 0)
    -- nil data decodes as no bytes
    eq(pb.decode("game.Card"), {suit = "SUIT_NONE", rank = 0})
    -- a given table keeps its own metatable; one without gets the defaults table
    pb.option("use_default_metatable")
    local own = setmetatable({}, {mine = true})
    assert(getmetatable(pb.decode("game.Card", "\16\2", own)).mine and own.rank == 2)
    assert(getmetatable(pb.decode("game.Card", "\16\2", {})) == pb.defaults("game.Card"))
    pb.option("auto_default_values")
  )lua"),
              "");
}

// The 300 finalizers each encode a small Card, and number 150 also clears all types, at whatever
// moment the collector runs them. Every Card must come out as exactly two bytes, 16 and the rank.
// The rank is i % 100 + 1, so it is never zero, which would be left out, and never above 127,
// which would need a second byte. A finalizer that wrote into the outer call's output would break
// that length. pcall is used because encoding fails once the types are cleared.
TEST_F(Pb, FinalizersMayUseTheModuleMidCall) {
    // Finalizers run while the module allocates: they must neither share its output buffer nor free the
    // state under a call that is using it.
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
    for round = 1, 20 do
      local ok, back = pcall(pb.decode, "game.Player", bytes)
      if not ok then  -- once cleared, the type is gone for later calls
        assert(back:find("does not exist"), back)
        break
      end
      assert(#back.hand == 300 and back.hand[300].rank == 300 and back.inner.tags[300] == "t0300")
      collectgarbage("step")
    end
    assert(#inner > 0, "finalizers ran")
    collectgarbage()
    for _, s in ipairs(inner) do assert(#s == 2 and s:byte(1) == 16, #s) end
  )lua"),
              "");
}

// Decode hooks and encode hooks are registered per type but switched on by two separate options.
// Registering one has no effect until its option is set, and enable_hooks alone leaves encoding
// untouched, which the refused "SPADES/9" shows.
TEST_F(Pb, HooksRunOnlyWhenEnabled) {
    // seen ends at 3 because the encode hook runs once for each Card encoded after
    // enable_enchooks: for the text, for the equal table it is compared with, and for the single
    // Card. It returns nothing for tables, which leaves them as they are. pb.hook tells a missing
    // argument from nil: without one it only reads the hook, with nil it removes it, and both
    // return the one that was set. The % signs in the expected error escape its parentheses, which
    // would be special in a Lua pattern.
    EXPECT_EQ(run(R"lua(
    local Card = {}
    Card.__index = Card
    function Card:label() return self.suit .. "/" .. self.rank end
    assert(pb.hook("game.Card", function(t) return setmetatable(t, Card) end) == nil, "no hook before")
    local seen = 0
    pb.encode_hook("game.Card", function(v)
      seen = seen + 1
      if type(v) == "string" then  -- "SUIT/rank" text becomes a table
        local suit, rank = v:match("(%u+)/(%d+)")
        return {suit = suit, rank = tonumber(rank)}
      end
    end)
    local bytes = pb.encode("game.Player", {hand = {{suit = "HEARTS", rank = 3}}})
    local m = pb.decode("game.Player", bytes)
    assert(getmetatable(m.hand[1]) == nil and seen == 0, "hooks are off by default")
    pb.option("enable_hooks")
    m = pb.decode("game.Player", bytes)
    assert(m.hand[1]:label() == "HEARTS/3")
    assert(getmetatable(pb.decode("game.Card", "\16\1")) == Card, "the outermost message too")
    -- a hook with no result keeps the table
    pb.hook("game.Player", function(t) t.hooked = true end)
    assert(pb.decode("game.Player", bytes).hooked == true)
    fails(function() pb.encode("game.Player", {hand = {"SPADES/9"}}) end, "table expected at field 'hand', got string")
    pb.option("enable_enchooks")
    assert(pb.encode("game.Player", {hand = {"SPADES/9"}}) == pb.encode("game.Player", {hand = {{suit = "SPADES", rank = 9}}}))
    assert(pb.encode("game.Card", "HEARTS/2") == "\8\1\16\2" and seen == 3)
    -- get, replace and clear
    assert(type(pb.hook("game.Card")) == "function")
    assert(type(pb.hook("game.Card", nil)) == "function" and pb.hook("game.Card") == nil)
    assert(getmetatable(pb.decode("game.Card", "\16\1")) == nil)
    pb.option("disable_hooks") pb.option("disable_enchooks")
    fails(function() pb.encode("game.Card", "HEARTS/2") end, "bad argument #2 to 'encode' %(table expected, got string%)")
    fails(function() pb.hook("game.Nobody", print) end, "type not found")
    fails(function() pb.encode_hook("game.Nobody") end, "type not found")
    fails(function() pb.hook("game.Card", true) end, "function expected, got boolean")
  )lua"),
              "");
}

// A hook may load and clear types while the message it was called for is still being decoded.
TEST_F(Pb, HooksMayChangeTypesMidCall) {
    // The tenth call removes the very type being decoded and loads another schema, and the
    // twentieth clears everything and forces a collection. All 50 calls must still happen, so the
    // running decode has to hold on to its types and its hook until it returns. The clear shows
    // only afterwards, when pb.type no longer finds game.Player.
    EXPECT_EQ(run(R"lua(
    local hand = {}
    for i = 1, 50 do hand[i] = {suit = "HEARTS", rank = i} end
    local bytes = pb.encode("game.Player", {hand = hand, name = "n"})
    local calls = 0
    pb.hook("game.Card", function(t)
      calls = calls + 1
      if calls == 10 then pb.clear("game.Card") pb.loadproto("syntax = 'proto3'; message Extra { int32 x = 1; }", "x.proto") end
      if calls == 20 then pb.clear() collectgarbage() end
      return t
    end)
    pb.option("enable_hooks")
    local m = pb.decode("game.Player", bytes)
    assert(#m.hand == 50 and m.hand[50].rank == 50 and m.name == "n" and calls == 50, calls)
    pb.option("disable_hooks")
    assert(pb.type("game.Player") == nil)
  )lua"),
              "");
}

// Covers both kinds of defaults: the table that belongs to a message type, and the metatables for
// decoded lists and maps under the names "*array" and "*map". Passing a table replaces the current
// one, and passing nil removes it and returns the one that was set.
TEST_F(Pb, DefaultsTables) {
    // The count skips __index, an entry the table needs to serve as a metatable, and finds the
    // five declared defaults a, s, c, big and raw. With mine installed, the bytes 8 1 set only
    // suit, so rank = 7 comes from the script's table. Under use_default_metatable mine needs its
    // own __index, or a missing field would not be looked up in it. After the reset with nil, rank
    // is back at the standard 0. hand gets the list metatable although it was not on the wire, as
    // empty default lists count too.
    EXPECT_EQ(run(R"lua(
    local d = pb.defaults("legacy.Old")
    -- proto2: only the declared defaults
    assert(d.a == 42 and d.s == "hi" and d.c == "BLUE" and d.r == nil and d.unpacked == nil and d.g == nil)
    local n = 0
    for k in pairs(d) do if k ~= "__index" then n = n + 1 end end
    assert(n == 5, "declared defaults only: " .. n)
    assert(pb.defaults("game.Card").suit == "SUIT_NONE" and pb.defaults(".game.Card").rank == 0)
    -- a table of the script's: copied into proto3 messages, and the metatable with use_default_metatable
    local mine = {rank = 7}
    pb.defaults("game.Card", mine)
    assert(pb.defaults("game.Card") == mine)
    eq(pb.decode("game.Card", "\8\1"), {suit = "HEARTS", rank = 7})
    pb.option("use_default_metatable")
    mine.__index = mine
    local m = pb.decode("game.Card", "")
    assert(getmetatable(m) == mine and m.rank == 7 and rawget(m, "rank") == nil)
    pb.option("auto_default_values")
    assert(pb.defaults("game.Card", nil) == mine and pb.defaults("game.Card").rank == 0)
    -- the metatables of decoded lists and maps
    local list, map = {__name = "list"}, {__name = "map"}
    pb.defaults("*array", list)
    pb.defaults("*map", map)
    m = pb.decode("game.Player", pb.encode("game.Player", {scores = {1}, wallet = {a = 1}}))
    assert(getmetatable(m.scores) == list and getmetatable(m.wallet) == map and getmetatable(m.hand) == list)
    assert(pb.defaults("*array") == list)
    pb.defaults("*array", nil)
    assert(getmetatable(pb.decode("game.Player", "").scores) == nil)
    fails(function() pb.defaults("game.Nobody") end, "type not found")
    -- getting "*map" (or any name starting "*m", "*a") creates the metatable and enables it
    local created = pb.defaults("*map")
    assert(type(created) == "table" and pb.defaults("*mapping") == created)
    assert(getmetatable(pb.decode("game.Player", pb.encode("game.Player", {wallet = {a = 1}})).wallet) == created)
    local arr = pb.defaults("*arr")
    assert(type(arr) == "table" and getmetatable(pb.decode("game.Player", "\120\1").scores) == arr)
    pb.defaults("*map", nil)
    assert(getmetatable(pb.decode("game.Player", pb.encode("game.Player", {wallet = {a = 1}})).wallet) == nil)
  )lua"),
              "");
}

// Pins down exactly what the query functions return, including the order of results and where
// nothing comes back. Scripts unpack these values by position, so adding or moving one would break
// them.
TEST_F(Pb, Reflection) {
    // The game.Player fields arrive in number order, and the 25 of them are numbered so that the
    // index equals the field number in the listed cases. The oneof index counts within the
    // message: reward is 0 and the synthetic _opt is 1. select("#") is used where a function must
    // return no value at all, which a comparison with nil can't tell from an explicit nil. typefmt
    // maps names to letters and back, but wire type names go one way only: "64bit" gives "q",
    // while "q" gives "!".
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

    local fields = {}
    for n, number, type, default, label, oneof, oneofIndex in pb.fields("game.Player") do
      fields[#fields + 1] = {n, number, type, default, label, oneof, oneofIndex}
    end
    assert(#fields == 25)
    local cases = {  -- index (field-number order), expected values
      {1, {"uid", 1, "int64", nil, "optional"}},
      {15, {"scores", 15, "int32", nil, "packed"}},
      {16, {"hand", 16, ".game.Card", nil, "repeated"}},
      {17, {"wallet", 17, ".game.Player.WalletEntry", nil, "repeated"}},
      {19, {"coins", 19, "int32", nil, "optional", "reward", 0}},
      {20, {"item", 20, "string", nil, "optional", "reward", 0}},
      {21, {"fav", 21, ".game.Suit", nil, "optional"}},
      {23, {"opt", 23, "int32", nil, "optional", "_opt", 1}},
      {24, {"tags", 24, "string", nil, "repeated"}},
    }
    for _, c in ipairs(cases) do eq(fields[c[1]], c[2], "field " .. c[1]) end
    -- defaults as written; required reads as optional
    eq({pb.field("legacy.Old", "a")}, {"a", 1, "int32", "42", "optional"})
    eq({pb.field("legacy.Old", "big")}, {"big", 9, "int64", "-9000000000", "optional"})
    eq({pb.field("legacy.Old", "c")}, {"c", 6, ".legacy.Old.Color", "BLUE", "optional"})
    eq({pb.field("legacy.Old", 3)}, {"r", 3, "int32", nil, "optional"})
    eq({pb.field("legacy.Old", 5)}, {"packed", 5, "int32", nil, "packed"})
    eq({pb.field("legacy.Old", "note")}, {"note", 100, "string", nil, "optional"})
    assert(pb.field("legacy.Old", "nope") == nil)
    -- unknown types give nothing
    assert(select("#", pb.field("NoSuch", "x")) == 0 and select("#", pb.enum("NoSuch", 1)) == 0)
    local iterations = 0
    for _ in pb.fields("NoSuch") do iterations = iterations + 1 end
    assert(iterations == 0)
    local values = {}
    for n, v in pb.fields("game.Suit") do values[#values + 1] = n .. "=" .. v end
    assert(table.concat(values, ",") == "SUIT_NONE=0,HEARTS=1,SPADES=2")

    assert(pb.enum("game.Suit", "SPADES") == 2 and pb.enum(".game.Suit", 1) == "HEARTS")
    assert(pb.enum("game.Suit", 9) == nil and pb.enum("game.Suit", "NOPE") == nil)
    local fmts = {{"int32", "i"}, {"sint64", "J"}, {"double", "F"}, {"float", "f"}, {"fixed32", "x"},
                  {"sfixed64", "Y"}, {"bool", "b"}, {"string", "t"}, {"bytes", "s"}, {"message", "S"},
                  {"group", "g"}, {"uint32", "u"}, {"uint64", "U"}, {"enum", "v"}, {"int64", "I"},
                  {"fixed64", "X"}, {"sfixed32", "y"}, {"sint32", "j"}}
    for _, c in ipairs(fmts) do
      assert(pb.typefmt(c[1]) == c[2] and pb.typefmt(c[2]) == c[1], c[1] .. ": " .. tostring(pb.typefmt(c[2])))
    end
    local others = {  -- wire type names, loaded message types, anything else
      {"varint", "v"}, {"64bit", "q"}, {"32bit", "d"}, {"gstart", "!"}, {"gend", "!"}, {"game.Card", "message"},
      {".game.Player", "message"}, {"whatever", "!"}, {"game.Suit", "!"}, {"q", "!"},
    }
    for _, c in ipairs(others) do assert(pb.typefmt(c[1]) == c[2], c[1] .. ": " .. tostring(pb.typefmt(c[1]))) end
    -- the iterator of types is stateless: iter(nil, name) is the type after name
    local iter, s, init = pb.types()
    assert(s == nil and init == nil and select("#", iter(nil, "not-exists")) == 0)
    local first = iter(nil, nil)
    assert(type(first) == "string" and iter(nil, first) ~= first)
  )lua"),
              "");
}

// Forgetting works at three levels: one field, one type, or everything. What was forgotten is
// treated like something never declared, so existing bytes still decode and the parts concerned
// are skipped.
TEST_F(Pb, ClearForgetsTypesAndFields) {
    // After suit is cleared, the bytes 8 1 are skipped as an unknown field and only 16 2 is read.
    // In the Player case 130 1 is the tag of hand, which still exists, but its type Card is gone,
    // so the whole field is passed over. no_default_values keeps the other fields' defaults out of
    // these exact comparisons.
    EXPECT_EQ(run(R"lua(
    pb.clear("game.Card", "suit")
    pb.option("no_default_values")
    eq(pb.decode("game.Card", "\8\1\16\2"), {rank = 2}, "a forgotten field is an unknown one")
    assert(pb.field("game.Card", "suit") == nil)
    pb.clear("game.Card")
    assert(pb.type("game.Card") == nil and pb.type("game.Player"))
    fails(function() pb.encode("game.Card", {}) end, "does not exist")
    -- a field whose type is forgotten reads as an unknown one
    eq(pb.decode("game.Player", "\130\1\2\16\1"), {})
    pb.clear("legacy.Old", "note")
    assert(pb.field("legacy.Old", "note") == nil and pb.field("legacy.Old", "marks"))
    pb.clear()
    assert(pb.type("game.Player") == nil and pb.type("legacy.Old") == nil)
    assert(pb.loadproto(game_proto, "game.proto") and pb.type("game.Card"))
    pb.option("auto_default_values")
  )lua"),
              "");
}

// Small schemas of the shapes scripts meet: a message that depends on another, proto2 packed lists,
// three levels of nesting, an enum without a zero value.
constexpr const char* kShapes = R"lua(
  assert(pb.loadproto([[
    syntax = "proto2";
    package shapes;
    message Depend1Msg { optional int32 id = 1; }
    message Depend2Msg { optional Depend1Msg dep1 = 1; optional int32 other = 2; }
    message TestPacked { repeated int32 packs = 1 [packed = true]; }
  ]], "shapes2.proto"))
  assert(pb.loadproto([[
    syntax = "proto3";
    package shapes;
    enum Color { RED = 1; BLUE = 2; }
    message TestNest1 { int32 v = 1; }
    message TestNest2 { TestNest1 nest = 1; }
    message TestNest3 { TestNest2 nest = 1; }
    message P3 { Color color = 1; repeated int32 packs = 2; map<string, int32> m = 3; map<int32, string> r = 4; }
  ]], "shapes3.proto"))
)lua";

TEST_F(Pb, ShapesScriptsMeet) {
    // The rest of the test needs these types, so a schema that fails to load ends it here.
    ASSERT_EQ(run(kShapes), "");
    // A map entry is always written, but its zero parts are left out: {a = 0} gives 1A 03 0A 01
    // 61, which is the map's tag, length 3 and the key alone, and with key 0 only the value
    // remains. For the largest enum number nine FF bytes carry 63 bits and the final 01 carries
    // the last one, so the same bytes read as 18446744073709551615 in text form and as -1 as a Lua
    // integer. Once Depend1Msg is cleared, dep1 is dropped when encoding too, leaving just 16 2
    // for other.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- type, message, bytes (hex)
      {"shapes.TestPacked", {packs = {}}, "0A 00"},             -- proto2: an empty packed list is an empty run
      {"shapes.P3", {packs = {}}, ""},                           -- proto3 leaves it out
      {"shapes.TestPacked", {packs = {1, nil, 3}}, "0A 01 01"},  -- lists end at the first nil
      {"shapes.P3", {m = {a = 0}}, "1A 03 0A 01 61"},            -- map entries leave out zeros
      {"shapes.P3", {r = {[0] = "x"}}, "22 03 12 01 78"},
      {"shapes.P3", {m = {a = 2}}, "1A 05 0A 01 61 10 02"},
      {"shapes.P3", {color = 1 << 40}, "08 80 80 80 80 80 20"},
    }
    for i, c in ipairs(cases) do
      local hex = pb.tohex(pb.encode(c[1], c[2]))
      assert(hex == c[3], i .. ": " .. hex)
    end
    eq(pb.decode("shapes.TestPacked", "\10\0"), {packs = {}})
    pb.option("encode_default_values")
    assert(pb.tohex(pb.encode("shapes.P3", {packs = {}})) == "12 00")
    pb.option("no_encode_default_values")

    -- an enum without a zero value reads as 0 in proto3
    assert(pb.decode("shapes.P3", "").color == 0 and pb.defaults("shapes.P3").color == 0)
    -- absent messages as if decoded from no bytes, recursively
    pb.option("decode_default_message")
    eq(pb.decode("shapes.TestNest3", ""), {nest = {nest = {v = 0}}})
    pb.option("no_decode_default_message")
    -- unnamed enum numbers are unsigned 64-bit under the int64 options
    pb.option("int64_as_string") pb.option("enum_as_value")
    local bytes = pb.encode("shapes.P3", {color = "#18446744073709551615"})
    assert(pb.tohex(bytes) == "08 FF FF FF FF FF FF FF FF FF 01")
    assert(pb.decode("shapes.P3", bytes).color == "#18446744073709551615")
    pb.option("int64_as_number") pb.option("enum_as_name")
    assert(pb.decode("shapes.P3", bytes).color == -1)

    -- a cleared message type: its fields are left out both ways
    local chunk = pb.encode("shapes.Depend2Msg", {dep1 = {id = 1}, other = 2})
    pb.clear("shapes.Depend1Msg")
    eq(pb.decode("shapes.Depend2Msg", chunk), {other = 2})
    assert(pb.encode("shapes.Depend2Msg", {dep1 = {id = 1}, other = 2}) == "\16\2")
  )lua"),
              "");
}

// Hooks on enum types: decoding calls them with the value as decoded, encoding before the value is read.
TEST_F(Pb, EnumTypesTakeHooks) {
    ASSERT_EQ(run(kShapes), "");
    // The decode hook returns a value only for BLUE, so RED shows that nil keeps the decoded
    // value. It sees the value after the enum option was applied: the name at first, and the
    // number 1 under enum_as_value. The encode hook turns "b" into BLUE before names are looked
    // up, which is why the same input is an unknown enum while encode hooks are off.
    EXPECT_EQ(run(R"lua(
    local seen = {}
    assert(pb.hook("shapes.Color", function(v) seen[#seen + 1] = v; return v == "BLUE" and "blue!" or nil end) == nil)
    assert(pb.encode_hook("shapes.Color", function(v) if v == "b" then return "BLUE" end end) == nil)
    local bytes = pb.encode("shapes.P3", {color = "BLUE"})
    pb.option("enable_hooks")
    assert(pb.decode("shapes.P3", bytes).color == "blue!" and seen[1] == "BLUE")
    assert(pb.decode("shapes.P3", "\8\1").color == "RED", "a nil result keeps the value")
    pb.option("enum_as_value")
    assert(pb.decode("shapes.P3", "\8\1").color == 1 and seen[#seen] == 1)
    pb.option("enum_as_name")
    fails(function() pb.encode("shapes.P3", {color = "b"}) end, "can not encode unknown enum 'b' at field 'color'")
    pb.option("enable_enchooks")
    assert(pb.encode("shapes.P3", {color = "b"}) == bytes)
    assert(type(pb.hook("shapes.Color")) == "function" and type(pb.encode_hook("shapes.Color", nil)) == "function")
    pb.option("disable_hooks") pb.option("disable_enchooks")
  )lua"),
              "");
}

// Options belong to the state: a fresh state has the defaults, clearing keeps them; a state can make
// itself the current one.
TEST_F(Pb, OptionsBelongToTheState) {
    // pb.state(nil) returns the state that was in use and leaves a fresh one in its place, so the
    // schema has to be loaded again. setdefault swaps in the other direction and returns the state
    // it replaced. The suit changes between 1 and HEARTS with each swap, because enum_as_value was
    // set only on the old state.
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("game.Card", {suit = "HEARTS"})
    pb.option("enum_as_value")
    assert(pb.decode("game.Card", bytes).suit == 1)
    pb.clear()
    assert(pb.loadproto(game_proto, "game.proto"))
    assert(pb.decode("game.Card", bytes).suit == 1, "clear keeps the options")
    local old = pb.state(nil)
    assert(pb.loadproto(game_proto, "game.proto"))
    assert(pb.decode("game.Card", bytes).suit == "HEARTS", "a fresh state has the default options")
    local fresh = old:setdefault()
    assert(pb.state() == old and pb.decode("game.Card", bytes).suit == 1)
    assert(fresh:setdefault() == old and pb.decode("game.Card", bytes).suit == "HEARTS")
  )lua"),
              "");
}

// Types loaded into one state must not be visible from another, and a state that was put aside
// must come back with its types intact.
TEST_F(Pb, StatesHoldSeparateTypes) {
    // pb.state() without an argument only reads, while passing a state installs it and returns the
    // previous one. That is how second is obtained: it is the fresh state that other.Only was
    // loaded into, returned when first is put back.
    EXPECT_EQ(run(R"lua(
    local first = pb.state()
    assert(pb.state() == first, "the same state until changed")
    local old = pb.state(nil)
    assert(old == first and pb.type("game.Player") == nil, "a fresh state when needed")
    assert(pb.loadproto('syntax = "proto3"; package other; message Only { int32 x = 1; }', "other.proto"))
    local second = pb.state(first)
    assert(pb.type("game.Player") and pb.type("other.Only") == nil)
    pb.state(second)
    assert(pb.type("other.Only") and pb.type("game.Player") == nil)
    pb.state(first)
    assert(pb.decode("game.Card", "\16\4").rank == 4)
    fails(function() pb.state({}) end, "pb.State expected")
  )lua"),
              "");
}

// Scripts keep `debug`, which reaches the module's state, generation, scratch buffer and options, their
// finalizers, the generation's tables and the field iterators' upvalues. Whatever a script does with
// them, pb raises an error or works; it never crashes the host.
// A decode hook that finalises the state and its compiled tables by hand while the decode that called it
// still runs: the decode finishes on what it holds, and later calls refuse the finalised state.
TEST_F(Pb, StateFinalisedDuringItsOwnCallStaysWholeUntilTheCallEnds) {
    // The finalizers are called by hand inside the first hook call, so the second and third cards
    // are read afterwards. The tables' finalizer runs twice, since a repeated call must do nothing
    // further. Two full collections and a thousand new strings then make it likely that memory
    // released too early is reused, which would turn up as wrong values in p. A fresh state with
    // the schema loaded again must work normally afterwards.
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("game.Player", {name = "p", hand = {{rank = 1}, {rank = 2}, {rank = 3}}, scores = {7, 8}})
    local seen = 0
    pb.option("enable_hooks")
    pb.hook("game.Card", function(card)
        seen = seen + 1
        if seen == 1 then
            local state = pb.state()
            local gen = debug.getuservalue(state, 1)
            getmetatable(gen).__gc(gen) getmetatable(gen).__gc(gen)
            getmetatable(state).__gc(state)
            collectgarbage() collectgarbage()
            local junk = {} for i = 1, 1000 do junk[i] = string.rep("x", 100) .. i end
        end
        return card
    end)
    local p = pb.decode("game.Player", bytes)
    assert(seen == 3 and p.name == "p" and #p.hand == 3 and p.hand[3].rank == 3 and p.scores[2] == 8)
    assert(not pcall(pb.decode, "game.Player", bytes))  -- the finalised state is gone for later calls
    pb.state(nil)
    assert(pb.loadproto(game_proto, "game.proto"))
    assert(pb.decode("game.Player", bytes).hand[2].rank == 2)
    pb.option("disable_hooks")
  )lua"),
              "");
}

// The numbers passed to the debug functions are the positions of the module's own user values and
// upvalues. If the module changes their order, they must be changed here as well, or the test will
// poke at other values than it means to.
TEST_F(Pb, InternalsReachedThroughDebugCannotCrashTheHost) {
    // io.stdout serves as a userdata of a foreign type and 1 << 40 as a value that is no userdata
    // at all. Where pcall stands without an assert, either result is accepted and surviving the
    // call is the check. Note the argument order of debug.setuservalue: the value comes before the
    // index, so (gen, 7, 1) puts the number 7 into slot 1. The steps build on each other: once the
    // state is finalised, pb.state(nil) and a reload are needed before the scratch buffer part can
    // encode again.
    EXPECT_EQ(run(R"lua(
    local card = pb.encode("game.Card", {rank = 3})
    local state = pb.state()
    -- the type cache of the current generation holds whatever a script puts there
    local gen = debug.getuservalue(state, 1)
    local lookup = debug.getuservalue(gen, 5)
    local iter = pb.fields("game.Player")
    local _, info = debug.getupvalue(iter, 2)
    lookup["game.Card"], lookup[".game.Player"] = io.stdout, 1 << 40
    assert(pb.decode("game.Card", card).rank == 3)
    assert(pb.decode(".game.Player", pb.encode(".game.Player", {name = "x"})).name == "x")
    lookup["game.Card"] = info  -- another type's entry: decoded as that type, nothing worse
    pcall(pb.decode, "game.Card", card)
    -- an iterator whose upvalues were swapped ends or raises
    local enumIter = pb.fields("game.Suit")
    debug.setupvalue(enumIter, 4, nil)
    pcall(enumIter)
    debug.setupvalue(iter, 2, io.stdout) pcall(iter)
    debug.setupvalue(iter, 5, io.stdout) pcall(iter)
    -- the generation and its tables, swapped or finalised by hand: a fresh generation takes over
    debug.setuservalue(gen, 7, 1)
    assert(not pcall(pb.decode, "game.Card", card))
    local genGc = getmetatable(gen).__gc
    genGc(gen) genGc(gen)
    pcall(iter)
    assert(pb.decode("game.Card", card).rank == 3)
    -- the state finalised by hand, twice: calls raise until another state is current
    local gc = getmetatable(state).__gc
    gc(state) gc(state) gc(io.stdout)
    assert(not pcall(pb.encode, "game.Card", {rank = 1}))
    assert(not pcall(pb.state, state))
    pb.state(nil)
    assert(pb.loadproto(game_proto, "game.proto"))
    assert(pb.decode("game.Card", card).rank == 3)
    -- the scratch buffer and the options, finalised by hand or swapped for other values
    -- (the call slot: its pins and the scratch buffer; a slot that is not one is replaced by a fresh one)
    local _, scratch = debug.getupvalue(pb.encode, 2)
    getmetatable(scratch).__gc(scratch) getmetatable(scratch).__close(scratch)
    assert(pb.encode("game.Card", {rank = 3}) == card)
    pb.hook("game.Card", function(t)  -- by hand while the slot is held: nothing is freed under the call
      getmetatable(scratch).__gc(scratch)
      t.seen = pb.encode("game.Card", {rank = 4})
    end)
    pb.option("enable_hooks")
    assert(pb.decode("game.Card", card).seen == "\16\4")
    pb.option("disable_hooks")
    debug.setupvalue(pb.encode, 2, io.stdout)
    assert(pb.encode("game.Card", {rank = 3}) == card)
    debug.setuservalue(pb.state(), io.stdout, 4)  -- the state's defaults tables
    assert(not pcall(pb.decode, "game.Card", card))
    debug.setupvalue(pb.decode, 1, 5)
    assert(not pcall(pb.decode, "game.Card", card))
  )lua"),
              "");
}

}  // namespace
}  // namespace rh::modules::test
