// LuaUpdate: calls a script function every frame, and further functions in a frame in which the Escape
// key (27) or the Home key (278) went down: frame function first, then Escape, then Home. A key
// function does not need a frame function. An error from one ends the component's calls for that frame.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/lua/ref.h"

namespace rh::components {

class LuaUpdate : public engine::Component {
public:
    const char* typeName() const override { return "LuaUpdate"; }

    // The slots with their adders and removers, in the order ClearAllLuaFunction releases them.
    static constexpr auto fields() {
        return engine::fields(RH_FIELD(LuaUpdate, EscapeFunc, 0).adder("AddEscapeFunc").remover("RemoveEscapeFunc"),
                              RH_FIELD(LuaUpdate, updateFunc, 0).adder("AddUpdateFunc").remover("RemoveUpdateFunc"),
                              RH_FIELD(LuaUpdate, HomeFunc, 0).adder("AddHomeFunc").remover("RemoveHomeFunc"));
    }
    void ClearAllLuaFunction();

    bool hasUpdateFunc() const { return updateFunc.valid(); }
    bool hasEscapeFunc() const { return EscapeFunc.valid(); }
    bool hasHomeFunc() const { return HomeFunc.valid(); }

    void Update() override;
    void OnDestroy() override { ClearAllLuaFunction(); }

private:
    lua::Function EscapeFunc;
    lua::Function HomeFunc;
    lua::Function updateFunc;
};

}  // namespace rh::components
