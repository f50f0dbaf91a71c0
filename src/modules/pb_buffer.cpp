// The byte submodules of "pb".
//
// Sections
//   1. buffers: growth, the bytes of strings, buffers and slices, hexadecimal text
//   2. format letters: pack and unpack
//   3. pb.buffer
//   4. pb.slice
//   5. pb.conv and pb.io
//
// Buffers and slices are userdata of plain C data: a Lua error may leave at any point. A slice keeps the
// string it reads as its user value, so its pointers stay valid.

#include "modules/pb_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rh::modules::pb {
namespace {

// ---------------------------------------------------------------------------------------------------
// 1. Buffers
// ---------------------------------------------------------------------------------------------------

// A view is [start, end) of the slice's data with the cursor at pos; level 0 is the whole of new().
constexpr int kMaxLevels = 64;

// Positions are 0-based offsets into the slice's whole data, not into the enclosing view, so
// entering or leaving a view needs no translation. The code keeps start <= pos <= end, which lets
// readers compute end - pos without wrapping below zero.
struct View {
    size_t start = 0, pos = 0, end = 0;
};

// A cursor over an immutable Lua string plus a fixed stack of nested views. views[level] is the
// one being read; entries below it keep the cursors that leaving returns to. The memory sits
// inside the userdata, so no finalizer is needed.
struct Slice {
    const char* data = nullptr;  // the bytes of user value 1
    size_t len = 0;
    int level = 0;  // index of the current view
    View views[kMaxLevels];
};

// Yields null for other values instead of raising, so callers can try one type after another;
// checkSlice is the raising counterpart.
Slice* testSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_testudata(L, idx, kSliceMeta)); }

}  // namespace

// Non-raising like testSlice. Functions that serve both as methods and as module functions use it
// to tell which form was called.
Buffer* testBuffer(lua_State* L, int idx) { return static_cast<Buffer*>(luaL_testudata(L, idx, kBufferMeta)); }

// Borrows the bytes without copying and returns null for what is not a string, buffer or slice.
// The pointer holds while the value stays reachable and, for a buffer, until that buffer grows, is
// freed or is reset.
const char* bytesOf(lua_State* L, int idx, size_t& len) {
    // Testing the exact type keeps numbers out: lua_tolstring would turn a number into a string in
    // place on the caller's stack.
    if (lua_type(L, idx) == LUA_TSTRING) return lua_tolstring(L, idx, &len);
    if (Buffer* b = testBuffer(L, idx)) {
        len = b->size;
        // A buffer that has not allocated yet has no data pointer; the empty literal keeps a null
        // result free to mean "not bytes".
        return b->data ? b->data : "";
    }
    if (Slice* s = testSlice(L, idx)) {
        // A slice stands for what is left to read, from its cursor to the end of the current view,
        // not for the view from its start.
        const View& v = s->views[s->level];
        len = v.end - v.pos;
        return s->data + v.pos;
    }
    return nullptr;
}

// Raising form of bytesOf for function arguments: the error names the argument position and the
// accepted types.
const char* checkBytes(lua_State* L, int idx, size_t& len) {
    const char* p = bytesOf(L, idx, len);
    if (!p) luaL_typeerror(L, idx, "string/buffer/slice");
    return p;
}

// Makes room for `extra` more bytes without changing size. Capacity starts at 64 and doubles: with
// size 60 and capacity 64, asking for 10 more gives 128. A reallocation may move the block, so
// pointers into b.data taken earlier must not be used afterwards.
void reserveBytes(lua_State* L, Buffer& b, size_t extra) {
    if (b.cap - b.size >= extra) return;
    size_t cap = b.cap ? b.cap : 64;
    while (cap - b.size < extra) {
        // Checked before doubling, because a wrapped capacity would become small and the loop
        // would no longer end with enough room. luaL_error does not return.
        if (cap > (SIZE_MAX >> 1)) luaL_error(L, "buffer too large");
        cap *= 2;
    }
    // The result goes to a separate variable first: when realloc fails, the old block is still
    // owned by b and remains there for the finalizer to free.
    void* mem = std::realloc(b.data, cap);
    if (!mem) luaL_error(L, "not enough memory");
    b.data = static_cast<char*>(mem);
    b.cap = cap;
}

// `data` must not point into b itself, since reserving may move that memory before the copy;
// appendArg handles that case.
void appendBytes(lua_State* L, Buffer& b, const char* data, size_t len) {
    reserveBytes(L, b, len);
    // With no bytes to add, the buffer may still have no memory, and memcpy must not be given a
    // null pointer even for a length of zero.
    if (len) std::memcpy(b.data + b.size, data, len);
    b.size += len;
}

// Writes two uppercase digits per byte with single spaces between, so the bytes 10 and 255 become
// "0A FF". Empty input gives an empty string.
void pushHex(lua_State* L, const char* data, size_t len) {
    static const char kDigits[] = "0123456789ABCDEF";
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    for (size_t i = 0; i < len; ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and c >> 4 would index
        // before the digit table.
        const auto c = static_cast<unsigned char>(data[i]);
        if (i) luaL_addchar(&out, ' ');
        luaL_addchar(&out, kDigits[c >> 4]);
        luaL_addchar(&out, kDigits[c & 15]);
    }
    luaL_pushresult(&out);
}

