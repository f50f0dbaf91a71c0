// How scripts reach the native modules: only through `require`, and only after registerAll.
#include "lua_fixture.h"
#include "modules/modules.h"

namespace rh::modules::test {
namespace {

class Unregistered : public LuaTest {
    bool registerModules() const override { return false; }
};

TEST_F(Unregistered, RequireFailsBeforeAndWorksAfterRegisterAll) {
    // Only registration may make the modules available, not Debian's copies on the default search path.
    ASSERT_EQ(run("package.path = '' package.cpath = ''"), "");
    for (const char* name : {"pb", "rapidjson", "lpeg", "pb.buffer", "pb.slice", "pb.conv", "pb.io"}) {
        EXPECT_NE(run(std::string("require '") + name + "'"), "") << name;
    }
    registerAll(L);
    EXPECT_EQ(run(R"lua(
    local pb, json, lpeg = require "pb", require "rapidjson", require "lpeg"
    assert(type(pb.encode) == "function" and type(json.decode) == "function")
    assert(package.loaded.pb == pb and require "pb" == pb, "require caches the module")
    assert(type(lpeg.match) == "function")
    assert(type(require("pb.buffer").new) == "function" and type(require("pb.slice").new) == "function")
    assert(type(require("pb.conv").encode_sint32) == "function" and type(require("pb.io").read) == "function")
  )lua"),
              "");
}

TEST_F(LuaTest, LpegPatternsWork) {
    EXPECT_EQ(run(R"lua(
    local lpeg = require "lpeg"
    local digits = lpeg.C(lpeg.R("09")^1)
    local list = lpeg.Ct(digits * ("," * digits)^0) * -1
    eq(list:match("10,200,3"), {"10", "200", "3"})
    assert(list:match("10,,3") == nil)
  )lua"),
              "");
}

}  // namespace
}  // namespace rh::modules::test
