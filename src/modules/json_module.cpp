// The "rapidjson" module: JSON for scripts over RapidJSON.
//
// Sections
//   1. shared state: the null value, the object/array marks, the cached decoder and encoder
//   2. decode: RapidJSON DOM (in situ, iterative) -> Lua values
//   3. encode: Lua values -> RapidJSON writer
//   4. files: reading with byte-order marks
//   5. the Lua functions and the opener
//
// Lua is built as C here, so its errors are longjmps. Every C++ object with a destructor that must
// survive a call into the Lua API (the DOM, the writers, their buffers) therefore lives inside a Lua
// userdata, never in a C++ frame; the frames that walk values hold only pointers and integers.
// Encoding runs under lua_pcall so that a value that cannot be encoded becomes `nil, message`.

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <new>
#include <string_view>
#include <vector>

#include "modules/json_internal.h"
#include "modules/module_meta.h"
#include "modules/modules.h"

namespace rh::modules {
namespace json {

int luaopen_document(lua_State* L);  // json_document.cpp: adds Document, SchemaDocument, SchemaValidator

namespace {

// ---------------------------------------------------------------------------------------------------
// 1. Shared state
// ---------------------------------------------------------------------------------------------------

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

constexpr unsigned kInsituFlags = kParseFlags | rapidjson::kParseInsituFlag;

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

// The coders are reachable through `debug` (upvalues) with their metamethods, so every use checks the
// userdata's type, and a finalised coder loses its metatable: a second finalizer call does nothing and the
// module takes a fresh coder instead of the dead one.
template <class T>
T* testCoder(lua_State* L, int idx, const char* meta) {
    auto* p = static_cast<T*>(luaL_testudata(L, idx, meta));
    return p && lua_rawlen(L, idx) == sizeof(T) ? p : nullptr;
}

template <class T>
void finaliseCoder(lua_State* L, const char* meta) {
    if (T* coder = testCoder<T>(L, 1, meta)) {
        coder->~T();
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
}
int decoderGc(lua_State* L) {
    finaliseCoder<Decoder>(L, kDecoderMeta);
    return 0;
}
int encoderGc(lua_State* L) {
    finaliseCoder<Encoder>(L, kEncoderMeta);
    return 0;
}

int decoderClose(lua_State* L) {
    auto* d = testCoder<Decoder>(L, 1, kDecoderMeta);
    if (!d) return 0;
    d->busy = false;
    if (d->text.capacity() > kKeepBytes) {
        d->doc.SetNull();
        d->doc.GetAllocator().Clear();
        std::vector<char>().swap(d->text);
    }
    return 0;
}

void releaseEncoder(Encoder* e) {
    e->busy = false;
    if (e->buf.GetSize() > kKeepBytes) {
        e->buf.Clear();
        e->buf.ShrinkToFit();
    }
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

// Pushes the coder at `idx`, or a fresh one when that one is in use (a finalizer that runs while we
// allocate may call back into the module), and marks it busy.
template <class T>
T* acquireCoder(lua_State* L, int idx, const char* meta) {
    lua_pushvalue(L, idx);
    auto* coder = testCoder<T>(L, -1, meta);
    if (!coder || coder->busy) {
        lua_pop(L, 1);
        coder = newCoder<T>(L, meta);
    }
    coder->busy = true;
    return coder;
}

enum class Mark { None, Object, Array };

// The mark of a table: our shared metatables, or any metatable with a __jsontype text: "array" marks an
// array, any other text an object.
Mark markOf(lua_State* L, int idx, int marks) {
    if (!lua_getmetatable(L, idx)) return Mark::None;
    Mark mark = Mark::None;
    if (lua_rawequal(L, -1, marks)) {
        mark = Mark::Object;
    } else if (lua_rawequal(L, -1, marks + 1)) {
        mark = Mark::Array;
    } else {
        lua_pushliteral(L, "__jsontype");
        lua_rawget(L, -2);
        if (const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr)
            mark = std::strcmp(s, "array") == 0 ? Mark::Array : Mark::Object;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return mark;
}

}  // namespace

void pushNull(lua_State* L) { lua_pushlightuserdata(L, nullValue()); }

void pushMarks(lua_State* L) {
    for (const char* name : {kObjectMark, kArrayMark}) {
        if (luaL_newmetatable(L, name)) {
            lua_pushstring(L, name == kObjectMark ? "object" : "array");
            lua_setfield(L, -2, "__jsontype");
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// 2. Decode
// ---------------------------------------------------------------------------------------------------

namespace {}  // namespace

Walk pushValue(lua_State* L, const rapidjson::Value& v, int marks, int depth) {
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
            if (depth >= kMaxDecodeDepth) return Walk::TooDeep;
            if (!lua_checkstack(L, 4)) return Walk::NoStack;
            const rapidjson::SizeType n = v.Size();
            lua_createtable(L, static_cast<int>(n), 0);
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                if (Walk w = pushValue(L, v[i], marks, depth + 1); w != Walk::Ok) return w;
                lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
            }
            lua_pushvalue(L, marks + 1);
            lua_setmetatable(L, -2);
            return Walk::Ok;
        }
        case rapidjson::kObjectType: {
            if (depth >= kMaxDecodeDepth) return Walk::TooDeep;
            if (!lua_checkstack(L, 4)) return Walk::NoStack;
            lua_createtable(L, 0, static_cast<int>(v.MemberCount()));
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
                lua_pushlstring(L, m->name.GetString(), m->name.GetStringLength());
                if (Walk w = pushValue(L, m->value, marks, depth + 1); w != Walk::Ok) return w;
                lua_rawset(L, -3);  // a repeated key: the last one wins
            }
            lua_pushvalue(L, marks);
            lua_setmetatable(L, -2);
            return Walk::Ok;
        }
    }
    return Walk::Ok;
}

namespace {

// Pushes the value `v` with the marks at `marks`, or nil and a message; the result replaces the stack
// above `base`.
int finishPush(lua_State* L, const rapidjson::Value& v, int marks, int base) {
    const Walk w = pushValue(L, v, marks, 0);
    if (w == Walk::Ok) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
        return 1;
    }
    lua_settop(L, base);
    lua_pushnil(L);
    if (w == Walk::TooDeep)
        lua_pushfstring(L, "nesting deeper than %d levels", kMaxDecodeDepth);
    else
        lua_pushliteral(L, "not enough Lua stack for this nesting");
    return 2;
}

}  // namespace

bool detail::numberValue(rapidjson::Document& doc, const char* text, std::size_t len) {
    const char* const end = text + len;
    const bool negative = *text == '-';
    const char* const mark = std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
    if (mark == end) {
        // Integers that fit int64 (or, when positive, uint64) stay integers.
        std::int64_t i = 0;
        if (auto r = std::from_chars(text, end, i); r.ec == std::errc() && r.ptr == end) return doc.Int64(i);
        std::uint64_t u = 0;
        if (!negative) {
            if (auto r = std::from_chars(text, end, u); r.ec == std::errc() && r.ptr == end) return doc.Uint64(u);
        }
    }
    const char* const exponent = std::find_if(text, end, [](char c) { return c == 'e' || c == 'E'; });
    if (std::none_of(text, exponent, [](char c) { return c >= '1' && c <= '9'; }))
        return doc.Double(negative ? -0.0 : 0.0);
    double d = 0;
    if (auto r = std::from_chars(text, end, d); r.ec == std::errc()) return doc.Double(d);
    // Out of range: too big for a double, or so small that it is zero. The decimal exponent of the first
    // significant digit tells which.
    long long e10 = 0;
    const char* p = negative ? text + 1 : text;
    const char* const point = std::min(mark, exponent);
    const char* first = std::find_if(p, exponent, [](char c) { return c >= '1' && c <= '9'; });
    e10 = first < point ? point - first : -(first - point - 1);
    if (exponent != end) {
        const char* q = exponent + 1;
        const bool down = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        long long x = 0;
        for (; q < end && x < 1'000'000; ++q) x = x * 10 + (*q - '0');
        e10 += down ? -x : x;
    }
    if (e10 > 0) return false;
    return doc.Double(negative ? -0.0 : 0.0);
}

int pushValueOrFailure(lua_State* L, const rapidjson::Value& v) {
    const int base = lua_gettop(L);
    pushMarks(L);
    return finishPush(L, v, base + 1, base);
}

namespace {

// Decodes data[0, len) and returns the Lua results: the value, or nil and a message.
int decodeBuffer(lua_State* L, const char* data, size_t len) {
    Decoder* d = acquireCoder<Decoder>(L, lua_upvalueindex(kUpDecoder), kDecoderMeta);
    lua_toclose(L, -1);
    const int base = lua_gettop(L);

    // A raw NUL is never valid JSON, and the in-situ parser would take it for the end of the text.
    if (const void* nul = std::memchr(data, 0, len)) {
        lua_pushnil(L);
        lua_pushfstring(L, "Invalid value. (%d)", static_cast<int>(static_cast<const char*>(nul) - data));
        return 2;
    }

    bool oom = false;
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    size_t offset = 0;
    try {
        d->doc.SetNull();
        d->doc.GetAllocator().Clear();
        d->text.assign(data, data + len);
        // RapidJSON checks a multi-byte UTF-8 sequence after reading all of it, so a text that ends in
        // the lead byte of one makes it read up to three bytes past the terminating NUL: pad for that.
        d->text.insert(d->text.end(), 4, '\0');
        rapidjson::InsituStringStream in(d->text.data());
        const rapidjson::ParseResult r = parseDocument<kInsituFlags>(d->doc, in, d->text.data(), len);
        code = r.Code();
        offset = r.Offset();
    } catch (const std::bad_alloc&) {
        oom = true;
    }
    if (oom) return luaL_error(L, "not enough memory");
    if (code != rapidjson::kParseErrorNone) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s (%d)", rapidjson::GetParseError_En(code), static_cast<int>(offset));
        return 2;
    }
    lua_pushvalue(L, lua_upvalueindex(kUpObjectMark));
    lua_pushvalue(L, lua_upvalueindex(kUpArrayMark));
    return finishPush(L, d->doc, base + 1, base);
}

// ---------------------------------------------------------------------------------------------------
// 3. Encode
// ---------------------------------------------------------------------------------------------------

struct SortKey {
    const char* s;
    size_t len;
    lua_Integer slot;  // index of the key in the scratch table
};

// One open table of the walk. The walk keeps its own stack of these (in a Lua userdata, grown by
// doubling) instead of recursing, so nesting is bounded by max_depth and the Lua stack, not the C stack.
// Lua stack layout per frame: the table at `t`; above it the key lua_next is at (objects) or the scratch
// table and the sorted keys (sorted objects); the value being written above those.
enum class Open : uint8_t { Array, Object, Sorted };
struct Frame {
    int t;
    Open kind;
    lua_Integer i, n;     // next element / key index, and how many (arrays, sorted objects)
    int scratch;          // sorted objects: stack index of the table keeping the keys alive
    const SortKey* keys;  // sorted objects: the keys in byte order (a userdata at scratch + 1)
};

template <class W>
struct EncodeCtx {
    lua_State* L;
    W* w;
    const EncodeOptions* opt;
    int marks;   // stack index of the object mark; the array mark follows it
    int frames;  // stack index of the Frame userdata
    Frame* stack;
    int cap, depth;
};

// Writes the value at the top of the stack when it is not a table, and pops it. A table is left for the
// caller to open. Returns whether it was a table.
template <class W>
bool writeScalar(EncodeCtx<W>& c) {
    lua_State* L = c.L;
    switch (lua_type(L, -1)) {
        case LUA_TNIL:
            c.w->Null();
            break;
        case LUA_TBOOLEAN:
            c.w->Bool(lua_toboolean(L, -1) != 0);
            break;
        case LUA_TNUMBER:
            if (lua_isinteger(L, -1)) {
                c.w->Int64(static_cast<int64_t>(lua_tointeger(L, -1)));
            } else {
                const double d = lua_tonumber(L, -1);
                if (!std::isfinite(d)) luaL_error(L, "error while encode double value.");
                // An integral value is written as an integer (5, not 5.0) while int64 holds it.
                if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                    c.w->Int64(static_cast<int64_t>(d));
                else
                    c.w->Double(d);  // shortest text that reads back as the same double
            }
            break;
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            c.w->String(s, static_cast<rapidjson::SizeType>(len));
            break;
        }
        case LUA_TLIGHTUSERDATA:
            if (lua_touserdata(L, -1) != nullValue()) goto unsupported;
            c.w->Null();
            break;
        case LUA_TTABLE:
            return true;
        default:
        unsupported:
            if (c.opt->forDocument) luaL_error(L, "value type %s is not a valid json value", luaL_typename(L, -1));
            luaL_error(L, "unsupported value type : %s", luaL_typename(L, -1));
    }
    lua_pop(L, 1);
    return false;
}

// Makes room for one more frame.
template <class W>
void growFrames(EncodeCtx<W>& c) {
    lua_State* L = c.L;
    const int cap = c.cap * 2;
    auto* bigger = static_cast<Frame*>(lua_newuserdatauv(L, sizeof(Frame) * static_cast<size_t>(cap), 0));
    std::memcpy(bigger, c.stack, sizeof(Frame) * static_cast<size_t>(c.depth));
    lua_replace(L, c.frames);
    c.stack = bigger;
    c.cap = cap;
}

// Opens the table at the top of the stack: starts it in the writer and pushes its frame. A table is an
// array when its mark says so or (unmarked) when its length is above zero; elements 1..length are written,
// holes as null. Otherwise it is an object of its string keys.
template <class W>
void openTable(EncodeCtx<W>& c) {
    lua_State* L = c.L;
    // Past max_depth, or deeper than the Lua stack can hold (a cycle under a huge max_depth).
    if (c.depth >= c.opt->maxDepth || !lua_checkstack(L, 8)) luaL_error(L, "nested too depth");
    if (c.depth == c.cap) growFrames(c);
    const int t = lua_gettop(L);
    const Mark mark = markOf(L, t, c.marks);
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, t));
    bool asArray = mark == Mark::Array || (mark == Mark::None && n > 0);
    if (mark == Mark::None && n == 0 && c.opt->emptyAsArray) {
        lua_pushnil(L);
        const bool empty = lua_next(L, t) == 0;
        if (!empty) lua_pop(L, 2);
        asArray = empty;
    }
    Frame& f = c.stack[c.depth++];
    f = Frame{t, Open::Array, 0, n, 0, nullptr};
    if (asArray) {
        c.w->StartArray();
        return;
    }
    c.w->StartObject();
    if (!c.opt->sortKeys) {
        f.kind = Open::Object;
        lua_pushnil(L);  // the key slot of lua_next
        return;
    }
    // Object members with string keys, in key order. Other keys are skipped, as when unsorted.
    lua_Integer count = 0;
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) ++count;
    }
    lua_createtable(L, static_cast<int>(count), 0);  // keeps the keys (and so their bytes) alive
    const int scratch = lua_gettop(L);
    auto* keys =
        static_cast<SortKey*>(lua_newuserdatauv(L, sizeof(SortKey) * static_cast<size_t>(count ? count : 1), 0));
    lua_Integer i = 0;
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING || i == count) continue;
        ++i;
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        lua_pushvalue(L, -1);
        lua_rawseti(L, scratch, i);
        keys[i - 1] = SortKey{s, len, i};
    }
    std::sort(keys, keys + i, [](const SortKey& a, const SortKey& b) {
        return std::string_view(a.s, a.len) < std::string_view(b.s, b.len);
    });
    Frame& g = c.stack[c.depth - 1];  // growFrames cannot have run since `f` was taken, but be plain
    g.kind = Open::Sorted;
    g.n = i;
    g.scratch = scratch;
    g.keys = keys;
}