namespace {
// Returns 0 to 15 for a hexadecimal digit of either case and -1 otherwise; pushFromHex relies on
// the negative value to skip separators.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Pairs of hexadecimal digits; whatever else separates them is skipped.
void pushFromHex(lua_State* L, const char* text, size_t len) {
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    // Holds the first digit of an unfinished pair, or -1 between pairs. Separators do not reset
    // it, so "1-2" still gives the byte 0x12. A lone digit at the end is dropped: "0A f" yields
    // one byte, 10.
    int high = -1;
    for (size_t i = 0; i < len; ++i) {
        const int v = hexValue(text[i]);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            luaL_addchar(&out, static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    luaL_pushresult(&out);
}

// ---------------------------------------------------------------------------------------------------
// 2. Format letters
// ---------------------------------------------------------------------------------------------------

namespace {

// Writes seven bits per byte, lowest group first, with the top bit set on all but the last. For
// 300 the first byte is 0xAC, then 300 >> 7 leaves 2, giving AC 02.
void putVarint(lua_State* L, Buffer& b, uint64_t v) {
    // Ten bytes hold the longest case, as 64 bits in groups of seven need ten groups. Reserving
    // them up front lets the loop store without further checks.
    reserveBytes(L, b, 10);
    while (v >= 0x80) {
        b.data[b.size++] = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    b.data[b.size++] = static_cast<char>(v);
}

// Writes the lowest byte first by shifting, so the output is little-endian whatever the host's
// byte order: 0x01020304 becomes 04 03 02 01. U should be unsigned, as at the calls here.
template <class U>
void putFixed(lua_State* L, Buffer& b, U v) {
    reserveBytes(L, b, sizeof v);
    for (size_t i = 0; i < sizeof v; ++i) b.data[b.size++] = static_cast<char>(v >> (8 * i));
}

// Inserts the varint `v` at byte `at` of the buffer, moving what follows.
void insertVarint(lua_State* L, Buffer& b, size_t at, uint64_t v) {
    // The varint is built aside because its length must be known before the tail can be moved.
    // `at` must not exceed b.size.
    char tmp[10];
    size_t n = 0;
    while (v >= 0x80) {
        tmp[n++] = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    tmp[n++] = static_cast<char>(v);
    reserveBytes(L, b, n);
    // The tail shifts by n bytes, usually less than its own length, so source and target overlap
    // and memmove is required. Room must be reserved first, as b.data may change there.
    std::memmove(b.data + at + n, b.data + at, b.size - at);
    std::memcpy(b.data + at, tmp, n);
    b.size += n;
}

// The type name of a format letter that names a field type, for messages.
const char* letterType(char c) {
    // Covers the letters that typedInteger and typedNumber are called with. A new letter routed
    // through them needs a case here, or its error message shows "?".
    switch (c) {
        case 'I':
            return "int64";
        case 'U':
            return "uint64";
        case 'i':
            return "int32";
        case 'u':
            return "uint32";
        case 'X':
            return "fixed64";
        case 'x':
            return "fixed32";
        case 'Y':
            return "sfixed64";
        case 'y':
            return "sfixed32";
        case 'j':
            return "sint32";
        case 'J':
            return "sint64";
        case 'v':
            return "enum";
        case 'f':
            return "float";
        case 'F':
            return "double";
        default:
            return "?";
    }
}

// An integer for a typed letter ("number/'#number' expected for type 'int32', got string").
lua_Integer typedInteger(lua_State* L, int idx, char c) {
    // readInteger decides what counts as an integer; this wrapper adds the error text that names
    // the field type. The value comes back at full width, and the caller cuts it to 32 bits where
    // the letter asks for it.
    lua_Integer v = 0;
    if (!readInteger(L, idx, v))
        luaL_error(L, "number/'#number' expected for type '%s', got %s", letterType(c), luaL_typename(L, idx));
    return v;
}

// An integer for a raw wire letter or a conversion: text that is no integer is a format error.
lua_Integer rawInteger(lua_State* L, int idx) {
    lua_Integer v = 0;
    if (readInteger(L, idx, v)) return v;
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
        // The message needs text, and lua_tostring converts a number in place, so it works on a
        // copy and leaves the argument as it was.
        lua_pushvalue(L, idx);
        luaL_error(L, "integer format error: '%s'", lua_tostring(L, -1));
    }
    luaL_error(L, "number/string expected, got %s", luaL_typename(L, idx));
    // luaL_error leaves the function by itself; this return just satisfies the compiler.
    return 0;
}

// lua_tonumberx also accepts strings that Lua can convert, so "1.5" passes for a float or double
// letter.
double typedNumber(lua_State* L, int idx, char c) {
    int isnum = 0;
    const double v = lua_tonumberx(L, idx, &isnum);
    if (!isnum) luaL_error(L, "number expected for type '%s', got %s", letterType(c), luaL_typename(L, idx));
    return v;
}

// Appends the bytes at `idx` (the buffer itself included) to `b`.
void appendArg(lua_State* L, Buffer& b, int idx) {
    size_t len = 0;
    const char* s = bytesOf(L, idx, len);
    if (!s) luaL_error(L, "encode bytes failed");
    if (testBuffer(L, idx) == &b) {  // its bytes move when it grows
        // When b is appended to itself, len equals its size, so the copy runs from [0, size) to
        // [size, 2 * size). The source is read through b.data after reserving, because s may point
        // to the block that was just moved.
        reserveBytes(L, b, len);
        std::memmove(b.data + b.size, b.data, len);
        b.size += len;
    } else {
        appendBytes(L, b, s, len);
    }
}

// Size of the stack of open groups in packValues. The format check refuses deeper nesting, which
// is what keeps open[] within bounds.
constexpr int kMaxOpen = 64;

}  // namespace

// Appends values to b in two passes over fmt: the first validates letters and parentheses, the
// second writes, taking stack arguments from `first` on. A bad format leaves b untouched, but an
// argument error in the second pass leaves the values already written in place.
void packValues(lua_State* L, Buffer& b, const char* fmt, int first, int last) {
    // The format is checked whole before anything is written.
    int depth = 0;
    for (const char* f = fmt; *f; ++f) {
        // Together these two checks guarantee that `opened` stays between 0 and kMaxOpen in the
        // second pass, which uses it without testing.
        if (*f == '(' && ++depth > kMaxOpen) luaL_error(L, "format nesting deeper than %d levels", kMaxOpen);
        if (*f == ')' && --depth < 0) luaL_error(L, "unexpected ')' in format");
        if (!std::strchr("()#FfIUiXxbtsuvyYjJdqc ", *f)) luaL_error(L, "invalid formater: '%c'", *f);
    }
    if (depth != 0) luaL_error(L, "unmatch '(' in format");
    (void)last;
    size_t open[kMaxOpen];
    int opened = 0;
    // Spaces and parentheses take no argument and `continue` past the increment at the bottom; '#'
    // advances arg itself for the same reason.
    int arg = first;
    for (const char* f = fmt; *f; ++f) {
        const char c = *f;
        switch (c) {
            case ' ':
                continue;
            case '(':
                // The length is not known yet, so just the starting offset is kept and the prefix
                // is inserted when the group closes.
                open[opened++] = b.size;
                continue;
            case ')': {
                // Groups close innermost first, and the prefix goes in at or after the start of
                // the groups still open, so closing one does not shift their offsets. Packing
                // "(i)" with 150 into an empty buffer writes 96 01, then inserts 02 in front: 02
                // 96 01.
                const size_t at = open[--opened];
                insertVarint(L, b, at, b.size - at);
                continue;
            }
            // Prefixes the bytes from a 0-based offset to the end with their length, like a group
            // opened earlier by the caller. With 5 bytes in the buffer and the argument 2, the
            // varint 3 is inserted before the third byte.
            case '#': {
                const lua_Integer n = rawInteger(L, arg++);
                if (n < 0 || static_cast<uint64_t>(n) > b.size)
                    luaL_error(L, "offset %d out of the buffer", static_cast<int>(n));
                insertVarint(L, b, static_cast<size_t>(n), b.size - static_cast<size_t>(n));
                continue;
            }
            case 'v':
            case 'I':
            case 'U':
                // Both helpers convert through readInteger; they differ in the error they raise,
                // so text given for 'v' is reported as an integer format error rather than a type
                // mismatch.
                putVarint(L, b,
                          static_cast<uint64_t>(c == 'v' && lua_type(L, arg) == LUA_TSTRING ? rawInteger(L, arg)
                                                                                            : typedInteger(L, arg, c)));
                break;
            case 'i':
                // The value is cut to 32 bits, then sign-extended to 64, so a negative int32 takes
                // ten bytes on the wire: -1 is written as nine FF bytes and 01.
                putVarint(L, b,
                          static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(typedInteger(L, arg, c)))));
                break;
            case 'u':
                // Cutting to unsigned 32 bits means no sign extension: -1 goes out as 4294967295,
                // in five bytes.
                putVarint(L, b, static_cast<uint32_t>(typedInteger(L, arg, c)));
                break;
            case 'j': {
                const auto v = static_cast<int32_t>(typedInteger(L, arg, c));
                // Zigzag maps small negative numbers to small varints. The shift v >> 31 is all
                // ones for a negative v and zero otherwise, so -3 becomes 0xFFFFFFFA ^ 0xFFFFFFFF
                // = 5, and 3 becomes 6. Shifting the unsigned form avoids a signed overflow.
                putVarint(L, b, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
                break;
            }
            case 'J': {
                const auto v = static_cast<int64_t>(typedInteger(L, arg, c));
                putVarint(L, b, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
                break;
            }
            case 'd':
                // 'd' writes the same four bytes as 'x' and 'y'; the difference is in the error
                // for a bad argument, which here names no field type. 'q' relates to 'X' and 'Y'
                // in the same way.
                putFixed<uint32_t>(L, b, static_cast<uint32_t>(rawInteger(L, arg)));
                break;
            case 'x':
            case 'y':
                putFixed<uint32_t>(L, b, static_cast<uint32_t>(typedInteger(L, arg, c)));
                break;
            case 'q':
                putFixed<uint64_t>(L, b, static_cast<uint64_t>(rawInteger(L, arg)));
                break;
            case 'X':
            case 'Y':
                putFixed<uint64_t>(L, b, static_cast<uint64_t>(typedInteger(L, arg, c)));
                break;
            case 'b':
                // Lua truth applies, not numeric value: the number 0 is true and writes 1, while
                // nil, false or a missing argument writes 0.
                putVarint(L, b, lua_toboolean(L, arg) ? 1 : 0);
                break;
            case 'f': {
                // Narrowing to float comes first, so a number without an exact float form is
                // rounded; the bits of the result are then sent as a fixed 32-bit value.
                const auto v = static_cast<float>(typedNumber(L, arg, c));
                uint32_t bits = 0;
                std::memcpy(&bits, &v, sizeof bits);
                putFixed<uint32_t>(L, b, bits);
                break;
            }
            case 'F': {
                const double v = typedNumber(L, arg, c);
                uint64_t bits = 0;
                std::memcpy(&bits, &v, sizeof bits);
                putFixed<uint64_t>(L, b, bits);
                break;
            }
            case 's':
            case 't': {
                size_t len = 0;
                // The argument is checked before its length is written, so a wrong type does not
                // leave a length without bytes. Packing "abc" gives 03 61 62 63.
                if (!bytesOf(L, arg, len)) luaL_error(L, "encode bytes failed");
                putVarint(L, b, len);
                appendArg(L, b, arg);
                break;
            }
            case 'c':
                // Raw bytes without a length prefix; the reader has to know the count and pass it
                // to 'c' in unpackValues.
                appendArg(L, b, arg);
                break;
            default:
                break;  // not reached: the letters were checked
        }
        ++arg;
    }
}

namespace {

// Decodes from pos, advancing it byte by byte, and returns false when the data ends first or the
// value exceeds 64 bits. The bytes 96 01 give 22 + (1 << 7) = 150. On failure pos may already have
// moved, so callers that must keep their cursor pass a copy.
bool readVarint(const char* data, size_t end, size_t& pos, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70 && pos < end; shift += 7) {
        const auto byte = static_cast<unsigned char>(data[pos++]);
        // Nine bytes supply 63 bits, leaving one for the tenth. Anything above 1 there would
        // overflow or ask for an eleventh byte.
        if (shift == 63 && byte > 1) return false;
        v |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

template <class U>
bool readFixed(const char* data, size_t end, size_t& pos, U& v) {
    // Comparing against end - pos needs pos <= end and avoids computing an address past the data.
    // On failure neither pos nor v is changed.
    if (end - pos < sizeof(U)) return false;
    v = 0;
    for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
    pos += sizeof(U);
    return true;
}

}  // namespace

// Reads [start, end) by format letter and returns how many values it pushed. `pos` is the caller's
// cursor and moves as values are read, so a slice continues where the last call stopped. `arg` is
// the stack index of the first extra argument, used by '*', '+' and 'c'.
int unpackValues(lua_State* L, const char* data, size_t start, size_t end, size_t& pos, const char* fmt, int arg) {
    for (const char* f = fmt; *f; ++f)
        if (!std::strchr("@*+FfIUiXxbtsSuvyYjJdqc ", *f)) luaL_error(L, "invalid formater: '%c'", *f);
    const Options opt = currentOptions(L);
    int pushed = 0;
    for (const char* f = fmt; *f; ++f) {
        const char c = *f;
        if (c == ' ') continue;
        // A format can push more values than the stack space Lua grants a C function at first, so
        // room is requested as the loop goes.
        luaL_checkstack(L, 2, "too many values");
        // The cursor letters.
        if (c == '@') {
            // Positions shown to Lua are 1-based and counted from the start of the data, while '*'
            // takes a position within the view; the two agree when start is 0.
            lua_pushinteger(L, static_cast<lua_Integer>(pos) + 1);
            ++pushed;
            continue;
        }
        if (c == '*' || c == '+') {
            const lua_Integer n = rawInteger(L, arg++);
            const auto size = static_cast<lua_Integer>(end - start);
            lua_Integer at = 0;  // 0-based within the view
            if (c == '*')
                at = n > 0 ? n - 1 : n < 0 ? size + n : 0;  // a position in the view; negative from its end
            else
                at = static_cast<lua_Integer>(pos - start) + n;
            // Out-of-range jumps are clamped rather than refused. In a view of 10 bytes, '*' with
            // -1 lands on the last byte, with 0 on the first and with 20 at the end, where the
            // next value letter gives nil.
            if (at < 0) at = 0;
            if (at > size) at = size;
            pos = start + static_cast<size_t>(at);
            continue;
        }
        // Running out at a value boundary is not an error: a single nil ends the results and the
        // rest of the format is ignored. Data that stops inside a value raises instead. Cursor
        // letters are handled above, so they still work at the end.
        if (pos >= end) {  // nothing left to read: the values end here
            lua_pushnil(L);
            return pushed + 1;
        }
        // Kept because a failing read may have advanced pos; the error should give the offset
        // where the value began.
        const size_t at = pos;
        uint64_t v = 0;
        uint32_t u32 = 0;
        const char* what = "varint";
        bool ok = true;
        switch (c) {
            case 'v':
            case 'U':
                ok = readVarint(data, end, pos, v);
                pushInt64(L, opt, v, false);
                break;
            case 'I':
                ok = readVarint(data, end, pos, v);
                pushInt64(L, opt, v, true);
                break;
            case 'i':
                ok = readVarint(data, end, pos, v);
                // The low 32 bits are taken and reinterpreted as signed, which undoes the sign
                // extension of the wire form: ten bytes for -1 give -1 again.
                lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(v)));
                break;
            case 'u':
                ok = readVarint(data, end, pos, v);
                lua_pushinteger(L, static_cast<uint32_t>(v));
                break;
            case 'b':
                ok = readVarint(data, end, pos, v);
                lua_pushboolean(L, v != 0);
                break;
            case 'j': {
                ok = readVarint(data, end, pos, v);
                const auto w = static_cast<uint32_t>(v);
                // Reverses zigzag without a branch: ~(w & 1) + 1 is zero for an even w and all
                // ones for an odd one. For 5 this is 2 ^ 0xFFFFFFFF, which is -3 as an int32.
                lua_pushinteger(L, static_cast<int32_t>((w >> 1) ^ (~(w & 1) + 1)));
                break;
            }
            case 'J':
                ok = readVarint(data, end, pos, v);
                pushInt64(L, opt, (v >> 1) ^ (~(v & 1) + 1), true);
                break;
            case 'd':
            case 'x':
                what = "fixed32";
                ok = readFixed(data, end, pos, u32);
                // Pushed as unsigned: four FF bytes give 4294967295 here and -1 under 'y'.
                lua_pushinteger(L, u32);
                break;
            case 'y':
                what = "fixed32";
                ok = readFixed(data, end, pos, u32);
                lua_pushinteger(L, static_cast<int32_t>(u32));
                break;
            case 'f': {
                what = "fixed32";
                ok = readFixed(data, end, pos, u32);
                float x = 0;
                std::memcpy(&x, &u32, sizeof x);
                lua_pushnumber(L, x);
                break;
            }
            case 'q':
            case 'X':
            case 'Y':
                what = "fixed64";
                ok = readFixed(data, end, pos, v);
                pushInt64(L, opt, v, c == 'Y');
                break;
            case 'F': {
                what = "fixed64";
                ok = readFixed(data, end, pos, v);
                double x = 0;
                std::memcpy(&x, &v, sizeof x);
                lua_pushnumber(L, x);
                break;
            }
            case 's':
            case 't':
            case 'S':
                what = "bytes";
                // Order matters: readVarint moves pos past the length first, so end - pos is what
                // remains for the content. Comparing this way cannot overflow, as pos + v could
                // with a huge length.
                ok = readVarint(data, end, pos, v) && v <= end - pos;
                if (ok) {
                    lua_pushlstring(L, data + pos, static_cast<size_t>(v));
                    pos += static_cast<size_t>(v);
                }
                break;
            case 'c': {
                // The count comes from the arguments, not the data. Asking for more than the view
                // still holds raises an error instead of returning a shorter string.
                const lua_Integer n = rawInteger(L, arg++);
                if (n < 0 || static_cast<uint64_t>(n) > end - pos)
                    luaL_error(L, "invalid sub string at offset %d", static_cast<int>(at + 1));
                lua_pushlstring(L, data + pos, static_cast<size_t>(n));
                pos += static_cast<size_t>(n);
                break;
            }
            default:
                break;  // not reached: the letters were checked
        }
        // A case may have pushed a value from incomplete data; raising here discards the stack, so
        // the script does not see it.
        if (!ok) luaL_error(L, "invalid %s value at offset %d", what, static_cast<int>(at + 1));
        ++pushed;
    }
    return pushed;
}

// ---------------------------------------------------------------------------------------------------
// 3. pb.buffer, and the functions both byte modules share
// ---------------------------------------------------------------------------------------------------

namespace {

// Raises a type error for other values; methods use it where the first argument has to be a
// buffer.
Buffer* checkBuffer(lua_State* L, int idx) { return static_cast<Buffer*>(luaL_checkudata(L, idx, kBufferMeta)); }

int buffer_gc(lua_State* L) {
    // Storing a fresh Buffer after the free drops the old pointer, so a second run or a later
    // method call does not touch released memory.
    if (Buffer* b = testBuffer(L, 1)) {
        std::free(b->data);
        *b = Buffer{};
    }
    return 0;
}

// Appends the raw bytes of every argument from `first` on.
void appendAll(lua_State* L, Buffer& b, int first) {
    const int top = lua_gettop(L);
    for (int i = first; i <= top; ++i) {
        size_t len = 0;
        // bytesOf inside appendArg would also detect a wrong type, but with a general message;
        // this check reports which argument it was.
        checkBytes(L, i, len);  // raises for what is not bytes
        appendArg(L, b, i);
    }
}

// [i, j] of a length-n sequence, as string.sub reads them; returns the 0-based [from, to).
void range(lua_State* L, int idx, size_t n, size_t& from, size_t& to) {
    // i defaults to 1 and j to -1, the whole sequence. For n = 5, (2, -2) turns j into 5 - 2 + 1 =
    // 4 and gives [1, 4); (-3, -1) gives [2, 5). When j ends up before i the result is empty, with
    // to equal to from.
    lua_Integer i = luaL_optinteger(L, idx, 1);
    lua_Integer j = luaL_optinteger(L, idx + 1, -1);
    const auto len = static_cast<lua_Integer>(n);
    if (i < 0) i = i < -len ? 1 : len + i + 1;
    if (i == 0) i = 1;
    if (j < 0) j = len + j + 1;
    if (j > len) j = len;
    from = static_cast<size_t>(i - 1);
    to = j < i ? from : static_cast<size_t>(j);
}

// The bytes at 1, cut to [i, j] from arguments 2 and 3.
const char* argRange(lua_State* L, size_t& len) {
    size_t n = 0;
    const char* p = checkBytes(L, 1, n);
    size_t from = 0, to = 0;
    range(L, 2, n, from, to);
    len = to - from;
    return p + from;
}

}  // namespace

// Shared by both modules and as a method. For a slice the range counts from its cursor, because
// checkBytes returns the unread bytes.
int bytes_tohex(lua_State* L) {
    size_t len = 0;
    const char* p = argRange(L, len);
    pushHex(L, p, len);
    return 1;
}

int bytes_fromhex(lua_State* L) {
    size_t len = 0;
    const char* p = argRange(L, len);
    pushFromHex(L, p, len);
    return 1;
}

// Copies the selected bytes into a Lua string; reading from a slice this way does not move its
// cursor.
int bytes_result(lua_State* L) {
    size_t len = 0;
    const char* p = argRange(L, len);
    lua_pushlstring(L, p, len);
    return 1;
}

namespace {

int buffer_new(lua_State* L) {
    // Called as buffer.new(...) or buffer(...) through the module's __call: skip the module table.
    const int first = lua_istable(L, 1) ? 2 : 1;
    // The metatable is set before anything is appended, so if a bad argument raises an error, the
    // collector still finds the finalizer and frees the bytes.
    auto* b = static_cast<Buffer*>(lua_newuserdatauv(L, sizeof(Buffer), 0));
    *b = Buffer{};
    luaL_setmetatable(L, kBufferMeta);
    // Moves the new buffer below the arguments, which now start at first + 1. Cutting the stack
    // back to `first` then leaves the buffer on top as the result.
    lua_insert(L, first);
    appendAll(L, *b, first + 1);
    lua_settop(L, first);
    return 1;
}

int buffer_reset(lua_State* L) {
    Buffer* b = checkBuffer(L, 1);
    // The memory is kept for reuse, just the size drops. This happens before the arguments are
    // read, so passing the buffer to its own reset adds nothing.
    b->size = 0;
    appendAll(L, *b, 2);
    lua_settop(L, 1);
    return 1;
}

// b:delete(): frees the bytes; the buffer stays usable, empty.
int buffer_delete(lua_State* L) {
    Buffer* b = checkBuffer(L, 1);
    std::free(b->data);
    *b = Buffer{};
    lua_settop(L, 1);
    return 1;
}

// b:pack(fmt, ...) appends and returns b; buffer.pack(fmt, ...) returns the bytes.
int buffer_pack(lua_State* L) {
    // The first argument picks the form. With a buffer there, the format is at 2 and values start
    // at 3; otherwise the format is at 1, values start at 2, and a temporary buffer collects the
    // bytes.
    if (Buffer* b = testBuffer(L, 1)) {
        const char* fmt = luaL_checkstring(L, 2);
        packValues(L, *b, fmt, 3, lua_gettop(L));
        lua_settop(L, 1);
        return 1;
    }
    const char* fmt = luaL_checkstring(L, 1);
    const int top = lua_gettop(L);
    auto* b = static_cast<Buffer*>(lua_newuserdatauv(L, sizeof(Buffer), 0));
    *b = Buffer{};
    luaL_setmetatable(L, kBufferMeta);  // freed by the collector, on errors too
    packValues(L, *b, fmt, 2, top);
    lua_pushlstring(L, b->data ? b->data : "", b->size);
    return 1;
}

int buffer_len(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(checkBuffer(L, 1)->size));
    return 1;
}

int buffer_tostring(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// 4. pb.slice
// ---------------------------------------------------------------------------------------------------

Slice* checkSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// Points the slice at the bytes at `idx` ([i, j] of them, from stack index idx + 1), kept as its user
// value (a buffer's bytes are copied: the buffer may change).
void setData(lua_State* L, Slice* s, int sliceIdx, int idx) {
    // Both indices must be absolute, since values are pushed before sliceIdx is used.
    size_t len = 0;
    const char* p = checkBytes(L, idx, len);
    // The new string is created before the user value is replaced. When a slice is reset from
    // itself, p points into the old string, which must stay alive until the copy is made.
    lua_pushlstring(L, p, len);
    size_t n = 0;
    // The pointer is taken from the string about to be stored as the user value, so it remains
    // valid after the value leaves the stack.
    s->data = lua_tolstring(L, -1, &n);
    s->len = n;
    lua_setiuservalue(L, sliceIdx, 1);
    size_t from = 0, to = 0;
    range(L, idx + 1, n, from, to);
    s->level = 0;
    s->views[0] = View{from, from, to};
}

void clearData(lua_State* L, Slice* s, int sliceIdx) {
    // Removes the slice's reference to its string together with the pointers into it. The views
    // return to one empty view, where unpacking a value gives nil.
    lua_pushnil(L);
    lua_setiuservalue(L, sliceIdx, 1);
    *s = Slice{};
}

int slice_new(lua_State* L) {
    const int first = lua_istable(L, 1) ? 2 : 1;
    // Fixes the argument layout: missing i and j become nil, which range reads as their defaults,
    // and extra arguments are dropped.
    lua_settop(L, first + 2);  // data, i, j
    auto* s = static_cast<Slice*>(lua_newuserdatauv(L, sizeof(Slice), 1));
    *s = Slice{};
    luaL_setmetatable(L, kSliceMeta);
    const int idx = lua_gettop(L);
    if (!lua_isnoneornil(L, first)) setData(L, s, idx, first);
    lua_settop(L, idx);
    return 1;
}

// s:reset([bytes, i, j]): new bytes to read, or none.
int slice_reset(lua_State* L) {
    Slice* s = checkSlice(L, 1);
    if (lua_isnoneornil(L, 2))
        clearData(L, s, 1);
    else
        setData(L, s, 1, 2);
    lua_settop(L, 1);
    return 1;
}

int slice_delete(lua_State* L) {
    clearData(L, checkSlice(L, 1), 1);
    lua_settop(L, 1);
    return 1;
}

// s:unpack(fmt, ...) reads from the cursor of the slice; slice.unpack(bytes, fmt, ...) from the start.
int slice_unpack(lua_State* L) {
    if (Slice* s = testSlice(L, 1)) {
        const char* fmt = luaL_checkstring(L, 2);
        // A reference, not a copy: unpackValues advances v.pos directly, which is how successive
        // calls continue through the view.
        View& v = s->views[s->level];
        return unpackValues(L, s->data, v.start, v.end, v.pos, fmt, 3);
    }
    size_t len = 0;
    const char* p = bytesOf(L, 1, len);
    if (!p) return luaL_error(L, "string/buffer/slice expected, got %s", luaL_typename(L, 1));
    const char* fmt = luaL_checkstring(L, 2);
    size_t pos = 0;
    return unpackValues(L, p, 0, len, pos, fmt, 3);
}

// enter(): the length-delimited value at the cursor becomes the view (the cursor of the outer view moves
// past it); enter(i, j): bytes i..j of the current view become the view.
int slice_enter(lua_State* L) {
    Slice* s = checkSlice(L, 1);
    // The new view goes to index level + 1, which must stay inside views[].
    if (s->level + 1 >= kMaxLevels) return luaL_error(L, "slice nesting deeper than %d levels", kMaxLevels);
    View& cur = s->views[s->level];
    View next;
    if (lua_isnoneornil(L, 2)) {
        // Works on a copy of the cursor, so a malformed length raises with the outer view
        // unchanged.
        size_t pos = cur.pos;
        uint64_t len = 0;
        if (!readVarint(s->data, cur.end, pos, len) || len > cur.end - pos)
            return luaL_error(L, "bytes wireformat expected at offset %d", static_cast<int>(cur.pos + 1));
        next = View{pos, pos, pos + static_cast<size_t>(len)};
        // Moved at entry, not on leaving, so the outer view resumes behind the value however much
        // of it was read. With the bytes 03 61 62 63 07 and the cursor at 0, the inner view is [1,
        // 4) and the outer cursor becomes 4.
        cur.pos = next.end;
    } else {
        size_t from = 0, to = 0;
        // Counted from the start of the view, not from its cursor; the outer cursor does not move
        // in this form.
        range(L, 2, cur.end - cur.start, from, to);
        next = View{cur.start + from, cur.start + from, cur.start + to};
    }
    s->views[++s->level] = next;
    lua_settop(L, 1);
    return 1;
}

// leave([n]): back n views (1); returns the slice and its level.
int slice_leave(lua_State* L) {
    Slice* s = checkSlice(L, 1);
    const lua_Integer n = luaL_optinteger(L, 2, 1);
    const lua_Integer level = s->level + 1;
    if (n > level) return luaL_error(L, "level (%d) exceed max level %d", static_cast<int>(n), static_cast<int>(level));
    // Leaving as many views as are stacked goes to the outermost one rather than below it, and
    // zero or a negative n stays put. With three views, leave(1) selects the second, while
    // leave(2) and leave(3) both select the first.
    s->level = n >= level ? 0 : s->level - static_cast<int>(n < 0 ? 0 : n);
    lua_settop(L, 1);
    lua_pushinteger(L, s->level + 1);
    return 2;
}

// level(): how many views are stacked; level(n): the cursor, start and end (inclusive, 1-based, in the
// data) of view n (negative: counted from the current one).
int slice_level(lua_State* L) {
    Slice* s = checkSlice(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, s->level + 1);
        return 1;
    }
    lua_Integer n = luaL_checkinteger(L, 2);
    // Makes -1 the current view: with three stacked, s->level is 2, so -1 becomes 3 and -3 becomes
    // 1. Numbers still outside the range return no values.
    if (n < 0) n = s->level + 2 + n;
    if (n < 1 || n > s->level + 1) return 0;
    const View& v = s->views[n - 1];
    lua_pushinteger(L, static_cast<lua_Integer>(v.pos) + 1);
    lua_pushinteger(L, static_cast<lua_Integer>(v.start) + 1);
    // No + 1 here: an exclusive 0-based end equals the inclusive 1-based one. The view [1, 4)
    // reports 2 as its start and 4 as its end.
    lua_pushinteger(L, static_cast<lua_Integer>(v.end));
    return 3;
}

// The bytes left in the current view.
int slice_len(lua_State* L) {
    Slice* s = checkSlice(L, 1);
    const View& v = s->views[s->level];
    lua_pushinteger(L, static_cast<lua_Integer>(v.end - v.pos));
    return 1;
}

int slice_tostring(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

void newClass(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction len, lua_CFunction str,
              lua_CFunction gc) {
    // Both openers register both metatables, so the second call finds them present and leaves them
    // as they are.
    if (!luaL_newmetatable(L, meta)) {
        lua_pop(L, 1);
        return;
    }
    // The methods get a table of their own, separate from the module table that openClass builds,
    // so what a script adds to the module does not become a method.
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, str);
    lua_setfield(L, -2, "__tostring");
    if (gc) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
}

const luaL_Reg kBufferFuncs[] = {{"new", buffer_new},        {"reset", buffer_reset},  {"delete", buffer_delete},
                                 {"pack", buffer_pack},      {"result", bytes_result}, {"tohex", bytes_tohex},
                                 {"fromhex", bytes_fromhex}, {nullptr, nullptr}};
const luaL_Reg kSliceFuncs[] = {{"new", slice_new},         {"reset", slice_reset},   {"delete", slice_delete},
                                {"unpack", slice_unpack},   {"enter", slice_enter},   {"leave", slice_leave},
                                {"level", slice_level},     {"result", bytes_result}, {"tohex", bytes_tohex},
                                {"fromhex", bytes_fromhex}, {nullptr, nullptr}};

// A module table whose functions double as the methods, callable as its `new`.
int openClass(lua_State* L, const luaL_Reg* funcs, lua_CFunction ctor, lua_CFunction len) {
    lua_newtable(L);
    luaL_setfuncs(L, funcs, 0);
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "len");
    // Calling the module passes its table as the first argument, which is why the constructors
    // skip a table at index 1.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, ctor);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// 5. pb.conv and pb.io
// ---------------------------------------------------------------------------------------------------

lua_Integer convArg(lua_State* L) { return rawInteger(L, 1); }

// Sends 64-bit results through the current options, like unpackValues, so both present large
// integers the same way.
void pushConv(lua_State* L, uint64_t v, bool isSigned) { pushInt64(L, currentOptions(L), v, isSigned); }

double convNumber(lua_State* L) {
    int isnum = 0;
    const double v = lua_tonumberx(L, 1, &isnum);
    if (!isnum) luaL_error(L, "number/string expected, got %s", luaL_typename(L, 1));
    return v;
}

// The wire form of an int32: sign-extended to 64 bits.
int conv_encode_int32(lua_State* L) {
    // Cuts to 32 bits, then widens with the sign and pushes as unsigned 64-bit, so -1 becomes the
    // value with all 64 bits set.
    pushConv(L, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(convArg(L)))), false);
    return 1;
}
int conv_encode_uint32(lua_State* L) {
    lua_pushinteger(L, static_cast<uint32_t>(convArg(L)));
    return 1;
}
int conv_encode_sint32(lua_State* L) {
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(convArg(L)));
    // The same zigzag step as letter 'j', so -3 gives 5. The result is an unsigned 32-bit number,
    // which fits a Lua integer without the options.
    lua_pushinteger(L, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
    return 1;
}
int conv_decode_sint32(lua_State* L) {
    const auto u = static_cast<uint32_t>(convArg(L));
    lua_pushinteger(L, static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)));
    return 1;
}
int conv_encode_sint64(lua_State* L) {
    const auto v = static_cast<int64_t>(convArg(L));
    pushConv(L, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63), false);
    return 1;
}
int conv_decode_sint64(lua_State* L) {
    const auto u = static_cast<uint64_t>(convArg(L));
    pushConv(L, (u >> 1) ^ (~(u & 1) + 1), true);
    return 1;
}
int conv_encode_float(lua_State* L) {
    // Rounds to float first, then returns the bit pattern as an unsigned integer: 1.0 gives
    // 1065353216, which is 0x3F800000.
    const auto v = static_cast<float>(convNumber(L));
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    lua_pushinteger(L, bits);
    return 1;
}
int conv_decode_float(lua_State* L) {
    const auto bits = static_cast<uint32_t>(convArg(L));
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    lua_pushnumber(L, v);
    return 1;
}
int conv_encode_double(lua_State* L) {
    const double v = convNumber(L);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    pushConv(L, bits, false);
    return 1;
}
int conv_decode_double(lua_State* L) {
    const auto bits = static_cast<int64_t>(convArg(L));
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    lua_pushnumber(L, v);
    return 1;
}

