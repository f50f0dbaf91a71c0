// The components' fixture (a fresh engine, script environment and canvas per test, a log of what scripts
// record) with the curve and widget classes bound too, and a helper for layout rectangles.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/animation_curve_bind.h"
#include "platform/engine/transform.h"
#include "tests/components/components_fixture.h"
#include "tests/support/lua_run.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets::testing {

class WidgetsTest : public components::testing::ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        lua::bindAnimationCurve(lua);
        bindWidgets(lua);
    }
    // A layout rectangle of the given size under `parent` (the canvas when nullptr).
    std::shared_ptr<engine::GameObject> rect(const std::string& name, float w, float h,
                                             engine::Transform* parent = nullptr) {
        auto go = engine::GameObject::Create(name, true);
        go->transform().SetParent(parent ? parent : &canvas->transform(), false);
        dynamic_cast<engine::RectTransform&>(go->transform()).setSizeDelta({w, h});
        return go;
    }
};

}  // namespace rh::widgets::testing