// Writes the value at the top of the stack (which the walk takes off it) and everything in it.
template <class W>
void encodeTop(EncodeCtx<W>& c) {
    lua_State* L = c.L;
    if (!writeScalar(c)) return;
    const int base = c.depth;
    openTable(c);
    while (c.depth > base) {
        Frame& f = c.stack[c.depth - 1];
        bool more = false;
        switch (f.kind) {
            case Open::Array:
                if (f.i < f.n) {
                    lua_rawgeti(L, f.t, ++f.i);
                    more = true;
                }
                break;
            case Open::Object:
                while (lua_next(L, f.t)) {  // the key is at f.t + 1, the value above it
                    if (lua_type(L, -2) == LUA_TSTRING) {
                        size_t len = 0;
                        const char* s = lua_tolstring(L, -2, &len);
                        c.w->Key(s, static_cast<rapidjson::SizeType>(len));
                        more = true;
                        break;
                    }
                    lua_pop(L, 1);
                }
                break;
            case Open::Sorted:
                if (f.i < f.n) {
                    const SortKey& k = f.keys[f.i++];
                    c.w->Key(k.s, static_cast<rapidjson::SizeType>(k.len));
                    lua_rawgeti(L, f.scratch, k.slot);
                    lua_rawget(L, f.t);
                    more = true;
                }
                break;
        }
        if (more) {
            if (writeScalar(c)) openTable(c);
            continue;
        }
        if (f.kind == Open::Array)
            c.w->EndArray();
        else
            c.w->EndObject();
        lua_settop(L, f.t - 1);
        --c.depth;
    }
}

