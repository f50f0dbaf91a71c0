// The "pb" module: protocol buffers for scripts.
//
// Sections
//   1. module state: the current schema, options, the encode buffer
//   2. running C++ work (descriptor building) away from Lua errors
//   3. the Lua functions and the opener
//
// The schema (descriptor pool and field tables) is a Lua userdata; pb.clear() replaces it with a new one.
// Every call keeps the schema it started with on its stack, so a schema in use is never freed under it.
// Decoded messages get a metatable whose __index holds the defaults of their singular scalar and enum
// fields (not of oneof members, repeated, map or message fields): a missing field reads as its default
// while pairs() and re-encoding see only what was on the wire.

#include <google/protobuf/descriptor.pb.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <lua.hpp>
#include <new>
#include <string>

#include "modules/modules.h"
#include "modules/pb_codec.h"
#include "modules/pb_schema.h"

namespace rh::modules {
namespace {

using pb::Buffer;
using pb::MsgInfo;
using pb::Options;
using pb::Schema;
namespace gp = google::protobuf;

// ---------------------------------------------------------------------------------------------------
// 1. Module state
// ---------------------------------------------------------------------------------------------------

constexpr int kUpState = 1;    // table: [1] = the current schema userdata
constexpr int kUpOptions = 2;  // Options userdata
constexpr int kUpBuffer = 3;   // the cached encode Buffer userdata

constexpr const char* kSchemaMeta = "rh.pb.schema";
constexpr const char* kBufferMeta = "rh.pb.buffer";
constexpr size_t kKeepBytes = size_t{1} << 20;

// Schema user values.
constexpr int kUvNames = 1;       // type name as given by scripts -> light userdata MsgInfo*
constexpr int kUvDefaults = 2;    // MsgInfo::index -> defaults metatable (rebuilt when options change)
constexpr int kUvFieldNames = 3;  // FieldInfo::slot -> the field's name as a Lua string

int schemaGc(lua_State* L) {
    static_cast<Schema*>(lua_touserdata(L, 1))->~Schema();
    return 0;
}

int bufferGc(lua_State* L) {
    auto* b = static_cast<Buffer*>(lua_touserdata(L, 1));
    std::free(b->data);
    b->data = nullptr;
    return 0;
}

int bufferClose(lua_State* L) {
    auto* b = static_cast<Buffer*>(lua_touserdata(L, 1));
    b->busy = false;
    if (b->cap > kKeepBytes) {
        std::free(b->data);
        *b = Buffer{};
    }
    return 0;
}

void pushNewSchema(lua_State* L) {
    void* mem = lua_newuserdatauv(L, sizeof(Schema), 3);
    bool ok = false;
    try {
        new (mem) Schema();
        ok = true;
    } catch (const std::bad_alloc&) {
    }
    if (!ok) luaL_error(L, "not enough memory");
    luaL_setmetatable(L, kSchemaMeta);
    lua_newtable(L);
    lua_setiuservalue(L, -2, kUvNames);
    lua_newtable(L);
    lua_setiuservalue(L, -2, kUvDefaults);
    lua_newtable(L);
    lua_setiuservalue(L, -2, kUvFieldNames);
}

// Pushes the current schema and returns it.
Schema* pushSchema(lua_State* L) {
    lua_rawgeti(L, lua_upvalueindex(kUpState), 1);
    return static_cast<Schema*>(lua_touserdata(L, -1));
}

Options& options(lua_State* L) { return *static_cast<Options*>(lua_touserdata(L, lua_upvalueindex(kUpOptions))); }

// Pushes the cached buffer (or a fresh one when it is in use by a call further down the stack, through
// a finalizer), marked busy, in a to-be-closed slot.
Buffer* acquireBuffer(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(kUpBuffer));
    auto* b = static_cast<Buffer*>(lua_touserdata(L, -1));
    if (b->busy) {
        lua_pop(L, 1);
        b = new (lua_newuserdatauv(L, sizeof(Buffer), 0)) Buffer{};
        luaL_setmetatable(L, kBufferMeta);
    }
    b->busy = true;
    b->size = 0;
    lua_toclose(L, -1);
    return b;
}

// ---------------------------------------------------------------------------------------------------
// 2. C++ work, away from Lua errors
// ---------------------------------------------------------------------------------------------------

// The outcome of C++ work, with its message copied out so no std::string outlives the work's scope.
struct Outcome {
    bool ok = false;
    char msg[768] = {};
};

void copyMessage(Outcome& o, const std::string& s) { std::snprintf(o.msg, sizeof o.msg, "%s", s.c_str()); }

template <class F>
Outcome runCxx(F&& work) {
    Outcome o;
    try {
        std::string err;
        o.ok = work(err);
        if (!o.ok) copyMessage(o, err);
    } catch (const std::exception& e) {
        o.ok = false;
        copyMessage(o, e.what());
    }
    return o;
}

// The field table of the message type named by the string at `nameIdx`, or null. The schema is at
// `schemaIdx`. Found types are remembered under the name as given.
MsgInfo* lookupMessage(lua_State* L, int schemaIdx, int nameIdx) {
    lua_getiuservalue(L, schemaIdx, kUvNames);
    lua_pushvalue(L, nameIdx);
    if (lua_rawget(L, -2) == LUA_TLIGHTUSERDATA) {
        auto* mi = static_cast<MsgInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 2);
        return mi;
    }
    lua_pop(L, 1);
    size_t len = 0;
    const char* name = lua_tolstring(L, nameIdx, &len);
    auto* schema = static_cast<Schema*>(lua_touserdata(L, schemaIdx));
    MsgInfo* mi = nullptr;
    const Outcome o = runCxx([&](std::string&) {
        if (const gp::Descriptor* d = schema->findMessage({name, len})) mi = schema->info(d);
        return true;
    });
    if (!o.ok) luaL_error(L, "%s", o.msg);
    if (mi) {
        lua_pushvalue(L, nameIdx);
        lua_pushlightuserdata(L, mi);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return mi;
}

MsgInfo* checkMessage(lua_State* L, int schemaIdx, int nameIdx) {
    luaL_checkstring(L, nameIdx);
    MsgInfo* mi = lookupMessage(L, schemaIdx, nameIdx);
    if (!mi) luaL_error(L, "unknown message type '%s'", lua_tostring(L, nameIdx));
    return mi;
}

const gp::EnumDescriptor* findEnum(lua_State* L, Schema* schema, int nameIdx) {
    size_t len = 0;
    const char* name = lua_tolstring(L, nameIdx, &len);
    const gp::EnumDescriptor* e = nullptr;
    const Outcome o = runCxx([&](std::string&) {
        e = schema->findEnum({name, len});
        return true;
    });
    if (!o.ok) luaL_error(L, "%s", o.msg);
    return e;
}

// ---------------------------------------------------------------------------------------------------
// 3. Lua functions
// ---------------------------------------------------------------------------------------------------

int pushOutcome(lua_State* L, const Outcome& o) {
    lua_pushboolean(L, o.ok);
    if (o.ok) return 1;
    lua_pushstring(L, o.msg);
    return 2;
}

int pb_load(lua_State* L) {
    size_t len = 0;
    const char* bytes = luaL_checklstring(L, 1, &len);
    Schema* schema = pushSchema(L);
    return pushOutcome(L, runCxx([&](std::string& err) { return schema->loadSet({bytes, len}, err); }));
}

// Without a file name, the text gets a name of its own content, so loading the same text twice is
// harmless while different texts never collide.
int pb_loadproto(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    char name[64];
    const char* filename = luaL_optstring(L, 2, nullptr);
    if (!filename) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
        std::snprintf(name, sizeof name, "loadproto_%016llx.proto", static_cast<unsigned long long>(h));
        filename = name;
    }
    Schema* schema = pushSchema(L);
    return pushOutcome(L, runCxx([&](std::string& err) { return schema->loadProto({text, len}, filename, err); }));
}

