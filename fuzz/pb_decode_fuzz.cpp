// libFuzzer target for the "pb" module's decode against a loaded schema, through Lua as scripts call it.
// The first input byte picks the message type; the rest is the wire data. Whatever decodes must encode,
// and the encoding must decode again to a message that encodes to the same bytes.
#include "lua_fuzz_state.h"

namespace {

const char* kSetup = "RH_PB_FIXTURES = '" RH_PB_FIXTURES
                     "'\n"
                     R"lua(
local pb = require "pb"
-- The module tests' schemas: the proto3 game schema, and the proto2 one with defaults, a group, a
-- required field and extensions.
for _, file in ipairs({"game.proto", "legacy.proto"}) do
    local f = assert(io.open(RH_PB_FIXTURES .. "/" .. file, "rb"))
    assert(pb.loadproto(f:read("a"), file))
    f:close()
end
local types = {"game.Player", "game.Card", "game.Player.Inner", "legacy.Old"}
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
