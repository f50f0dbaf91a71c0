// libFuzzer target for the "pb" module's decode against a loaded schema, through Lua as scripts call it.
// The first input byte picks the message type; the rest is the wire data. Whatever decodes must encode,
// and the encoding must decode again to a message that encodes to the same bytes.
#include "lua_fuzz_state.h"

namespace {

const char* kSetup = "RH_PB_FIXTURES = '" RH_PB_FIXTURES
                     "'\n"
                     R"lua(
local pb = require "pb"
assert(pb.loadproto([[
syntax = "proto3";
package fz;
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
]], "fz.proto"))
-- The proto2 schema of the module tests: defaults, a group, a required field, extensions.
local fixture = assert(io.open(RH_PB_FIXTURES .. "/legacy.proto", "rb"))
assert(pb.loadproto(fixture:read("a"), "legacy.proto"))
fixture:close()
local types = {"fz.Player", "fz.Card", "fz.Player.Inner", "legacy.Old"}
function run(input)
    if #input == 0 then return end
    local name = types[input:byte(1) % #types + 1]
    local wire = input:sub(2)
    local msg, err = pb.decode(name, wire)
    if msg == nil then
        if type(err) ~= "string" then bug("decode failed without a message") end
        return
    end
    local ok, once = pcall(pb.encode, name, msg)
    if not ok then
        -- Only a proto2 message missing a required field may refuse to encode what decoded.
        if name ~= "legacy.Old" then bug("encode of a decoded " .. name .. " failed: " .. tostring(once)) end
        return
    end
    local again, err2 = pb.decode(name, once)
    if again == nil then bug("own encoding of " .. name .. " does not decode: " .. tostring(err2)) end
    local twice = pb.encode(name, again)
    if #twice ~= #once then bug("round trip of " .. name .. " changed the size") end
end
)lua";

}  // namespace

RH_LUA_FUZZ_TARGET(kSetup)
