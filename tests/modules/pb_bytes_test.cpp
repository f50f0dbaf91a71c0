// The byte tools of "pb": pack/unpack, pb.buffer, pb.slice and its cursor, pb.conv, pb.io, hex text.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lua_fixture.h"

namespace rh::modules::test {
namespace {

// Leaves `pb`, `buffer`, `slice`, `conv` and `pbio` as Lua globals, because a local would end with
// the setup chunk and each test body is a chunk of its own.
class PbBytes : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        ASSERT_EQ(run(R"lua(
      pb, buffer, slice, conv, pbio = require "pb", require "pb.buffer", require "pb.slice", require "pb.conv", require "pb.io"
      assert(pb.loadproto('syntax = "proto3"; package p; message Pos { int32 x = 1; sint32 y = 2; string tag = 3; }' ..
                          'message Box { Pos at = 1; repeated int32 ids = 2; }', "p.proto"))
    )lua"),
                  "");
    }
};

TEST_F(PbBytes, FormatLettersPackAndUnpack) {
    EXPECT_EQ(run(R"lua(
    local cases = {  -- letter, value, bytes
      {"v", 300, "\172\2"}, {"d", 1, "\1\0\0\0"}, {"q", 2, "\2\0\0\0\0\0\0\0"}, {"s", "ab", "\2ab"}, {"t", "ab", "\2ab"},
      {"b", true, "\1"}, {"f", 0.5, "\0\0\0\63"}, {"F", 1.0, "\0\0\0\0\0\0\240\63"},
      {"i", -1, "\255\255\255\255\255\255\255\255\255\1"}, {"j", -1, "\1"}, {"u", 4294967295, "\255\255\255\255\15"},
      {"x", 4294967295, "\255\255\255\255"}, {"y", -2, "\254\255\255\255"}, {"I", -2, "\254\255\255\255\255\255\255\255\255\1"},
      {"J", -2, "\3"}, {"U", 1, "\1"}, {"X", -1, "\255\255\255\255\255\255\255\255"}, {"Y", -3, "\253\255\255\255\255\255\255\255"},
    }
    for i, c in ipairs(cases) do
      local bytes = buffer.pack(c[1], c[2])
      assert(bytes == c[3], i .. " " .. c[1] .. ": " .. pb.tohex(bytes))
      local v = slice.unpack(bytes, c[1])
      assert(v == c[2], i .. " " .. c[1] .. ": " .. tostring(v))
    end
    assert(buffer.pack("vvv", 1, 2, 3) == "\1\2\3")
    -- 'c' writes raw bytes and reads the count it is given; 'S' reads a message's bytes
    assert(buffer.pack("vcv", "#0x10", "raw", 1) == "\16raw\1")
    eq({slice.unpack("\16raw\1", "vcv", 3)}, {16, "raw", 1})
    eq({slice.unpack("\2\8\1", "S")}, {"\8\1"})
    -- ( ) wraps what is inside as one length-delimited value, nestable; # inserts the length of what
    -- follows the first n bytes
    local b = buffer.new()
    assert(pb.tohex(b:pack("(vvv)", 1, 2, 3):result()) == "03 01 02 03")
    assert(pb.tohex(buffer.pack("v(v(vv))", 9, 1, 2, 3)) == "09 04 01 02 02 03")
    local m = buffer.new()
    pb.encode("p.Pos", {x = 1}, m)
    assert(pb.tohex(m:pack("#", 0):result()) == "02 08 01")
    -- past the end: nil, and no more values
    eq({slice.unpack("\1", "vv")}, {1, nil})
    eq({slice.unpack("\255\1", "v@")}, {255, 3})
    -- errors, exactly
    local errors = {
      {function() slice.unpack("\128", "v") end, "invalid varint value at offset 1"},
      {function() slice.unpack("\1\2", "d") end, "invalid fixed32 value at offset 1"},
      {function() slice.unpack("\1\2", "q") end, "invalid fixed64 value at offset 1"},
      {function() slice.unpack("\5ab", "s") end, "invalid bytes value at offset 1"},
      {function() slice.unpack("ab", "c", 3) end, "invalid sub string at offset 1"},
      {function() slice.unpack(true, "v") end, "string/buffer/slice expected, got boolean"},
      {function() slice.unpack("\1", "!") end, "invalid formater: '!'"},
      {function() buffer.pack("!", 1) end, "invalid formater: '!'"},
      {function() buffer.pack("(v", 1) end, "unmatch '(' in format"},
      {function() buffer.pack("v)", 1) end, "unexpected ')' in format"},
      {function() buffer.pack("i", "x") end, "number/'#number' expected for type 'int32', got string"},
      {function() buffer.pack("v", "foo") end, "integer format error: 'foo'"},
      {function() buffer.pack("s", true) end, "encode bytes failed"},
      {function() buffer.pack("f", "x") end, "number expected for type 'float', got string"},
    }
    for i, c in ipairs(errors) do
      local ok, err = pcall(c[1])
      assert(not ok and err:find(c[2], 1, true), "error " .. i .. ": " .. tostring(err))
    end
  )lua"),
              "");
}

