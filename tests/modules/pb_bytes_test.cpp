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
    // Each value is packed, compared with fixed bytes and read back. A varint carries seven bits
    // per byte, low bits first: 300 = 2 * 128 + 44 gives 44 + 128 = 172, then 2. "i" widens -1 to
    // 64 bits and so takes ten bytes, while "j" zigzags it to 1. At a clean end `unpack` gives
    // nil, but a varint broken off after "\128" raises.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- letter, value, bytes
      {"v", 300, "\172\2"}, {"d", 1, "\1\0\0\0"}, {"q", 2, "\2\0\0\0\0\0\0\0"}, {"s", "ab", "\2ab"},
      {"b", true, "\1"}, {"f", 0.5, "\0\0\0\63"}, {"F", 1.0, "\0\0\0\0\0\0\240\63"},
      {"i", -1, "\255\255\255\255\255\255\255\255\255\1"}, {"j", -1, "\1"}, {"u", 4294967295, "\255\255\255\255\15"},
      {"x", 4294967295, "\255\255\255\255"}, {"y", -2, "\254\255\255\255"}, {"I", -2, "\254\255\255\255\255\255\255\255\255\1"},
      {"J", -2, "\3"}, {"U", 1, "\1"}, {"X", -1, "\255\255\255\255\255\255\255\255"}, {"Y", -3, "\253\255\255\255\255\255\255\255"},
    }
    for i, c in ipairs(cases) do
      local bytes = pb.pack(c[1], c[2])
      assert(bytes == c[3], i .. " " .. c[1] .. ": " .. pb.tohex(bytes))
      local v = pb.unpack(bytes, c[1])
      assert(v == c[2], i .. " " .. c[1] .. ": " .. tostring(v))
    end
    -- 'c' writes raw bytes and reads the count it is given; integers may be text
    assert(pb.pack("vcv", "#0x10", "raw", 1) == "\16raw\1")
    eq({pb.unpack("\16raw\1", "vcv", 3)}, {16, "raw", 1})
    -- past the end: nil, and no more values
    eq({pb.unpack("\1", "vv")}, {1, nil})
    fails(function() pb.unpack("\128", "v") end, "truncated")
    fails(function() pb.pack("v") end, "value 1 missing")
    fails(function() pb.pack("z", 1) end, "invalid format letter 'z'")
    fails(function() pb.pack("v", "x") end, "integer expected")
  )lua"),
              "");
}

TEST_F(PbBytes, PackAndUnpackMessagesByFieldNumber) {
    // Arguments follow field order, and a nil holds the place of a field left out, which reads
    // back as its default. The first message is "\8\3\16\7\26\1t": -4 is zigzagged to 7 because
    // `y` is a sint32.
    EXPECT_EQ(run(R"lua(
    local bytes = pb.pack("p.Pos", 3, -4, "t")
    assert(bytes == pb.encode("p.Pos", {x = 3, y = -4, tag = "t"}))
    eq({pb.unpack(bytes, "p.Pos")}, {3, -4, "t"})
    eq({pb.unpack(pb.pack("p.Pos", nil, 5), ".p.Pos")}, {0, 5, ""})
  )lua"),
              "");
}

TEST_F(PbBytes, CursorLettersMoveThroughTheView) {
    // Positions count from 1. "@" returns the position, "*" sets it (negative counts from the end)
    // and "+" moves it on. In "v+v" with 1, the first read takes byte 1 and leaves the position at
    // 2, the move makes it 3, and the next read gives 3.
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
      eq({pb.unpack(data, c[1], table.unpack(c[2]))}, c[3], "case " .. i)
    end
  )lua"),
              "");
}

