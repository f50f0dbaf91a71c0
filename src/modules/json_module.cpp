// The "rapidjson" module: JSON for scripts over RapidJSON.
//
// Sections
//   1. shared state: the null sentinel, the object/array marks, the cached decoder and encoder
//   2. decode: RapidJSON DOM (in situ, iterative) -> Lua values
//   3. encode: Lua values -> RapidJSON writer
//   4. the Lua functions and the opener
//
// Lua is built as C here, so its errors are longjmps. Every C++ object with a destructor that must
// survive a call into the Lua API (the DOM, the writers, their buffers) therefore lives inside a Lua
// userdata, never in a C++ frame; the frames that walk values hold only pointers and integers. A
// to-be-closed slot releases the cached coder on every exit, normal or error.

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <new>
#include <string_view>
#include <vector>

#include "modules/modules.h"

namespace rh::modules {
namespace {

// ---------------------------------------------------------------------------------------------------
// 1. Shared state
// ---------------------------------------------------------------------------------------------------

constexpr int kMaxDepth = 1000;
// Coders whose buffers grew past this are trimmed after use so one huge document does not pin memory.
constexpr size_t kKeepBytes = size_t{4} << 20;

// Upvalues shared by every function of the module.
constexpr int kUpObjectMark = 1;
constexpr int kUpArrayMark = 2;
constexpr int kUpDecoder = 3;
constexpr int kUpEncoder = 4;

constexpr const char* kDecoderMeta = "rh.rapidjson.decoder";
constexpr const char* kEncoderMeta = "rh.rapidjson.encoder";

// JSON null is this address as a light userdata: distinct from nil, so arrays keep their length.
char g_nullSentinel;
void* nullValue() { return &g_nullSentinel; }

constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

struct Decoder {
    rapidjson::Document doc;
    std::vector<char> text;  // in-situ copy of the input; RapidJSON's strings point into it
    bool busy = false;
};

struct Encoder {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buf};
    rapidjson::PrettyWriter<rapidjson::StringBuffer> pretty{buf};
    bool busy = false;
};

template <class T>
int coderGc(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

int decoderClose(lua_State* L) {
    auto* d = static_cast<Decoder*>(lua_touserdata(L, 1));
    d->busy = false;
    if (d->text.capacity() > kKeepBytes) {
        d->doc.SetNull();
        d->doc.GetAllocator().Clear();
        std::vector<char>().swap(d->text);
    }
    return 0;
}

int encoderClose(lua_State* L) {
    auto* e = static_cast<Encoder*>(lua_touserdata(L, 1));
    e->busy = false;
    if (e->buf.GetSize() > kKeepBytes) {
        e->buf.Clear();
        e->buf.ShrinkToFit();
    }
    return 0;
}

// Pushes a new coder userdata of type T with its metatable. Raises on allocation failure, after the
// failed constructor's frame is gone.
template <class T>
T* newCoder(lua_State* L, const char* meta) {
    void* mem = lua_newuserdatauv(L, sizeof(T), 0);
    T* coder = nullptr;
    try {
        coder = new (mem) T();
    } catch (const std::bad_alloc&) {
    }
    if (!coder) luaL_error(L, "not enough memory");
    luaL_setmetatable(L, meta);
    return coder;
}

// Pushes the cached coder, or a fresh one when the cached one is in use (a finalizer that runs while
// we allocate may call back into the module), marks it busy and makes its slot to-be-closed.
template <class T>
T* acquireCoder(lua_State* L, int upvalue, const char* meta) {
    lua_pushvalue(L, lua_upvalueindex(upvalue));
    auto* coder = static_cast<T*>(lua_touserdata(L, -1));
    if (coder->busy) {
        lua_pop(L, 1);
        coder = newCoder<T>(L, meta);
    }
    coder->busy = true;
    lua_toclose(L, -1);
    return coder;
}

enum class Mark { None, Object, Array };

// The mark of a table: our shared metatables, or any metatable whose __jsontype says "object"/"array".
Mark markOf(lua_State* L, int idx) {
    if (!lua_getmetatable(L, idx)) return Mark::None;
    Mark mark = Mark::None;
    if (lua_rawequal(L, -1, lua_upvalueindex(kUpObjectMark))) {
        mark = Mark::Object;
    } else if (lua_rawequal(L, -1, lua_upvalueindex(kUpArrayMark))) {
        mark = Mark::Array;
    } else {
        lua_pushliteral(L, "__jsontype");
        lua_rawget(L, -2);
        if (const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr) {
            if (std::strcmp(s, "object") == 0) mark = Mark::Object;
            if (std::strcmp(s, "array") == 0) mark = Mark::Array;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return mark;
}

// ---------------------------------------------------------------------------------------------------
// 2. Decode
// ---------------------------------------------------------------------------------------------------

enum class Walk { Ok, TooDeep, NoStack };

Walk pushValue(lua_State* L, const rapidjson::Value& v, int depth) {
    switch (v.GetType()) {
        case rapidjson::kNullType:
            lua_pushlightuserdata(L, nullValue());
            return Walk::Ok;
        case rapidjson::kFalseType:
            lua_pushboolean(L, 0);
            return Walk::Ok;
        case rapidjson::kTrueType:
            lua_pushboolean(L, 1);
            return Walk::Ok;
        case rapidjson::kNumberType:
            // Integers that fit int64 stay integers; larger ones (up to uint64) and fractions are floats.
            if (v.IsInt64())
                lua_pushinteger(L, static_cast<lua_Integer>(v.GetInt64()));
            else
                lua_pushnumber(L, v.GetDouble());
            return Walk::Ok;
        case rapidjson::kStringType:
            lua_pushlstring(L, v.GetString(), v.GetStringLength());
            return Walk::Ok;
        case rapidjson::kArrayType: {
            if (depth >= kMaxDepth) return Walk::TooDeep;
            if (!lua_checkstack(L, 4)) return Walk::NoStack;
            const rapidjson::SizeType n = v.Size();
            lua_createtable(L, static_cast<int>(n), 0);
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                if (Walk w = pushValue(L, v[i], depth + 1); w != Walk::Ok) return w;
                lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
            }
            lua_pushvalue(L, lua_upvalueindex(kUpArrayMark));
            lua_setmetatable(L, -2);
            return Walk::Ok;
        }
        case rapidjson::kObjectType: {
            if (depth >= kMaxDepth) return Walk::TooDeep;
            if (!lua_checkstack(L, 4)) return Walk::NoStack;
            lua_createtable(L, 0, static_cast<int>(v.MemberCount()));
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
                lua_pushlstring(L, m->name.GetString(), m->name.GetStringLength());
                if (Walk w = pushValue(L, m->value, depth + 1); w != Walk::Ok) return w;
                lua_rawset(L, -3);  // a repeated key: the last one wins
            }
            lua_pushvalue(L, lua_upvalueindex(kUpObjectMark));
            lua_setmetatable(L, -2);
            return Walk::Ok;
        }
    }
    return Walk::Ok;
}

// Decodes data[0, len) and returns the Lua results: the value, or nil and a message.
int decodeBuffer(lua_State* L, const char* data, size_t len) {
    Decoder* d = acquireCoder<Decoder>(L, kUpDecoder, kDecoderMeta);
    const int base = lua_gettop(L);

    // A raw NUL is never valid JSON, and the in-situ parser would take it for the end of the text.
    if (const void* nul = std::memchr(data, 0, len)) {
        lua_pushnil(L);
        lua_pushfstring(L, "Invalid value. (at offset %d)", static_cast<int>(static_cast<const char*>(nul) - data));
        return 2;
    }

    bool oom = false;
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    size_t offset = 0;
    try {
        d->doc.SetNull();
        d->doc.GetAllocator().Clear();
        d->text.assign(data, data + len);
        d->text.push_back('\0');
        d->doc.ParseInsitu<kParseFlags>(d->text.data());
        code = d->doc.GetParseError();
        offset = d->doc.GetErrorOffset();
    } catch (const std::bad_alloc&) {
        oom = true;
    }
    if (oom) return luaL_error(L, "not enough memory");
    if (code != rapidjson::kParseErrorNone) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s (at offset %d)", rapidjson::GetParseError_En(code), static_cast<int>(offset));
        return 2;
    }

    const Walk w = pushValue(L, d->doc, 0);
    if (w != Walk::Ok) {
        lua_settop(L, base);
        lua_pushnil(L);
        if (w == Walk::TooDeep)
            lua_pushfstring(L, "nesting deeper than %d levels", kMaxDepth);
        else
            lua_pushliteral(L, "not enough Lua stack for this nesting");
        return 2;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// 3. Encode
// ---------------------------------------------------------------------------------------------------

struct EncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyAsArray = false;
};

struct SortKey {
    const char* s;
    size_t len;
    lua_Integer slot;  // index of the original key in the scratch table
};

template <class W>
struct EncodeCtx {
    lua_State* L;
    W* w;
    EncodeOptions opt;
};

template <class W>
void encodeValue(EncodeCtx<W>& c, int idx, int depth);

// Writes the key at `idx` (a string, or a number in its Lua text form).
template <class W>
void writeKey(EncodeCtx<W>& c, int idx) {
    lua_State* L = c.L;
    size_t len = 0;
    if (lua_type(L, idx) == LUA_TSTRING) {
        const char* s = lua_tolstring(L, idx, &len);
        c.w->Key(s, static_cast<rapidjson::SizeType>(len));
    } else if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_pushvalue(L, idx);  // convert a copy: converting the key itself would break lua_next
        const char* s = lua_tolstring(L, -1, &len);
        c.w->Key(s, static_cast<rapidjson::SizeType>(len));
        lua_pop(L, 1);
    } else {
        luaL_error(L, "cannot encode a table key of type %s", luaL_typename(L, idx));
    }
}

// True when the keys of the table at `t` are exactly 1..n (n = its length, > 0).
bool isSequence(lua_State* L, int t, lua_Integer n) {
    lua_Integer count = 0;
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        lua_Integer k = 0;
        if (!lua_isinteger(L, -1) || (k = lua_tointeger(L, -1)) < 1 || k > n) {
            lua_pop(L, 1);
            return false;
        }
        ++count;
    }
    return count == n;
}

