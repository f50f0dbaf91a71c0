// The "rapidjson" module as scripts use it: round trips, marks, options, files and bad input.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "lua_fixture.h"

namespace rh::modules::test {
namespace {

// Fixture for the script tests. SetUp puts the module in a global, not a local, so later chunks in
// the same Lua state still see `json`. The scripts stop at the first check that does not hold,
// which is why the case loops put the index or the text of the case in their messages.
class Json : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body. It leaves just this function,
        // though: JsonFiles::SetUp still goes on to create its directory, and TearDown still
        // removes it.
        ASSERT_EQ(run("json = require 'rapidjson'"), "");
    }
};

// Each value is encoded, decoded and compared. `false` may stand in the list because ipairs stops
// at nil, not at false. The edge numbers matter: 18446744073709551615 is 2^64 - 1, too big for
// int64, so it must come back as a float near 1.8e19 rather than wrap to -1. Since -0.0 == 0.0 in
// Lua, the sign of a zero is read from 1 / v, which is negative infinity for "-0e105" and positive
// infinity for "0e105".
TEST_F(Json, ValuesSurviveARoundTrip) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      0, -1, 42, math.maxinteger, math.mininteger,
      0.1, 1/3, -2.5, 1e300, 5e-324,
      "", "plain", "quote\" back\\ slash / tab\t nl\n", "nul\0inside", "caf\u{E9} \u{1F3B0}",
      true, false,
      {}, {1, 2, 3}, {a = 1, b = {c = {true, false}}}, {{}, {{}}},
    }
    for i, v in ipairs(cases) do
      local text = json.encode(v)
      eq(json.decode(text), v, "case " .. i .. " (" .. text .. ")")
    end
    assert(math.type(json.decode("12")) == "integer")
    assert(math.type(json.decode("12.0")) == "float")
    assert(json.encode(math.maxinteger) == "9223372036854775807")
    assert(json.decode("-9223372036854775808") == math.mininteger)
    -- beyond int64 a number is a float, not a wrapped integer
    local big = json.decode("18446744073709551615")
    assert(math.type(big) == "float" and big > 1.8e19, tostring(big))
    assert(math.type(json.decode("123456789012345678901234567890")) == "float")
    eq(json.decode('"\\u0000x\\u00e9"'), "\0x\u{E9}")
    -- numbers whose digits are all zeros are zero, whatever their exponent, in decode and in documents
    for _, text in ipairs{"0e105", "-0e105", "0.000e99", "-0.0E+200", "0e10", "0.0e-400"} do
      local v = json.decode(text)
      assert(v == 0 and math.type(v) == "float", text .. " gave " .. tostring(v))
      assert((1 / v < 0) == (text:sub(1, 1) == "-"), text .. ": sign")
      assert(json.decode("[" .. text .. "]")[1] == 0 and json.decode('{"k": ' .. text .. "}").k == 0, text)
      assert(json.Document(text):get("") == 0, text .. " in a document")
    end
    assert(json.decode("1e105") == 1e105 and json.decode("-2.5e-300") == -2.5e-300)
  )lua"),
              "");
}

// Numbers with an integral value are written without a fraction, as long as int64 holds them.
// The module's coders and documents are reachable through `debug` with their finalizers: finalised by
// hand, twice, they are never used again and the module goes on with fresh ones.
TEST_F(Json, InternalsFinalisedByHandCannotCrashTheHost) {
    // The upvalues are walked by index until a nil name marks the end. After both finalizer calls
    // the same decode and encode functions are used again, so they have to notice that the coder
    // they hold is gone instead of touching freed state. A finalised document has no such
    // replacement: its methods must raise.
    EXPECT_EQ(run(R"lua(
    local json = require "rapidjson"
    for _, f in ipairs({json.decode, json.encode}) do
      for i = 1, 10 do
        local name, v = debug.getupvalue(f, i)
        if not name then break end
        local mt = type(v) == "userdata" and getmetatable(v)
        if mt and mt.__gc then mt.__gc(v) mt.__gc(v) end
        if mt and mt.__close then mt.__close(v) end
      end
    end
    assert(json.decode('{"a": [1, 2]}').a[2] == 2)
    assert(json.encode({1, 2}) == "[1,2]")
    local d = json.Document('{"a": 1}')
    local gc = getmetatable(d).__gc
    gc(d) gc(d)
    assert(not pcall(function() return d:get("/a") end))
  )lua"),
              "");
}