int pb_encode(lua_State* L) {
    lua_settop(L, 2);
    pushSchema(L);  // slot 3: keeps this schema alive for the whole call
    MsgInfo* mi = checkMessage(L, 3, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getiuservalue(L, 3, kUvFieldNames);  // slot 4
    Buffer* b = acquireBuffer(L);
    pb::encodeMessage(L, *b, 4, mi, 2);
    lua_pushlstring(L, b->data ? b->data : "", b->size);
    return 1;
}

int pb_decode(lua_State* L) {
    lua_settop(L, 2);
    size_t len = 0;
    const char* data = lua_isnil(L, 2) ? "" : luaL_checklstring(L, 2, &len);
    pushSchema(L);  // slot 3
    MsgInfo* mi = checkMessage(L, 3, 1);
    lua_getiuservalue(L, 3, kUvFieldNames);  // slot 4
    lua_getiuservalue(L, 3, kUvDefaults);    // slot 5
    pb::DecodeError err;
    if (!pb::decodeMessage(L, options(L), 4, 5, mi, data, len, err)) {
        lua_settop(L, 5);
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s at byte %d", mi->fullName.c_str(), err.what, static_cast<int>(err.offset));
        return 2;
    }
    return 1;
}

int pb_clear(lua_State* L) {
    pushNewSchema(L);
    lua_rawseti(L, lua_upvalueindex(kUpState), 1);
    return 0;
}

int pb_option(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    Options& o = options(L);
    if (std::strcmp(name, "enum_as_name") == 0)
        o.enumAsName = true;
    else if (std::strcmp(name, "enum_as_value") == 0)
        o.enumAsName = false;
    else if (std::strcmp(name, "int64_as_number") == 0)
        o.int64AsString = false;
    else if (std::strcmp(name, "int64_as_string") == 0)
        o.int64AsString = true;
    else
        return luaL_argerror(L, 1, lua_pushfstring(L, "unknown option '%s'", name));
    // Defaults depend on both options: drop the cached default metatables.
    pushSchema(L);
    lua_newtable(L);
    lua_setiuservalue(L, -2, kUvDefaults);
    return 0;
}

void pushFullName(lua_State* L, const std::string& fullName) { lua_pushfstring(L, ".%s", fullName.c_str()); }

// Appends name, basename, kind of `d` and of everything nested in it to the list at `list`.
void listMessage(lua_State* L, int list, lua_Integer& n, const gp::Descriptor* d);

void listEnum(lua_State* L, int list, lua_Integer& n, const gp::EnumDescriptor* e) {
    pushFullName(L, e->full_name());
    lua_rawseti(L, list, ++n);
    lua_pushstring(L, e->name().c_str());
    lua_rawseti(L, list, ++n);
    lua_pushliteral(L, "enum");
    lua_rawseti(L, list, ++n);
}

void listMessage(lua_State* L, int list, lua_Integer& n, const gp::Descriptor* d) {
    pushFullName(L, d->full_name());
    lua_rawseti(L, list, ++n);
    lua_pushstring(L, d->name().c_str());
    lua_rawseti(L, list, ++n);
    lua_pushstring(L, d->options().map_entry() ? "map" : "message");
    lua_rawseti(L, list, ++n);
    for (int i = 0; i < d->enum_type_count(); ++i) listEnum(L, list, n, d->enum_type(i));
    for (int i = 0; i < d->nested_type_count(); ++i) listMessage(L, list, n, d->nested_type(i));
}

int typesNext(lua_State* L) {
    const lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
    if (lua_rawgeti(L, lua_upvalueindex(1), 3 * i + 1) == LUA_TNIL) return 1;
    lua_rawgeti(L, lua_upvalueindex(1), 3 * i + 2);
    lua_rawgeti(L, lua_upvalueindex(1), 3 * i + 3);
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(2));
    return 3;
}

