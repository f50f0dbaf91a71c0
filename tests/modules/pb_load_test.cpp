// Loading schemas into "pb" the ways scripts do: protoc's descriptor sets, sets a pure-Lua compiler
// builds as tables and encodes with pb itself, and .proto text.
#include <string>

#include "lua_fixture.h"

namespace rh::modules::test {
namespace {

class PbLoad : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // Each set becomes a global named after its file, such as `shop_set`. They are only bytes
        // at this point: a test loads the ones it needs, so it starts with none of these schemas
        // registered.
        for (const char* name : {"descriptor", "shop", "legacy"}) {
            const std::string bytes = readFile(std::string(RH_PB_GEN_DIR) + "/" + name + ".pb");
            // `readFile` returns "" for a file it cannot read, and `pb.load("")` succeeds, so
            // without this check a missing file would show up later as missing types.
            ASSERT_FALSE(bytes.empty()) << name;
            setGlobal((std::string(name) + "_set").c_str(), bytes);
        }
        ASSERT_EQ(run("pb = require 'pb'"), "");
    }
};

TEST_F(PbLoad, ProtocDescriptorSets) {
    // On success the offset is one past the last byte. `order.pay` is set only after encoding,
    // because decoding adds the name of the oneof's set member. The refund spells out its empty
    // currency for the same kind of reason: proto3 decoding fills it in. Loading `legacy_set`
    // twice must leave each field number listed once.
    EXPECT_EQ(run(R"lua(
    local ok, offset = pb.load(shop_set)
    assert(ok == true and offset == #shop_set + 1, tostring(offset))
    assert(pb.load(shop_set), "loading the same files again is harmless")
    local order = {price = {cents = 1999, currency = "EUR"}, at = {seconds = 1700000000, nanos = 5},
                   items = {spin = 3}, card = "visa", refunds = {{cents = 1, currency = ""}}}
    local back = pb.decode("shop.Order", pb.encode("shop.Order", order))
    order.pay = "card"
    eq(back, order)
    assert(pb.load(legacy_set) and pb.load(legacy_set))
    local numbers = {}
    for _, n in pb.fields("legacy.Old") do numbers[#numbers + 1] = n end
    assert(table.concat(numbers, ",") == "1,2,3,4,5,6,7,9,10,100,101", "a file loaded again adds nothing twice")
    pb.option("no_default_values")
    eq(pb.decode("legacy.Old", pb.encode("legacy.Old", {r = 1, note = "n", marks = {1}})), {r = 1, note = "n", marks = {1}})
    pb.option("auto_default_values")
  )lua"),
              "");
}

TEST_F(PbLoad, FailedLoadsGiveFalseAndTheOffset) {
    EXPECT_EQ(run(R"lua(
    local cases = {  -- bytes, expected offset
      {"\255garbage", 1},
      {shop_set:sub(1, 40), 2},                      -- the first file entry cut short: its length read
      {"\10\0" .. "\10\3\10\1", 4},                  -- an empty file, then a cut one
      {"\16\255\255\1\10\2\18\3", 8},              -- inside a file entry: its package's length
      {"\10\4\18\2ab\10\1\128", 9},                 -- a file's cut-off tag
    }
    for i, c in ipairs(cases) do
      local ok, offset = pb.load(c[1])
      assert(ok == false and offset == c[2], i .. ": " .. tostring(offset))
    end
    -- a field number the wire cannot carry is refused
    assert(pb.load(descriptor_set))
    local bad = pb.encode(".google.protobuf.FileDescriptorSet", {file = {{name = "bad.proto",
      message_type = {{name = "Bad", field = {{name = "x", number = 0, type = "TYPE_INT32"}}}}}}})
    assert(pb.load(bad) == false and pb.type("Bad") == nil)
    assert(pb.load("") == true, "an empty set loads nothing")
  )lua"),
              "");
}

// Every cut and every flipped byte of a real set either loads or says where it stopped; decoding with
// whatever loaded never fails other than by a raised error.
TEST_F(PbLoad, DamagedSetsNeverCrash) {
    // Even rounds cut the set and odd rounds replace one byte, each after `pb.clear()` so that no
    // type stays from the round before. `pb.load` is called without pcall and so may not raise,
    // while decode and encode may. The sample bytes hold fields 1, 2 and 3, all length-delimited;
    // the first and third bodies also parse as messages, which takes decoding into nested types.
    EXPECT_EQ(run(R"lua(
    math.randomseed(11)
    for i = 1, 300 do
      pb.clear()
      local bytes = shop_set
      if i % 2 == 0 then
        bytes = bytes:sub(1, math.random(0, #bytes))
      else
        local at = math.random(1, #bytes)
        bytes = bytes:sub(1, at - 1) .. string.char(math.random(0, 255)) .. bytes:sub(at + 1)
      end
      local ok, offset = pb.load(bytes)
      assert(type(ok) == "boolean" and math.type(offset) == "integer" and offset >= 1 and offset <= #bytes + 1)
      for name, _, kind in pb.types() do
        if kind == "message" then
          local okd, v = pcall(pb.decode, name, "\10\2\8\1\18\3abc\26\4\10\2ab")
          if okd then pcall(pb.encode, name, v) end
        end
      end
    end
  )lua"),
              "");
}

// What a pure-Lua compiler does: load descriptor.proto's own set, build a FileDescriptorSet as a table,
// encode it with pb and load the bytes. Its sets carry what a lenient loader must take.
TEST_F(PbLoad, SetsBuiltAsTablesLoadLeniently) {
    EXPECT_EQ(run(R"lua(
    assert(pb.load(descriptor_set))
    local function load(file)
      return pb.load(pb.encode(".google.protobuf.FileDescriptorSet", {file = {file}}))
    end
    assert(load {
      name = "lenient.proto", package = "len", syntax = "proto3",
      message_type = {{
        name = "Item",
        field = {
          -- options on a field come with the default value written as the text "nil"
          {name = "id", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32", json_name = "id",
           default_value = "nil", options = {deprecated = true}},
          {name = "ids", number = 2, label = "LABEL_REPEATED", type = "TYPE_INT32", default_value = "nil",
           options = {packed = false}},
          -- a type left unresolved on purpose: only its name, no type
          {name = "later", number = 3, label = "LABEL_OPTIONAL", type_name = "Later"},
          {name = "kind", number = 4, label = "LABEL_OPTIONAL", type = "TYPE_ENUM", type_name = ".len.Kind"},
        },
        extension_range = {{start = 100, ["end"] = 200}},  -- extension ranges in proto3
      }},
    })
    pb.option("no_default_values")
    local bytes = pb.encode("len.Item", {id = 5, ids = {1, 2}, kind = 3})
    assert(bytes == "\8\5\16\1\16\2\32\3", pb.tohex(bytes))
    -- the unresolved field is left out both ways; an enum not loaded keeps numbers
    eq(pb.decode("len.Item", bytes .. "\26\2\8\7"), {id = 5, ids = {1, 2}, kind = 3})
    assert(pb.encode("len.Item", {later = {v = 1}}) == "")
    fails(function() pb.encode("len.Item", {kind = "ONE"}) end, "can not encode unknown enum 'ONE' at field 'kind'")
    eq({pb.field("len.Item", "later")}, {"later", 3, "Later", nil, "optional"})
    -- a later load supplies the types: names resolve from then on
    assert(load {
      name = "later.proto", package = "len", syntax = "proto3",
      message_type = {{name = "Later", field = {{name = "v", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32"}}}},
      enum_type = {{name = "Kind", value = {{name = "ZERO", number = 0}, {name = "THREE", number = 3}}}},
    })
    eq(pb.decode("len.Item", bytes .. "\26\2\8\7"), {id = 5, ids = {1, 2}, kind = "THREE", later = {v = 7}})
    assert(pb.encode("len.Item", {later = {v = 7}, kind = "THREE"}) == "\26\2\8\7\32\3")
    -- proto2 defaults as text: those that fit the type count, the others are ignored
    assert(load {
      name = "defaults.proto", package = "len",
      message_type = {{name = "D", field = {
        {name = "n", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32", default_value = "nil"},
        {name = "m", number = 2, label = "LABEL_OPTIONAL", type = "TYPE_INT64", default_value = "-7"},
        {name = "f", number = 3, label = "LABEL_OPTIONAL", type = "TYPE_DOUBLE", default_value = "inf"},
        {name = "b", number = 4, label = "LABEL_OPTIONAL", type = "TYPE_BOOL", default_value = "true"},
        {name = "k", number = 5, label = "LABEL_OPTIONAL", type = "TYPE_ENUM", type_name = ".len.Kind",
         default_value = "THREE"},
        {name = "s", number = 6, label = "LABEL_OPTIONAL", type = "TYPE_STRING", default_value = "nil"},
      }}},
    })
    pb.option("use_default_values")
    eq(pb.decode("len.D", ""), {m = -7, f = math.huge, b = true, k = "THREE", s = "nil"})
    pb.option("auto_default_values")
    -- loading a type again replaces it
    assert(load {
      name = "other.proto", package = "len", syntax = "proto3",
      message_type = {{name = "Later", field = {{name = "w", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_STRING"}}}},
    })
    eq(pb.decode("len.Later", "\10\1x"), {w = "x"})
  )lua"),
              "");
}

TEST_F(PbLoad, RelativeTypeNamesResolveFromTheirScope) {
    // These fields give a type name without a leading dot and no type, so loading must find both
    // the message and its kind. The search goes outwards from the message: "Top" is tried in
    // a.b.Outer, then found as a.b.Top. "b.Top" fits only when joined to the outer package `a`. A
    // wrong match would show in the round trip, since `Inner` has `x` and `Top` has `y`.
    EXPECT_EQ(run(R"lua(
    assert(pb.load(descriptor_set))
    assert(pb.load(pb.encode(".google.protobuf.FileDescriptorSet", {file = {{
      name = "scope.proto", package = "a.b", syntax = "proto3",
      message_type = {
        {name = "Outer",
         nested_type = {{name = "Inner", field = {{name = "x", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32"}}}},
         field = {
           {name = "inner", number = 1, label = "LABEL_OPTIONAL", type_name = "Inner"},   -- Outer's own
           {name = "top", number = 2, label = "LABEL_OPTIONAL", type_name = "Top"},       -- the package's
           {name = "full", number = 3, label = "LABEL_OPTIONAL", type_name = "b.Top"},    -- from a.
         }},
        {name = "Top", field = {{name = "y", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32"}}},
      }}}})))
    local msg = {inner = {x = 1}, top = {y = 2}, full = {y = 3}}
    eq(pb.decode("a.b.Outer", pb.encode("a.b.Outer", msg)), msg)
  )lua"),
              "");
}

TEST_F(PbLoad, ProtoText) {
    EXPECT_EQ(run(R"lua(
    local ok, err = pb.loadproto("syntax = \"proto3\";\nmessage Broken { int32 x = ; }", "broken.proto")
    assert(ok == false and err:find("broken.proto:2:"), tostring(err))
    -- an import that is not loaded leaves its types unresolved
    assert(pb.loadproto('syntax = "proto3"; import "nowhere.proto"; message A { int32 x = 1; far.B b = 2; }', "a.proto"))
    eq(pb.decode("A", "\8\1\18\0"), {x = 1})
    -- well-known imports come from libprotobuf when not loaded
    assert(pb.loadproto('syntax = "proto3"; import "google/protobuf/duration.proto";' ..
                        'message T { google.protobuf.Duration d = 1; }', "t.proto"))
    eq(pb.decode("T", pb.encode("T", {d = {seconds = 3}})), {d = {seconds = 3, nanos = 0}})
    -- without a file name the text names itself: the same text twice is fine
    local text = 'syntax = "proto3"; package extra; message Ping { uint32 seq = 1; }'
    assert(pb.loadproto(text) and pb.loadproto(text))
    assert(pb.decode("extra.Ping", pb.encode("extra.Ping", {seq = 7})).seq == 7)
    pb.clear()
    fails(function() pb.encode("extra.Ping", {}) end, "does not exists")
  )lua"),
              "");
}

// Adds only a suite name; the setup is inherited, so `shop_set` is there to compare the file's
// length with.
class PbLoadFiles : public PbLoad {};

TEST_F(PbLoadFiles, LoadFileReadsASet) {
    setGlobal("shop_path", std::string(RH_PB_GEN_DIR) + "/shop.pb");
    EXPECT_EQ(run(R"lua(
    local ok, offset = pb.loadfile(shop_path)
    assert(ok and offset == #shop_set + 1 and pb.type("shop.Order"))
    local none, why = pb.loadfile(shop_path .. ".missing")
    assert(none == nil and why == shop_path .. ".missing: No such file or directory", tostring(why))
  )lua"),
              "");
}

}  // namespace
}  // namespace rh::modules::test