template <class W>
void encodeObjectSorted(EncodeCtx<W>& c, int t, int depth) {
    lua_State* L = c.L;
    lua_Integer count = 0;
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        ++count;
    }
    // Scratch: slot 2i-1 holds the original key, slot 2i its text (which keeps the sort key's bytes alive).
    lua_createtable(L, static_cast<int>(count * 2), 0);
    const int scratch = lua_gettop(L);
    auto* keys =
        static_cast<SortKey*>(lua_newuserdatauv(L, sizeof(SortKey) * static_cast<size_t>(count ? count : 1), 0));
    lua_Integer i = 0;
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        const int kt = lua_type(L, -1);
        if (kt != LUA_TSTRING && kt != LUA_TNUMBER)
            luaL_error(L, "cannot encode a table key of type %s", luaL_typename(L, -1));
        ++i;
        lua_pushvalue(L, -1);
        lua_rawseti(L, scratch, 2 * i - 1);
        lua_pushvalue(L, -1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        lua_rawseti(L, scratch, 2 * i);
        keys[i - 1] = SortKey{s, len, 2 * i - 1};
    }
    std::sort(keys, keys + count, [](const SortKey& a, const SortKey& b) {
        return std::string_view(a.s, a.len) < std::string_view(b.s, b.len);
    });
    c.w->StartObject();
    for (lua_Integer k = 0; k < count; ++k) {
        c.w->Key(keys[k].s, static_cast<rapidjson::SizeType>(keys[k].len));
        lua_rawgeti(L, scratch, keys[k].slot);
        lua_rawget(L, t);
        encodeValue(c, -1, depth + 1);
        lua_pop(L, 1);
    }
    c.w->EndObject();
    lua_pop(L, 2);
}

