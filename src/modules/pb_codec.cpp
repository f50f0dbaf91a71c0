// The wire codec of the "pb" module.
//
// Sections
//   1. byte buffer and wire writers
//   2. encode: Lua values -> wire, with type checks
//   3. wire readers
//   4. decode: wire -> Lua tables, defaults
//
// Lua is built as C here: its errors are longjmps. Frames of this file therefore hold only pointers and
// integers while they call the Lua API; the output buffer lives in a Lua userdata. Descriptors are read,
// never changed, and every MsgInfo a message reaches was built before the walk starts.

#include "modules/pb_codec.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace rh::modules::pb {
namespace {

using FT = gp::FieldDescriptor;

// ---------------------------------------------------------------------------------------------------
// 1. Buffer and writers
// ---------------------------------------------------------------------------------------------------

struct Enc {
    lua_State* L;
    Buffer* b;
    int names;
};

// Field names are looked up through Lua strings kept in the schema's name table: indexing that array is
// cheaper than handing Lua a C string for every field of every message.
[[gnu::noinline]] void fillNames(lua_State* L, int names, MsgInfo* mi) {
    for (const FieldInfo& f : mi->fields) {
        lua_pushlstring(L, f.name.data(), f.name.size());
        lua_rawseti(L, names, f.slot);
    }
    mi->namesReady = true;
}

inline void pushName(lua_State* L, int names, const FieldInfo& f) { lua_rawgeti(L, names, f.slot); }

[[gnu::noinline]] void grow(Enc& e, size_t extra) {
    size_t cap = e.b->cap ? e.b->cap : 256;
    while (cap - e.b->size < extra) cap *= 2;
    void* p = std::realloc(e.b->data, cap);
    if (!p) luaL_error(e.L, "not enough memory");
    e.b->data = static_cast<char*>(p);
    e.b->cap = cap;
}

inline void reserve(Enc& e, size_t extra) {
    if (e.b->cap - e.b->size < extra) grow(e, extra);
}

inline void putVarint(Enc& e, uint64_t v) {
    reserve(e, 10);
    char* p = e.b->data + e.b->size;
    while (v >= 0x80) {
        *p++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<char>(v);
    e.b->size = static_cast<size_t>(p - e.b->data);
}

inline void putFixed32(Enc& e, uint32_t v) {
    reserve(e, 4);
    char* p = e.b->data + e.b->size;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
    e.b->size += 4;
}

inline void putFixed64(Enc& e, uint64_t v) {
    reserve(e, 8);
    char* p = e.b->data + e.b->size;
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
    e.b->size += 8;
}

inline void putBytes(Enc& e, const char* s, size_t n) {
    putVarint(e, n);
    reserve(e, n);
    if (n) std::memcpy(e.b->data + e.b->size, s, n);
    e.b->size += n;
}

inline void putTag(Enc& e, uint32_t number, WireType w) { putVarint(e, (static_cast<uint64_t>(number) << 3) | w); }

inline size_t varintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// A length-delimited body is written after a one-byte length slot; a longer length moves the body.
inline size_t beginLen(Enc& e) {
    reserve(e, 1);
    return ++e.b->size;
}

inline void endLen(Enc& e, size_t start) {
    const size_t len = e.b->size - start;
    if (len < 0x80) {
        e.b->data[start - 1] = static_cast<char>(len);
        return;
    }
    const size_t n = varintSize(len);
    reserve(e, n - 1);
    char* body = e.b->data + start;
    std::memmove(body + n - 1, body, len);
    char* p = e.b->data + start - 1;
    uint64_t v = len;
    while (v >= 0x80) {
        *p++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *p = static_cast<char>(v);
    e.b->size += n - 1;
}

// ---------------------------------------------------------------------------------------------------
// 2. Encode
// ---------------------------------------------------------------------------------------------------

[[noreturn]] void typeError(Enc& e, const FieldInfo& f, int idx, const char* expected) {
    luaL_error(e.L, "field '%s': %s expected, got %s", f.fd->full_name().c_str(), expected, luaL_typename(e.L, idx));
    std::abort();  // not reached: luaL_error does not return
}

[[noreturn]] void rangeError(Enc& e, const FieldInfo& f, const char* why) {
    luaL_error(e.L, "field '%s': %s", f.fd->full_name().c_str(), why);
    std::abort();
}

// `type` is lua_type of the value at `idx`, which the caller already has.
lua_Integer checkInteger(Enc& e, const FieldInfo& f, int idx, int type, lua_Integer lo, lua_Integer hi) {
    if (type != LUA_TNUMBER) typeError(e, f, idx, "integer");
    int isnum = 0;
    const lua_Integer v = lua_tointegerx(e.L, idx, &isnum);
    if (!isnum) rangeError(e, f, "number has no integer representation");
    if (v < lo || v > hi) rangeError(e, f, "integer out of range");
    return v;
}

// 64-bit fields take Lua integers, integral floats, or decimal strings (what int64_as_string decodes to).
// Unsigned fields keep Lua's two's-complement view of values above 2^63.
uint64_t check64(Enc& e, const FieldInfo& f, int idx, int type, bool isSigned) {
    if (type == LUA_TSTRING) {
        const char* s = lua_tostring(e.L, idx);
        char* end = nullptr;
        errno = 0;
        uint64_t v = 0;
        if (isSigned) {
            v = static_cast<uint64_t>(std::strtoll(s, &end, 10));
        } else {
            while (*s == ' ') ++s;
            if (*s == '-') rangeError(e, f, "negative value for an unsigned field");
            v = std::strtoull(s, &end, 10);
        }
        if (end == s || *end != '\0') rangeError(e, f, "string is not a decimal integer");
        if (errno == ERANGE) rangeError(e, f, "integer out of range");
        return v;
    }
    return static_cast<uint64_t>(checkInteger(e, f, idx, type, std::numeric_limits<lua_Integer>::min(),
                                              std::numeric_limits<lua_Integer>::max()));
}

double checkNumber(Enc& e, const FieldInfo& f, int idx, int type) {
    if (type != LUA_TNUMBER) typeError(e, f, idx, "number");
    return lua_tonumber(e.L, idx);
}

int32_t checkEnum(Enc& e, const FieldInfo& f, int idx, int type) {
    if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(e.L, idx, &len);
        const std::string_view name(s, len);
        // Linear, allocation-free: game enums are short, and this runs inside the Lua walk.
        for (int i = 0; i < f.enumType->value_count(); ++i) {
            const gp::EnumValueDescriptor* v = f.enumType->value(i);
            if (v->name() == name) return v->number();
        }
        luaL_error(e.L, "field '%s': '%s' is not a value of enum %s", f.fd->full_name().c_str(), s,
                   f.enumType->full_name().c_str());
    }
    if (type != LUA_TNUMBER) typeError(e, f, idx, "enum name or number");
    return static_cast<int32_t>(checkInteger(e, f, idx, type, INT32_MIN, INT32_MAX));
}

// Writes one scalar element (no tag). True when the value is its type's zero, which fields without
// presence do not write.
bool putScalar(Enc& e, const FieldInfo& f, int idx, int type) {
    lua_State* L = e.L;
    switch (f.type) {
        case FT::TYPE_INT32: {
            const lua_Integer v = checkInteger(e, f, idx, type, INT32_MIN, INT32_MAX);
            putVarint(e, static_cast<uint64_t>(v));  // negative int32 takes ten bytes, as the format says
            return v == 0;
        }
        case FT::TYPE_SINT32: {
            const auto v = static_cast<int32_t>(checkInteger(e, f, idx, type, INT32_MIN, INT32_MAX));
            putVarint(e, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
            return v == 0;
        }
        case FT::TYPE_SFIXED32: {
            const auto v = static_cast<int32_t>(checkInteger(e, f, idx, type, INT32_MIN, INT32_MAX));
            putFixed32(e, static_cast<uint32_t>(v));
            return v == 0;
        }
        case FT::TYPE_UINT32: {
            const lua_Integer v = checkInteger(e, f, idx, type, 0, UINT32_MAX);
            putVarint(e, static_cast<uint64_t>(v));
            return v == 0;
        }
        case FT::TYPE_FIXED32: {
            const lua_Integer v = checkInteger(e, f, idx, type, 0, UINT32_MAX);
            putFixed32(e, static_cast<uint32_t>(v));
            return v == 0;
        }
        case FT::TYPE_INT64: {
            const uint64_t v = check64(e, f, idx, type, true);
            putVarint(e, v);
            return v == 0;
        }
        case FT::TYPE_UINT64: {
            const uint64_t v = check64(e, f, idx, type, false);
            putVarint(e, v);
            return v == 0;
        }
        case FT::TYPE_SINT64: {
            const auto v = static_cast<int64_t>(check64(e, f, idx, type, true));
            putVarint(e, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
            return v == 0;
        }
        case FT::TYPE_FIXED64:
        case FT::TYPE_SFIXED64: {
            const uint64_t v = check64(e, f, idx, type, f.type == FT::TYPE_SFIXED64);
            putFixed64(e, v);
            return v == 0;
        }
        case FT::TYPE_BOOL: {
            if (type != LUA_TBOOLEAN) typeError(e, f, idx, "boolean");
            const bool v = lua_toboolean(L, idx) != 0;
            putVarint(e, v ? 1 : 0);
            return !v;
        }
        case FT::TYPE_FLOAT: {
            const auto v = static_cast<float>(checkNumber(e, f, idx, type));
            uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            putFixed32(e, bits);
            return bits == 0;  // -0.0 is written, as libprotobuf does
        }
        case FT::TYPE_DOUBLE: {
            const double v = checkNumber(e, f, idx, type);
            uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            putFixed64(e, bits);
            return bits == 0;
        }
        case FT::TYPE_ENUM: {
            const int32_t v = checkEnum(e, f, idx, type);
            putVarint(e, static_cast<uint64_t>(static_cast<int64_t>(v)));
            return v == 0;
        }
        case FT::TYPE_STRING:
        case FT::TYPE_BYTES: {
            if (type != LUA_TSTRING) typeError(e, f, idx, "string");
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            putBytes(e, s, len);
            return len == 0;
        }
        default:
            break;
    }
    return false;
}

void encodeBody(Enc& e, MsgInfo* mi, int t, int depth);

// Writes one element of `f` with its tag.
// Writes one element of `f` with its tag. The value is on top of the stack; `type` is its lua_type.
void putElement(Enc& e, const FieldInfo& f, int type, int depth) {
    if (f.type == FT::TYPE_MESSAGE) {
        if (type != LUA_TTABLE) typeError(e, f, -1, "table");
        putTag(e, f.number, kLen);
        const size_t start = beginLen(e);
        encodeBody(e, f.sub, lua_gettop(e.L), depth + 1);
        endLen(e, start);
    } else if (f.type == FT::TYPE_GROUP) {
        if (type != LUA_TTABLE) typeError(e, f, -1, "table");
        putTag(e, f.number, kStartGroup);
        encodeBody(e, f.sub, lua_gettop(e.L), depth + 1);
        putTag(e, f.number, kEndGroup);
    } else {
        const size_t mark = e.b->size;
        putTag(e, f.number, f.wire);
        if (putScalar(e, f, -1, type) && f.implicitPresence) e.b->size = mark;
    }
}

void putMap(Enc& e, const FieldInfo& f, int t, int depth) {
    lua_State* L = e.L;
    const FieldInfo& key = f.sub->fields[0];
    const FieldInfo& value = f.sub->fields[1];
    lua_pushnil(L);
    while (lua_next(L, t)) {
        putTag(e, f.number, kLen);
        const size_t start = beginLen(e);
        putTag(e, key.number, key.wire);
        putScalar(e, key, -2, lua_type(L, -2));
        // Like libprotobuf, an entry always carries its value, even a zero one.
        if (value.type == FT::TYPE_MESSAGE) {
            putElement(e, value, lua_type(L, -1), depth + 1);
        } else {
            putTag(e, value.number, value.wire);
            putScalar(e, value, -1, lua_type(L, -1));
        }
        endLen(e, start);
        lua_pop(L, 1);
    }
}

// Writes field `f` whose value is on top of the stack; `type` is its lua_type.
void putField(Enc& e, const FieldInfo& f, int type, int depth) {
    lua_State* L = e.L;
    if (!f.repeated) {
        putElement(e, f, type, depth);
        return;
    }
    if (type != LUA_TTABLE) typeError(e, f, -1, "table");
    const int v = lua_gettop(L);
    if (f.isMap) {
        putMap(e, f, v, depth);
    } else {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, v));
        if (f.packed) {
            if (n == 0) return;
            putTag(e, f.number, kLen);
            const size_t start = beginLen(e);
            for (lua_Integer i = 1; i <= n; ++i) {
                putScalar(e, f, -1, lua_rawgeti(L, v, i));
                lua_pop(L, 1);
            }
            endLen(e, start);
        } else {
            for (lua_Integer i = 1; i <= n; ++i) {
                putElement(e, f, lua_rawgeti(L, v, i), depth);
                lua_pop(L, 1);
            }
        }
    }
}

void encodeBody(Enc& e, MsgInfo* mi, int t, int depth) {
    lua_State* L = e.L;
    if (depth > kMaxDepth)
        luaL_error(L, "message nesting deeper than %d levels (a table that contains itself?)", kMaxDepth);
    luaL_checkstack(L, 6, "message nesting");
    if (!mi->namesReady) fillNames(L, e.names, mi);
    for (const FieldInfo& f : mi->fields) {
        pushName(L, e.names, f);
        if (const int type = lua_rawget(L, t); type != LUA_TNIL) putField(e, f, type, depth);
        lua_pop(L, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// 3. Readers
// ---------------------------------------------------------------------------------------------------

struct Dec {
    lua_State* L;
    const Options* opt;
    int names;
    int defaultsIdx;
    const char* begin;
    DecodeError* err;
};

using Ptr = const uint8_t*;

bool fail(Dec& d, Ptr at, const char* what) {
    d.err->what = what;
    d.err->offset = static_cast<size_t>(reinterpret_cast<const char*>(at) - d.begin);
    return false;
}

inline bool readVarint(Ptr& p, Ptr end, uint64_t& v) {
    if (p < end && *p < 0x80) {
        v = *p++;
        return true;
    }
    uint64_t r = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const uint8_t b = *p++;
        r |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            v = r;
            return true;
        }
    }
    return false;
}

inline uint32_t readFixed32(Ptr p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

inline uint64_t readFixed64(Ptr p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

bool readLen(Dec& d, Ptr& p, Ptr end, Ptr& bodyEnd) {
    const Ptr at = p;
    uint64_t len = 0;
    if (!readVarint(p, end, len)) return fail(d, at, "truncated length");
    if (len > static_cast<uint64_t>(end - p)) return fail(d, at, "length runs past the end of the input");
    bodyEnd = p + len;
    return true;
}

bool skipField(Dec& d, uint32_t number, uint32_t wire, Ptr& p, Ptr end, int depth) {
    const Ptr at = p;
    uint64_t v = 0;
    switch (wire) {
        case kVarint:
            return readVarint(p, end, v) || fail(d, at, "bad varint (truncated or longer than ten bytes)");
        case kFixed64:
            if (end - p < 8) return fail(d, at, "truncated fixed64");
            p += 8;
            return true;
        case kFixed32:
            if (end - p < 4) return fail(d, at, "truncated fixed32");
            p += 4;
            return true;
        case kLen: {
            Ptr bodyEnd = nullptr;
            if (!readLen(d, p, end, bodyEnd)) return false;
            p = bodyEnd;
            return true;
        }
        case kStartGroup:
            if (depth > kMaxDepth) return fail(d, at, "group nesting too deep");
            while (true) {
                const Ptr tagAt = p;
                uint64_t tag = 0;
                if (p >= end) return fail(d, p, "unterminated group");
                if (!readVarint(p, end, tag)) return fail(d, tagAt, "bad tag (truncated or longer than ten bytes)");
                const auto n = static_cast<uint32_t>(tag >> 3);
                const auto w = static_cast<uint32_t>(tag & 7);
                if (w == kEndGroup) {
                    if (n != number) return fail(d, tagAt, "mismatched end-group tag");
                    return true;
                }
                if (n == 0) return fail(d, tagAt, "field number 0");
                if (!skipField(d, n, w, p, end, depth + 1)) return false;
            }
        default:
            return fail(d, at, "invalid wire type");
    }
}

// ---------------------------------------------------------------------------------------------------
// 4. Decode
// ---------------------------------------------------------------------------------------------------

void pushInt64(Dec& d, uint64_t v, bool isSigned) {
    if (!d.opt->int64AsString) {
        lua_pushinteger(d.L, static_cast<lua_Integer>(v));
        return;
    }
    char text[24];
    if (isSigned)
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v));
    else
        std::snprintf(text, sizeof text, "%" PRIu64, v);
    lua_pushstring(d.L, text);
}

void pushEnum(lua_State* L, const Options& opt, const gp::EnumDescriptor* type, int32_t v) {
    if (opt.enumAsName) {
        if (const gp::EnumValueDescriptor* ev = type->FindValueByNumber(v)) {
            lua_pushlstring(L, ev->name().data(), ev->name().size());
            return;
        }
    }
    lua_pushinteger(L, v);  // a number this schema does not name stays a number
}

bool decodeBody(Dec& d, MsgInfo* mi, Ptr& p, Ptr end, int depth, uint32_t endGroup);

// Pushes one element of `f` read with wire type `wire` (already checked to be f's own).
bool pushElement(Dec& d, const FieldInfo& f, uint32_t wire, Ptr& p, Ptr end, int depth) {
    lua_State* L = d.L;
    const Ptr at = p;
    uint64_t v = 0;
    switch (wire) {
        case kVarint:
            if (!readVarint(p, end, v)) return fail(d, at, "bad varint (truncated or longer than ten bytes)");
            switch (f.type) {
                case FT::TYPE_INT32:
                    lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(v)));
                    break;
                case FT::TYPE_UINT32:
                    lua_pushinteger(L, static_cast<uint32_t>(v));
                    break;
                case FT::TYPE_SINT32: {
                    const auto u = static_cast<uint32_t>(v);
                    lua_pushinteger(L, static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)));
                    break;
                }
                case FT::TYPE_INT64:
                    pushInt64(d, v, true);
                    break;
                case FT::TYPE_UINT64:
                    pushInt64(d, v, false);
                    break;
                case FT::TYPE_SINT64:
                    pushInt64(d, (v >> 1) ^ (~(v & 1) + 1), true);
                    break;
                case FT::TYPE_BOOL:
                    lua_pushboolean(L, v != 0);
                    break;
                case FT::TYPE_ENUM:
                    pushEnum(L, *d.opt, f.enumType, static_cast<int32_t>(static_cast<uint32_t>(v)));
                    break;
                default:
                    return fail(d, at, "varint for a field that is not a varint");
            }
            return true;
        case kFixed32: {
            if (end - p < 4) return fail(d, at, "truncated fixed32");
            const uint32_t u = readFixed32(p);
            p += 4;
            if (f.type == FT::TYPE_FLOAT) {
                float x = 0;
                std::memcpy(&x, &u, sizeof x);
                lua_pushnumber(L, x);
            } else if (f.type == FT::TYPE_SFIXED32) {
                lua_pushinteger(L, static_cast<int32_t>(u));
            } else {
                lua_pushinteger(L, u);
            }
            return true;
        }
        case kFixed64: {
            if (end - p < 8) return fail(d, at, "truncated fixed64");
            const uint64_t u = readFixed64(p);
            p += 8;
            if (f.type == FT::TYPE_DOUBLE) {
                double x = 0;
                std::memcpy(&x, &u, sizeof x);
                lua_pushnumber(L, x);
            } else {
                pushInt64(d, u, f.type == FT::TYPE_SFIXED64);
            }
            return true;
        }
        case kLen: {
            Ptr bodyEnd = nullptr;
            if (!readLen(d, p, end, bodyEnd)) return false;
            if (f.type == FT::TYPE_MESSAGE) {
                if (!decodeBody(d, f.sub, p, bodyEnd, depth + 1, 0)) return false;
            } else {
                lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(bodyEnd - p));
            }
            p = bodyEnd;
            return true;
        }
        case kStartGroup:
            return decodeBody(d, f.sub, p, end, depth + 1, f.number);
        default:
            return fail(d, at, "invalid wire type");
    }
}