// pb.types(): an iterator over (full name, basename, "message" | "map" | "enum") of every loaded type,
// taken as a snapshot when called.
int pb_types(lua_State* L) {
    Schema* schema = pushSchema(L);
    lua_newtable(L);
    const int list = lua_gettop(L);
    lua_Integer n = 0;
    // By index: a finalizer that loads more files while we push may grow the vector.
    for (size_t f = 0; f < schema->files().size(); ++f) {
        const gp::FileDescriptor* file = schema->files()[f];
        for (int i = 0; i < file->enum_type_count(); ++i) listEnum(L, list, n, file->enum_type(i));
        for (int i = 0; i < file->message_type_count(); ++i) listMessage(L, list, n, file->message_type(i));
    }
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, typesNext, 2);
    return 1;
}

// pb.type(name) -> full name, basename, "message" | "map" | "enum"; nothing when unknown.
int pb_type(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_settop(L, 1);
    Schema* schema = pushSchema(L);
    if (MsgInfo* mi = lookupMessage(L, 2, 1)) {
        lua_pushstring(L, mi->fullName.c_str());
        lua_pushstring(L, mi->desc->name().c_str());
        lua_pushstring(L, mi->desc->options().map_entry() ? "map" : "message");
        return 3;
    }
    if (const gp::EnumDescriptor* e = findEnum(L, schema, 1)) {
        pushFullName(L, e->full_name());
        lua_pushstring(L, e->name().c_str());
        lua_pushliteral(L, "enum");
        return 3;
    }
    return 0;
}

const char* labelOf(const gp::FieldDescriptor* fd) {
    if (fd->is_repeated()) return "repeated";
    if (fd->is_required()) return "required";
    return "optional";
}