// Runs under lua_pcall: 1 value, 2 Encoder userdata, 3 object mark, 4 array mark, 5 EncodeOptions
// (light userdata). Returns the text.
int encodeWorker(lua_State* L) {
    auto* e = static_cast<Encoder*>(lua_touserdata(L, 2));
    const auto* opt = static_cast<const EncodeOptions*>(lua_touserdata(L, 5));
    e->buf.Clear();
    constexpr int kFirstFrames = 16;
    auto* frames = static_cast<Frame*>(lua_newuserdatauv(L, sizeof(Frame) * kFirstFrames, 0));
    lua_pushvalue(L, 1);  // the walk takes the value off the top
    if (opt->pretty) {
        e->pretty.Reset(e->buf);
        EncodeCtx<rapidjson::PrettyWriter<rapidjson::StringBuffer>> c{L, &e->pretty, opt,          3,
                                                                      6, frames,     kFirstFrames, 0};
        encodeTop(c);
    } else {
        e->writer.Reset(e->buf);
        EncodeCtx<rapidjson::Writer<rapidjson::StringBuffer>> c{L, &e->writer, opt, 3, 6, frames, kFirstFrames, 0};
        encodeTop(c);
    }
    lua_pushlstring(L, e->buf.GetString(), e->buf.GetSize());
    return 1;
}

