// libFuzzer target for the "rapidjson" module's decode, through Lua as scripts call it. Whatever decodes
// must encode again, and the encoded text must decode to a value that encodes to the same text.
#include "lua_fuzz_state.h"

namespace {

const char* kSetup = R"lua(
local json = require "rapidjson"
function run(text)
    local value, err = json.decode(text)
    if value == nil then
        if type(err) ~= "string" then bug("decode failed without a message") end
        return
    end
    local ok, once, why = pcall(json.encode, value, {sort_keys = true, max_depth = 1000000})
    if not ok or once == nil then
        -- Only nesting past what encode allows may refuse what decoded (it raises).
        local msg = tostring(ok and why or once)
        if not msg:find("nested too depth", 1, true) then bug("encode failed: " .. msg) end
        return
    end
    local again, err2 = json.decode(once)
    if again == nil then bug("own output does not decode: " .. tostring(err2)) end
    local twice = json.encode(again, {sort_keys = true})
    if twice ~= once then bug("round trip changed the text") end
end
)lua";

}  // namespace

RH_LUA_FUZZ_TARGET(kSetup)