// pb.fields(type) -> a list of {name=, number=, type=, label= [, oneof=] [, default=]} in declaration
// order; for an enum, a list of {name=, number=}. Nothing when the type is unknown.
int pb_fields(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_settop(L, 1);
    Schema* schema = pushSchema(L);
    if (MsgInfo* mi = lookupMessage(L, 2, 1)) {
        lua_createtable(L, static_cast<int>(mi->fields.size()), 0);
        lua_Integer n = 0;
        for (const pb::FieldInfo& f : mi->fields) {
            lua_createtable(L, 0, 6);
            lua_pushstring(L, f.name.c_str());
            lua_setfield(L, -2, "name");
            lua_pushinteger(L, f.number);
            lua_setfield(L, -2, "number");
            if (f.fd->message_type())
                pushFullName(L, f.fd->message_type()->full_name());
            else if (f.enumType)
                pushFullName(L, f.enumType->full_name());
            else
                lua_pushstring(L, f.fd->type_name());
            lua_setfield(L, -2, "type");
            lua_pushstring(L, labelOf(f.fd));
            lua_setfield(L, -2, "label");
            if (const gp::OneofDescriptor* o = f.fd->real_containing_oneof()) {
                lua_pushstring(L, o->name().c_str());
                lua_setfield(L, -2, "oneof");
            }
            if (f.fd->has_default_value()) {
                pb::pushDefault(L, options(L), f);
                lua_setfield(L, -2, "default");
            }
            lua_rawseti(L, -2, ++n);
        }
        return 1;
    }
    if (const gp::EnumDescriptor* e = findEnum(L, schema, 1)) {
        lua_createtable(L, e->value_count(), 0);
        for (int i = 0; i < e->value_count(); ++i) {
            lua_createtable(L, 0, 2);
            lua_pushstring(L, e->value(i)->name().c_str());
            lua_setfield(L, -2, "name");
            lua_pushinteger(L, e->value(i)->number());
            lua_setfield(L, -2, "number");
            lua_rawseti(L, -2, i + 1);
        }
        return 1;
    }
    return 0;
}

// pb.enum(type, name) -> number; pb.enum(type, number) -> name; nil when the enum has no such value.
int pb_enum(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    Schema* schema = pushSchema(L);
    const gp::EnumDescriptor* e = findEnum(L, schema, 1);
    if (!e) return luaL_error(L, "unknown enum type '%s'", lua_tostring(L, 1));
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int isnum = 0;
        const lua_Integer v = lua_tointegerx(L, 2, &isnum);
        const gp::EnumValueDescriptor* ev = nullptr;
        if (isnum && v >= INT32_MIN && v <= INT32_MAX) ev = e->FindValueByNumber(static_cast<int>(v));
        if (!ev) return 0;
        lua_pushstring(L, ev->name().c_str());
        return 1;
    }
    size_t len = 0;
    const char* name = luaL_checklstring(L, 2, &len);
    for (int i = 0; i < e->value_count(); ++i) {
        if (e->value(i)->name() == std::string_view(name, len)) {
            lua_pushinteger(L, e->value(i)->number());
            return 1;
        }
    }
    return 0;
}

void newMeta(lua_State* L, const char* name, lua_CFunction gc, lua_CFunction close) {
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    if (close) {
        lua_pushcfunction(L, close);
        lua_setfield(L, -2, "__close");
    }
    lua_pop(L, 1);
}

}  // namespace

int luaopen_pb(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"load", pb_load},     {"loadproto", pb_loadproto}, {"encode", pb_encode},
                                      {"decode", pb_decode}, {"clear", pb_clear},         {"option", pb_option},
                                      {"types", pb_types},   {"type", pb_type},           {"fields", pb_fields},
                                      {"enum", pb_enum},     {nullptr, nullptr}};

    newMeta(L, kSchemaMeta, schemaGc, nullptr);
    newMeta(L, kBufferMeta, bufferGc, bufferClose);

    lua_createtable(L, 0, 12);
    lua_createtable(L, 1, 0);  // state
    pushNewSchema(L);
    lua_rawseti(L, -2, 1);
    new (lua_newuserdatauv(L, sizeof(Options), 0)) Options{};
    new (lua_newuserdatauv(L, sizeof(Buffer), 0)) Buffer{};
    luaL_setmetatable(L, kBufferMeta);
    luaL_setfuncs(L, kFuncs, 3);
    lua_pushliteral(L, "pb");
    lua_setfield(L, -2, "_NAME");
    return 1;
}

}  // namespace rh::modules
