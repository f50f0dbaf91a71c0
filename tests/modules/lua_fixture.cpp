/*
 * Gives each test its own Lua state and moves chunks and byte strings between C++ and Lua. `SetUp`
 * opens the libraries, registers the modules, then runs the prelude, whose global helpers later
 * chunks call. `run` turns a script failure into text, so a test compares it with "". All strings
 * cross with explicit lengths, so zero bytes survive.
 */
#include "lua_fixture.h"

#include <fstream>
#include <sstream>

#include "modules/modules.h"

namespace rh::modules::test {

namespace {

// eq(a, b [, where]): deep equality of plain values and tables (metatables ignored), with the path of
// the first difference in the error. fails(f, pattern): f must raise an error matching the pattern.
constexpr const char* kPrelude = R"lua(
local function same(a, b, path)
  if type(a) ~= type(b) then return false, path .. ": " .. type(a) .. " vs " .. type(b) end
  if type(a) ~= "table" then
    if a == b and math.type(a) == math.type(b) then return true end
    if a ~= a and b ~= b then return true end
    return false, path .. ": " .. tostring(a) .. " (" .. tostring(math.type(a)) .. ") vs " .. tostring(b) ..
      " (" .. tostring(math.type(b)) .. ")"
  end
  for k, v in pairs(a) do
    local ok, why = same(v, rawget(b, k), path .. "." .. tostring(k))
    if not ok then return false, why end
  end
  for k in pairs(b) do
    if rawget(a, k) == nil then return false, path .. "." .. tostring(k) .. ": missing on the left" end
  end
  return true
end
function eq(a, b, where)
  local ok, why = same(a, b, where or "value")
  if not ok then error(why, 2) end
end
function fails(f, pattern)
  local ok, err = pcall(f)
  if ok then error("expected an error matching '" .. pattern .. "'", 2) end
  if not tostring(err):find(pattern) then error("error '" .. tostring(err) .. "' does not match '" .. pattern .. "'", 2) end
end
)lua";

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void LuaTest::SetUp() {
    L = luaL_newstate();
    luaL_openlibs(L);
    // `registerModules` is virtual and is called here, not in a constructor, so a derived
    // fixture's override takes effect.
    if (registerModules()) registerAll(L);
    ASSERT_EQ(luaL_dostring(L, kPrelude), LUA_OK) << lua_tostring(L, -1);
}

// Closing the state also runs the finalizers of objects still alive in it.
void LuaTest::TearDown() { lua_close(L); }

std::string LuaTest::run(const std::string& chunk) {
    // The "=" in "=test" makes messages start with plain "test:" and the line. Load and call both
    // leave one error value on the stack.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        // `lua_tostring` gives null for an error value such as a table. The text is copied before
        // the pop, after which Lua may free it.
        std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
        lua_pop(L, 1);
        return err;
    }
    return "";
}

void LuaTest::setGlobal(const char* name, const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, name);
}

std::string LuaTest::global(const char* name) {
    lua_getglobal(L, name);
    size_t len = 0;
    // The type is checked first because `lua_tolstring` would also accept a number and convert it
    // in place.
    const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    std::string out = s ? std::string(s, len) : std::string();
    lua_pop(L, 1);
    return out;
}

}  // namespace rh::modules::test