// How many elements of the unpacked repeated field with tag `tag` start at or after p (p is just past one
// such tag). Only sizes the Lua array: on malformed input it stops early and decoding reports the fault.
int countElements(Dec& d, uint64_t tag, Ptr p, Ptr end) {
    DecodeError scratch;
    Dec quiet = d;
    quiet.err = &scratch;
    int n = 0;
    uint64_t t = tag;
    while (true) {
        if (t == tag) ++n;
        if (!skipField(quiet, static_cast<uint32_t>(t >> 3), static_cast<uint32_t>(t & 7), p, end, 0)) break;
        if (p >= end || !readVarint(p, end, t) || (t & 7) == kEndGroup || (t >> 3) == 0) break;
    }
    return n;
}

// Pushes the list (or map) table of field `f` of the message at -1, if it has one yet.
bool pushContainer(Dec& d, const FieldInfo& f) {
    pushName(d.L, d.names, f);
    if (lua_rawget(d.L, -2) != LUA_TNIL) return true;
    lua_pop(d.L, 1);
    return false;
}

// Pushes a new list (or map) table with room for `size` elements as field `f` of the message at -1.
void pushNewContainer(Dec& d, const FieldInfo& f, int size) {
    lua_State* L = d.L;
    lua_createtable(L, size, 0);
    pushName(L, d.names, f);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
}