TEST_F(PbBytes, PackAndUnpackMessagesByFieldNumber) {
    EXPECT_EQ(run(R"lua(
    local bytes = pb.pack("p.Pos", 3, -4, "t")
    assert(bytes == pb.encode("p.Pos", {x = 3, y = -4, tag = "t"}))
    eq({pb.unpack("p.Pos", bytes)}, {3, -4, "t"})
    eq({pb.unpack(".p.Pos", pb.pack("p.Pos", nil, 5))}, {0, 5, ""})
    -- into a buffer, which is returned
    local ub = buffer.new()
    assert(pb.pack("p.Pos", ub, nil, 9) == ub and pb.tohex(ub) == "10 12")
    -- the outermost type's hooks are not run; the nested ones are
    local runs = {}
    pb.hook("p.Box", function(t) runs[#runs + 1] = "box" end)
    pb.hook("p.Pos", function(t) runs[#runs + 1] = "pos" end)
    pb.encode_hook("p.Box", function(t) runs[#runs + 1] = "ebox" end)
    pb.encode_hook("p.Pos", function(t) runs[#runs + 1] = "epos" end)
    pb.option("enable_hooks") pb.option("enable_enchooks")
    local box = pb.pack("p.Box", {x = 1}, {2})
    local at = pb.unpack("p.Box", box)
    assert(at.x == 1 and table.concat(runs, ",") == "epos,pos", table.concat(runs, ","))
    runs = {}
    pb.decode("p.Box", pb.encode("p.Box", {at = {x = 1}}))
    assert(table.concat(runs, ",") == "ebox,epos,pos,box", table.concat(runs, ","))
  )lua"),
              "");
}

TEST_F(PbBytes, CursorLettersMoveThroughTheView) {
    EXPECT_EQ(run(R"lua(
    local data = "\1\2\3\4\5"
    local cases = {  -- format, arguments, results
      {"@v@", {}, {1, 1, 2}},
      {"*v", {3}, {3}},
      {"*v", {-1}, {5}},
      {"+v", {2}, {3}},
      {"v+v", {1}, {1, 3}},
      {"*@", {9}, {6}},     -- beyond the end: at the end
      {"*v", {9}, {nil}},
    }
    for i, c in ipairs(cases) do
      eq({slice.unpack(data, c[1], table.unpack(c[2]))}, c[3], "case " .. i)
    end
  )lua"),
              "");
}

TEST_F(PbBytes, ReadingPastTheEndIsSafe) {
    EXPECT_EQ(run(R"lua(
    math.randomseed(5)
    local letters = "vdqsbfFijuxyIJUXYtS@"
    for i = 1, 2000 do
      local n = math.random(0, 12)
      local data = {}
      for k = 1, n do data[k] = string.char(math.random(0, 255)) end
      local fmt = {}
      for k = 1, math.random(1, 6) do
        local at = math.random(1, #letters)
        fmt[k] = letters:sub(at, at)
      end
      local ok, err = pcall(slice.unpack, table.concat(data), table.concat(fmt))
      assert(ok or err:find("value at offset"), err)
      local s = slice.new(table.concat(data))
      pcall(s.enter, s)
      assert(#s >= 0)
    end
  )lua"),
              "");
}

TEST_F(PbBytes, Buffers) {
    EXPECT_EQ(run(R"lua(
    local b = buffer.new("ab", "cd")
    assert(#b == 4 and b:result() == "abcd" and tostring(b):find("pb.Buffer: "))
    assert(b:pack("vs", 1, "xy") == b and b:result() == "abcd\1\2xy")
    assert(b:result(2, 3) == "bc" and b:result(-2) == "xy" and b:tohex(1, 2) == "61 62")
    b:reset("z")
    assert(b:result() == "z")
    b:reset()
    assert(#b == 0 and b:result() == "")
    -- fromhex decodes the buffer's own bytes; tohex, result and fromhex work on any bytes
    assert(buffer.new("0a 0B"):fromhex() == "\10\11" and buffer.fromhex("7a") == "z")
    assert(buffer.tohex("\1\2") == "01 02" and buffer.result("abc", 2) == "bc")
    assert(pb.result("abcdef", 2, 3) == "bc" and pb.fromhex("xx6162yy63", 3, 6) == "ab")
    -- pb.encode appends to a buffer, and pb.decode reads one
    local out = buffer()
    assert(pb.encode("p.Pos", {x = 1}, out) == out)
    pb.encode("p.Pos", {y = 1}, out)
    assert(out:result() == "\8\1\16\2")
    eq(pb.decode("p.Pos", out), {x = 1, y = 1, tag = ""})
    -- an encode that fails appends nothing
    assert(not pcall(pb.encode, "p.Pos", {x = 1, tag = true}, out) and #out == 4)
    -- a buffer appended to itself
    local s = buffer.new("ab")
    s:pack("c", s)
    assert(s:result() == "abab")
    local big = buffer.new()
    for i = 1, 10000 do big:pack("v", i) end
    assert(#big == 127 + 2 * (10000 - 127) and select(2, slice.unpack(big:result(), "*v", #big - 1)) == nil)
    -- delete frees the bytes; the buffer stays usable
    big:delete()
    assert(#big == 0 and big:pack("v", 1):result() == "\1")
  )lua"),
              "");
}

TEST_F(PbBytes, SlicesReadThroughAStackOfViews) {
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("p.Box", {at = {x = 7, tag = "hi"}, ids = {1, 2, 3}})
    local s = slice.new(bytes)
    assert(#s == #bytes and s:level() == 1 and tostring(s):find("pb.Slice: "))
    -- field 1, then its length-delimited body as a view of its own
    eq({s:unpack("v")}, {10})
    s:enter()
    assert(s:level() == 2 and #s == 6)
    eq({s:unpack("vvvs")}, {8, 7, 26, "hi"})
    assert(#s == 0 and s:unpack("v") == nil)
    eq({s:level(2)}, {9, 3, 8})     -- cursor, start, end
    eq({s:level(1)}, {9, 1, #bytes})
    eq({s:level(-1)}, {9, 3, 8})
    local self, level = s:leave()
    assert(self == s and level == 1 and s:level() == 1)
    eq({s:unpack("v")}, {18})
    s:enter()
    eq({s:unpack("vvv")}, {1, 2, 3})
    s:leave()
    assert(#s == 0)
    -- result and tohex read from the cursor
    local r = slice.new("\1\2\3")
    r:unpack("v")
    assert(r:result() == "\2\3" and r:tohex() == "02 03" and pb.result(r) == "\2\3")
    -- enter(i, j): a part of the current view
    s:reset(bytes)
    s:enter(3, 4)
    assert(s:result() == "\8\7" and s:tohex() == "08 07")
    local ok, err = pcall(s.leave, s, 3)
    assert(not ok and err:find("level (3) exceed max level 2", 1, true), tostring(err))
    assert(select(2, s:leave(2)) == 1 and s:unpack("v") == 10)
    -- reset() empties the slice; delete() too
    assert(#s:reset() == 0 and s:unpack("v") == nil)
    s:reset("\8\1")
    assert(#s:delete() == 0)
    -- new(data, i, j) and decode of a slice's view
    local part = slice.new("xx" .. pb.encode("p.Pos", {x = 9}), 3)
    eq(pb.decode("p.Pos", part), {x = 9, y = 0, tag = ""})
    fails(function() slice.new("\5ab"):enter() end, "bytes wireformat expected at offset 1")
  )lua"),
              "");
}

TEST_F(PbBytes, Conversions) {
    EXPECT_EQ(run(R"lua(
    local cases = {  -- function, argument, result
      {"encode_int32", -1, -1}, {"encode_int32", 4294967295, -1}, {"encode_uint32", -1, 4294967295},
      {"decode_int32", -1, -1}, {"decode_uint32", -1, 4294967295},
      {"encode_sint32", -1, 1}, {"encode_sint32", 1, 2}, {"decode_sint32", 3, -2}, {"decode_sint32", 4294967295, -2147483648},
      {"encode_sint64", -1, 1}, {"encode_sint64", math.mininteger, -1}, {"decode_sint64", -1, math.mininteger},
      {"encode_float", 1.0, 0x3f800000}, {"decode_float", 0x3f800000, 1.0}, {"encode_double", 1.0, 0x3ff0000000000000},
      {"decode_double", 0x3ff0000000000000, 1.0}, {"decode_sint64", "#2", 1},
      -- signs: any run of "#", "+", "-", each "-" flipping the sign
      {"encode_sint32", "---1", 1}, {"encode_sint32", "+-#2", 3}, {"encode_uint32", "-0x1", 4294967295},
    }
    for i, c in ipairs(cases) do
      local v = conv[c[1]](c[2])
      assert(v == c[3], i .. " " .. c[1] .. ": " .. tostring(v))
    end
    local errors = {
      {function() conv.encode_int32(true) end, "number/string expected, got boolean"},
      {function() conv.encode_int32("@xyz") end, "integer format error: '@xyz'"},
      {function() conv.encode_float({}) end, "number/string expected, got table"},
    }
    for i, c in ipairs(errors) do
      local ok, err = pcall(c[1])
      assert(not ok and err:find(c[2], 1, true), "error " .. i .. ": " .. tostring(err))
    end
  )lua"),
              "");
}

// The int64 options reach every integer the module returns, from any of its parts.
TEST_F(PbBytes, Int64OptionsReachEveryIntegerResult) {
    EXPECT_EQ(run(R"lua(
    local max = ("\255"):rep(7) .. "\127"
    local cases = {  -- option, function, expected
      {"int64_as_string", function() return conv.encode_int32(-1) end, "#18446744073709551615"},
      {"int64_as_string", function() return slice.unpack(max, "q") end, "#9223372036854775807"},
      {"int64_as_string", function() return conv.decode_sint64(3) end, -2},
      {"int64_as_string", function() return conv.encode_uint32(-1) end, 4294967295},
      {"int64_as_hexstring", function() return slice.unpack(buffer.pack("q", "#0x1234567890ABCDEF"), "q") end,
       "#0x1234567890ABCDEF"},
      {"int64_as_hexstring", function() return conv.decode_sint64("#0x1") end, -1},
      {"int64_as_number", function() return conv.encode_int32(-1) end, -1},
    }
    for i, c in ipairs(cases) do
      pb.option(c[1])
      local v = c[2]()
      assert(v == c[3], i .. ": " .. tostring(v))
    end
    pb.option("int64_as_number")
  )lua"),
              "");
}

TEST_F(PbBytes, HexText) {
    // Output is upper case with single spaces; input may use either case, with or without spaces.
    EXPECT_EQ(run(R"lua(
    assert(pb.tohex("\0\1\171\255") == "00 01 AB FF" and pb.tohex("") == "")
    assert(pb.tohex("abcd", 2, 3) == "62 63")
    assert(pb.fromhex("00 01 ab FF") == "\0\1\171\255" and pb.fromhex("0001abff") == "\0\1\171\255")
  )lua"),
              "");
}

TEST_F(PbBytes, FilesThroughPbIo) {
    const auto dir = std::filesystem::temp_directory_path() / ("rh_pbio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setGlobal("dir", dir.string());
    EXPECT_EQ(run(R"lua(
    local path = dir .. "/x.bin"
    assert(pbio.dump(path, "\0\1", buffer.new("\2"), slice.new("\3\4")) == true)
    assert(pbio.read(path) == "\0\1\2\3\4")
    local v, err = pbio.read(dir .. "/missing.bin")
    assert(v == nil and err:find("No such file"), tostring(err))
    local ok, err2 = pbio.dump(dir .. "/no/such/x.bin", "x")
    assert(ok == nil and err2:find("No such file"), tostring(err2))
    fails(function() pbio.dump(path, {}) end, "string/buffer/slice expected, got table")
    assert(pbio.write("") == true)
  )lua"),
              "");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rh::modules::test