// The int64 range is not symmetric, and the two powers pin its edges. -2^63 is exactly
// math.mininteger, so it is written as an integer; 2^63 is one more than math.maxinteger, so it
// stays a float and keeps its ".0". In Lua `10 / 2` is the float 5.0, yet the text must be "5".
// The fraction is therefore lost in a round trip: 1.0 comes back as the integer 1.
TEST_F(Json, IntegralNumbersHaveNoFraction) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      {10 / 2, "5"}, {1.0, "1"}, {-3.0, "-3"}, {2^53, "9007199254740992"}, {0.5, "0.5"}, {-0.25, "-0.25"},
      {1e300, "1e300"}, {2^63, "9223372036854776000.0"}, {-2^63, "-9223372036854775808"}, {{1.0, 2.5}, "[1,2.5]"},
    }
    for i, c in ipairs(cases) do
      local text = json.encode(c[1])
      assert(text == c[2], i .. ": " .. text)
    end
  )lua"),
              "");
}

// A nil cannot be stored in a table, so decoding null to nil would leave a hole and make #t
// unreliable. With the sentinel, '[1, null, 3]' keeps length 3. A top-level null also decodes to
// the sentinel, which leaves nil free to mean that the text was bad.
TEST_F(Json, NullIsASentinelThatKeepsArrayPositions) {
    EXPECT_EQ(run(R"lua(
    assert(type(json.null) == "userdata")
    local t = json.decode('[1, null, 3]')
    assert(#t == 3 and t[2] == json.null)
    assert(json.encode(t) == "[1,null,3]")
    assert(json.encode(json.null) == "null" and json.encode(nil) == "null")
    assert(json.decode("null") == json.null)
  )lua"),
              "");
}

// An unmarked table is judged by its length. {1, 2, x = 1} has length 2, so it becomes "[1,2]" and
// x is dropped without an error; {[2] = 1} has length 0, so it becomes an object, and as its one
// key is not a string the result is "{}". Callers that mix both kinds of key lose one of them
// silently.
TEST_F(Json, TablesWithALengthAreArraysAndObjectsKeepOnlyStringKeys) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      {{1, 2, 3}, "[1,2,3]"},
      {{[1] = "a", [2] = "b"}, '["a","b"]'},
      {{1, nil, 3}, "[1,null,3]"},          -- a hole in between is null
      {{1, 2, x = 1}, "[1,2]"},             -- a length above zero makes an array of 1..n
      {{[2] = 1}, "{}"},                    -- no length: an object, and the number key is skipped
      {{a = 1, [5] = "five", [true] = 2}, '{"a":1}'},
      {{[1.5] = 1, [{}] = 2}, "{}"},
    }
    for i, c in ipairs(cases) do
      local text = assert(json.encode(c[1]))
      assert(text == c[2], i .. ": " .. text)
    end
    eq(json.decode(json.encode({list = {"x"}, n = json.null})), {list = {"x"}, n = json.null})
    assert(json.encode({b = 1, [3] = 0}, {sort_keys = true}) == '{"b":1}')
  )lua"),
              "");
}

// The order of precedence is mark, then option, then the default "{}" for an empty table. So
// json.array({}) stays "[]" even with empty_table_as_array = false. A mark also beats the length:
// {10, 20, x = 1} would be an array, but as an object it gives '{"x":1}'. Because the mark goes
// into a metatable the table already has, other tables sharing that metatable are marked along
// with it.
TEST_F(Json, MarksDecideTheShapeOfEmptyAndAmbiguousTables) {
    EXPECT_EQ(run(R"lua(
    assert(json.encode({}) == "{}")
    assert(json.encode({}, {empty_table_as_array = true}) == "[]")
    assert(json.encode(json.array()) == "[]" and json.encode(json.object()) == "{}")
    assert(json.encode(json.array({}), {empty_table_as_array = false}) == "[]")
    assert(json.encode(json.object({}), {empty_table_as_array = true}) == "{}")
    assert(json.encode(json.object({10, 20, x = 1})) == '{"x":1}', "an object keeps only its string keys")
    -- decoded values carry their marks, so empty ones come back as they were
    local t = json.decode('{"list":[],"map":{}}')
    assert(getmetatable(t.list).__jsontype == "array" and getmetatable(t.map).__jsontype == "object")
    assert(getmetatable(t).__jsontype == "object")
    assert(json.encode(t, {sort_keys = true}) == '{"list":[],"map":{}}')
    -- a table with a metatable of its own gets the mark in that metatable
    local mt = {__index = {}}
    local own = setmetatable({}, mt)
    assert(json.array(own) == own and getmetatable(own) == mt and mt.__jsontype == "array")
    assert(json.encode(own) == "[]")
  )lua"),
              "");
}