// Pushes the encoding of the value at `idx` with the encoder at `encoderIdx` and the marks at `marks`;
// raises when the value cannot be encoded.
int encodeWith(lua_State* L, int idx, const EncodeOptions& opt, int encoderIdx, int marks) {
    idx = lua_absindex(L, idx);
    auto* e = acquireCoder<Encoder>(L, encoderIdx, kEncoderMeta);
    const int coder = lua_gettop(L);
    lua_pushcfunction(L, encodeWorker);
    lua_pushvalue(L, idx);
    lua_pushvalue(L, coder);
    lua_pushvalue(L, marks);
    lua_pushvalue(L, marks + 1);
    lua_pushlightuserdata(L, const_cast<EncodeOptions*>(&opt));
    const int status = lua_pcall(L, 5, 1, 0);
    releaseEncoder(e);
    lua_remove(L, coder);
    if (status != LUA_OK) return lua_error(L);  // the encoder is free again; the error goes on as it was
    return 1;
}

}  // namespace

int encodeToText(lua_State* L, int idx, const EncodeOptions& opt) {
    idx = lua_absindex(L, idx);
    const int base = lua_gettop(L);
    newCoder<Encoder>(L, kEncoderMeta);  // a coder of its own: freed by the collector
    pushMarks(L);
    encodeWith(L, idx, opt, base + 1, base + 2);
    lua_replace(L, base + 1);  // the text down over the scratch slots
    lua_settop(L, base + 1);
    return 1;
}

