// The "pb" module's wire codec: Lua tables <-> protobuf wire format, driven by the field tables of
// pb_schema.h. Encoding raises Lua errors for values of the wrong type; decoding reports malformed input
// as a result. Both use raw table access only; script code runs in the middle of a message only as
// the hooks scripts set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#include "modules/pb_schema.h"

namespace rh::modules::pb {

// Message nesting allowed in both directions (libprotobuf's default recursion limit).
constexpr int kMaxDepth = 100;

enum class Int64Mode : uint8_t { Number, String, HexString };
// Auto: proto3 messages as Copy, proto2 ones as None.
enum class DefaultMode : uint8_t { Auto, None, Copy, Metatable };

struct Options {
    bool enumAsName = true;
    Int64Mode int64Mode = Int64Mode::Number;
    DefaultMode defaults = DefaultMode::Auto;
    bool decodeDefaultArray = false;    // absent lists and maps as {} when defaults are not copied
    bool decodeDefaultMessage = false;  // absent sub-messages as {}
    bool encodeDefaultValues = false;   // write zero values of proto3 fields too
    bool encodeOrder = false;           // fields are always written in number order; kept for pb.option
    bool decHooks = false;
    bool encHooks = false;
};

// Absolute stack indices of the Lua tables a call works with.
struct Tables {
    int names = 0;      // field-name and oneof-name strings by slot
    int defaults = 0;   // defaults tables by MsgInfo::index (a cache)
    int custom = 0;     // defaults tables scripts set, by full type name
    int decHooks = 0;   // decode hooks by MsgInfo::index
    int encHooks = 0;   // encode hooks by MsgInfo::index
    int arrayMeta = 0;  // the metatable for decoded lists, 0: none
    int mapMeta = 0;    // the metatable for decoded maps, 0: none
};

// A growable byte buffer owned by a Lua userdata (plain C memory: a Lua error may leave it at any time).
struct Buffer {
    char* data = nullptr;
    size_t size = 0;
    size_t cap = 0;
};

// The integer at `idx`: a number with an integral value, "#"-prefixed decimal or "#0x" hexadecimal
// text (an optional "-" after the "#"; up to 64 bits, kept as their two's complement), or other text
// that Lua reads as an integer. False when it is none of these.
bool readInteger(lua_State* L, int idx, lua_Integer& out);

// The options of the "pb" module's current state (the defaults when there is none): the byte modules
// return integers as they say.
Options currentOptions(lua_State* L);

// Pushes a 64-bit value as the int64 option says (values that fit 32 bits stay numbers).
void pushInt64(lua_State* L, const Options& opt, uint64_t v, bool isSigned);

// Appends the encoding of the value at `idx` as a message of type `mi` to `buf`. With `argBase` (pb.pack)
// the table holds the arguments from stack index argBase on, one per field: errors name the argument, and
// the message type's own hook is not run.
void encodeMessage(lua_State* L, const Options& opt, const Tables& tabs, Buffer& buf, MsgInfo* mi, int idx,
                   int argBase = 0);

// What made decoding stop, with its 1-based offset in the data ("invalid varint value at offset 2").
struct DecodeError {
    char msg[256];  // set when decoding fails
};

// Pushes the message of type `mi` decoded from [data, data + len) (into the table at `into` when that
// is not 0). On malformed input returns false with `err` set (the stack then holds partial results
// above its former top: the caller resets it).
// `topHook`: run the decode hook of `mi` itself (pb.unpack does not).
bool decodeMessage(lua_State* L, const Options& opt, const Tables& tabs, MsgInfo* mi, const char* data, size_t len,
                   int into, DecodeError& err, bool topHook = true);

// Pushes the value that field `f` reads as when absent.
void pushDefault(lua_State* L, const Options& opt, const FieldInfo& f);
// Pushes the defaults table of a message type.
void pushDefaults(lua_State* L, const Options& opt, const Tables& tabs, const MsgInfo* mi);

}  // namespace rh::modules::pb
