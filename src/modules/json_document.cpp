// The object half of the "rapidjson" module: Document (a JSON DOM addressed by JSON Pointer),
// SchemaDocument and SchemaValidator (JSON Schema draft 4 as RapidJSON implements it).
//
// Each object is a userdata holding the RapidJSON object; its finalizer destroys it. RapidJSON work
// that builds C++ temporaries (pointers, string buffers) runs in helpers that return before anything
// can raise a Lua error.

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/pointer.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <new>
#include <optional>

#include "modules/json_internal.h"

namespace rh::modules::json {
namespace {

constexpr const char* kDocumentMeta = "rapidjson.Document";
constexpr const char* kSchemaMeta = "rapidjson.SchemaDocument";
constexpr const char* kValidatorMeta = "rapidjson.SchemaValidator";

struct Doc {
    rapidjson::Document d;
};

struct SchemaDoc {
    rapidjson::Document source;  // kept: the schema may refer into it
    std::optional<rapidjson::SchemaDocument> schema;
};

struct Validator {
    std::optional<rapidjson::SchemaValidator> v;
};

template <class T>
T* newObject(lua_State* L, const char* meta, int userValues) {
    void* mem = lua_newuserdatauv(L, sizeof(T), userValues);
    T* obj = nullptr;
    try {
        obj = new (mem) T();
    } catch (const std::bad_alloc&) {
    }
    if (!obj) luaL_error(L, "not enough memory");
    luaL_setmetatable(L, meta);
    return obj;
}

// Parses [s, s + len) into `d`; on failure writes a message into `msg`.
bool parseText(rapidjson::Document& d, const char* s, size_t len, char (&msg)[160]) {
    if (std::memchr(s, 0, len)) {
        std::snprintf(msg, sizeof msg, "Invalid value. (at Offset %zu)",
                      static_cast<size_t>(static_cast<const char*>(std::memchr(s, 0, len)) - s));
        return false;
    }
    rapidjson::MemoryStream bytes(s, len);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
    const rapidjson::ParseResult r = parseDocument<kParseFlags>(d, in, s, len);
    if (!r.IsError()) return true;
    std::snprintf(msg, sizeof msg, "%s (at Offset %zu)", rapidjson::GetParseError_En(r.Code()), r.Offset());
    d.SetNull();
    return false;
}

// Fills `d` from the Lua value at `idx`: a JSON text when a string, a copy of a Document, else the value
// itself (raising when it cannot be converted). Leaves nothing on the stack; false with `msg` when the
// text is not valid JSON.
bool fillFrom(lua_State* L, rapidjson::Document& d, int idx, char (&msg)[160]) {
    idx = lua_absindex(L, idx);
    if (lua_type(L, idx) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return parseText(d, s, len, msg);
    }
    if (auto* other = static_cast<Doc*>(luaL_testudata(L, idx, kDocumentMeta))) {
        d.CopyFrom(other->d, d.GetAllocator());
        return true;
    }
    encodeToText(L, idx, EncodeOptions{false, false, false, kMaxDecodeDepth, true});
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    const bool ok = parseText(d, s, len, msg);
    lua_pop(L, 1);
    return ok;
}

Doc* checkDoc(lua_State* L) { return static_cast<Doc*>(luaL_checkudata(L, 1, kDocumentMeta)); }

int failure(lua_State* L, const char* msg) {
    lua_pushboolean(L, 0);
    lua_pushstring(L, msg);
    return 2;
}

// Parse failures of a document's own methods come as nil and a message.
int nilFailure(lua_State* L, const char* msg) {
    lua_pushnil(L);
    lua_pushstring(L, msg);
    return 2;
}

// The value `pointer` names in `root`: 1 found, 0 absent, -1 not a valid pointer.
int resolve(const rapidjson::Value& root, const char* pointer, size_t len, const rapidjson::Value*& out) {
    const rapidjson::Pointer p(pointer, len);
    if (!p.IsValid()) return -1;
    out = p.Get(root);
    return out ? 1 : 0;
}

// Moves `value` to where `pointer` names in `root`, creating what is missing; false when invalid.
bool place(rapidjson::Document& root, const char* pointer, size_t len, rapidjson::Value& value) {
    const rapidjson::Pointer p(pointer, len);
    if (!p.IsValid()) return false;
    p.Set(root, value, root.GetAllocator());
    return true;
}

// rapidjson.Document([t or text]): invalid text gives a null document.
int document_new(lua_State* L) {
    const bool none = lua_isnone(L, 1);
    const int type = lua_type(L, 1);
    if (!none && type != LUA_TSTRING && type != LUA_TTABLE)
        return luaL_argerror(L, 1, lua_pushfstring(L, "none, string or table expected, got %s", luaL_typename(L, 1)));
    lua_settop(L, 1);
    Doc* doc = newObject<Doc>(L, kDocumentMeta, 0);
    if (none) return 1;
    char msg[160];
    fillFrom(L, doc->d, 1, msg);  // the document stays null when the text is not JSON
    return 1;
}

int doc_parse(lua_State* L) {
    Doc* doc = checkDoc(L);
    size_t len = 0;
    const char* s = luaL_checklstring(L, 2, &len);
    char msg[160];
    if (!parseText(doc->d, s, len, msg)) return nilFailure(L, msg);
    lua_pushboolean(L, 1);
    return 1;
}

int doc_parseFile(lua_State* L) {
    Doc* doc = checkDoc(L);
    const char* path = luaL_checkstring(L, 2);
    const char* text = nullptr;
    size_t len = 0;
    bool unreadable = false;
    if (!pushFileText(L, path, text, len, unreadable)) return 2;
    char msg[160];
    if (!parseText(doc->d, text, len, msg)) return nilFailure(L, msg);
    lua_pushboolean(L, 1);
    return 1;
}

// doc:get(pointer[, default]): the value there, or `default` (nil) when there is none.
int doc_get(lua_State* L) {
    Doc* doc = checkDoc(L);
    size_t len = 0;
    const char* pointer = luaL_checklstring(L, 2, &len);
    lua_settop(L, 3);
    const rapidjson::Value* v = nullptr;
    const int found = resolve(doc->d, pointer, len, v);
    if (found < 0) return luaL_error(L, "invalid JSON pointer '%s'", pointer);
    if (found == 0) return 1;
    const int n = pushValueOrFailure(L, *v);
    if (n == 2) return lua_error(L);
    return 1;
}

// doc:set(pointer, value): puts the value there, creating the objects and arrays on the way.
int doc_set(lua_State* L) {
    Doc* doc = checkDoc(L);
    size_t len = 0;
    const char* pointer = luaL_checklstring(L, 2, &len);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    Doc* value = newObject<Doc>(L, kDocumentMeta, 0);  // a Lua-owned temporary
    char msg[160];
    bool ok = false;
    if (auto* other = static_cast<Doc*>(luaL_testudata(L, 3, kDocumentMeta))) {
        value->d.CopyFrom(other->d, doc->d.GetAllocator());
        ok = true;
    } else if (lua_type(L, 3) == LUA_TSTRING) {
        value->d.SetString(lua_tostring(L, 3), static_cast<rapidjson::SizeType>(lua_rawlen(L, 3)),
                           doc->d.GetAllocator());
        ok = true;
    } else {
        ok = fillFrom(L, value->d, 3, msg);
        if (ok) {
            rapidjson::Value copy(value->d, doc->d.GetAllocator());
            static_cast<rapidjson::Value&>(value->d).Swap(
                copy);  // now in doc's allocator; the old value lives on in the temporary's pool
        }
    }
    if (!ok) return luaL_error(L, "%s", msg);
    if (!place(doc->d, pointer, len, value->d)) return luaL_error(L, "invalid JSON pointer '%s'", pointer);
    lua_settop(L, 1);
    return 1;
}

// doc:stringify([{pretty = b}]): the JSON text of the document as it is held.
int doc_stringify(lua_State* L) {
    Doc* doc = checkDoc(L);
    const EncodeOptions opt = readOptions(L, 2);
    lua_settop(L, 1);
    pushDomText(L, doc->d, opt.pretty);
    return 1;
}

// doc:save(file[, options]): true, or false and a message.
int doc_save(lua_State* L) {
    checkDoc(L);
    const char* path = luaL_checkstring(L, 2);
    lua_settop(L, 3);
    lua_pushcfunction(L, doc_stringify);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 1);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(text, 1, len, f) == len;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) return failure(L, lua_pushfstring(L, "%s: %s", path, std::strerror(errno)));
    lua_pushboolean(L, 1);
    return 1;
}