int ioFailure(lua_State* L, const char* what) {
    // Saved first, since the Lua calls that follow may allocate and change errno. Failures come
    // back as nil plus a message rather than as a raised error.
    const int err = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", what, std::strerror(err));
    return 2;
}

// read([file]): the whole file (or standard input), as bytes.
int io_read(lua_State* L) { return pushFileBytes(L, luaL_optstring(L, 1, nullptr)); }

}  // namespace

int pushFileBytes(lua_State* L, const char* path) {
    // Pieces are collected in a table and joined after the file is closed. The size is not asked
    // for beforehand, so this works for pipes and standard input too.
    lua_newtable(L);  // the chunks read
    const int chunks = lua_gettop(L);
    FILE* f = path ? std::fopen(path, "rb") : stdin;
    if (!f) return ioFailure(L, path);
    char chunk[LUAL_BUFFERSIZE];
    size_t n = 0;
    lua_Integer parts = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        lua_pushlstring(L, chunk, n);
        lua_rawseti(L, chunks, ++parts);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before the stream is closed. Standard input stays open for later reads.
    const bool failed = std::ferror(f) != 0;
    if (path) std::fclose(f);
    if (failed) return ioFailure(L, path ? path : "stdin");
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    for (lua_Integer i = 1; i <= parts; ++i) {
        lua_rawgeti(L, chunks, i);
        luaL_addvalue(&out);
    }
    luaL_pushresult(&out);
    return 1;
}

