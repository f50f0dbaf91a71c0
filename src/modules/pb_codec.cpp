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

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "modules/pb_buffer.h"

namespace rh::modules::pb {
namespace {

using FT = gp::FieldDescriptor;

// ---------------------------------------------------------------------------------------------------
// 1. Buffer and writers
// ---------------------------------------------------------------------------------------------------

// The encoder writes through its own cursor and limit (the Buffer's size is set once, at the end);
// positions that must survive a reallocation, such as length slots, are kept as offsets.
struct Enc {
    lua_State* L;
    Buffer* b;
    char* base;  // b->data
    char* p;     // next byte to write
    char* end;   // b->data + b->cap
    int names;
    const Options* opt;
    int encHooks;  // stack index of the encode hooks by MsgInfo::index
    int argBase;   // pb.pack: stack index of the first field's value, whose argument errors name; else 0
    int arg;       // the argument the field being written came from (0: none)

    size_t offset() const { return static_cast<size_t>(p - base); }
};

// Room reserved for one scalar element with its tag: the tag is copied as eight bytes (of which at most
// five count), the value takes up to ten.
constexpr size_t kScalarRoom = 24;

// Field names are looked up through Lua strings kept in the schema's name table: indexing that array is
// cheaper than handing Lua a C string for every field of every message.
[[gnu::noinline]] void fillNames(lua_State* L, int names, MsgInfo* mi) {
    for (const FieldInfo& f : mi->fields) {
        lua_pushlstring(L, f.name.data(), f.name.size());
        lua_rawseti(L, names, f.slot);
        if (f.oneof >= 0) {
            const std::string& o = mi->oneofs[static_cast<size_t>(f.oneof)];
            lua_pushlstring(L, o.data(), o.size());
            lua_rawseti(L, names, f.oneofSlot);
        }
    }
    mi->namesReady = true;
}

inline void pushName(lua_State* L, int names, const FieldInfo& f) { lua_rawgeti(L, names, f.slot); }

[[gnu::noinline]] void grow(Enc& e, size_t extra) {
    const size_t size = e.offset();
    size_t cap = e.b->cap ? e.b->cap : 256;
    while (cap - size < extra) cap *= 2;
    void* mem = std::realloc(e.b->data, cap);
    if (!mem) luaL_error(e.L, "not enough memory");
    e.b->data = static_cast<char*>(mem);
    e.b->cap = cap;
    e.base = e.b->data;
    e.p = e.base + size;
    e.end = e.base + cap;
}

inline void reserve(Enc& e, size_t extra) {
    if (static_cast<size_t>(e.end - e.p) < extra) grow(e, extra);
}

// The writers below assume the caller reserved room for them.
inline void putVarint(Enc& e, uint64_t v) {
    char* p = e.p;
    while (v >= 0x80) {
        *p++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<char>(v);
    e.p = p;
}

// The wire is little-endian: on such machines a fixed-width value is copied as it is.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

template <class U>
inline void putFixed(Enc& e, U v) {
    if constexpr (kLittleEndian) {
        std::memcpy(e.p, &v, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i) e.p[i] = static_cast<char>(v >> (8 * i));
    }
    e.p += sizeof v;
}

inline void putFixed32(Enc& e, uint32_t v) { putFixed(e, v); }
inline void putFixed64(Enc& e, uint64_t v) { putFixed(e, v); }

inline void putTag(Enc& e, const FieldInfo& f) {
    std::memcpy(e.p, f.tag, sizeof f.tag);
    e.p += f.tagLen;
}

// For tags other than the element's own (packed runs, end of group, map entries); reserves its room.
inline void putTagAs(Enc& e, uint32_t number, WireType w) {
    reserve(e, 10);
    putVarint(e, (static_cast<uint64_t>(number) << 3) | w);
}

inline size_t varintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// A length-delimited body is written after a one-byte length slot, patched when the body is done; a
// longer length moves the body. Returns the offset of the body.
inline size_t beginLen(Enc& e) {
    reserve(e, 1);
    ++e.p;
    return e.offset();
}

inline void endLen(Enc& e, size_t start) {
    const size_t len = e.offset() - start;
    if (len < 0x80) {
        e.base[start - 1] = static_cast<char>(len);
        return;
    }
    const size_t n = varintSize(len);
    reserve(e, n - 1);
    char* body = e.base + start;
    std::memmove(body + n - 1, body, len);
    char* p = e.base + start - 1;
    uint64_t v = len;
    while (v >= 0x80) {
        *p++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *p = static_cast<char>(v);
    e.p += n - 1;
}

// ---------------------------------------------------------------------------------------------------
// 2. Encode
// ---------------------------------------------------------------------------------------------------

// Signed text: any run of "#", "+" and "-" (each "-" flips the sign), then 0x hex or decimal digits, at
// most 64 bits.
bool readSignedInteger(const char* s, size_t len, lua_Integer& out) {
    size_t i = 0;
    bool neg = false;
    for (; i < len && (s[i] == '#' || s[i] == '+' || s[i] == '-'); ++i)
        if (s[i] == '-') neg = !neg;
    const bool hex = i + 1 < len && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
    if (hex) i += 2;
    if (i == len) return false;
    uint64_t v = 0;
    for (; i < len; ++i) {
        const char c = s[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        const uint64_t base = hex ? 16 : 10;
        if (v > (UINT64_MAX - digit) / base) return false;
        v = v * base + digit;
    }
    out = static_cast<lua_Integer>(neg ? ~v + 1 : v);
    return true;
}

}  // namespace

bool readInteger(lua_State* L, int idx, lua_Integer& out) {
    int isnum = 0;
    const int type = lua_type(L, idx);
    if (type == LUA_TNUMBER) {
        out = lua_tointegerx(L, idx, &isnum);
        return isnum != 0;
    }
    if (type != LUA_TSTRING) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    if (len > 0 && (s[0] == '#' || s[0] == '+' || s[0] == '-')) {
        if (readSignedInteger(s, len, out)) return true;
        if (s[0] == '#') return false;
    }
    if (!lua_checkstack(L, 1)) return false;
    const size_t used = lua_stringtonumber(L, s);  // pushes the number when it reads one
    if (used == 0) return false;
    out = lua_tointegerx(L, -1, &isnum);
    lua_pop(L, 1);
    return used == len + 1 && isnum != 0;
}

namespace {

// Raises the formatted message; inside pb.pack, as an error of the argument the field came from.
[[noreturn, gnu::noinline]] void encodeError(Enc& e, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const char* msg = lua_pushvfstring(e.L, fmt, ap);
    va_end(ap);
    if (e.arg) luaL_argerror(e.L, e.arg, msg);
    lua_error(e.L);
    std::abort();  // not reached: both raise
}

[[noreturn, gnu::noinline]] void typeError(Enc& e, const FieldInfo& f, int idx, const char* expected) {
    encodeError(e, "%s expected for field '%s', got %s", expected, f.name.c_str(), luaL_typename(e.L, idx));
}

[[noreturn, gnu::noinline]] void tableError(Enc& e, const FieldInfo& f, int idx) {
    encodeError(e, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(e.L, idx));
}

// Integers come as numbers with an integral value or as text (see readInteger). `type` is lua_type of
// the value at `idx`, which the caller already has.
[[gnu::noinline]] lua_Integer integerFromText(Enc& e, const FieldInfo& f, int idx) {
    lua_Integer v = 0;
    if (!readInteger(e.L, idx, v)) typeError(e, f, idx, "number/'#number'");
    return v;
}

inline lua_Integer checkInteger(Enc& e, const FieldInfo& f, int idx, int type) {
    if (type == LUA_TSTRING) return integerFromText(e, f, idx);
    if (type != LUA_TNUMBER) typeError(e, f, idx, "number/'#number'");
    int isnum = 0;
    const lua_Integer v = lua_tointegerx(e.L, idx, &isnum);
    if (!isnum) typeError(e, f, idx, "number/'#number'");
    return v;
}

// A 32-bit field keeps the low 32 bits of the integer.
inline uint32_t check32(Enc& e, const FieldInfo& f, int idx, int type) {
    return static_cast<uint32_t>(checkInteger(e, f, idx, type));
}

// 64-bit fields keep Lua's two's-complement view of unsigned values above 2^63.
inline uint64_t check64(Enc& e, const FieldInfo& f, int idx, int type) {
    return static_cast<uint64_t>(checkInteger(e, f, idx, type));
}

inline double checkNumber(Enc& e, const FieldInfo& f, int idx, int type) {
    int isnum = 0;
    const double v = lua_tonumberx(e.L, idx, &isnum);  // numbers, and text Lua reads as one
    if (!isnum || (type != LUA_TNUMBER && type != LUA_TSTRING)) typeError(e, f, idx, "number");
    return v;
}

// Calls the encode hook of enum type `en` with the value at `idx`; a result other than nil takes its
// place there. Returns the type of the value now at `idx`.
[[gnu::noinline]] int runEnumEncodeHook(Enc& e, const EnumInfo* en, int idx) {
    lua_State* L = e.L;
    luaL_checkstack(L, 3, "encode hook");
    if (lua_rawgeti(L, e.encHooks, en->index) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return lua_type(L, idx);
    }
    lua_pushvalue(L, idx);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        lua_replace(L, idx);
    return lua_type(L, idx);
}

// An enum value: a value name, a number, or integer text; 64 bits.
int64_t checkEnum(Enc& e, const FieldInfo& f, int idx, int type) {
    if (f.enumType && f.enumType->encHook && e.opt->encHooks) type = runEnumEncodeHook(e, f.enumType, idx);
    if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(e.L, idx, &len);
        int32_t v = 0;
        if (f.enumType && f.enumType->numberOf(std::string_view(s, len), v)) return v;
        lua_Integer n = 0;
        if (readInteger(e.L, idx, n)) return n;
        encodeError(e, "can not encode unknown enum '%s' at field '%s'", s, f.name.c_str());
    }
    int isnum = 0;
    const lua_Integer n = type == LUA_TNUMBER ? lua_tointegerx(e.L, idx, &isnum) : 0;
    if (!isnum)
        encodeError(e, "number/string expected at enum field '%s', got %s", f.name.c_str(), luaL_typename(e.L, idx));
    return n;
}

// A buffer or slice given for a string or bytes field: its bytes. Raises for anything else.
[[gnu::noinline]] const char* otherBytes(Enc& e, const FieldInfo& f, int idx, size_t& len) {
    const char* s = bytesOf(e.L, idx, len);
    if (!s) typeError(e, f, idx, "string");
    return s;
}

// Writes one scalar element of `f`: the value at `idx` (whose lua_type is `type`), preceded by f's tag
// when `withTag`. With `skipZero` (a field without presence) a zero value writes nothing. The caller
// reserved kScalarRoom. Inlined into each loop that writes scalars: this is the encoder's hot path.
template <bool withTag>
[[gnu::always_inline]] inline void putScalar(Enc& e, const FieldInfo& f, int idx, int type, bool skipZero) {
    lua_State* L = e.L;
    const auto tag = [&] {
        if constexpr (withTag) putTag(e, f);
    };
    switch (f.type) {
        case FT::TYPE_INT32: {
            const auto v = static_cast<int32_t>(check32(e, f, idx, type));
            if (skipZero && v == 0) return;
            tag();
            putVarint(e, static_cast<uint64_t>(static_cast<int64_t>(v)));  // negative: ten bytes, as the format says
            return;
        }
        case FT::TYPE_SINT32: {
            const auto v = static_cast<int32_t>(check32(e, f, idx, type));
            if (skipZero && v == 0) return;
            tag();
            putVarint(e, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
            return;
        }
        case FT::TYPE_SFIXED32: {
            const auto v = static_cast<int32_t>(check32(e, f, idx, type));
            if (skipZero && v == 0) return;
            tag();
            putFixed32(e, static_cast<uint32_t>(v));
            return;
        }
        case FT::TYPE_UINT32: {
            const uint32_t v = check32(e, f, idx, type);
            if (skipZero && v == 0) return;
            tag();
            putVarint(e, static_cast<uint64_t>(v));
            return;
        }
        case FT::TYPE_FIXED32: {
            const uint32_t v = check32(e, f, idx, type);
            if (skipZero && v == 0) return;
            tag();
            putFixed32(e, static_cast<uint32_t>(v));
            return;
        }
        case FT::TYPE_INT64:
        case FT::TYPE_UINT64: {
            const uint64_t v = check64(e, f, idx, type);
            if (skipZero && v == 0) return;
            tag();
            putVarint(e, v);
            return;
        }
        case FT::TYPE_SINT64: {
            const auto v = static_cast<int64_t>(check64(e, f, idx, type));
            if (skipZero && v == 0) return;
            tag();
            putVarint(e, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
            return;
        }
        case FT::TYPE_FIXED64:
        case FT::TYPE_SFIXED64: {
            const uint64_t v = check64(e, f, idx, type);
            if (skipZero && v == 0) return;
            tag();
            putFixed64(e, v);
            return;
        }
        case FT::TYPE_BOOL: {
            const bool v = lua_toboolean(L, idx) != 0;  // any value, by its truth
            if (skipZero && !v) return;
            tag();
            *e.p++ = v ? 1 : 0;
            return;
        }
        case FT::TYPE_FLOAT: {
            const auto v = static_cast<float>(checkNumber(e, f, idx, type));
            uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            if (skipZero && bits == 0) return;  // -0.0 is written, as libprotobuf does
            tag();
            putFixed32(e, bits);
            return;
        }
        case FT::TYPE_DOUBLE: {
            const double v = checkNumber(e, f, idx, type);
            uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            if (skipZero && bits == 0) return;
            tag();
            putFixed64(e, bits);
            return;
        }
        case FT::TYPE_ENUM: {
            const int64_t v = checkEnum(e, f, idx, type);
            if (skipZero && v == 0) return;
            tag();
            putVarint(e, static_cast<uint64_t>(v));
            return;
        }
        case FT::TYPE_STRING:
        case FT::TYPE_BYTES: {
            size_t len = 0;
            const char* s = type == LUA_TSTRING ? lua_tolstring(L, idx, &len) : otherBytes(e, f, idx, len);
            if (skipZero && len == 0) return;
            if (len > kScalarRoom - 16) reserve(e, len + 16);
            tag();
            putVarint(e, len);
            if (len) std::memcpy(e.p, s, len);
            e.p += len;
            return;
        }
        default:
            return;
    }
}

// Writes the fields of the table at `t` (the top of the stack, or below it only for the outermost
// message) in field order, then sets the stack top to `restore`. Names come from the stack at
// nameBase + FieldInfo::index when nameBase is set, else from the schema's name table. Each value stays
// on the stack until the message is done, so the stack is trimmed once per message. `roomReady`: the
// caller has made room on the stack for this message's values.
void encodeBody(Enc& e, MsgInfo* mi, int t, int depth, int nameBase, int restore, bool roomReady);

inline bool isComposite(const FieldInfo& f) { return f.type == FT::TYPE_MESSAGE || f.type == FT::TYPE_GROUP; }

// Calls the encode hook of `mi` with the value at `v`; a result other than nil takes the value's place.
// Returns the type of the value now at `v`.
[[gnu::noinline]] int runEncodeHook(Enc& e, const MsgInfo* mi, int v) {
    lua_State* L = e.L;
    luaL_checkstack(L, 3, "encode hook");
    if (lua_rawgeti(L, e.encHooks, mi->index) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return lua_type(L, v);
    }
    lua_pushvalue(L, v);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        lua_replace(L, v);
    return lua_type(L, v);
}

// Writes the message or group at `v`, the top of the stack, as one element of `f`; pops it when `pop`.
// `nameBase` and `roomReady` are as for encodeBody, for f's own type.
inline void putComposite(Enc& e, const FieldInfo& f, int v, int type, int depth, bool pop, int nameBase,
                         bool roomReady) {
    if (f.sub->encHook && e.opt->encHooks) type = runEncodeHook(e, f.sub, v);
    if (type != LUA_TTABLE) tableError(e, f, v);
    reserve(e, kScalarRoom);
    putTag(e, f);
    const int restore = pop ? v - 1 : v;
    if (f.type == FT::TYPE_GROUP) {
        encodeBody(e, f.sub, v, depth + 1, nameBase, restore, roomReady);
        putTagAs(e, f.number, kEndGroup);
    } else {
        const size_t start = beginLen(e);
        encodeBody(e, f.sub, v, depth + 1, nameBase, restore, roomReady);
        endLen(e, start);
    }
}

void putMap(Enc& e, const FieldInfo& f, int t, int depth) {
    lua_State* L = e.L;
    const FieldInfo& key = f.sub->fields[0];
    const FieldInfo& value = f.sub->fields[1];
    luaL_checkstack(L, 4, "message nesting");
    lua_pushnil(L);
    while (lua_next(L, t)) {
        putTagAs(e, f.number, kLen);
        const size_t start = beginLen(e);
        reserve(e, kScalarRoom);
        // An entry leaves out a zero key or scalar value: they read back as the defaults.
        putScalar<true>(e, key, t + 1, lua_type(L, t + 1), true);
        if (isComposite(value)) {
            putComposite(e, value, t + 2, lua_type(L, -1), depth + 1, true, 0, false);
        } else {
            reserve(e, kScalarRoom);
            putScalar<true>(e, value, t + 2, lua_type(L, t + 2), true);
            lua_pop(L, 1);
        }
        endLen(e, start);
    }
}

// Pushes the name strings of `mi`'s fields (in field order) and returns the index of the first.
int pushNames(Enc& e, MsgInfo* mi) {
    lua_State* L = e.L;
    const int n = static_cast<int>(mi->fields.size());
    luaL_checkstack(L, n, "message nesting");
    if (!mi->namesReady) fillNames(L, e.names, mi);
    for (const FieldInfo& f : mi->fields) pushName(L, e.names, f);
    return lua_gettop(L) - n + 1;
}

// Writes repeated field `f` whose table is at `v`, the top of the stack.
void putRepeated(Enc& e, const FieldInfo& f, int v, int depth) {
    lua_State* L = e.L;
    if (f.isMap) {
        putMap(e, f, v, depth);
        return;
    }
    // A list is read from 1 to its first nil, which lies at or below the border rawlen finds.
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, v));
    if (n == 0) {
        // An empty packed list is an empty run, except where proto3 leaves out default values.
        if (f.packed && (!f.proto3 || e.opt->encodeDefaultValues)) {
            putTagAs(e, f.number, kLen);
            reserve(e, 1);
            *e.p++ = 0;
        }
        return;
    }
    if (isComposite(f)) {
        // The element type's names go on the stack once for the whole list, and so does the room that
        // each element's values take.
        const int nameBase = n > 1 && !f.sub->fields.empty() ? pushNames(e, f.sub) : 0;
        const int top = nameBase ? v + static_cast<int>(f.sub->fields.size()) : v;
        luaL_checkstack(L, static_cast<int>(f.sub->fields.size()) + 6, "message nesting");
        for (lua_Integer i = 1; i <= n; ++i) {
            const int type = lua_rawgeti(L, v, i);
            if (type == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            putComposite(e, f, top + 1, type, depth, true, nameBase, true);
        }
        if (nameBase) lua_settop(L, v);
    } else if (f.packed) {
        putTagAs(e, f.number, kLen);
        const size_t start = beginLen(e);
        for (lua_Integer i = 1; i <= n; ++i) {
            const int type = lua_rawgeti(L, v, i);
            if (type == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            reserve(e, kScalarRoom);
            putScalar<false>(e, f, v + 1, type, false);
            lua_pop(L, 1);
        }
        endLen(e, start);
    } else {
        for (lua_Integer i = 1; i <= n; ++i) {
            const int type = lua_rawgeti(L, v, i);
            if (type == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            reserve(e, kScalarRoom);
            putScalar<true>(e, f, v + 1, type, false);
            lua_pop(L, 1);
        }
    }
}

void encodeBody(Enc& e, MsgInfo* mi, int t, int depth, int nameBase, int restore, bool roomReady) {
    lua_State* L = e.L;
    if (depth > kMaxDepth)
        luaL_error(L, "message nesting deeper than %d levels (a table that contains itself?)", kMaxDepth);
    if (!roomReady) luaL_checkstack(L, static_cast<int>(mi->fields.size()) + 6, "message nesting");
    if (!nameBase && !mi->namesReady) fillNames(L, e.names, mi);
    // The stack top, tracked from here on: `t` itself for a nested message, `restore` for the outermost.
    int top = std::max(t, restore);
    const FieldInfo* const fieldsEnd = mi->fields.data() + mi->fields.size();  // kept across the Lua calls
    for (const FieldInfo* fp = mi->fields.data(); fp != fieldsEnd; ++fp) {
        const FieldInfo& f = *fp;
        if (nameBase)
            lua_pushvalue(L, nameBase + f.index);
        else
            pushName(L, e.names, f);
        const int type = lua_rawget(L, t);
        ++top;
        if (type == LUA_TNIL) continue;
        if (f.unresolved) continue;  // its type is not loaded: left out
        if (depth == 0 && e.argBase) e.arg = e.argBase + f.index;
        if (f.repeated) {
            if (type != LUA_TTABLE) tableError(e, f, top);
            putRepeated(e, f, top, depth);
        } else if (isComposite(f)) {
            putComposite(e, f, top, type, depth, false, 0, false);
        } else {
            reserve(e, kScalarRoom);
            putScalar<true>(e, f, top, type, f.implicitPresence && !e.opt->encodeDefaultValues);
        }
    }
    lua_settop(L, restore);
}

// ---------------------------------------------------------------------------------------------------
// 3. Readers
// ---------------------------------------------------------------------------------------------------

struct Dec {
    lua_State* L;
    const Options* opt;
    const Tables* t;
    const char* begin;
    DecodeError* err;
    int arrayMeta;     // stack index of the metatable for decoded lists, 0: none
    int mapMeta;       // the same for maps
    bool afterwork;    // the options add something for absent fields
    bool skipTopHook;  // the outermost message (depth 0) runs no decode hook
    // Message types being made from no bytes for decode_default_message, innermost last: a type that
    // reaches itself is made once on each path, not without end.
    int filling;
    const MsgInfo** fillChain;  // room for kMaxDepth + 1, in decodeMessage's frame
};

using Ptr = const uint8_t*;

// The 1-based offset of `at` in the data.
inline size_t offsetOf(const Dec& d, Ptr at) {
    return static_cast<size_t>(reinterpret_cast<const char*>(at) - d.begin) + 1;
}

[[gnu::noinline]] bool failf(Dec& d, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(d.err->msg, sizeof d.err->msg, fmt, ap);
    va_end(ap);
    return false;
}

bool fail(Dec& d, Ptr at, const char* what) { return failf(d, "%s at offset %zu", what, offsetOf(d, at)); }

const char* wireName(uint32_t w) {
    static const char* const kNames[] = {"varint", "64bit", "bytes", "gstart", "gend", "32bit"};
    return w < 6 ? kNames[w] : "unknown";
}

// A known field met with a wire type it cannot have; `p` is just past its tag.
[[gnu::noinline]] bool mismatch(Dec& d, const FieldInfo& f, Ptr p, uint32_t wire) {
    const char* kind = !f.repeated ? "field" : f.packed ? "packed repeated field" : "repeated field";
    return failf(d, "type mismatch for %s '%s' at offset %zu, %s expected for type %s, got %s", kind, f.name.c_str(),
                 offsetOf(d, p), wireName(f.isMap ? kLen : f.wire), FT::TypeName(f.type), wireName(wire));
}

// A varint of up to ten bytes; false when it is cut off or longer.
inline bool readVarint(Ptr& p, Ptr end, uint64_t& v) {
    if (p < end && *p < 0x80) {
        v = *p++;
        return true;
    }
    if (end - p >= 10) {  // the whole varint is in reach: no bound to check byte by byte
        uint64_t r = 0;
        for (int i = 0; i < 10; ++i) {
            const uint64_t b = p[i];
            r |= (b & 0x7f) << (7 * i);
            if (b < 0x80) {
                p += i + 1;
                v = r;
                return true;
            }
        }
        return false;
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

template <class U>
inline U readFixed(Ptr p) {
    U v = 0;
    if constexpr (kLittleEndian) {
        std::memcpy(&v, p, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i) v |= static_cast<U>(p[i]) << (8 * i);
    }
    return v;
}

inline uint32_t readFixed32(Ptr p) { return readFixed<uint32_t>(p); }
inline uint64_t readFixed64(Ptr p) { return readFixed<uint64_t>(p); }

bool readLen(Dec& d, Ptr& p, Ptr end, Ptr& bodyEnd) {
    const Ptr at = p;
    uint64_t len = 0;
    if (!readVarint(p, end, len)) return failf(d, "invalid bytes length: %d (at offset %zu)", 0, offsetOf(d, at));
    if (len > static_cast<uint64_t>(end - p))
        return failf(d, "unfinished bytes (len %llu at offset %zu)", static_cast<unsigned long long>(len),
                     offsetOf(d, p));
    bodyEnd = p + len;
    return true;
}

bool skipField(Dec& d, uint32_t number, uint32_t wire, Ptr& p, Ptr end, int depth) {
    const Ptr at = p;
    uint64_t v = 0;
    switch (wire) {
        case kVarint:
            return readVarint(p, end, v) || fail(d, at, "invalid varint value");
        case kFixed64:
            if (end - p < 8) return fail(d, at, "invalid fixed64 value");
            p += 8;
            return true;
        case kFixed32:
            if (end - p < 4) return fail(d, at, "invalid fixed32 value");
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
                if (!readVarint(p, end, tag)) return fail(d, tagAt, "invalid tag");
                const auto n = static_cast<uint32_t>(tag >> 3);
                const auto w = static_cast<uint32_t>(tag & 7);
                if (w == kEndGroup) {
                    if (n != number) return fail(d, tagAt, "mismatched end-group tag");
                    return true;
                }
                if (!skipField(d, n, w, p, end, depth + 1)) return false;
            }
        default:
            return fail(d, at, "invalid wire type");
    }
}

// ---------------------------------------------------------------------------------------------------
// 4. Decode
// ---------------------------------------------------------------------------------------------------

}  // namespace

void pushInt64(lua_State* L, const Options& opt, uint64_t v, bool isSigned) {
    const auto n = static_cast<int64_t>(v);
    // Values that fit 32 bits (read as signed or unsigned) stay numbers in every mode.
    const bool fits = isSigned ? n >= INT32_MIN && n <= static_cast<int64_t>(UINT32_MAX) : v <= UINT32_MAX;
    if (opt.int64Mode == Int64Mode::Number || fits) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        return;
    }
    char text[32];
    const bool neg = isSigned && n < 0;
    const uint64_t mag = neg ? ~v + 1 : v;
    if (opt.int64Mode == Int64Mode::String)
        std::snprintf(text, sizeof text, "#%s%" PRIu64, neg ? "-" : "", mag);
    else
        std::snprintf(text, sizeof text, "#%s0x%" PRIX64, neg ? "-" : "", mag);
    lua_pushstring(L, text);
}

namespace {

inline void pushInt64(Dec& d, uint64_t v, bool isSigned) {
    if (d.opt->int64Mode == Int64Mode::Number) {
        lua_pushinteger(d.L, static_cast<lua_Integer>(v));
        return;
    }
    pushInt64(d.L, *d.opt, v, isSigned);
}

// An enum value read as 64 bits: its name, or (with enum_as_value, or unnamed) its number, unsigned under
// the int64 options.
void pushEnum(Dec& d, const EnumInfo* type, uint64_t v) {
    const auto n = static_cast<int64_t>(v);
    if (d.opt->enumAsName && type && n >= INT32_MIN && n <= INT32_MAX) {
        if (const std::string* name = type->nameOf(static_cast<int32_t>(n))) {
            lua_pushlstring(d.L, name->data(), name->size());
            return;
        }
    }
    pushInt64(d, v, false);
}

// Calls the decode hook of enum type `en` with the value on the top of the stack; a result other than nil
// takes its place.
[[gnu::noinline]] void runEnumDecodeHook(Dec& d, const EnumInfo* en) {
    lua_State* L = d.L;
    if (lua_rawgeti(L, d.t->decHooks, en->index) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        lua_replace(L, -2);
}

// Where a message's field names are when they are already on the stack (set while decoding the
// elements of one list, which all share a type).
struct Shared {
    int names = 0;      // stack index of the name of field 0 (names follow in field order); 0: not on the stack
    bool room = false;  // the stack has room for one element's decoding (kElementRoom slots)
};

// Stack slots that decoding one message needs for itself (the nested messages check their own).
constexpr int kElementRoom = 10;

bool decodeBody(Dec& d, MsgInfo* mi, Ptr& p, Ptr end, int depth, uint32_t endGroup, const Shared* shared, int into);

// Pushes one element of `f`, whose wire type has been checked to be f's own (`f.wire`). `shared`
// describes f's message type, for message and group elements. Inlined into the decoder's loop.
[[gnu::always_inline]] inline bool pushElement(Dec& d, const FieldInfo& f, Ptr& p, Ptr end, int depth,
                                               const Shared* shared) {
    lua_State* L = d.L;
    const Ptr at = p;
    uint64_t v = 0;
    if (f.wire == kVarint && !readVarint(p, end, v)) return fail(d, at, "invalid varint value");
    switch (f.type) {
        case FT::TYPE_INT32:
            lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(v)));
            return true;
        case FT::TYPE_UINT32:
            lua_pushinteger(L, static_cast<uint32_t>(v));
            return true;
        case FT::TYPE_SINT32: {
            const auto u = static_cast<uint32_t>(v);
            lua_pushinteger(L, static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)));
            return true;
        }
        case FT::TYPE_INT64:
            pushInt64(d, v, true);
            return true;
        case FT::TYPE_UINT64:
            pushInt64(d, v, false);
            return true;
        case FT::TYPE_SINT64:
            pushInt64(d, (v >> 1) ^ (~(v & 1) + 1), true);
            return true;
        case FT::TYPE_BOOL:
            lua_pushboolean(L, v != 0);
            return true;
        case FT::TYPE_ENUM:
            pushEnum(d, f.enumType, v);
            if (f.enumType && f.enumType->decHook && d.opt->decHooks) runEnumDecodeHook(d, f.enumType);
            return true;
        case FT::TYPE_FIXED32:
        case FT::TYPE_SFIXED32:
        case FT::TYPE_FLOAT: {
            if (end - p < 4) return fail(d, at, "invalid fixed32 value");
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
        case FT::TYPE_FIXED64:
        case FT::TYPE_SFIXED64:
        case FT::TYPE_DOUBLE: {
            if (end - p < 8) return fail(d, at, "invalid fixed64 value");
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
        case FT::TYPE_STRING:
        case FT::TYPE_BYTES:
        case FT::TYPE_MESSAGE: {
            Ptr bodyEnd = nullptr;
            if (!readLen(d, p, end, bodyEnd)) return false;
            if (f.type == FT::TYPE_MESSAGE) {
                if (!decodeBody(d, f.sub, p, bodyEnd, depth + 1, 0, shared, 0)) return false;
            } else {
                lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(bodyEnd - p));
            }
            p = bodyEnd;
            return true;
        }
        case FT::TYPE_GROUP:
            return decodeBody(d, f.sub, p, end, depth + 1, f.number, shared, 0);
        default:
            return fail(d, at, "unsupported field type");
    }
}

// The same, out of line, for map entries.
[[gnu::noinline]] bool pushMapElement(Dec& d, const FieldInfo& f, Ptr& p, Ptr end, int depth) {
    return pushElement(d, f, p, end, depth, nullptr);
}

// Skips an unknown field whose tag was just read; when it cannot be skipped, reading goes on after its tag.
inline void skipUnknown(Dec& d, uint32_t number, uint32_t wire, Ptr& p, Ptr end, int depth) {
    const Ptr after = p;
    if (!skipField(d, number, wire, p, end, depth)) p = after;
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
        const auto wire = static_cast<uint32_t>(t & 7);
        uint64_t v = 0;
        if (wire == kLen) {  // the usual elements (messages, strings) and what lies between them, inline
            if (!readVarint(p, end, v) || v > static_cast<uint64_t>(end - p)) break;
            p += v;
        } else if (wire == kVarint) {
            if (!readVarint(p, end, v)) break;
        } else if (!skipField(quiet, static_cast<uint32_t>(t >> 3), wire, p, end, 0)) {
            break;
        }
        if (p >= end || !readVarint(p, end, t) || (t & 7) == kEndGroup || (t >> 3) == 0) break;
    }
    return n;
}

// The key slot is at -2 and the value slot at -1; the map table is at `map`.
bool decodeMapEntry(Dec& d, const FieldInfo& f, int map, Ptr p, Ptr end, int depth) {
    lua_State* L = d.L;
    const FieldInfo& key = f.sub->fields[0];
    const FieldInfo& value = f.sub->fields[1];
    lua_pushnil(L);
    lua_pushnil(L);
    const int keySlot = lua_gettop(L) - 1;
    while (p < end) {
        uint64_t tag = 0;
        if (!readVarint(p, end, tag)) break;  // a cut-off tag ends the entry
        const auto n = static_cast<uint32_t>(tag >> 3);
        const auto w = static_cast<uint32_t>(tag & 7);
        const FieldInfo* which = n == key.number ? &key : n == value.number ? &value : nullptr;
        if (which && w == which->wire) {
            if (!pushMapElement(d, *which, p, end, depth)) return false;
            lua_replace(L, which == &key ? keySlot : keySlot + 1);
        } else {
            skipUnknown(d, n, w, p, end, depth);  // other tags are ignored
        }
    }
    if (lua_isnil(L, keySlot)) {
        pushDefault(L, *d.opt, key);
        lua_replace(L, keySlot);
    }
    if (lua_isnil(L, keySlot + 1)) {
        if (value.type == FT::TYPE_MESSAGE && value.sub) {
            Ptr none = end;
            if (!decodeBody(d, value.sub, none, end, depth + 1, 0, nullptr, 0)) return false;
        } else {
            pushDefault(L, *d.opt, value);
        }
        lua_replace(L, keySlot + 1);
    }
    lua_rawset(L, map);
    return true;
}

inline void pushFieldName(Dec& d, const FieldInfo& f, const Shared* shared) {
    if (shared && shared->names)
        lua_pushvalue(d.L, shared->names + f.index);
    else
        pushName(d.L, d.t->names, f);
}

// A new table for a list or map, with the metatable scripts set for them ("*array" / "*map").
inline void newContainer(Dec& d, const FieldInfo& f, int size) {
    lua_createtable(d.L, size, 0);
    const int meta = f.isMap ? d.mapMeta : d.arrayMeta;
    if (meta) {
        lua_pushvalue(d.L, meta);
        lua_setmetatable(d.L, -2);
    }
}

// The list or map of one repeated field, kept at stack index t + 1 while consecutive wire entries of
// that field fill it (the usual layout: a field's elements are written together).
struct Open {
    const FieldInfo* field = nullptr;
    lua_Integer count = 0;  // elements in the list so far
    Shared shared;          // of the element type, for lists of messages
};

// Makes `f` the open container of the message at `t`: fetches its table (from an earlier, separate run of
// the field) or makes one sized from the run that starts here. For a list of messages, also puts the
// element type's field names on the stack.
bool openContainer(Dec& d, Open& open, const FieldInfo& f, int t, uint64_t tag, uint32_t wire, Ptr p, Ptr end) {
    lua_State* L = d.L;
    lua_settop(L, t);
    open = Open{};
    open.field = &f;
    pushFieldName(d, f, nullptr);
    if (lua_rawget(L, t) == LUA_TTABLE) {
        open.count = f.isMap ? 0 : static_cast<lua_Integer>(lua_rawlen(L, -1));
        return true;
    }
    lua_pop(L, 1);
    const bool elements = !f.isMap && wire == f.wire;  // one element per tag (not a packed run)
    const int size = elements ? countElements(d, tag, p, end) : 0;
    newContainer(d, f, size);
    pushFieldName(d, f, nullptr);
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
    MsgInfo* sub = f.sub;
    if (elements && size > 1 && sub && !sub->fields.empty()) {
        const int n = static_cast<int>(sub->fields.size());
        if (!lua_checkstack(L, n + 1 + kElementRoom)) return fail(d, p, "not enough Lua stack");
        open.shared.room = true;
        if (!sub->namesReady) fillNames(L, d.t->names, sub);
        for (const FieldInfo& sf : sub->fields) pushName(L, d.t->names, sf);
        open.shared.names = t + 2;
    }
    return true;
}

// Pushes the defaults table of `mi`: the one a script set, or one made from the schema (cached per
// type; it is its own __index, so that it can serve as a metatable).
void pushDefaultsTable(lua_State* L, const Options& opt, const Tables& tabs, const MsgInfo* mi) {
    if (lua_rawgeti(L, tabs.defaults, mi->index) != LUA_TNIL) return;
    lua_pop(L, 1);
    if (mi->customDefaults) {
        lua_pushlstring(L, mi->fullName.data(), mi->fullName.size());
        if (lua_rawget(L, tabs.custom) == LUA_TTABLE) return;
        lua_pop(L, 1);
    }
    lua_createtable(L, 0, static_cast<int>(mi->fields.size()) + 1);
    for (const FieldInfo& f : mi->fields) {
        const bool composite = f.type == FT::TYPE_MESSAGE || f.type == FT::TYPE_GROUP;
        if (f.repeated || composite || f.oneofDecl >= 0 || f.unresolved) continue;
        if (!mi->proto3 && !f.hasDeclaredDefault) continue;  // proto2: only the declared defaults
        lua_pushlstring(L, f.name.data(), f.name.size());
        pushDefault(L, opt, f);
        lua_rawset(L, -3);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_rawseti(L, tabs.defaults, mi->index);
}

// Whether a message of type `mi` is being made from no bytes already, further out, or the chain is full.
inline bool fillsItself(const Dec& d, const MsgInfo* mi) {
    if (d.filling >= kMaxDepth) return true;
    for (int i = 0; i < d.filling; ++i)
        if (d.fillChain[i] == mi) return true;
    return false;
}

// After the fields on the wire: what the options add to the message at `t` for the fields that were
// absent (`seen` has a bit per field index below 64; the others are looked up).
[[gnu::noinline]] void fillAbsent(Dec& d, const MsgInfo* mi, int t, uint64_t seen, const Shared* shared) {
    lua_State* L = d.L;
    const Options& o = *d.opt;
    const DefaultMode mode =
        o.defaults == DefaultMode::Auto ? (mi->proto3 ? DefaultMode::Copy : DefaultMode::None) : o.defaults;
    if (mode == DefaultMode::Metatable) {
        if (lua_getmetatable(L, t)) {
            lua_pop(L, 1);  // a table given to decode keeps its own metatable
        } else {
            pushDefaultsTable(L, o, *d.t, mi);
            lua_setmetatable(L, t);
        }
    }
    const bool copy = mode == DefaultMode::Copy;
    const bool lists = o.decodeDefaultArray || (mi->proto3 && mode != DefaultMode::None);
    if (!copy && !lists && !o.decodeDefaultMessage) return;
    if (copy && mi->customDefaults) {
        // A script's own defaults table: its entries fill in what the wire did not bring.
        pushDefaultsTable(L, o, *d.t, mi);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__index") != 0) {
                lua_pushvalue(L, -2);
                if (lua_rawget(L, t) == LUA_TNIL) {
                    lua_pushvalue(L, -3);
                    lua_pushvalue(L, -3);
                    lua_rawset(L, t);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    for (const FieldInfo& f : mi->fields) {
        if (f.index < 64 ? (seen >> f.index) & 1 : false) continue;
        if (f.oneofDecl >= 0 || f.unresolved) continue;  // members of a oneof have presence
        const bool composite = f.type == FT::TYPE_MESSAGE || f.type == FT::TYPE_GROUP;
        const bool scalar = !f.repeated && !composite;
        if (f.repeated ? !lists : composite ? !o.decodeDefaultMessage || !f.sub : !copy || mi->customDefaults) continue;
        if (scalar && !mi->proto3 && !f.hasDeclaredDefault) continue;  // proto2 copies only declared defaults
        pushFieldName(d, f, shared);
        if (f.index >= 64) {
            lua_pushvalue(L, -1);
            if (lua_rawget(L, t) != LUA_TNIL) {
                lua_pop(L, 2);
                continue;
            }
            lua_pop(L, 1);
        }
        if (f.repeated) {
            newContainer(d, f, 0);
        } else if (scalar) {
            pushDefault(L, o, f);
        } else if (!fillsItself(d, f.sub)) {
            // As if decoded from no bytes, with what the options add to that in turn.
            d.fillChain[d.filling++] = f.sub;
            Ptr none = nullptr;
            const bool ok = decodeBody(d, f.sub, none, none, 1, 0, nullptr, 0);
            --d.filling;
            if (!ok) lua_createtable(L, 0, 0);  // cannot happen for empty bytes but for a full stack
        } else {
            lua_createtable(L, 0, 0);
        }
        lua_rawset(L, t);
    }
}

// Calls the decode hook of `mi` with the message at `t`; a result other than nil takes its place.
[[gnu::noinline]] void runDecodeHook(Dec& d, const MsgInfo* mi, int t) {
    lua_State* L = d.L;
    if (lua_rawgeti(L, d.t->decHooks, mi->index) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, t);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        lua_replace(L, t);
}

inline bool needsAfterwork(const Dec& d, const MsgInfo* mi) { return d.afterwork || (mi->decHook && d.opt->decHooks); }

// Pushes the message decoded from [p, end), or up to the end-group tag of field `endGroup` (p then
// points past that tag). `into`: the stack index of a table to fill instead of a new one.
bool decodeBody(Dec& d, MsgInfo* mi, Ptr& p, Ptr end, int depth, uint32_t endGroup, const Shared* shared, int into) {
    lua_State* L = d.L;
    if (depth > kMaxDepth) return fail(d, p, "message nesting too deep");
    if (!(shared && shared->room) && !lua_checkstack(L, kElementRoom)) return fail(d, p, "not enough Lua stack");
    if (!mi->namesReady) fillNames(L, d.t->names, mi);
    if (into)
        lua_pushvalue(L, into);
    else
        lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
    const int t = lua_gettop(L);
    uint64_t seen = 0;
    Open open;
    bool closed = !endGroup;
    while (p < end) {
        uint64_t tag = 0;
        if (!readVarint(p, end, tag)) break;  // a cut-off tag ends the message
        const auto number = static_cast<uint32_t>(tag >> 3);
        const auto wire = static_cast<uint32_t>(tag & 7);
        const FieldInfo* f = mi->find(number);
        // The common case first: a known singular field with its own wire type (which is never the
        // end-group type, and no field has number 0).
        if (f && !f->repeated && tag == f->wireTag) {
            pushFieldName(d, *f, shared);
            if (!pushElement(d, *f, p, end, depth, nullptr)) return false;
            lua_rawset(L, t);  // a repeated singular field: the last one wins
            if (f->index < 64) seen |= uint64_t{1} << f->index;
            if (f->oneof >= 0) {  // the oneof names its member
                lua_rawgeti(L, d.t->names, f->oneofSlot);
                pushFieldName(d, *f, shared);
                lua_rawset(L, t);
            }
            continue;
        }
        if (wire == kEndGroup) {
            if (endGroup && number == endGroup) {
                closed = true;
                break;
            }
            continue;  // a stray end-group tag is ignored
        }
        if (!f) {  // unknown fields (number 0 too) are dropped
            skipUnknown(d, number, wire, p, end, depth);
            continue;
        }
        if (!f->repeated) return mismatch(d, *f, p, wire);
        const bool packedRun = !f->isMap && wire == kLen && f->wire != kLen && f->wire != kStartGroup;
        if (f->isMap ? wire != kLen : !packedRun && wire != f->wire) return mismatch(d, *f, p, wire);
        if (open.field != f && !openContainer(d, open, *f, t, tag, wire, p, end)) return false;
        if (f->index < 64) seen |= uint64_t{1} << f->index;
        const int list = t + 1;
        if (f->isMap) {
            Ptr bodyEnd = nullptr;
            if (!readLen(d, p, end, bodyEnd)) return false;
            if (!decodeMapEntry(d, *f, list, p, bodyEnd, depth)) return false;
            p = bodyEnd;
        } else if (packedRun) {
            Ptr bodyEnd = nullptr;
            if (!readLen(d, p, end, bodyEnd)) return false;
            while (p < bodyEnd) {
                if (!pushElement(d, *f, p, bodyEnd, depth, nullptr)) return false;
                lua_rawseti(L, list, ++open.count);
            }
        } else {
            if (!pushElement(d, *f, p, end, depth, &open.shared)) return false;
            lua_rawseti(L, list, ++open.count);
        }
    }
    if (!closed) return fail(d, p, "unterminated group");
    lua_settop(L, t);
    if (needsAfterwork(d, mi)) {
        if (d.afterwork &&
            ((mi->defaultable & ~seen) || d.opt->defaults == DefaultMode::Metatable || mi->customDefaults))
            fillAbsent(d, mi, t, seen, shared);
        if (mi->decHook && d.opt->decHooks && !(depth == 0 && d.skipTopHook)) runDecodeHook(d, mi, t);
    }
    return true;
}

}  // namespace

void pushDefault(lua_State* L, const Options& opt, const FieldInfo& f) {
    const DefaultValue& v = f.def;
    switch (f.type) {
        case FT::TYPE_INT32:
        case FT::TYPE_SINT32:
        case FT::TYPE_SFIXED32:
            lua_pushinteger(L, static_cast<int32_t>(v.i));
            return;
        case FT::TYPE_UINT32:
        case FT::TYPE_FIXED32:
            lua_pushinteger(L, static_cast<uint32_t>(v.i));
            return;
        case FT::TYPE_INT64:
        case FT::TYPE_SINT64:
        case FT::TYPE_SFIXED64:
            pushInt64(L, opt, static_cast<uint64_t>(v.i), true);
            return;
        case FT::TYPE_UINT64:
        case FT::TYPE_FIXED64:
            pushInt64(L, opt, static_cast<uint64_t>(v.i), false);
            return;
        case FT::TYPE_FLOAT:
        case FT::TYPE_DOUBLE:
            lua_pushnumber(L, v.d);
            return;
        case FT::TYPE_BOOL:
            lua_pushboolean(L, v.b);
            return;
        case FT::TYPE_ENUM:
            if (opt.enumAsName && v.enumNamed)
                lua_pushlstring(L, v.s.data(), v.s.size());
            else
                lua_pushinteger(L, v.e);
            return;
        case FT::TYPE_STRING:
        case FT::TYPE_BYTES:
            lua_pushlstring(L, v.s.data(), v.s.size());
            return;
        default:
            lua_pushnil(L);
            return;
    }
}

void pushDefaults(lua_State* L, const Options& opt, const Tables& tabs, const MsgInfo* mi) {
    pushDefaultsTable(L, opt, tabs, mi);
}

void encodeMessage(lua_State* L, const Options& opt, const Tables& tabs, Buffer& buf, MsgInfo* mi, int idx,
                   int argBase) {
    Enc e{L, &buf, nullptr, nullptr, nullptr, tabs.names, &opt, tabs.encHooks, argBase, 0};
    idx = lua_absindex(L, idx);
    int type = lua_type(L, idx);
    if (!argBase && mi->encHook && opt.encHooks) type = runEncodeHook(e, mi, idx);
    if (type != LUA_TTABLE) luaL_typeerror(L, idx, "table");
    if (buf.data) {
        e.base = buf.data;
        e.p = buf.data + buf.size;
        e.end = buf.data + buf.cap;
    }
    const int top = lua_gettop(L);
    encodeBody(e, mi, idx, 0, 0, top, false);
    buf.size = e.offset();
}

bool decodeMessage(lua_State* L, const Options& opt, const Tables& tabs, MsgInfo* mi, const char* data, size_t len,
                   int into, DecodeError& err, bool topHook) {
    const bool afterwork = opt.defaults != DefaultMode::None || opt.decodeDefaultArray || opt.decodeDefaultMessage;
    const MsgInfo* chain[kMaxDepth + 1];
    Dec d{L, &opt, &tabs, data, &err, tabs.arrayMeta, tabs.mapMeta, afterwork, !topHook, 0, chain};
    auto p = reinterpret_cast<Ptr>(data);
    return decodeBody(d, mi, p, p + len, 0, 0, nullptr, into ? lua_absindex(L, into) : 0);
}

}  // namespace rh::modules::pb
