// The "pb" module's wire codec: Lua tables <-> protobuf wire format, driven by the field tables of
// pb_schema.h. Encoding raises Lua errors for values of the wrong type; decoding reports malformed input
// as a result. Both use raw table access only, so no script code runs in the middle of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#include "modules/pb_schema.h"

namespace rh::modules::pb {

// Message nesting allowed in both directions (libprotobuf's default recursion limit).
constexpr int kMaxDepth = 100;

struct Options {
    bool enumAsName = true;      // decode enums as their names (else numbers)
    bool int64AsString = false;  // decode 64-bit integers as decimal strings (else Lua integers)
};

// A growable byte buffer owned by a Lua userdata (plain C memory: a Lua error may leave it at any time).
struct Buffer {
    char* data = nullptr;
    size_t size = 0;
    size_t cap = 0;
    bool busy = false;
};

// Appends the encoding of the table at `idx` as a message of type `mi` to `buf`. `namesIdx` is the absolute
// index of the schema's table of field-name strings (by FieldInfo::slot), filled in on first use.
void encodeMessage(lua_State* L, Buffer& buf, int namesIdx, MsgInfo* mi, int idx);

struct DecodeError {
    const char* what = nullptr;
    size_t offset = 0;
};

// Pushes the message of type `mi` decoded from [data, data + len). On malformed input returns false with
// `err` set (the stack then holds partial results above its former top: the caller resets it).
// `namesIdx` is as for encodeMessage; `defaultsIdx` is the absolute index of a table that caches per-type default
// metatables by MsgInfo::index.
bool decodeMessage(lua_State* L, const Options& opt, int namesIdx, int defaultsIdx, MsgInfo* mi, const char* data,
                   size_t len, DecodeError& err);

// Pushes the value that field `f` reads as when absent.
void pushDefault(lua_State* L, const Options& opt, const FieldInfo& f);

}  // namespace rh::modules::pb