bool decodeMapEntry(Dec& d, const FieldInfo& f, Ptr p, Ptr end, int depth) {
    lua_State* L = d.L;
    const FieldInfo& key = f.sub->fields[0];
    const FieldInfo& value = f.sub->fields[1];
    lua_pushnil(L);
    lua_pushnil(L);
    const int keySlot = lua_gettop(L) - 1;
    while (p < end) {
        const Ptr at = p;
        uint64_t tag = 0;
        if (!readVarint(p, end, tag)) return fail(d, at, "bad tag (truncated or longer than ten bytes)");
        const auto n = static_cast<uint32_t>(tag >> 3);
        const auto w = static_cast<uint32_t>(tag & 7);
        const FieldInfo* which = n == key.number ? &key : n == value.number ? &value : nullptr;
        if (which && w == which->wire) {
            if (!pushElement(d, *which, w, p, end, depth)) return false;
            lua_replace(L, which == &key ? keySlot : keySlot + 1);
        } else if (n == 0 || !skipField(d, n, w, p, end, depth)) {
            return n == 0 ? fail(d, at, "field number 0") : false;
        }
    }
    if (lua_isnil(L, keySlot)) {
        pushDefault(L, *d.opt, key);
        lua_replace(L, keySlot);
    }
    if (lua_isnil(L, keySlot + 1)) {
        if (value.type == FT::TYPE_MESSAGE) {
            Ptr none = end;
            if (!decodeBody(d, value.sub, none, end, depth + 1, 0)) return false;
        } else {
            pushDefault(L, *d.opt, value);
        }
        lua_replace(L, keySlot + 1);
    }
    lua_rawset(L, -3);
    return true;
}