namespace {

// Writes `root` through `w` with a stack of its own: a parsed document may nest deeper than the C stack
// could take. False when memory runs out (no Lua call happens in here).
template <class W>
bool writeDom(W& w, const rapidjson::Value& root) {
    struct Frame {
        const rapidjson::Value* v;
        rapidjson::SizeType next;
    };
    try {
        std::vector<Frame> stack;
        const rapidjson::Value* v = &root;
        while (true) {
            if (v) {
                if (v->IsObject()) {
                    w.StartObject();
                    stack.push_back({v, 0});
                } else if (v->IsArray()) {
                    w.StartArray();
                    stack.push_back({v, 0});
                } else {
                    v->Accept(w);  // a scalar
                }
                v = nullptr;
            }
            if (stack.empty()) return true;
            Frame& top = stack.back();
            if (top.v->IsObject()) {
                if (top.next == top.v->MemberCount()) {
                    w.EndObject(top.next);
                    stack.pop_back();
                    continue;
                }
                const auto& m = top.v->MemberBegin()[top.next++];
                w.Key(m.name.GetString(), m.name.GetStringLength(), false);
                v = &m.value;
            } else {
                if (top.next == top.v->Size()) {
                    w.EndArray(top.next);
                    stack.pop_back();
                    continue;
                }
                v = &(*top.v)[top.next++];
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

void pushDomText(lua_State* L, const rapidjson::Value& v, bool pretty) {
    Encoder* e = newCoder<Encoder>(L, kEncoderMeta);  // its own: freed by the collector
    bool ok = false;
    if (pretty) {
        e->pretty.Reset(e->buf);
        ok = writeDom(e->pretty, v);
    } else {
        e->writer.Reset(e->buf);
        ok = writeDom(e->writer, v);
    }
    if (!ok) luaL_error(L, "not enough memory");
    lua_pushlstring(L, e->buf.GetString(), e->buf.GetSize());
    lua_remove(L, -2);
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
    lua_getfield(L, idx, "max_depth");
    if (!lua_isnil(L, -1)) {
        int isnum = 0;
        const lua_Integer d = lua_tointegerx(L, -1, &isnum);
        if (!isnum || d < 1) luaL_error(L, "bad option 'max_depth' (a positive integer expected)");
        opt.maxDepth = d > INT_MAX ? INT_MAX : static_cast<int>(d);
    }
    lua_pop(L, 4);
    return opt;
}

// ---------------------------------------------------------------------------------------------------
// 4. Files
// ---------------------------------------------------------------------------------------------------

namespace {

enum class Bom { None, Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

Bom bomOf(const unsigned char* p, size_t n) {
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) return Bom::Utf32Le;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) return Bom::Utf32Be;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return Bom::Utf8;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return Bom::Utf16Le;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return Bom::Utf16Be;
    return Bom::None;
}

// Writes the UTF-8 form of code point `c` at `out`; returns its length.
size_t putUtf8(char* out, uint32_t c) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Converts UTF-16/32 text (after its mark) into `out` (room: 2 bytes per input byte suffice). Returns
// the UTF-8 length, or SIZE_MAX on a malformed sequence.
size_t toUtf8(Bom bom, const unsigned char* p, size_t n, char* out) {
    const bool wide = bom == Bom::Utf32Le || bom == Bom::Utf32Be;
    const bool little = bom == Bom::Utf16Le || bom == Bom::Utf32Le;
    const size_t unit = wide ? 4 : 2;
    if (n % unit) return SIZE_MAX;
    const auto read = [&](size_t i) -> uint32_t {
        uint32_t v = 0;
        for (size_t k = 0; k < unit; ++k) v |= uint32_t{p[i + k]} << (8 * (little ? k : unit - 1 - k));
        return v;
    };
    size_t o = 0;
    for (size_t i = 0; i < n; i += unit) {
        uint32_t c = read(i);
        if (!wide && c >= 0xD800 && c < 0xDC00) {
            if (i + unit >= n) return SIZE_MAX;
            const uint32_t lo = read(i + unit);
            if (lo < 0xDC00 || lo >= 0xE000) return SIZE_MAX;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            i += unit;
        } else if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            return SIZE_MAX;
        }
        o += putUtf8(out + o, c);
    }
    return o;
}

int failWithErrno(lua_State* L, const char* path, bool falseResult) {
    const int err = errno;
    if (falseResult)
        lua_pushboolean(L, 0);
    else
        lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, std::strerror(err));
    return 2;
}

}  // namespace

bool pushFileText(lua_State* L, const char* path, const char*& text, size_t& len, bool& unreadable) {
    unreadable = true;
    struct stat st {};
    if (::stat(path, &st) != 0) return failWithErrno(L, path, false), false;
    if (!S_ISREG(st.st_mode)) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: not a regular file", path);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // The buffer is Lua's, allocated before the file is opened, so nothing can raise while it is open.
    auto* buf = static_cast<unsigned char*>(lua_newuserdatauv(L, size ? size : 1, 0));
    FILE* f = std::fopen(path, "rb");
    if (!f) return failWithErrno(L, path, false), false;
    const size_t got = std::fread(buf, 1, size, f);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError || got != size) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: read error", path);
        return false;
    }
    unreadable = false;
    const Bom bom = bomOf(buf, size);
    text = reinterpret_cast<const char*>(buf);
    len = size;
    if (bom == Bom::None) return true;
    if (bom == Bom::Utf8) {
        text += 3;
        len -= 3;
        return true;
    }
    const size_t skip = bom == Bom::Utf16Le || bom == Bom::Utf16Be ? 2 : 4;
    char* out = static_cast<char*>(lua_newuserdatauv(L, 2 * size + 1, 0));
    const size_t n = toUtf8(bom, buf + skip, size - skip, out);
    if (n == SIZE_MAX) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: malformed text after its byte-order mark", path);
        return false;
    }
    lua_remove(L, -2);
    text = out;
    len = n;
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------------------
// 5. Lua functions
// ---------------------------------------------------------------------------------------------------

