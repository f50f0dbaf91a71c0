// LuaUpdate and LuaFixedUpdate.
#include "components/lua_update.h"

#include "components/lua_fixed_update.h"
#include "platform/engine/input.h"
#include "platform/lua/bind.h"

namespace rh::components {

using engine::Input;
using engine::KeyCode;

void LuaUpdate::ClearAllLuaFunction() { lua::releaseFunctions(*this, fields()); }

void LuaUpdate::Update() {
    // The slots as this call found them: a key function registered by the frame function is first called
    // at the next call. One removed or replaced meanwhile was released, and calling a released function
    // does nothing.
    const lua::Function update = updateFunc, escape = EscapeFunc, home = HomeFunc;
    if (update.valid()) update.call();
    if (Input::GetKeyDown(KeyCode::Escape) && escape.valid()) escape.call();
    if (Input::GetKeyDown(KeyCode::Home) && home.valid()) home.call();
}

void LuaFixedUpdate::ClearAllLuaFunction() { lua::releaseFunctions(*this, fields()); }

void LuaFixedUpdate::FixedUpdate() {
    if (!fixedupdateFunc.valid()) return;
    lua::Function f = fixedupdateFunc;
    f.call();
}

}  // namespace rh::components