// rapidjson.SchemaDocument([doc or t or text]): none, or empty or invalid text, is the empty schema
// (everything valid).
int schema_new(lua_State* L) {
    const bool none = lua_isnone(L, 1);
    const int type = lua_type(L, 1);
    if (!none && type != LUA_TSTRING && type != LUA_TTABLE && !luaL_testudata(L, 1, kDocumentMeta))
        return luaL_argerror(
            L, 1,
            lua_pushfstring(L, "none, string, table or rapidjson.Document expected, got %s", luaL_typename(L, 1)));
    lua_settop(L, 1);
    SchemaDoc* sd = newObject<SchemaDoc>(L, kSchemaMeta, 0);
    char msg[160];
    if (none || !fillFrom(L, sd->source, 1, msg)) sd->source.SetObject();
    bool ok = false;
    try {
        sd->schema.emplace(sd->source);
        ok = true;
    } catch (const std::bad_alloc&) {
    }
    if (!ok) return luaL_error(L, "not enough memory");
    return 1;
}

// rapidjson.SchemaValidator(sd): keeps the schema document alive as its user value.
int validator_new(lua_State* L) {
    auto* sd = static_cast<SchemaDoc*>(luaL_checkudata(L, 1, kSchemaMeta));
    lua_settop(L, 1);
    Validator* v = newObject<Validator>(L, kValidatorMeta, 1);
    lua_pushvalue(L, 1);
    lua_setiuservalue(L, -2, 1);
    bool ok = false;
    try {
        v->v.emplace(*sd->schema);
        ok = true;
    } catch (const std::bad_alloc&) {
    }
    if (!ok) return luaL_error(L, "not enough memory");
    return 1;
}

