// A readable, cycle-safe text of any Lua value, for debug prints (CS.Engine.Debug.Format) and the console.
//
//   {1, 2, name = "x", sub = {...}}        tables: the sequence first, then the other keys sorted
//   <cycle>                                a table met again inside itself
//   GameObject "Panel" #12                 engine objects: class, name, instance id
//   Vector3(x = 1.0, y = 2.0, z = 0.0)     value types: their writable members in declaration order
//   destroyed GameObject                   a host object whose engine object is gone
//   function main.lua:12                   functions: where they were defined
//
// Tables below `depth` levels show as {...}; the depth is clamped to kMaxFormatDepth, which keeps the
// (recursive) walk well inside the C stack however deep a table nests or however large a depth is asked. Nothing script-defined runs (no __tostring, no __index, no
// __pairs), so formatting never raises and never changes the state.
#pragma once

#include <string>

struct lua_State;

namespace rh::lua {

constexpr int kFormatDepth = 3;
constexpr int kMaxFormatDepth = 100;

std::string format(lua_State* L, int index, int depth = kFormatDepth);

}  // namespace rh::lua