// Lua gives no fixed order for string keys, so whole texts can be compared only with sort_keys on.
// The sorting applies at every level, as the inner a and b show. Pretty output indents by four
// spaces a level and must still decode to the same value.
TEST_F(Json, OptionsSortAndPrettyPrint) {
    EXPECT_EQ(run(R"lua(
    local v = {zeta = 1, alpha = {b = 2, a = 1}, five = "5", mid = {1, 2}}
    local sorted = json.encode(v, {sort_keys = true})
    assert(sorted == '{"alpha":{"a":1,"b":2},"five":"5","mid":[1,2],"zeta":1}', sorted)
    local pretty = json.encode(v, {pretty = true, sort_keys = true})
    assert(pretty:find('\n    "alpha": {\n        "a": 1'), pretty)
    eq(json.decode(pretty), json.decode(sorted))
  )lua"),
              "");
}

// Bad text is reported by return values, while a missing argument raises. Offsets count from zero
// and point at the byte where reading stopped: in '{"a": tru}' that is the brace at 9, found where
// the "e" should be. The length comes from the Lua string, so a NUL byte is content and not the
// end: "[1]\0" fails at 3. A number too large for a double, such as 1e400, is an error and does
// not turn into infinity.
TEST_F(Json, InvalidTextGivesNilAndAMessage) {
    EXPECT_EQ(run(R"lua(
    local bad = {
      "", "   ", "{", "[1,]", "{'a':1}", "nul", "1 2", "[1] x", "{\"a\" 1}", "01", "1e400", "-1e400",
      "\"\xc3",              -- cut off inside a sequence, and unterminated
      "[1]\0",               -- raw NUL after the value
      "\"a\0b\"",
      "\"\\ud800\"",         -- lone high surrogate escape
      "NaN", "[Infinity]", "[1] // comment", "/* c */ 1",
    }
    for i, text in ipairs(bad) do
      local v, err = json.decode(text)
      assert(v == nil and type(err) == "string" and #err > 0, "case " .. i .. " decoded")
    end
    -- RapidJSON's words, then the offset in parentheses
    local messages = {
      {'{"a": tru}', "Invalid value. (9)"}, {"[1,]", "Invalid value. (3)"}, {"", "The document is empty. (0)"},
      {"[1", "Missing a comma or ']' after an array element. (2)"}, {"[1]\0", "Invalid value. (3)"},
    }
    for i, c in ipairs(messages) do
      local v, err = json.decode(c[1])
      assert(v == nil and err == c[2], "message " .. i .. ": " .. tostring(err))
    end
    fails(function() json.decode() end, "bad argument #1")
  )lua"),
              "");
}

// A text that ends inside a multi-byte sequence, parsed in place in a buffer just big enough for it (the
// decoder keeps its buffer between calls: 7 bytes, then grown to 14 by the terminator; 13 bytes then fill
// it). The reader must stay inside the buffer (the ASan build checks that).
TEST_F(Json, TextEndingInAMultiByteSequenceStaysInsideTheBuffer) {
    // The first decode has to come first, as it sets the buffer to the small size the loop depends
    // on. Each text is then 13 bytes: for "\xf0\x90" that is one quote, ten letters and the two
    // tail bytes. The tails promise more bytes than follow, so a reader that trusts the lead byte
    // would step over the terminator. The expected error shows that it saw the end of the text
    // instead.
    EXPECT_EQ(run(R"lua(
    assert(json.decode("1234567") == 1234567)
    for _, tail in ipairs{"\xf4", "\xf0\x90", "\xe2"} do
      local text = '"' .. string.rep("a", 12 - #tail) .. tail
      local v, err = json.decode(text)
      assert(v == nil and err:find("Missing a closing quotation mark"), tostring(err))
    end
  )lua"),
              "");
}

// nest(n) starts from one table and wraps it n - 1 times, so it is exactly n levels deep. That
// lets the cases sit right on each limit: 128 passes and 129 fails by default for encode, 1000
// passes and 1001 fails for decode. A cycle must raise even when max_depth is math.maxinteger, so
// max_depth alone cannot be what ends the walk. The odd wording "nested too depth" is matched
// literally and has to stay as the module writes it.
TEST_F(Json, NestingIsBoundedInBothDirections) {
    EXPECT_EQ(run(R"lua(
    local ok = string.rep("[", 1000) .. string.rep("]", 1000)
    assert(type(json.decode(ok)) == "table")
    local v, err = json.decode(string.rep("[", 1001) .. string.rep("]", 1001))
    assert(v == nil and err:find("nesting"), err)
    local v2, err2 = json.decode(string.rep('{"a":', 5000) .. "1" .. string.rep("}", 5000))
    assert(v2 == nil and err2:find("nesting"), err2)
    -- a very deep text is rejected, not a stack overflow
    assert(json.decode(string.rep("[", 1000000)) == nil)

    local function nest(n) local t = {} for i = 2, n do t = {t} end return t end
    local function nestObject(n) local t = {z = 1} for i = 2, n do t = {b = t, a = i, [1.5] = "skipped"} end return t end
    local cycle = {}
    cycle.self = cycle
    local cases = {  -- value, options, encodes (the outermost table is level 1)
      {nest(128), nil, true}, {nest(129), nil, false}, {nest(10), {max_depth = 10}, true},
      {nest(11), {max_depth = 10}, false}, {nest(500), {max_depth = 1000}, true},
      {{b = {c = {e = {}}}}, {max_depth = 2}, false}, {{b = {c = {}}}, {max_depth = 3}, true},
      {cycle, nil, false}, {cycle, {max_depth = 100000}, false}, {cycle, {max_depth = math.maxinteger}, false},
      -- the walk keeps its own stack: depths far past what the C stack could take
      {nest(100000), {max_depth = 100000}, true}, {nest(100001), {max_depth = 100000}, false},
      {nest(3000), {max_depth = 5000, pretty = true}, true}, {nestObject(3000), {max_depth = 5000, sort_keys = true}, true},
      {nestObject(3000), {max_depth = 2999, sort_keys = true}, false}, {nestObject(3000), {max_depth = 3000}, true},
    }
    for i, c in ipairs(cases) do
      local ok, why = pcall(json.encode, c[1], c[2])
      assert(ok == c[3], i .. ": " .. tostring(why))
      if not c[3] then assert(why:find("nested too depth", 1, true), why) end
    end
    -- what the walk writes, members sorted, at every level
    local deep = json.encode(nestObject(3), {sort_keys = true})
    assert(deep == '{"a":3,"b":{"a":2,"b":{"z":1}}}', deep)
    assert(json.encode({{1, {2, {x = {}}}}, {y = {3}}}, {sort_keys = true}) == '[[1,[2,{"x":{}}]],{"y":[3]}]')
    fails(function() json.encode({}, {max_depth = 0}) end, "max_depth")
  )lua"),
              "");
}

// Unlike decode, encode raises, and NaN and the infinities are refused because JSON has no form
// for them. In {1, math.huge} the failure comes after the walk has passed the first element, so
// the last check matters: nothing left from a failed call may reach the text of the next one.
TEST_F(Json, UnencodableValuesRaise) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      {print, "unsupported value type : function"}, {{f = print}, "unsupported value type : function"},
      {io.stdout, "unsupported value type : userdata"}, {coroutine.create(print), "unsupported value type : thread"},
      {0/0, "error while encode double value."}, {{1, math.huge}, "error while encode double value."},
      {{a = {b = -math.huge}}, "error while encode double value."},
    }
    for i, c in ipairs(cases) do
      local ok, err = pcall(json.encode, c[1])
      assert(not ok and err:find(c[2], 1, true), i .. ": " .. tostring(err))
    end
    fails(function() json.encode(1, 5) end, "bad argument #2 to 'encode' %(table expected, got number%)")
    -- a failure leaves the module usable
    assert(json.encode({1, 2}) == "[1,2]")
  )lua"),
              "");
}