namespace {

// Writes the arguments in order, accepting numbers as their text besides the usual bytes.
// Arguments are checked one at a time, so those before a wrong one have already been handed to the
// stream.
int writeAll(lua_State* L, FILE* f, int first, const char* what) {
    const int top = lua_gettop(L);
    for (int i = first; i <= top; ++i) {
        size_t len = 0;
        const char* s = lua_type(L, i) == LUA_TNUMBER ? lua_tolstring(L, i, &len) : checkBytes(L, i, len);
        if (std::fwrite(s, 1, len, f) != len) return ioFailure(L, what);
    }
    lua_pushboolean(L, 1);
    return 1;
}

int io_write(lua_State* L) {
    const int n = writeAll(L, stdout, 1, "stdout");
    std::fflush(stdout);
    return n;
}

// dump(file, ...): the bytes into a new file.
int io_dump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i) {  // every argument checked before the file exists
        size_t len = 0;
        // Converts the number to a string in place on the stack, so the writing loop below finds
        // it as bytes. Checking here also keeps a type error from truncating an existing file or
        // leaving it open.
        if (lua_type(L, i) == LUA_TNUMBER)
            lua_tolstring(L, i, &len);
        else
            checkBytes(L, i, len);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) return ioFailure(L, path);
    for (int i = 2; i <= top; ++i) {
        size_t len = 0;
        const char* s = bytesOf(L, i, len);
        if (!s) s = lua_tolstring(L, i, &len);
        if (std::fwrite(s, 1, len, f) != len) {
            // Closing the file may overwrite errno, so the cause of the failed write is put back
            // for ioFailure to report.
            const int err = errno;
            std::fclose(f);
            errno = err;
            return ioFailure(L, path);
        }
    }
    // Data still in the stream's buffer is written at this point, so a full disk may show up here;
    // success is reported after the close has worked.
    if (std::fclose(f) != 0) return ioFailure(L, path);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

