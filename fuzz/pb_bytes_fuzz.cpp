// libFuzzer target for the byte tools of "pb" (pb.slice, pb.buffer), through Lua as scripts call them. The
// first input byte picks a format of up to eight letters from the next bytes; the rest is the data. What
// slice.unpack reads with the wire letters packs again with buffer.pack, and a slice walked through its
// views keeps its cursor inside them.
#include "lua_fuzz_state.h"

namespace {

const char* kSetup = R"lua(
local buffer, slice = require "pb.buffer", require "pb.slice"
local letters = "vdqsctSFfIUiXxbujJyY@*+()#!"
local packable = {v = true, d = true, q = true, s = true, t = true, c = true}
function run(input)
    if #input < 2 then return end
    local n = input:byte(1) % 9
    local fmt = {}
    for i = 1, n do
        local k = (input:byte(i + 1) or 0) % #letters + 1
        fmt[i] = letters:sub(k, k)
    end
    fmt = table.concat(fmt)
    local data = input:sub(n + 2)
    -- unpack: values, or a raised error; letters that take an argument get small numbers
    local ok, a, b, c, d = pcall(slice.unpack, data, fmt, 1, 2, 3, 4)
    -- the wire letters read back what they read: pack them again
    if ok and #fmt == 1 and packable[fmt] and a ~= nil then
        local okp, bytes = pcall(buffer.pack, fmt, a)
        if not okp then bug("pack of what '" .. fmt .. "' unpacked failed: " .. tostring(bytes)) end
        if (fmt == "d" or fmt == "q") and data:sub(1, #bytes) ~= bytes then
            bug("'" .. fmt .. "' packed back differs")
        end
    end
    -- pack: any format with any of these values raises or gives bytes
    pcall(buffer.pack, fmt, data, 1, -1, "#0x10", true, 0.5)
    -- a slice walked through its views
    local s = slice.new(data)
    for i = 1, 8 do
        local step = (input:byte(i) or 0) % 4
        if step == 0 then pcall(s.enter, s)
        elseif step == 1 then pcall(s.leave, s)
        elseif step == 2 then pcall(s.unpack, s, "v")
        else pcall(s.enter, s, 1, (input:byte(i) or 0) % 7) end
        local cursor, first, last = s:level(-1)
        if #s < 0 or (cursor and (cursor < first or cursor > last + 1)) then bug("slice cursor outside its view") end
    end
end
)lua";

}  // namespace

RH_LUA_FUZZ_TARGET(kSetup)