// What failed, as "invalid "keyword" in document at pointer "#/a"".
void describe(const rapidjson::SchemaValidator& v, char (&msg)[160]) {
    rapidjson::StringBuffer where;
    v.GetInvalidDocumentPointer().StringifyUriFragment(where);
    std::snprintf(msg, sizeof msg, "invalid \"%s\" in document at pointer \"%s\"", v.GetInvalidSchemaKeyword(),
                  where.GetString());
}

// validator:validate(doc): true, or false and a message. `doc` is a Document, a JSON text or a value.
int validator_validate(lua_State* L) {
    auto* v = static_cast<Validator*>(luaL_checkudata(L, 1, kValidatorMeta));
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    auto* doc = static_cast<Doc*>(luaL_testudata(L, 2, kDocumentMeta));
    if (!doc) {
        doc = newObject<Doc>(L, kDocumentMeta, 0);
        char msg[160];
        if (!fillFrom(L, doc->d, 2, msg)) return failure(L, msg);
    }
    v->v->Reset();
    if (doc->d.Accept(*v->v) && v->v->IsValid()) {
        v->v->Reset();
        lua_pushboolean(L, 1);
        return 1;
    }
    char msg[160];
    describe(*v->v, msg);
    v->v->Reset();
    return failure(L, msg);
}

void newClass(lua_State* L, const char* meta, lua_CFunction finalizer, const luaL_Reg* methods) {
    luaL_newmetatable(L, meta);
    lua_pushcfunction(L, finalizer);
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

// The finalizers check the userdata's type: a hand-made call with something else does nothing. A
// finalised object loses its metatable, so a second call does nothing either and its methods no longer
// accept it.
template <class T>
void finalise(lua_State* L, const char* meta) {
    if (auto* p = static_cast<T*>(luaL_testudata(L, 1, meta))) {
        p->~T();
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
}
int docGc(lua_State* L) {
    finalise<Doc>(L, kDocumentMeta);
    return 0;
}
int schemaGc(lua_State* L) {
    finalise<SchemaDoc>(L, kSchemaMeta);
    return 0;
}
int validatorGc(lua_State* L) {
    finalise<Validator>(L, kValidatorMeta);
    return 0;
}

}  // namespace

// Adds the three constructors to the module table on the top of the stack.
int luaopen_document(lua_State* L) {
    static const luaL_Reg kDocMethods[] = {{"parse", doc_parse}, {"parseFile", doc_parseFile}, {"get", doc_get},
                                           {"set", doc_set},     {"stringify", doc_stringify}, {"save", doc_save},
                                           {nullptr, nullptr}};
    static const luaL_Reg kNoMethods[] = {{nullptr, nullptr}};
    static const luaL_Reg kValidatorMethods[] = {{"validate", validator_validate}, {nullptr, nullptr}};
    newClass(L, kDocumentMeta, docGc, kDocMethods);
    newClass(L, kSchemaMeta, schemaGc, kNoMethods);
    newClass(L, kValidatorMeta, validatorGc, kValidatorMethods);
    lua_pushcfunction(L, document_new);
    lua_setfield(L, -2, "Document");
    lua_pushcfunction(L, schema_new);
    lua_setfield(L, -2, "SchemaDocument");
    lua_pushcfunction(L, validator_new);
    lua_setfield(L, -2, "SchemaValidator");
    return 0;
}

}  // namespace rh::modules::json
