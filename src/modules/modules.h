// The native Lua modules the host offers to scripts: "pb" (protocol buffers over libprotobuf),
// "rapidjson" (JSON over RapidJSON) and "lpeg" (Debian's LPeg). Each opener follows the lua_CFunction
// convention of `luaopen_*` and leaves the module table on the stack.
//
// What scripts see is what the usual Lua modules of these names offer (see the module sources for the
// details); "pb" adds loadproto(text [, filename]), which compiles .proto text with libprotobuf's parser.
#pragma once

struct lua_State;

namespace rh::modules {

int luaopen_pb(lua_State* L);
int luaopen_rapidjson(lua_State* L);
int luaopen_lpeg(lua_State* L);

// Puts the openers into package.preload as "pb", "rapidjson", "lpeg", "pb.buffer", "pb.slice", "pb.conv"
// and "pb.io", so that `require` finds them from this call on, and not before.
void registerAll(lua_State* L);

}  // namespace rh::modules
