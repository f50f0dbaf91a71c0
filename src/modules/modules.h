// The native Lua modules the host offers to scripts: "pb" (protocol buffers over libprotobuf),
// "rapidjson" (JSON over RapidJSON) and "lpeg" (Debian's LPeg). Each opener follows the lua_CFunction
// convention of `luaopen_*` and leaves the module table on the stack.
//
// What scripts see, in short:
//   rapidjson  decode(text) -> value | nil, err      encode(value [, {pretty, sort_keys, empty_table_as_array}])
//              load(path) -> value | nil, err        dump(value, path [, options]) -> true | nil, err
//              null, object([t]), array([t]), isobject(v), isarray(v)
//              Nesting is limited to 1000 levels both ways (a table that contains itself is an error).
//   pb         load(descriptor_set_bytes) / loadproto(text [, filename]) -> true | false, err
//              encode(type, table) -> bytes (raises on a wrong value type or an unknown type)
//              decode(type, bytes) -> table | nil, err
//              clear(), types() (iterator of name, basename, kind), type(name), fields(type), enum(type, v),
//              option("enum_as_name" | "enum_as_value" | "int64_as_number" | "int64_as_string")
//              Decoded messages read absent singular scalar/enum fields (outside oneofs) as their defaults
//              through a shared metatable; the tables themselves hold only what was on the wire.
#pragma once

struct lua_State;

namespace rh::modules {

int luaopen_pb(lua_State* L);
int luaopen_rapidjson(lua_State* L);
int luaopen_lpeg(lua_State* L);

// Puts the three openers into package.preload as "pb", "rapidjson" and "lpeg" (in that order), so that
// `require` finds them from this call on, and not before.
void registerAll(lua_State* L);

}  // namespace rh::modules
