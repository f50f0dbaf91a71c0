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
    // The slots as this call found them: a key function registered by the frame function is first called
    // at the next call. One removed or replaced meanwhile was released, and calling a released function
    // does nothing.
    const lua::Function update = updateFunc, escape = EscapeFunc, home = HomeFunc;
    if (update.valid()) update.call();
    if (Input::GetKeyDown(KeyCode::Escape) && escape.valid()) escape.call();
    if (Input::GetKeyDown(KeyCode::Home) && home.valid()) home.call();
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
