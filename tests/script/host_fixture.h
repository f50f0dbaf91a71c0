// A fresh host per test: a Player, the default root object with Main, the environment created by
// GameStart and the module loader registered, stepped with a fixed frame time.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "app/exec.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "script/main.h"
#include "tests/support/lua_run.h"

namespace rh::testing {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        logId = engine::Log::addListener([this](engine::LogLevel level, const std::string& msg, const std::string&) {
            log.push_back((level == engine::LogLevel::Error ? "error: " : "") + msg);
        });
        main = app::buildDefaultRoot();
        startHost();
    }
    void TearDown() override { engine::Log::removeListener(logId); }

    // GameStart and the loader, as `reelhost exec` does before it runs a script.
    virtual void startHost() {
        main->GameStart();
        main->registerModules();
    }

    lua::State& lua() { return *main->LuaState(); }
    lua_State* L() { return lua().L(); }

    std::string run(const std::string& code) { return runChunk(lua(), code); }
    template <class T>
    T eval(const std::string& expr) {
        return evalAs<T>(lua(), expr);
    }
    void step(int frames = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) player.Step(dt);
    }
    bool logged(const std::string& line) const {
        for (const auto& l : log) {
            if (l == line) return true;
        }
        return false;
    }

    engine::Player player;
    std::shared_ptr<script::Main> main;
    std::vector<std::string> log;
    int logId = 0;
};

}  // namespace rh::testing