// decode(text) or decode(lightuserdata, length): the bytes at a C address a host function handed out.
int json_decode(lua_State* L) {
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
        const lua_Integer n = luaL_checkinteger(L, 2);
        luaL_argcheck(L, n >= 0, 2, "length must not be negative");
        const auto* p = static_cast<const char*>(lua_touserdata(L, 1));
        luaL_argcheck(L, p || n == 0, 1, "null address");
        return decodeBuffer(L, p ? p : "", static_cast<size_t>(n));
    }
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    return decodeBuffer(L, s, len);
}

int json_encode(lua_State* L) {
    luaL_checkany(L, 1);
    const EncodeOptions opt = readOptions(L, 2);
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(kUpObjectMark));
    lua_pushvalue(L, lua_upvalueindex(kUpArrayMark));
    return encodeWith(L, 1, opt, lua_upvalueindex(kUpEncoder), 2);
}

int json_load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const char* text = nullptr;
    size_t len = 0;
    bool unreadable = false;
    if (!pushFileText(L, path, text, len, unreadable)) {
        if (unreadable) return luaL_error(L, "error while open file: %s", path);
        return 2;
    }
    return decodeBuffer(L, text, len);
}

// dump(value, file[, options]): the options are checked before the file name; the value is encoded
// before the file is opened, so a value that cannot be encoded leaves no file behind.
int json_dump(lua_State* L) {
    luaL_checkany(L, 1);
    const EncodeOptions opt = readOptions(L, 3);
    const char* path = luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(kUpObjectMark));
    lua_pushvalue(L, lua_upvalueindex(kUpArrayMark));
    encodeWith(L, 1, opt, lua_upvalueindex(kUpEncoder), 3);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    FILE* f = std::fopen(path, "wb");
    if (!f) return luaL_error(L, "error while open file: %s", path);
    const bool wrote = std::fwrite(text, 1, len, f) == len;
    const int writeErr = errno;
    const bool closed = std::fclose(f) == 0;  // a full disk may only show here
    if (!wrote) errno = writeErr;
    if (!wrote || !closed) return luaL_error(L, "error while write file: %s (%s)", path, std::strerror(errno));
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

void newCoderMeta(lua_State* L, const char* name, lua_CFunction gc, lua_CFunction close) {
    newFinalizedMeta(L, name, gc, close);
    lua_pop(L, 1);
}

}  // namespace
}  // namespace json

int luaopen_rapidjson(lua_State* L) {
    using namespace json;
    static const luaL_Reg kFuncs[] = {{"decode", json_decode}, {"encode", json_encode}, {"load", json_load},
                                      {"dump", json_dump},     {"object", json_object}, {"array", json_array},
                                      {nullptr, nullptr}};

    newCoderMeta(L, kDecoderMeta, decoderGc, decoderClose);
    newCoderMeta(L, kEncoderMeta, encoderGc, nullptr);

    lua_createtable(L, 0, 12);
    pushMarks(L);
    newCoder<Decoder>(L, kDecoderMeta);
    newCoder<Encoder>(L, kEncoderMeta);
    luaL_setfuncs(L, kFuncs, 4);

    pushNull(L);
    lua_setfield(L, -2, "null");
    lua_pushliteral(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    lua_pushliteral(L, RAPIDJSON_VERSION_STRING);
    lua_setfield(L, -2, "_VERSION");
    luaopen_document(L);
    return 1;
}

}  // namespace rh::modules