// In a pointer "~1" stands for a slash and "~0" for a tilde, so "/a~1b" finds the key "a/b". The
// empty pointer means the whole document and is checked apart from the loop. Array indexes count
// from zero: setting "/reels/0/syms/2" on a two-element array appends to it. A string given to set
// is stored as a string, whereas one given to json.Document is parsed. The default passed to get
// is used only when the pointer finds nothing.
TEST_F(Json, DocumentsAreAddressedByJsonPointer) {
    EXPECT_EQ(run(R"lua(
    local doc = json.Document('{"reels": [{"id": 1, "syms": ["A", "B"]}], "bet": {"min": 1}, "a/b": 5, "m~n": 6}')
    local cases = {  -- pointer, expected value
      {"/reels/0/id", 1}, {"/reels/0/syms/1", "B"}, {"/bet", {min = 1}}, {"#/bet/min", 1}, {"/a~1b", 5},
      {"/m~0n", 6}, {"/missing", nil}, {"/reels/7", nil}, {"", nil},
    }
    for i, c in ipairs(cases) do
      if c[1] ~= "" then eq(doc:get(c[1]), c[2], "case " .. i) end
    end
    assert(doc:get("/missing", "fallback") == "fallback" and doc:get("/bet/min", 0) == 1)
    eq(doc:get(""), {reels = {{id = 1, syms = {"A", "B"}}}, bet = {min = 1}, ["a/b"] = 5, ["m~n"] = 6})
    -- set creates what is missing on the way; Lua strings are JSON strings, tables become values
    doc:set("/bet/max", 100)
    doc:set("/reels/0/syms/2", "C")
    doc:set("/new/deep", {1, 2, json.null})
    doc:set("/name", "[not json]")
    assert(doc:get("/bet/max") == 100 and doc:get("/reels/0/syms/2") == "C" and doc:get("/name") == "[not json]")
    eq(doc:get("/new"), {deep = {1, 2, json.null}})
    local text = doc:stringify({sort_keys = true})
    eq(json.decode(text), doc:get(""))
    assert(doc:stringify({pretty = true}):find("\n"))
    fails(function() doc:get("no-slash") end, "invalid JSON pointer")
    fails(function() doc:set("x", 1) end, "invalid JSON pointer")
    -- parse replaces the content; a bad text says why
    assert(doc:parse("[1, 2]") == true and doc:get("/1") == 2)
    local ok, err = doc:parse("[1,")
    assert(ok == nil and err:find("(at Offset 3)", 1, true), tostring(err))
    -- built from a table, or empty
    assert(json.Document({x = {y = true}}):get("/x/y") == true)
    assert(json.Document():get("") == json.null)
  )lua"),
              "");
}

