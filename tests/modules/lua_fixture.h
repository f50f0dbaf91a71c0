// A fresh Lua state per test, with the standard libraries and (unless a test opts out) the native
// modules registered; chunks run through `run`, which returns "" or the error message.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

namespace rh::modules::test {

// The bytes of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `chunk` after a small prelude of assertion helpers; "" when it ran to the end.
    std::string run(const std::string& chunk);
    // Sets global `name` to the byte string `bytes`.
    void setGlobal(const char* name, const std::string& bytes);
    // The global `name` as a byte string ("" when it is not a string).
    std::string global(const char* name);

    virtual bool registerModules() const { return true; }

    lua_State* L = nullptr;
};

}  // namespace rh::modules::test
