// LuaUpdate: calls a script function every frame, and further functions in a frame in which the Escape
// key (27) or the Home key (278) went down: frame function first, then Escape, then Home. A key
// function does not need a frame function. An error from one ends the component's calls for that frame.
#pragma once

#include "platform/engine/component.h"
#include "platform/lua/ref.h"

namespace rh::components {

class LuaUpdate : public engine::Component {
public:
    const char* typeName() const override { return "LuaUpdate"; }

    void AddUpdateFunc(lua::Function func) { fill(updateFunc, std::move(func)); }
    void RemoveUpdateFunc() { fill(updateFunc, {}); }
    void AddEscapeFunc(lua::Function func) { fill(EscapeFunc, std::move(func)); }
    void RemoveEscapeFunc() { fill(EscapeFunc, {}); }
    void AddHomeFunc(lua::Function func) { fill(HomeFunc, std::move(func)); }
    void RemoveHomeFunc() { fill(HomeFunc, {}); }
    // Releases EscapeFunc, updateFunc, HomeFunc (in that order), then empties all three.
    void ClearAllLuaFunction();

    bool hasUpdateFunc() const { return updateFunc.valid(); }
    bool hasEscapeFunc() const { return EscapeFunc.valid(); }
    bool hasHomeFunc() const { return HomeFunc.valid(); }

    void Update() override;
    void OnDestroy() override { ClearAllLuaFunction(); }

private:
    static void fill(lua::Function& slot, lua::Function fn);

    lua::Function EscapeFunc;
    lua::Function HomeFunc;
    lua::Function updateFunc;
};

}  // namespace rh::components