// May run repeatedly. It has to run before the first buffer or slice is created, because
// luaL_setmetatable looks the metatables up by name.
void registerBytesMeta(lua_State* L) {
    newClass(L, kBufferMeta, kBufferFuncs, buffer_len, buffer_tostring, buffer_gc);
    newClass(L, kSliceMeta, kSliceFuncs, slice_len, slice_tostring, nullptr);
}

int luaopen_pb_buffer(lua_State* L) {
    registerBytesMeta(L);
    return openClass(L, kBufferFuncs, buffer_new, buffer_len);
}

int luaopen_pb_slice(lua_State* L) {
    registerBytesMeta(L);
    return openClass(L, kSliceFuncs, slice_new, slice_len);
}

int luaopen_pb_conv(lua_State* L) {
    // The int32 and uint32 entries use one function for both directions, so a change to it affects
    // encoding and decoding alike. The sint, float and double entries have separate functions.
    static const luaL_Reg kFuncs[] = {{"encode_int32", conv_encode_int32},
                                      {"encode_uint32", conv_encode_uint32},
                                      {"decode_int32", conv_encode_int32},
                                      {"decode_uint32", conv_encode_uint32},
                                      {"encode_sint32", conv_encode_sint32},
                                      {"decode_sint32", conv_decode_sint32},
                                      {"encode_sint64", conv_encode_sint64},
                                      {"decode_sint64", conv_decode_sint64},
                                      {"encode_float", conv_encode_float},
                                      {"decode_float", conv_decode_float},
                                      {"encode_double", conv_encode_double},
                                      {"decode_double", conv_decode_double},
                                      {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}

int luaopen_pb_io(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"read", io_read}, {"write", io_write}, {"dump", io_dump}, {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}

}  // namespace rh::modules::pb
