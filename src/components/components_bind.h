// Publishes the script-bound components to scripts: LuaBehaviour, LuaUpdate, LuaFixedUpdate,
// TimerManager, TimerInfo, the list views (bindLists), ReferenceComponent, ObjectReference and
// ObjectReferenceType. Needs the engine
// and UI bindings (CS.Engine, CS.Engine.UI, CS.Engine.EventSystems) registered before.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::components {
void bindComponents(lua::State& s);
}  // namespace rh::components