void pushDefaultsMeta(Dec& d, const MsgInfo* mi) {
    lua_State* L = d.L;
    if (lua_rawgeti(L, d.defaultsIdx, mi->index) != LUA_TNIL) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);  // the metatable
    lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
    for (const FieldInfo& f : mi->fields) {
        const bool composite = f.type == FT::TYPE_MESSAGE || f.type == FT::TYPE_GROUP;
        if (f.repeated || composite || f.fd->containing_oneof()) continue;
        lua_pushstring(L, f.name.c_str());
        pushDefault(L, *d.opt, f);
        lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_rawseti(L, d.defaultsIdx, mi->index);
}

// Pushes the message decoded from [p, end), or up to the end-group tag of field `endGroup` (p then
// points past that tag).
bool decodeBody(Dec& d, MsgInfo* mi, Ptr& p, Ptr end, int depth, uint32_t endGroup) {
    lua_State* L = d.L;
    if (depth > kMaxDepth) return fail(d, p, "message nesting too deep");
    if (!lua_checkstack(L, 8)) return fail(d, p, "not enough Lua stack");
    if (!mi->namesReady) fillNames(L, d.names, mi);
    lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
    if (mi->hasDefaults) {
        pushDefaultsMeta(d, mi);
        lua_setmetatable(L, -2);
    }
    while (p < end) {
        const Ptr at = p;
        uint64_t tag = 0;
        if (!readVarint(p, end, tag)) return fail(d, at, "bad tag (truncated or longer than ten bytes)");
        const auto number = static_cast<uint32_t>(tag >> 3);
        const auto wire = static_cast<uint32_t>(tag & 7);
        if (wire == kEndGroup) {
            if (endGroup && number == endGroup) return true;
            return fail(d, at, "unexpected end-group tag");
        }
        if (number == 0) return fail(d, at, "field number 0");
        const FieldInfo* f = mi->find(number);
        if (!f) {
            if (!skipField(d, number, wire, p, end, depth)) return false;  // unknown fields are dropped
            continue;
        }
        if (f->isMap) {
            if (wire != kLen) {
                if (!skipField(d, number, wire, p, end, depth)) return false;
                continue;
            }
            Ptr bodyEnd = nullptr;
            if (!readLen(d, p, end, bodyEnd)) return false;
            if (!pushContainer(d, *f)) pushNewContainer(d, *f, 0);
            if (!decodeMapEntry(d, *f, p, bodyEnd, depth)) return false;
            lua_pop(L, 1);
            p = bodyEnd;
        } else if (f->repeated) {
            const bool packedRun = wire == kLen && f->wire != kLen && f->wire != kStartGroup;
            if (!packedRun && wire != f->wire) {
                // A wire type the field cannot have: libprotobuf keeps it as an unknown field; we drop it.
                if (!skipField(d, number, wire, p, end, depth)) return false;
                continue;
            }
            if (!pushContainer(d, *f)) pushNewContainer(d, *f, packedRun ? 0 : countElements(d, tag, p, end));
            auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
            if (packedRun) {
                Ptr bodyEnd = nullptr;
                if (!readLen(d, p, end, bodyEnd)) return false;
                while (p < bodyEnd) {
                    if (!pushElement(d, *f, f->wire, p, bodyEnd, depth)) return false;
                    lua_rawseti(L, -2, ++n);
                }
            } else {
                if (!pushElement(d, *f, wire, p, end, depth)) return false;
                lua_rawseti(L, -2, ++n);
            }
            lua_pop(L, 1);
        } else {
            if (wire != f->wire) {
                if (!skipField(d, number, wire, p, end, depth)) return false;
                continue;
            }
            pushName(L, d.names, *f);
            if (!pushElement(d, *f, wire, p, end, depth)) return false;
            lua_rawset(L, -3);  // a repeated singular field: the last one wins
        }
    }
    if (endGroup) return fail(d, p, "unterminated group");
    return true;
}

}  // namespace