TEST_F(PbBytes, ReadingPastTheEndIsSafe) {
    // The fixed seed repeats the same inputs on each run with the same Lua. The letters leave out
    // "c", "*" and "+", which take arguments. `unpack` may fail only with "truncated"; `enter` may
    // fail in its own way, but the slice must still have a length afterwards.
    EXPECT_EQ(run(R"lua(
    math.randomseed(5)
    local letters = "vdqsbfFijuxyIJUXY@"
    for i = 1, 2000 do
      local n = math.random(0, 12)
      local data = {}
      for k = 1, n do data[k] = string.char(math.random(0, 255)) end
      local fmt = {}
      for k = 1, math.random(1, 6) do
        local at = math.random(1, #letters)
        fmt[k] = letters:sub(at, at)
      end
      local ok, err = pcall(pb.unpack, table.concat(data), table.concat(fmt))
      assert(ok or err:find("truncated"), err)
      local s = slice.new(table.concat(data))
      pcall(s.enter, s)
      assert(#s >= 0)
    end
  )lua"),
              "");
}

TEST_F(PbBytes, Buffers) {
    // Appending a buffer to itself is a case of its own because the source bytes belong to the
    // storage that grows. In the long run, 1 to 127 take one byte and 128 to 10000 take two, 19873
    // in all, so the last number starts at `#big - 1`.
    EXPECT_EQ(run(R"lua(
    local b = buffer.new("ab", "cd")
    assert(#b == 4 and b:result() == "abcd" and tostring(b):find("pb.Buffer"))
    assert(b:pack("vs", 1, "xy") == b and b:result() == "abcd\1\2xy")
    assert(b:result(2, 3) == "bc" and b:result(-2) == "xy" and b:tohex(1, 2) == "61 62")
    b:reset("z")
    assert(b:result() == "z")
    b:fromhex("0a 0B")
    assert(b:result() == "z\10\11" and pb.result(b) == "z\10\11")
    b:reset()
    assert(#b == 0 and b:result() == "")
    -- pb.encode appends to a buffer, and pb.decode reads one
    local out = buffer()
    assert(pb.encode("p.Pos", {x = 1}, out) == out)
    pb.encode("p.Pos", {y = 1}, out)
    assert(out:result() == "\8\1\16\2")
    eq(pb.decode("p.Pos", out), {x = 1, y = 1, tag = ""})
    -- a buffer appended to itself
    local s = buffer.new("ab")
    s:pack("c", s)
    assert(s:result() == "abab")
    local big = buffer.new()
    for i = 1, 10000 do big:pack("v", i) end
    assert(#big == 127 + 2 * (10000 - 127) and select(2, pb.unpack(big:result(), "*v", #big - 1)) == nil)
  )lua"),
              "");
}

TEST_F(PbBytes, SlicesReadThroughAStackOfViews) {
    // `#s` counts unread bytes, and `level(n)` returns start, position and end of a view. Field 1
    // is "\10\6" plus a six-byte body at bytes 3 to 8, so the inner view ends at {3, 9, 8}.
    // `enter()` has already moved the outer position past the body to 9, where tag 18 follows
    // after `leave`. `enter(3, 4)` does not move the outer position, so 10 is read again.
    EXPECT_EQ(run(R"lua(
    local bytes = pb.encode("p.Box", {at = {x = 7, tag = "hi"}, ids = {1, 2, 3}})
    local s = slice.new(bytes)
    assert(#s == #bytes and s:level() == 1)
    -- field 1, then its length-delimited body as a view of its own
    eq({s:unpack("v")}, {10})
    s:enter()
    assert(s:level() == 2 and #s == 6)
    eq({s:unpack("vvvs")}, {8, 7, 26, "hi"})
    assert(#s == 0 and s:unpack("v") == nil)
    eq({s:level(2)}, {3, 9, 8})
    eq({s:level(1)}, {1, 9, #bytes})
    s:leave()
    assert(s:level() == 1)
    eq({s:unpack("v")}, {18})
    s:enter()
    eq({s:unpack("vvv")}, {1, 2, 3})
    s:leave()
    assert(#s == 0)
    -- enter(i, j): a part of the current view; result and tohex read the view
    s:reset()
    s:enter(3, 4)
    assert(s:result() == "\8\7" and s:tohex() == "08 07" and pb.result(s) == "\8\7")
    s:leave(5)
    assert(s:level() == 1 and s:unpack("v") == 10, "leave stops at the first view")
    -- new(data, i, j) and decode of a slice's view
    local part = slice.new("xx" .. pb.encode("p.Pos", {x = 9}), 3)
    eq(pb.decode("p.Pos", part), {x = 9, y = 0, tag = ""})
    s:fromhex("08 01")
    assert(s:unpack("vv") == 8)
    fails(function() slice.new("\5ab"):enter() end, "no length%-delimited value")
  )lua"),
              "");
}

TEST_F(PbBytes, Conversions) {
    // Zigzag puts the sign in the lowest bit: -1 becomes 1, 1 becomes 2, and 3 decodes to -2. The
    // largest unsigned 32-bit input therefore decodes to the smallest int32. The float functions
    // convert between a value and its bit pattern.
    EXPECT_EQ(run(R"lua(
    local cases = {  -- function, argument, result
      {"encode_int32", -1, -1}, {"encode_int32", 4294967295, -1}, {"encode_uint32", -1, 4294967295},
      {"encode_sint32", -1, 1}, {"encode_sint32", 1, 2}, {"decode_sint32", 3, -2}, {"decode_sint32", 4294967295, -2147483648},
      {"encode_sint64", -1, 1}, {"encode_sint64", math.mininteger, -1}, {"decode_sint64", -1, math.mininteger},
      {"encode_float", 1.0, 0x3f800000}, {"decode_float", 0x3f800000, 1.0}, {"encode_double", 1.0, 0x3ff0000000000000},
      {"decode_double", 0x3ff0000000000000, 1.0}, {"decode_sint64", "#2", 1},
    }
    for i, c in ipairs(cases) do
      local v = conv[c[1]](c[2])
      assert(v == c[3], i .. " " .. c[1] .. ": " .. tostring(v))
    end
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
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("rh_pbio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setGlobal("dir", dir.string());
    // System failures come back as nil and a message, while an argument of the wrong type raises
    // an error, so the two are checked differently.
    EXPECT_EQ(run(R"lua(
    local path = dir .. "/x.bin"
    assert(pbio.dump(path, "\0\1", buffer.new("\2"), slice.new("\3\4")) == true)
    assert(pbio.read(path) == "\0\1\2\3\4")
    local v, err = pbio.read(dir .. "/missing.bin")
    assert(v == nil and err:find("No such file"), tostring(err))
    local ok, err2 = pbio.dump(dir .. "/no/such/x.bin", "x")
    assert(ok == nil and err2:find("No such file"), tostring(err2))
    fails(function() pbio.dump(path, {}) end, "string, pb.buffer or pb.slice expected")
    assert(pbio.write("") == true)
  )lua"),
              "");
    // This cleanup is reached even when the script fails, because `EXPECT_EQ` does not leave the
    // function as `ASSERT_EQ` would.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rh::modules::test