template <class W>
void encodeTable(EncodeCtx<W>& c, int t, int depth) {
    lua_State* L = c.L;
    if (depth >= kMaxDepth) luaL_error(L, "nesting deeper than %d levels (a table that contains itself?)", kMaxDepth);
    luaL_checkstack(L, 8, "JSON nesting");

    const Mark mark = markOf(L, t);
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
    bool asArray = false;
    if (mark == Mark::Array) {
        asArray = true;
    } else if (mark == Mark::None) {
        if (n > 0) {
            asArray = isSequence(L, t, n);
        } else {
            lua_pushnil(L);
            const bool empty = lua_next(L, t) == 0;
            if (!empty) lua_pop(L, 2);
            asArray = empty && c.opt.emptyAsArray;
        }
    }

    if (asArray) {
        c.w->StartArray();
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, t, i);
            encodeValue(c, -1, depth + 1);
            lua_pop(L, 1);
        }
        c.w->EndArray();
        return;
    }
    if (c.opt.sortKeys) {
        encodeObjectSorted(c, t, depth);
        return;
    }
    c.w->StartObject();
    lua_pushnil(L);
    while (lua_next(L, t)) {
        writeKey(c, -2);
        encodeValue(c, -1, depth + 1);
        lua_pop(L, 1);
    }
    c.w->EndObject();
}

