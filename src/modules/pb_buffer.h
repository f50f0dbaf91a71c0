// Bytes for the "pb" module's scripts: the growing buffer ("pb.buffer"), the read cursor with its
// stack of views ("pb.slice"), the format letters both understand, and "pb.conv" / "pb.io".
#pragma once

#include <cstddef>
#include <lua.hpp>

#include "modules/pb_codec.h"

namespace rh::modules::pb {

constexpr const char* kBufferMeta = "pb.Buffer";
constexpr const char* kSliceMeta = "pb.Slice";

// The bytes of the string, buffer or slice (its current view from the cursor on) at `idx`; null when it
// is none of these.
const char* bytesOf(lua_State* L, int idx, size_t& len);
// Like bytesOf, raising an argument error otherwise.
const char* checkBytes(lua_State* L, int idx, size_t& len);

Buffer* testBuffer(lua_State* L, int idx);
// Makes room for `extra` more bytes (raises when memory runs out).
void reserveBytes(lua_State* L, Buffer& b, size_t extra);
void appendBytes(lua_State* L, Buffer& b, const char* data, size_t len);

// Appends the values at stack indices first..last as format `fmt` says.
void packValues(lua_State* L, Buffer& b, const char* fmt, int first, int last);
// Reads values as `fmt` says from data[view start, end), starting at `pos`, which moves on; `start` is
// where the view begins (for the cursor letters) and `base` the absolute offset of `data` itself.
// Arguments of letters that take one come from stack index `arg` on. Returns the number of values pushed.
int unpackValues(lua_State* L, const char* data, size_t start, size_t end, size_t& pos, const char* fmt, int arg);

// Pushes the whole content of the file at `path` (standard input when null) and returns 1, or pushes
// nil and a message and returns 2.
int pushFileBytes(lua_State* L, const char* path);

// Hexadecimal text of [data, data + len), as "0A 1B ..." / the bytes of such text.
void pushHex(lua_State* L, const char* data, size_t len);
void pushFromHex(lua_State* L, const char* text, size_t len);

// tohex, fromhex and result of both byte modules and of "pb": (bytes[, i, j]), i and j as string.sub.
int bytes_tohex(lua_State* L);
int bytes_fromhex(lua_State* L);
int bytes_result(lua_State* L);

// Register the submodules' metatables; the openers leave their module table on the stack.
void registerBytesMeta(lua_State* L);
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_io(lua_State* L);

}  // namespace rh::modules::pb
