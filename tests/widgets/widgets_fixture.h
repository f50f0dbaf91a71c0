// A fresh engine and script environment per test with the engine, interface, curve, component and
// widget classes bound; a log of what scripts record; helpers for layout rectangles and reels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/components_bind.h"
#include "platform/engine/animation_curve_bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets::testing {

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        logId = engine::Log::addListener([this](engine::LogLevel level, const std::string& msg, const std::string&) {
            if (level == engine::LogLevel::Error) errors.push_back(msg);
        });
        lua::bindEngine(lua);
        lua::bindUi(lua);
        lua::bindAnimationCurve(lua);
        components::bindComponents(lua);
        bindWidgets(lua);
        run("log = {}; function rec(s) log[#log + 1] = s end");
        canvas = engine::GameObject::Create("Canvas", true);
        canvas->AddComponent<engine::ui::Canvas>();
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
    // A layout rectangle of the given size under `parent` (the canvas when nullptr).
    std::shared_ptr<engine::GameObject> rect(const std::string& name, float w, float h,
                                             engine::Transform* parent = nullptr) {
        auto go = engine::GameObject::Create(name, true);
        go->transform().SetParent(parent ? parent : &canvas->transform(), false);
        dynamic_cast<engine::RectTransform&>(go->transform()).setSizeDelta({w, h});
        return go;
    }

    lua::State lua;  // outlives the scene, whose components hold its functions
    engine::Player player;
    std::shared_ptr<engine::GameObject> canvas;
    std::vector<std::string> errors;
    int logId = 0;
};

}  // namespace rh::widgets::testing
