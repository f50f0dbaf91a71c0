// A fresh engine, script environment and overlay canvas with an event system per test, with the engine,
// interface and component classes bound, a log of what scripts record, and pointer helpers that go
// through the real input step and event system.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/components_bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::components::testing {

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        logId = engine::Log::addListener([this](engine::LogLevel level, const std::string& msg, const std::string&) {
            if (level == engine::LogLevel::Error) errors.push_back(msg);
        });
        engine::ui::Screen::SetResolution(720, 1280);
        lua::bindEngine(lua);
        lua::bindUi(lua);
        bindComponents(lua);
        run("log = {}; function rec(s) log[#log + 1] = s end");
        canvas = engine::GameObject::Create("Canvas", true);
        canvas->AddComponent<engine::ui::Canvas>();
        canvas->AddComponent<engine::ui::EventSystem>();
        lua.setGlobal("canvas", canvas);
    }
    void TearDown() override { engine::Log::removeListener(logId); }

    void run(const std::string& code) { lua.run(code, "=test"); }
    std::string runError(const std::string& code) { return rh::testing::runChunk(lua, code); }
    template <class T>
    T eval(const std::string& expr) {
        return rh::testing::evalAs<T>(lua, expr);
    }
    // What scripts recorded with rec(...), joined by spaces; clears the record.
    std::string takeLog() {
        std::string s = eval<std::string>("table.concat(log, ' ')");
        run("log = {}");
        return s;
    }
    void step(int frames = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) player.Step(dt);
    }
    // A layout rectangle under the canvas centred at screen (cx, cy), hit by pointers (an Image).
    std::shared_ptr<engine::GameObject> panel(const std::string& name, float cx, float cy, float w, float h,
                                              engine::Transform* parent = nullptr) {
        auto go = engine::GameObject::Create(name, true);
        go->transform().SetParent(parent ? parent : &canvas->transform(), false);
        auto* rt = dynamic_cast<engine::RectTransform*>(&go->transform());
        rt->setSizeDelta({w, h});
        rt->setPosition({cx, cy, 0});
        go->AddComponent<engine::ui::Image>();
        return go;
    }
    // One frame each: move, press, release.
    void pointer(float x, float y, bool down) {
        engine::Input::InjectPointer(x, y, down);
        step();
    }
    void click(float x, float y) {
        pointer(x, y, false);
        pointer(x, y, true);
        pointer(x, y, false);
    }

    lua::State lua;  // outlives the scene, whose components hold its functions
    engine::Player player;
    std::shared_ptr<engine::GameObject> canvas;
    std::vector<std::string> errors;
    int logId = 0;
};

}  // namespace rh::components::testing
