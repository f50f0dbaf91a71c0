// The "rapidjson" module as scripts use it: round trips, marks, options, files and bad input.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lua_fixture.h"

namespace rh::modules::test {
namespace {

class Json : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        ASSERT_EQ(run("json = require 'rapidjson'"), "");
    }
};

TEST_F(Json, ValuesSurviveARoundTrip) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      0, -1, 42, math.maxinteger, math.mininteger,
      0.1, 1/3, -2.5, 1e300, 5e-324, 2^53 + 0.0, 1.0,
      "", "plain", "quote\" back\\ slash / tab\t nl\n", "nul\0inside", "caf\u{E9} \u{1F3B0}",
      true, false,
      {}, {1, 2, 3}, {a = 1, b = {c = {true, false}}}, {{}, {{}}},
    }
    for i, v in ipairs(cases) do
      local text = json.encode(v)
      eq(json.decode(text), v, "case " .. i .. " (" .. text .. ")")
    end
    -- integers stay integers, floats stay floats
    assert(math.type(json.decode("12")) == "integer")
    assert(math.type(json.decode("12.0")) == "float")
    assert(math.type(json.decode(json.encode(3.0))) == "float")
    assert(json.encode(math.maxinteger) == "9223372036854775807")
    assert(json.decode("-9223372036854775808") == math.mininteger)
    -- beyond int64 a number is a float, not a wrapped integer
    local big = json.decode("18446744073709551615")
    assert(math.type(big) == "float" and big > 1.8e19, tostring(big))
    assert(math.type(json.decode("123456789012345678901234567890")) == "float")
    eq(json.decode('"\\u0000x\\u00e9"'), "\0x\u{E9}")
  )lua"),
              "");
}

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

TEST_F(Json, TablesAreArraysOnlyWhenTheirKeysAreOneToN) {
    EXPECT_EQ(run(R"lua(
    local cases = {
      {{1, 2, 3}, "[1,2,3]"},
      {{[1] = "a", [2] = "b"}, '["a","b"]'},
      {{[2] = 1}, '{"2":1}'},
      {{1, 2, x = 1}, nil},       -- object with keys 1, 2, x
      {{[1] = 1, [3] = 3}, nil},  -- a hole: object
      {{[1.5] = 1}, '{"1.5":1}'},
    }
    for i, c in ipairs(cases) do
      local text = json.encode(c[1])
      if c[2] then assert(text == c[2], i .. ": " .. text) else assert(text:sub(1, 1) == "{", i .. ": " .. text) end
    end
    local back = json.decode(json.encode({1, 2, x = 1}))
    eq(back, {["1"] = 1, ["2"] = 2, x = 1})
  )lua"),
              "");
}

TEST_F(Json, MarksDecideTheShapeOfEmptyAndAmbiguousTables) {
    EXPECT_EQ(run(R"lua(
    assert(json.encode({}) == "{}")
    assert(json.encode({}, {empty_table_as_array = true}) == "[]")
    assert(json.encode(json.array()) == "[]" and json.encode(json.object()) == "{}")
    assert(json.encode(json.array({}), {empty_table_as_array = false}) == "[]")
    assert(json.encode(json.object({}), {empty_table_as_array = true}) == "{}")
    assert(json.encode(json.object({10, 20})) == '{"1":10,"2":20}')
    -- decoded values carry their marks, so empty ones come back as they were
    local t = json.decode('{"list":[],"map":{}}')
    assert(json.isarray(t.list) and json.isobject(t.map) and json.isobject(t))
    assert(not json.isarray(t.map) and not json.isobject(t.list))
    assert(json.encode(t, {sort_keys = true}) == '{"list":[],"map":{}}')
    assert(not json.isobject({}) and not json.isarray({}) and not json.isarray(5))
    -- a table with a metatable of its own gets the mark in that metatable
    local mt = {__index = {}}
    local own = setmetatable({}, mt)
    assert(json.array(own) == own and getmetatable(own) == mt and mt.__jsontype == "array")
    assert(json.encode(own) == "[]" and json.isarray(own))
  )lua"),
              "");
}