// Bytes pass through decode unchecked; the other entry points scripts reach for.
TEST_F(Json, DecodeTakesBytesAsTheyAreAndFromCMemory) {
    // The first value takes 10 bytes and the whole text 21. Length 10 must therefore decode
    // cleanly without looking at the byte after it, and length 21 must fail at offset 10, where
    // the second root begins.
    static const char kText[] = "[1, \"two\"]{\"x\": null}";
    // A light userdata is a bare pointer that Lua neither copies nor frees, so the array is
    // static. The cast is needed because the API takes a void*, but the array stays const, and
    // decode must not write through the address.
    lua_pushlightuserdata(L, const_cast<char*>(kText));
    lua_setglobal(L, "address");
    // A lone low surrogate escape is accepted and becomes the bytes 237, 176, 128, while a lone
    // high one is an error. For marks, "foo" on {1, 2} makes an object, and its number keys are
    // then skipped, giving "{}". A __jsontype that is a number is no mark at all, so the length
    // decides and {1} gives "[1]".
    EXPECT_EQ(run(R"lua(
    local cases = {  -- text, decoded
      {'["\255"]', {"\255"}}, {'"\237\160\128"', "\237\160\128"}, {'{"\192": "\195"}', {["\192"] = "\195"}},
      {'"\\udc00"', "\237\176\128"},  -- a lone low surrogate escape: its three bytes, as RapidJSON makes them
    }
    for i, c in ipairs(cases) do eq(json.decode(c[1]), c[2], "case " .. i) end
    eq(json.decode(address, 10), {1, "two"}, "an address and a length")
    local none, why = json.decode(address, 21)
    assert(none == nil and why == "The document root must not be followed by other values. (10)", tostring(why))
    fails(function() json.decode(address, -1) end, "length must not be negative")
    assert(json._NAME == "rapidjson" and type(json._VERSION) == "string" and #json._VERSION > 0)
    -- __jsontype: "array" marks an array, any other text an object
    local marks = {
      {setmetatable({1, 2}, {__jsontype = "foo"}), "{}"}, {setmetatable({1, 2}, {__jsontype = "array"}), "[1,2]"},
      {setmetatable({a = 1}, {__jsontype = "object"}), '{"a":1}'}, {setmetatable({}, {__jsontype = "array"}), "[]"},
      {setmetatable({1}, {__jsontype = 5}), "[1]"},
    }
    for i, c in ipairs(marks) do assert(json.encode(c[1]) == c[2], "mark " .. i .. ": " .. json.encode(c[1])) end
  )lua"),
              "");
}

// Documents follow other rules than json.encode: 2.0 is written back as "2.0", not "2", members
// keep their order, and 200 levels pass where encode stops at 128 by default. A document built
// from bad text holds null and reports nothing, so a caller who needs the reason has to use parse.
// An explicit nil is refused although no argument is accepted. Invalid schema text likewise gives
// a schema that accepts everything.
TEST_F(Json, DocumentsAndSchemasTakeWhatTheyAreGiven) {
    EXPECT_EQ(run(R"lua(
    -- documents write what they hold: member order, numbers as parsed, no depth limit
    local held = {
      {'{"b":1,"a":2.0}', '{"b":1,"a":2.0}'}, {'{"z":[1.5,-0.0,1e300],"y":{"k":true}}', '{"z":[1.5,-0.0,1e300],"y":{"k":true}}'},
      {string.rep("[", 200) .. string.rep("]", 200), string.rep("[", 200) .. string.rep("]", 200)},
      {"[1,", "null"}, {"", "null"},
    }
    for i, c in ipairs(held) do
      local text, extra = json.Document(c[1]):stringify()
      assert(text == c[2] and extra == nil, "held " .. i .. ": " .. tostring(text))
    end
    local doc = json.Document('{"b":1}')
    doc:set("/a", 3)
    doc:set("/c", {1})
    assert(doc:stringify() == '{"b":1,"a":3,"c":[1]}', doc:stringify())
    assert(json.Document():stringify() == "null")
    -- arguments
    local bad = {
      {function() json.Document(nil) end, "none, string or table expected, got nil"},
      {function() json.Document(true) end, "none, string or table expected, got boolean"},
      {function() json.Document(10) end, "none, string or table expected, got number"},
      {function() json.Document({a = print}) end, "value type function is not a valid json value"},
      {function() json.SchemaDocument(nil) end, "none, string, table or rapidjson.Document expected, got nil"},
      {function() json.SchemaDocument(10) end, "none, string, table or rapidjson.Document expected, got number"},
    }
    for i, c in ipairs(bad) do
      local ok, err = pcall(c[1])
      assert(not ok and err:find(c[2], 1, true), "bad " .. i .. ": " .. tostring(err))
    end
    -- the empty schema: no argument, empty or invalid text
    for i, sd in ipairs({json.SchemaDocument(), json.SchemaDocument(""), json.SchemaDocument("{")}) do
      local v = json.SchemaValidator(sd)
      for _, d in ipairs({"1", "[]", '{"a": "b"}', "null"}) do
        assert(v:validate(json.Document(d)) == true, "empty schema " .. i .. " refused " .. d)
      end
    end
    -- parse failures: nil and RapidJSON's message with the offset
    local ok, err = json.Document():parse("[")
    assert(ok == nil and err:find("(at Offset 1)", 1, true), tostring(err))
  )lua"),
              "");
}

// The validator takes JSON text, a table or a Document. Each invalid case breaks one rule, so the
// keyword in the message is predictable; it is searched for with its quotes so that a plain word
// elsewhere cannot match. The pointer in the message counts from zero, so "#/reels/1" is the
// second reel. The schemas of v2 and v3 have no other reference when collectgarbage runs, so they
// survive only if the validator holds them.
TEST_F(Json, SchemasValidateDocuments) {
    EXPECT_EQ(run(R"lua(
    local schema = json.SchemaDocument({
      type = "object", required = {"id", "reels"},
      properties = {
        id = {type = "integer", minimum = 1},
        name = {type = "string", maxLength = 8},
        reels = {type = "array", minItems = 1, items = {type = "string", enum = {"A", "B", "W"}}},
        bet = {type = "number", multipleOf = 0.5},
      },
      additionalProperties = false,
    })
    local v = json.SchemaValidator(schema)
    local cases = {  -- document, valid, keyword in the message
      {'{"id": 1, "reels": ["A"]}', true},
      {{id = 3, reels = {"W", "B"}, name = "slots", bet = 2.5}, true},
      {json.Document('{"id": 2, "reels": ["A", "A"]}'), true},
      {'{"reels": ["A"]}', false, "required"},
      {'{"id": 0, "reels": ["A"]}', false, "minimum"},
      {'{"id": 1.5, "reels": ["A"]}', false, "type"},
      {'{"id": 1, "reels": []}', false, "minItems"},
      {'{"id": 1, "reels": ["Q"]}', false, "enum"},
      {'{"id": 1, "reels": ["A"], "name": "much too long"}', false, "maxLength"},
      {'{"id": 1, "reels": ["A"], "bet": 0.3}', false, "multipleOf"},
      {'{"id": 1, "reels": ["A"], "extra": 1}', false, "additionalProperties"},
      {"[1]", false, "type"},
    }
    for i, c in ipairs(cases) do
      local ok, err = v:validate(c[1])
      assert(ok == c[2], "case " .. i .. ": " .. tostring(err))
      if not c[2] then assert(err:find('"' .. c[3] .. '"', 1, true), "case " .. i .. ": " .. err) end
    end
    local _, where = v:validate('{"id": 1, "reels": ["A", "Q"]}')
    assert(where:find("#/reels/1", 1, true), where)
    -- a schema from text or from a document; the validator keeps its schema alive
    local v2 = json.SchemaValidator(json.SchemaDocument('{"type": "string"}'))
    local v3 = json.SchemaValidator(json.SchemaDocument(json.Document('{"type": "array"}')))
    collectgarbage()
    assert(v2:validate('"x"') and not v2:validate("1") and v3:validate("[]"))
    fails(function() json.SchemaValidator({}) end, "SchemaDocument expected")
    -- the message names the keyword and where in the document, nothing more
    local vt = json.SchemaValidator(json.SchemaDocument('{"type": "object"}'))
    local okt, msg = vt:validate("[]")
    assert(okt == false and msg == 'invalid "type" in document at pointer "#"', msg)
  )lua"),
              "");
}

// The 200 tables are garbage at once, and their finalizers run whenever the collector gets to
// them, which can be in the middle of encoding or decoding `big`. With a shared coder, the inner
// text would mix with the outer one. Both sides are checked: `big` must survive its round trip,
// and the inner results are gathered and matched at the end. The metatable must have __gc when it
// is set, or Lua does not register the table for finalization.
TEST_F(Json, CoderInUseByAFinalizerIsNotShared) {
    // A finalizer that runs while the module allocates must get its own coder.
    EXPECT_EQ(run(R"lua(
    local inner = {}
    for i = 1, 200 do
      setmetatable({}, {__gc = function() inner[#inner + 1] = json.encode({i, json.decode('{"k":[1,2]}')}) end})
    end
    local big = {}
    for i = 1, 2000 do big[i] = {name = "n" .. i, v = {i, i * 2}} end
    for round = 1, 5 do
      local text = json.encode(big)
      eq(json.decode(text), big)
      collectgarbage("step")
    end
    collectgarbage()
    for _, s in ipairs(inner) do assert(s:match('^%[%d+,{"k":%[1,2%]}%]$'), s) end
  )lua"),
              "");
}

// Adds a scratch directory, known to scripts as `dir`. The base SetUp has to run first because
// setGlobal needs the Lua state, and TearDown goes in the reverse order.
class JsonFiles : public Json {
protected:
    void SetUp() override {
        Json::SetUp();
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process share the path, so TearDown must empty it for the next test to start without
        // leftovers.
        m_dir = std::filesystem::temp_directory_path() / ("rh_json_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        setGlobal("dir", m_dir.string());
    }
    void TearDown() override {
        std::filesystem::remove_all(m_dir);
        Json::TearDown();
    }
    std::filesystem::path m_dir;
};

// The mark on the empty `nested` array must survive the file as well: without it the value would
// be written as "{}" and come back as an object.
TEST_F(JsonFiles, DumpThenLoad) {
    EXPECT_EQ(run(R"lua(
    local path = dir .. "/config.json"
    local v = {name = "reels", lines = {1, 5, 9}, bet = 0.25, nested = json.array()}
    assert(json.dump(v, path, {pretty = true}) == true)
    local back = assert(json.load(path))
    eq(back, v)
    assert(getmetatable(back.nested).__jsontype == "array")
  )lua"),
              "");
    // Loading ignores whitespace, so pretty printing can only be seen in the raw bytes. The space
    // after the colon is what compact output does not have.
    std::ifstream in(m_dir / "config.json");
    // The extra parentheses around the first iterator are needed: without them C++ reads this line
    // as the declaration of a function named text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"lines\": ["), std::string::npos) << text;
}

// Failures fall into two groups: a file that opens but holds bad JSON gives nil and a message, and
// one that cannot be opened raises. The text in bad.json is five bytes long, so "(5)" is the end
// of the file. A directory counts as unopenable too, even where the system lets it be opened for
// reading. dump has to encode before it opens the file, since a failed encode must leave no
// x.json, and it checks its options before the missing path.
TEST_F(JsonFiles, UnreadableOrInvalidFilesGiveNilAndAMessage) {
    { std::ofstream(m_dir / "bad.json") << "{\"a\":"; }
    { std::ofstream(m_dir / "empty.json"); }
    EXPECT_EQ(run(R"lua(
    local cases = {
      {dir .. "/bad.json", "(5)"},
      {dir .. "/empty.json", "The document is empty. (0)"},
    }
    for _, c in ipairs(cases) do
      local v, err = json.load(c[1])
      assert(v == nil and err:find(c[2], 1, true), tostring(err))
    end
    -- a file that cannot be opened raises, for load and dump alike; so does a value dump cannot encode
    local raises = {
      {function() json.load(dir .. "/missing.json") end, "error while open file: " .. dir .. "/missing.json"},
      {function() json.load(dir) end, "error while open file: " .. dir},
      {function() json.dump({1}, dir .. "/no/such/dir/x.json") end, "error while open file: " .. dir .. "/no/such/dir/x.json"},
      {function() json.dump({print}, dir .. "/x.json") end, "unsupported value type : function"},
      {function() json.dump({}, nil, 5) end, "bad argument #3 to 'dump' (table expected, got number)"},
      {function() json.dump({}, nil) end, "bad argument #2 to 'dump' (string expected, got nil)"},
    }
    for i, c in ipairs(raises) do
      local ok, err = pcall(c[1])
      assert(not ok and err:find(c[2], 1, true), i .. ": " .. tostring(err))
    end
    local f = io.open(dir .. "/x.json")
    assert(f == nil, "a value that cannot be encoded leaves no file")
  )lua"),
              "");
}

// Files may start with a byte-order mark: UTF-8's is dropped, UTF-16 and UTF-32 texts are converted.
TEST_F(JsonFiles, ByteOrderMarksAreRead) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the script reads it. Binary mode keeps the bytes as given.
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    };
    const std::string text = "{\"k\": \"\xC3\xA9\xF0\x9F\x8E\xB0\"}";  // e-acute and a slot machine
    // Writes the mark and then each 16-bit unit in the chosen byte order. The second character
    // lies above U+FFFF and takes two units, D83C and DFB0, so little-endian gives 3C D8 B0 DF.
    // This makes the loader join surrogate pairs.
    const auto utf16 = [&](bool little) {
        std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
        const char16_t units[] = u"{\"k\": \"\u00E9\U0001F3B0\"}";
        // Building the view from the array stops at the terminator. A loop over the array itself
        // would also write the final zero unit, and the file would end in a NUL character.
        for (const char16_t u : std::u16string_view(units)) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            out += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        return out;
    };
    const auto utf32 = [&](bool little) {
        // The length is given because the marks contain zero bytes, at which a plain C string
        // would end. The little-endian mark starts with FF FE, which is also the whole UTF-16
        // mark, so the loader has to look for the longer one first.
        std::string out = little ? std::string("\xFF\xFE\0\0", 4) : std::string("\0\0\xFE\xFF", 4);
        const char32_t units[] = U"{\"k\": \"\u00E9\U0001F3B0\"}";
        for (const char32_t u : std::u32string_view(units)) {
            std::string b(4, '\0');
            // Byte i of the value, counted from the lowest, goes to place i or 3 - i. U+1F3B0
            // becomes B0 F3 01 00 in little-endian and 00 01 F3 B0 in big-endian.
            for (int i = 0; i < 4; ++i) b[static_cast<size_t>(little ? i : 3 - i)] = static_cast<char>(u >> (8 * i));
            out += b;
        }
        return out;
    };
    write("plain.json", text);
    write("utf8.json", "\xEF\xBB\xBF" + text);
    write("utf16le.json", utf16(true));
    write("utf16be.json", utf16(false));
    write("utf32le.json", utf32(true));
    write("utf32be.json", utf32(false));
    // After the mark come the units D800 and 0022. The second is a quotation mark and not a low
    // surrogate, so the conversion itself must fail, before any JSON is parsed.
    write("lone.json", std::string("\xFF\xFE\x00\xD8\x22\x00", 6));  // a lone high surrogate
    EXPECT_EQ(run(R"lua(
    for _, name in ipairs({"plain", "utf8", "utf16le", "utf16be", "utf32le", "utf32be"}) do
      local v, err = json.load(dir .. "/" .. name .. ".json")
      assert(v and v.k == "\u{E9}\u{1F3B0}", name .. ": " .. tostring(err))
      local doc = json.Document()
      assert(doc:parseFile(dir .. "/" .. name .. ".json") and doc:get("/k") == "\u{E9}\u{1F3B0}", name)
    end
    local v, err = json.load(dir .. "/lone.json")
    assert(v == nil and err:find("malformed"), tostring(err))
    -- decode takes text as it is
    assert(json.decode("\xEF\xBB\xBF{}") == nil)
  )lua"),
              "");
}

// Document methods report a file that cannot be opened through return values, where json.load and
// json.dump raise. The first value differs between them: parseFile gives nil and save gives false,
// each followed by the system's message.
TEST_F(JsonFiles, DocumentsSaveAndParseFiles) {
    EXPECT_EQ(run(R"lua(
    local doc = json.Document({lines = {1, 5, 9}, name = "reels"})
    assert(doc:save(dir .. "/doc.json", {pretty = true}) == true)
    local back = json.Document()
    assert(back:parseFile(dir .. "/doc.json") == true)
    eq(back:get("/lines"), {1, 5, 9})
    local ok, err = back:parseFile(dir .. "/missing.json")
    assert(ok == nil and err:find("No such file"), tostring(err))
    ok, err = doc:save(dir .. "/no/such/dir/x.json")
    assert(ok == false and err:find("No such file"), tostring(err))
  )lua"),
              "");
}

}  // namespace
}  // namespace rh::modules::test