template <class W>
void encodeValue(EncodeCtx<W>& c, int idx, int depth) {
    lua_State* L = c.L;
    idx = lua_absindex(L, idx);
    switch (lua_type(L, idx)) {
        case LUA_TNIL:
            c.w->Null();
            return;
        case LUA_TBOOLEAN:
            c.w->Bool(lua_toboolean(L, idx) != 0);
            return;
        case LUA_TNUMBER:
            if (lua_isinteger(L, idx)) {
                c.w->Int64(static_cast<int64_t>(lua_tointeger(L, idx)));
            } else {
                const double d = lua_tonumber(L, idx);
                if (!std::isfinite(d))
                    luaL_error(L, "cannot encode %s: JSON has no NaN or infinity", lua_tostring(L, idx));
                c.w->Double(d);  // shortest text that reads back as the same double
            }
            return;
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            c.w->String(s, static_cast<rapidjson::SizeType>(len));
            return;
        }
        case LUA_TLIGHTUSERDATA:
            if (lua_touserdata(L, idx) == nullValue()) {
                c.w->Null();
                return;
            }
            break;
        case LUA_TTABLE:
            encodeTable(c, idx, depth);
            return;
        default:
            break;
    }
    luaL_error(L, "cannot encode a value of type %s", luaL_typename(L, idx));
}

EncodeOptions readOptions(lua_State* L, int idx) {
    EncodeOptions opt;
    if (lua_isnoneornil(L, idx)) return opt;
    luaL_checktype(L, idx, LUA_TTABLE);
    lua_getfield(L, idx, "pretty");
    opt.pretty = lua_toboolean(L, -1);
    lua_getfield(L, idx, "sort_keys");
    opt.sortKeys = lua_toboolean(L, -1);
    lua_getfield(L, idx, "empty_table_as_array");
    opt.emptyAsArray = lua_toboolean(L, -1);
    lua_pop(L, 3);
    return opt;
}

// Encodes the value at `idx` and pushes the coder's (to-be-closed) slot and then the JSON text.
void encodeToString(lua_State* L, int idx, const EncodeOptions& opt) {
    idx = lua_absindex(L, idx);
    Encoder* e = acquireCoder<Encoder>(L, kUpEncoder, kEncoderMeta);
    e->buf.Clear();
    if (opt.pretty) {
        e->pretty.Reset(e->buf);
        EncodeCtx<rapidjson::PrettyWriter<rapidjson::StringBuffer>> c{L, &e->pretty, opt};
        encodeValue(c, idx, 0);
    } else {
        e->writer.Reset(e->buf);
        EncodeCtx<rapidjson::Writer<rapidjson::StringBuffer>> c{L, &e->writer, opt};
        encodeValue(c, idx, 0);
    }
    lua_pushlstring(L, e->buf.GetString(), e->buf.GetSize());  // above the coder slot, closed on return
}

// ---------------------------------------------------------------------------------------------------
// 4. Lua functions
// ---------------------------------------------------------------------------------------------------

int json_decode(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    return decodeBuffer(L, s, len);
}

int json_encode(lua_State* L) {
    luaL_checkany(L, 1);
    const EncodeOptions opt = readOptions(L, 2);
    lua_settop(L, 1);
    encodeToString(L, 1, opt);
    return 1;
}