TEST_F(Json, OptionsSortAndPrettyPrint) {
    EXPECT_EQ(run(R"lua(
    local v = {zeta = 1, alpha = {b = 2, a = 1}, [5] = "five", mid = {1, 2}}
    local sorted = json.encode(v, {sort_keys = true})
    assert(sorted == '{"5":"five","alpha":{"a":1,"b":2},"mid":[1,2],"zeta":1}', sorted)
    local pretty = json.encode(v, {pretty = true, sort_keys = true})
    assert(pretty:find('\n    "alpha": {\n        "a": 1'), pretty)
    eq(json.decode(pretty), json.decode(sorted))
  )lua"),
              "");
}

TEST_F(Json, InvalidTextGivesNilAndAMessage) {
    EXPECT_EQ(run(R"lua(
    local bad = {
      "", "   ", "{", "[1,]", "{'a':1}", "nul", "1 2", "[1] x", "{\"a\" 1}", "01", "1e400", "-1e400",
      "\"\xff\"",            -- invalid UTF-8
      "\"\xc3\"",            -- truncated sequence
      "\"\xed\xa0\x80\"",    -- encoded surrogate
      "[1]\0",               -- raw NUL after the value
      "\"a\0b\"",
      "\"\\ud800\"",         -- lone surrogate escape
      "NaN", "[Infinity]",
    }
    for i, text in ipairs(bad) do
      local v, err = json.decode(text)
      assert(v == nil and type(err) == "string" and #err > 0, "case " .. i .. " decoded")
    end
    local _, err = json.decode('{"a": tru}')
    assert(err:find("offset 9"), err)  -- where the literal went wrong
    fails(function() json.decode() end, "bad argument #1")
  )lua"),
              "");
}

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

    local cycle = {}
    cycle.self = cycle
    fails(function() json.encode(cycle) end, "nesting deeper than 1000")
    local list = {}
    list[1] = list
    fails(function() json.encode(list) end, "nesting")
  )lua"),
              "");
}

TEST_F(Json, UnencodableValuesRaise) {
    EXPECT_EQ(run(R"lua(
    fails(function() json.encode(print) end, "function")
    fails(function() json.encode({f = print}) end, "function")
    fails(function() json.encode(io.stdout) end, "userdata")
    fails(function() json.encode(coroutine.create(print)) end, "thread")
    fails(function() json.encode(0/0) end, "NaN")
    fails(function() json.encode({1, math.huge}) end, "infinity")
    fails(function() json.encode({[true] = 1}) end, "key of type boolean")
    fails(function() json.encode({[{}] = 1}, {sort_keys = true}) end, "key of type table")
    -- an error leaves the module usable
    assert(json.encode({1, 2}) == "[1,2]")
  )lua"),
              "");
}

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

class JsonFiles : public Json {
protected:
    void SetUp() override {
        Json::SetUp();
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

TEST_F(JsonFiles, DumpThenLoad) {
    EXPECT_EQ(run(R"lua(
    local path = dir .. "/config.json"
    local v = {name = "reels", lines = {1, 5, 9}, bet = 0.25, nested = json.array()}
    assert(json.dump(v, path, {pretty = true}) == true)
    local back = assert(json.load(path))
    eq(back, v)
    assert(json.isarray(back.nested))
  )lua"),
              "");
    std::ifstream in(m_dir / "config.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"lines\": ["), std::string::npos) << text;
}

TEST_F(JsonFiles, UnreadableOrInvalidFilesGiveNilAndAMessage) {
    { std::ofstream(m_dir / "bad.json") << "{\"a\":"; }
    { std::ofstream(m_dir / "empty.json"); }
    EXPECT_EQ(run(R"lua(
    local cases = {
      {dir .. "/missing.json", "No such file"},
      {dir, "not a regular file"},
      {dir .. "/bad.json", "offset"},
      {dir .. "/empty.json", "offset 0"},
    }
    for _, c in ipairs(cases) do
      local v, err = json.load(c[1])
      assert(v == nil and err:find(c[2]), tostring(err))
    end
    local ok, err = json.dump({1}, dir .. "/no/such/dir/x.json")
    assert(ok == nil and err:find("No such file"), tostring(err))
    fails(function() json.dump({print}, dir .. "/x.json") end, "function")
  )lua"),
              "");
}

}  // namespace
}  // namespace rh::modules::test
