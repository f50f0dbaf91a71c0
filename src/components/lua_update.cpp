// LuaUpdate and LuaFixedUpdate.
#include "components/lua_update.h"

#include "components/lua_fixed_update.h"
#include "platform/engine/input.h"
#include "platform/lua/bind.h"

namespace rh::components {

using engine::Input;
using engine::KeyCode;

void LuaUpdate::fill(lua::Function& slot, lua::Function fn) {
    if (slot == fn) return;
    slot.Release();
    slot = std::move(fn);
}

void LuaUpdate::ClearAllLuaFunction() {
    EscapeFunc.Release();
    updateFunc.Release();
    HomeFunc.Release();
    EscapeFunc = {};
    updateFunc = {};
    HomeFunc = {};
}

void LuaUpdate::Update() {
    // Copies: a function may replace or clear its own slot while it runs.
    if (updateFunc.valid()) {
        lua::Function f = updateFunc;
        f.call();
    }
    if (Input::GetKeyDown(KeyCode::Escape) && EscapeFunc.valid()) {
        lua::Function f = EscapeFunc;
        f.call();
    }
    if (Input::GetKeyDown(KeyCode::Home) && HomeFunc.valid()) {
        lua::Function f = HomeFunc;
        f.call();
    }
}

void LuaFixedUpdate::AddFixedUpdateFunc(lua::Function func) {
    if (fixedupdateFunc == func) return;
    fixedupdateFunc.Release();
    fixedupdateFunc = std::move(func);
}

void LuaFixedUpdate::RemoveFixedUpdateFunc() {
    fixedupdateFunc.Release();
    fixedupdateFunc = {};
}

void LuaFixedUpdate::FixedUpdate() {
    if (!fixedupdateFunc.valid()) return;
    lua::Function f = fixedupdateFunc;
    f.call();
}

}  // namespace rh::components
