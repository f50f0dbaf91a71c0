// LuaFixedUpdate: calls a script function at every fixed (physics) step.
#pragma once

#include "platform/engine/component.h"
#include "platform/lua/ref.h"

namespace rh::components {

class LuaFixedUpdate : public engine::Component {
public:
    const char* typeName() const override { return "LuaFixedUpdate"; }

    void AddFixedUpdateFunc(lua::Function func);
    void RemoveFixedUpdateFunc();
    void ClearAllLuaFunction() { RemoveFixedUpdateFunc(); }
    bool hasFixedUpdateFunc() const { return fixedupdateFunc.valid(); }

    void FixedUpdate() override;
    void OnDestroy() override { RemoveFixedUpdateFunc(); }

private:
    lua::Function fixedupdateFunc;
};

}  // namespace rh::components