int failWithErrno(lua_State* L, const char* path) {
    const int err = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, std::strerror(err));
    return 2;
}

int json_load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    struct stat st {};
    if (::stat(path, &st) != 0) return failWithErrno(L, path);
    if (!S_ISREG(st.st_mode)) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: not a regular file", path);
        return 2;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // The buffer is Lua's, allocated before the file is opened, so nothing can raise while it is open.
    char* buf = static_cast<char*>(lua_newuserdatauv(L, size ? size : 1, 0));
    FILE* f = std::fopen(path, "rb");
    if (!f) return failWithErrno(L, path);
    const size_t got = std::fread(buf, 1, size, f);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError || got != size) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: read error", path);
        return 2;
    }
    return decodeBuffer(L, buf, size);
}

int json_dump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    const EncodeOptions opt = readOptions(L, 3);
    lua_settop(L, 3);
    encodeToString(L, 1, opt);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    FILE* f = std::fopen(path, "wb");
    if (!f) return failWithErrno(L, path);
    const bool wrote = std::fwrite(text, 1, len, f) == len;
    const int writeErr = errno;
    const bool closed = std::fclose(f) == 0;  // a full disk may only show here
    if (!wrote) errno = writeErr;
    if (!wrote || !closed) return failWithErrno(L, path);
    lua_pushboolean(L, 1);
    return 1;
}

// object(t) / array(t): marks t (or a new table) so that it encodes as an object / array, even when
// empty. A table that already has a metatable of its own gets the mark as that metatable's __jsontype.
int setMark(lua_State* L, int markUpvalue, const char* name) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_newtable(L);
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    if (lua_getmetatable(L, 1)) {
        if (!lua_rawequal(L, -1, lua_upvalueindex(kUpObjectMark)) &&
            !lua_rawequal(L, -1, lua_upvalueindex(kUpArrayMark))) {
            lua_pushstring(L, name);
            lua_setfield(L, -2, "__jsontype");
            lua_settop(L, 1);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(markUpvalue));
    lua_setmetatable(L, 1);
    lua_settop(L, 1);
    return 1;
}

int json_object(lua_State* L) { return setMark(L, kUpObjectMark, "object"); }
int json_array(lua_State* L) { return setMark(L, kUpArrayMark, "array"); }

int json_isobject(lua_State* L) {
    lua_pushboolean(L, lua_type(L, 1) == LUA_TTABLE && markOf(L, 1) == Mark::Object);
    return 1;
}

int json_isarray(lua_State* L) {
    lua_pushboolean(L, lua_type(L, 1) == LUA_TTABLE && markOf(L, 1) == Mark::Array);
    return 1;
}

void newCoderMeta(lua_State* L, const char* name, lua_CFunction gc, lua_CFunction close) {
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, close);
    lua_setfield(L, -2, "__close");
    lua_pop(L, 1);
}

}  // namespace

int luaopen_rapidjson(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"decode", json_decode},     {"encode", json_encode},   {"load", json_load},
                                      {"dump", json_dump},         {"object", json_object},   {"array", json_array},
                                      {"isobject", json_isobject}, {"isarray", json_isarray}, {nullptr, nullptr}};

    newCoderMeta(L, kDecoderMeta, coderGc<Decoder>, decoderClose);
    newCoderMeta(L, kEncoderMeta, coderGc<Encoder>, encoderClose);

    lua_createtable(L, 0, 12);
    lua_createtable(L, 0, 1);  // object mark
    lua_pushliteral(L, "object");
    lua_setfield(L, -2, "__jsontype");
    lua_createtable(L, 0, 1);  // array mark
    lua_pushliteral(L, "array");
    lua_setfield(L, -2, "__jsontype");
    newCoder<Decoder>(L, kDecoderMeta);
    newCoder<Encoder>(L, kEncoderMeta);
    luaL_setfuncs(L, kFuncs, 4);

    lua_pushlightuserdata(L, nullValue());
    lua_setfield(L, -2, "null");
    lua_pushliteral(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    return 1;
}

}  // namespace rh::modules