void pushDefault(lua_State* L, const Options& opt, const FieldInfo& f) {
    const gp::FieldDescriptor* fd = f.fd;
    switch (f.type) {
        case FT::TYPE_INT32:
        case FT::TYPE_SINT32:
        case FT::TYPE_SFIXED32:
            lua_pushinteger(L, fd->default_value_int32());
            return;
        case FT::TYPE_UINT32:
        case FT::TYPE_FIXED32:
            lua_pushinteger(L, fd->default_value_uint32());
            return;
        case FT::TYPE_INT64:
        case FT::TYPE_SINT64:
        case FT::TYPE_SFIXED64:
        case FT::TYPE_UINT64:
        case FT::TYPE_FIXED64: {
            const bool isSigned = fd->cpp_type() == gp::FieldDescriptor::CPPTYPE_INT64;
            const uint64_t v = isSigned ? static_cast<uint64_t>(fd->default_value_int64()) : fd->default_value_uint64();
            Options o = opt;
            Dec d{L, &o, 0, 0, nullptr, nullptr};
            pushInt64(d, v, isSigned);
            return;
        }
        case FT::TYPE_FLOAT:
            lua_pushnumber(L, fd->default_value_float());
            return;
        case FT::TYPE_DOUBLE:
            lua_pushnumber(L, fd->default_value_double());
            return;
        case FT::TYPE_BOOL:
            lua_pushboolean(L, fd->default_value_bool());
            return;
        case FT::TYPE_ENUM: {
            const gp::EnumValueDescriptor* ev = fd->default_value_enum();
            if (opt.enumAsName)
                lua_pushlstring(L, ev->name().data(), ev->name().size());
            else
                lua_pushinteger(L, ev->number());
            return;
        }
        case FT::TYPE_STRING:
        case FT::TYPE_BYTES: {
            const std::string& s = fd->default_value_string();
            lua_pushlstring(L, s.data(), s.size());
            return;
        }
        default:
            lua_pushnil(L);
            return;
    }
}

void encodeMessage(lua_State* L, Buffer& buf, int namesIdx, MsgInfo* mi, int idx) {
    Enc e{L, &buf, namesIdx};
    encodeBody(e, mi, lua_absindex(L, idx), 0);
}

bool decodeMessage(lua_State* L, const Options& opt, int namesIdx, int defaultsIdx, MsgInfo* mi, const char* data,
                   size_t len, DecodeError& err) {
    Dec d{L, &opt, namesIdx, defaultsIdx, data, &err};
    auto p = reinterpret_cast<Ptr>(data);
    return decodeBody(d, mi, p, p + len, 0, 0);
}

}  // namespace rh::modules::pb
