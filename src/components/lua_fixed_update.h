// LuaFixedUpdate: calls a script function at every fixed (physics) step.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/lua/ref.h"

namespace rh::components {

class LuaFixedUpdate : public engine::Component {
public:
    const char* typeName() const override { return "LuaFixedUpdate"; }

    // ClearAllLuaFunction releases the slots listed here, so a slot left out would keep its script
    // function.
    static constexpr auto fields() {
        return engine::fields(
            RH_FIELD(LuaFixedUpdate, fixedupdateFunc, 0).adder("AddFixedUpdateFunc").remover("RemoveFixedUpdateFunc"));
    }
    void ClearAllLuaFunction();
    bool hasFixedUpdateFunc() const { return fixedupdateFunc.valid(); }

    // Does nothing while the slot is empty. It calls a copy, so the function may remove itself
    // while running.
    void FixedUpdate() override;
    void OnDestroy() override { ClearAllLuaFunction(); }

private:
    lua::Function fixedupdateFunc;
};

}  // namespace rh::components
