// The "pb" module: protocol buffers for scripts.
//
// Sections
//   1. module state: the current type database (a "state"), its compiled tables, options
//   2. running C++ work away from Lua errors; looking types up
//   3. loading and clearing
//   4. encode, decode, pack, unpack
//   5. reflection: types, fields, enums, defaults, hooks
//   6. options, states, hexadecimal text; the opener
//
// A state is a userdata holding the Db and the options; its user values are its compiled tables (a
// "generation", dropped whenever the definitions, hooks or default tables change), its hooks and the
// defaults tables scripts set. Every call keeps the state and generation it started with on its stack, so
// neither is freed under it, even when a hook loads or clears types.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <lua.hpp>
#include <new>
#include <string>
#include <vector>

#include "modules/module_meta.h"
#include "modules/modules.h"
#include "modules/pb_buffer.h"
#include "modules/pb_codec.h"
#include "modules/pb_schema.h"

namespace rh::modules {
namespace {

using pb::Buffer;
using pb::Compiled;
using pb::Db;
using pb::FieldInfo;
using pb::MsgInfo;
using pb::Options;
using FT = pb::FT;

// ---------------------------------------------------------------------------------------------------
// 1. Module state
// ---------------------------------------------------------------------------------------------------

constexpr int kUpState = 1;  // table: [1] = the current state userdata (nil: a fresh one when needed)
constexpr int kUpCall = 2;   // the cached Call userdata, taken by a call when no other call holds it

constexpr const char* kStateMeta = "pb.State";
constexpr const char* kSlotKey = "rh.pb.stateslot";
constexpr const char* kGenerationMeta = "rh.pb.generation";
constexpr const char* kOptionsMeta = "rh.pb.options";
constexpr size_t kKeepBytes = size_t{1} << 20;

// State user values.
constexpr int kSvGeneration = 1;
constexpr int kSvDecHooks = 2;  // full type name -> function
constexpr int kSvEncHooks = 3;
constexpr int kSvCustom = 4;  // full type name (or "*array", "*map") -> table
constexpr int kStateValues = 4;

// Generation user values.
constexpr int kGvNames = 1;     // FieldInfo::slot -> name string
constexpr int kGvDefaults = 2;  // MsgInfo::index -> defaults table (dropped when options change)
constexpr int kGvDecHooks = 3;  // MsgInfo::index -> function
constexpr int kGvEncHooks = 4;
constexpr int kGvLookup = 5;  // type name as given -> MsgInfo::index
constexpr int kGvState = 6;   // its state, which owns the Db
constexpr int kGvMetas = 7;   // {[1] = "*array" metatable, [2] = "*map" metatable}, or nil when neither is set
constexpr int kGenerationValues = 7;

// Scripts keep `debug`, which reaches every userdata here (upvalues, user values, pb.state()) and its
// metamethods. So each use checks the userdata's type first, and a finalised object loses its metatable:
// a second finalizer call does nothing and no later use takes it.
//
// The metatables are also kept in the registry under their name's address: looking them up there is a
// pointer hash, where luaL_testudata interns the name on every call, which every pb call pays many times.
void pushMeta(lua_State* L, const char* meta) { lua_rawgetp(L, LUA_REGISTRYINDEX, meta); }

void setMeta(lua_State* L, const char* meta) {
    pushMeta(L, meta);
    lua_setmetatable(L, -2);
}

// luaL_newmetatable, kept under the name's address too; leaves the metatable on the stack.
void newMetatable(lua_State* L, const char* meta) {
    luaL_newmetatable(L, meta);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, meta);
}

template <class T>
T* testObject(lua_State* L, int idx, const char* meta) {
    void* p = lua_touserdata(L, idx);
    if (!p || lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    pushMeta(L, meta);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same && lua_rawlen(L, idx) == sizeof(T) ? static_cast<T*>(p) : nullptr;
}

// A state's type database and a generation's compiled tables are used through raw pointers for a whole
// call, and a call can run script code (hooks, finalizers) that finalises them by hand. So they live in a
// Held: a call pins what it uses (undone by a to-be-closed slot, on return and on error alike), and a
// finalizer that finds it pinned only dooms it; the last unpin destroys it. A doomed object is refused
// by every later call, as a finalised one is.
template <class T>
struct Held {
    template <class... A>
    explicit Held(A&&... a) : value(std::forward<A>(a)...) {}
    T value;
    int pins = 0;
    bool doomed = false;
    bool alive = true;

    void finish() {
        if (!alive) return;
        value.~T();
        alive = false;
    }
};

template <class T>
Held<T>* testBox(lua_State* L, int idx, const char* meta) {
    auto* h = testObject<Held<T>>(L, idx, meta);
    return h && h->alive && !h->doomed ? h : nullptr;
}

template <class T>
T* testHeld(lua_State* L, int idx, const char* meta) {
    Held<T>* h = testBox<T>(L, idx, meta);
    return h ? &h->value : nullptr;
}

template <class T>
int destroy(lua_State* L, const char* meta) {
    if (auto* h = testObject<Held<T>>(L, 1, meta)) {
        if (h->pins > 0) {
            h->doomed = true;  // a call is using it: its end finishes it
            return 0;
        }
        h->finish();
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
    return 0;
}

// What a state holds besides its tables: the types, and the options (they belong to the state).
struct StateData {
    Db db;
    Options opt;
};

int stateGc(lua_State* L) { return destroy<StateData>(L, kStateMeta); }
int generationGc(lua_State* L) { return destroy<Compiled>(L, kGenerationMeta); }

// What one call holds in its to-be-closed slot: the pins on its state and generation, and the scratch
// buffer encoding writes into. Closing it unpins both (finishing a doomed one) and trims the buffer.
constexpr const char* kCallMeta = "rh.pb.call";
struct Call {
    Held<StateData>* state = nullptr;  // null: the slot is free
    Held<Compiled>* generation = nullptr;
    Buffer buf;
};

template <class T>
void unpin(Held<T>* h) {
    if (h && --h->pins == 0 && h->doomed) h->finish();
}

int callClose(lua_State* L) {
    if (auto* c = testObject<Call>(L, 1, kCallMeta)) {
        unpin(c->generation);
        unpin(c->state);
        c->state = nullptr;
        c->generation = nullptr;
        if (c->buf.cap > kKeepBytes) {
            std::free(c->buf.data);
            c->buf = Buffer{};
        }
    }
    return 0;
}

// The buffer is freed only when no call holds the slot: a finalizer called by hand mid-call does nothing.
int callGc(lua_State* L) {
    auto* c = testObject<Call>(L, 1, kCallMeta);
    if (c && !c->state) {
        std::free(c->buf.data);
        c->buf = Buffer{};
    }
    return 0;
}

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

template <class T, class... Args>
T* newObject(lua_State* L, const char* meta, int userValues, Args&&... args) {
    void* mem = lua_newuserdatauv(L, sizeof(T), userValues);
    T* obj = nullptr;
    try {
        obj = new (mem) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
    }
    if (!obj) luaL_error(L, "not enough memory");
    setMeta(L, meta);
    return obj;
}

// Pushes a new state with the given options (a fresh state has the defaults).
void pushNewState(lua_State* L, const Options& opt = Options{}) {
    newObject<Held<StateData>>(L, kStateMeta, kStateValues)->value.opt = opt;
    for (int uv = kSvDecHooks; uv <= kSvCustom; ++uv) {
        lua_newtable(L);
        lua_setiuservalue(L, -2, uv);
    }
}

// Pushes the current state (making one when there is none) and returns its Db.
void checkStateSlot(lua_State* L) {
    if (!lua_istable(L, lua_upvalueindex(kUpState))) luaL_error(L, "pb: the module's state slot is gone");
}

Held<StateData>* pushStateBox(lua_State* L) {
    checkStateSlot(L);
    if (lua_rawgeti(L, lua_upvalueindex(kUpState), 1) == LUA_TNIL) {
        lua_pop(L, 1);
        pushNewState(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, lua_upvalueindex(kUpState), 1);
    }
    Held<StateData>* box = testBox<StateData>(L, -1, kStateMeta);
    if (!box) luaL_error(L, "pb: the current state has been finalised");
    return box;
}

StateData* pushStateData(lua_State* L) { return &pushStateBox(L)->value; }

Db* pushState(lua_State* L) { return &pushStateData(L)->db; }

// Forgets the compiled tables of the state at `idx`: the next call compiles afresh.
void dropGeneration(lua_State* L, int idx) {
    lua_pushnil(L);
    lua_setiuservalue(L, idx, kSvGeneration);
}

// The user value `uv` of the userdata at `idx`, pushed; raises unless it is a table.
int pushTable(lua_State* L, int idx, int uv) {
    if (lua_getiuservalue(L, idx, uv) != LUA_TTABLE) luaL_error(L, "pb: the state's tables are gone");
    return lua_gettop(L);
}

// What a call works with, at fixed stack slots from `base` on: the state, its generation, and the
// tables the codec reads.
struct Ctx {
    Db* db = nullptr;
    Compiled* gen = nullptr;
    Options* opt = nullptr;
    Buffer* scratch = nullptr;  // the call's own, empty
    int state = 0, generation = 0;
    pb::Tables tabs;
};

// Pushes the state, its generation, the call slot that keeps both whole for the call (and holds its
// scratch buffer), and the codec's tables (up to eleven slots).
Ctx enter(lua_State* L) {
    Ctx c;
    Held<StateData>* stateBox = pushStateBox(L);
    c.db = &stateBox->value.db;
    c.opt = &stateBox->value.opt;
    c.state = lua_gettop(L);
    lua_getiuservalue(L, c.state, kSvGeneration);
    Held<Compiled>* genBox = testBox<Compiled>(L, -1, kGenerationMeta);
    if (!genBox) {  // none yet, or finalised by hand: compile afresh
        lua_pop(L, 1);
        Db* db = c.db;
        genBox = newObject<Held<Compiled>>(L, kGenerationMeta, kGenerationValues, *db);
        for (int uv = kGvNames; uv <= kGvLookup; ++uv) {
            lua_newtable(L);
            lua_setiuservalue(L, -2, uv);
        }
        lua_pushvalue(L, c.state);
        lua_setiuservalue(L, -2, kGvState);
        pushTable(L, c.state, kSvCustom);
        lua_getfield(L, -1, "*array");
        lua_getfield(L, -2, "*map");
        if (lua_istable(L, -1) || lua_istable(L, -2)) {
            lua_createtable(L, 2, 0);
            lua_insert(L, -3);
            lua_rawseti(L, -3, 2);
            lua_rawseti(L, -2, 1);
            lua_setiuservalue(L, -3, kGvMetas);
            lua_pop(L, 1);
        } else {
            lua_pop(L, 3);
        }
        lua_pushvalue(L, -1);
        lua_setiuservalue(L, c.state, kSvGeneration);
    }
    c.generation = lua_gettop(L);
    c.gen = &genBox->value;
    // Both stay whole until this call ends, whatever script code it runs.
    lua_pushvalue(L, lua_upvalueindex(kUpCall));
    auto* call = testObject<Call>(L, -1, kCallMeta);
    if (!call || call->state) {  // in use further down the stack (a hook's call): one of this call's own
        lua_pop(L, 1);
        call = new (lua_newuserdatauv(L, sizeof(Call), 0)) Call{};
        setMeta(L, kCallMeta);
    }
    call->state = stateBox;
    call->generation = genBox;
    call->buf.size = 0;
    ++stateBox->pins;
    ++genBox->pins;
    lua_toclose(L, -1);
    c.scratch = &call->buf;
    c.tabs.names = pushTable(L, c.generation, kGvNames);
    c.tabs.defaults = pushTable(L, c.generation, kGvDefaults);
    c.tabs.custom = pushTable(L, c.state, kSvCustom);
    c.tabs.decHooks = pushTable(L, c.generation, kGvDecHooks);
    c.tabs.encHooks = pushTable(L, c.generation, kGvEncHooks);
    if (lua_getiuservalue(L, c.generation, kGvMetas) == LUA_TTABLE) {  // only when a script set them
        const int metas = lua_gettop(L);
        if (lua_rawgeti(L, metas, 1) == LUA_TTABLE) c.tabs.arrayMeta = lua_gettop(L);
        if (lua_rawgeti(L, metas, 2) == LUA_TTABLE) c.tabs.mapMeta = lua_gettop(L);
    }
    return c;
}

// ---------------------------------------------------------------------------------------------------
// 2. Looking types up
// ---------------------------------------------------------------------------------------------------

// After compiling: which enum types have hooks.
void markFreshEnums(lua_State* L, const Ctx& c) {
    std::vector<pb::EnumInfo*> fresh = c.gen->takeFreshEnums();
    pushTable(L, c.state, kSvDecHooks);
    pushTable(L, c.state, kSvEncHooks);
    const int dec = lua_gettop(L) - 1;
    for (pb::EnumInfo* e : fresh) {
        for (int k = 0; k < 2; ++k) {
            lua_pushlstring(L, e->fullName.data(), e->fullName.size());
            if (lua_rawget(L, dec + k) == LUA_TFUNCTION) {
                (k == 0 ? e->decHook : e->encHook) = true;
                lua_rawseti(L, k == 0 ? c.tabs.decHooks : c.tabs.encHooks, e->index);
            } else {
                lua_pop(L, 1);
            }
        }
    }
    lua_pop(L, 2);
    // `fresh` holds only pointers: nothing to destroy when a Lua error leaves this frame.
}

// After compiling: which types have hooks and default tables of the script's.
void markFresh(lua_State* L, const Ctx& c, const std::vector<MsgInfo*>& fresh) {
    markFreshEnums(L, c);
    pushTable(L, c.state, kSvDecHooks);
    pushTable(L, c.state, kSvEncHooks);
    const int dec = lua_gettop(L) - 1;
    for (MsgInfo* mi : fresh) {
        lua_pushlstring(L, mi->fullName.data(), mi->fullName.size());
        const int name = lua_gettop(L);
        for (int k = 0; k < 2; ++k) {
            lua_pushvalue(L, name);
            if (lua_rawget(L, dec + k) == LUA_TFUNCTION) {
                (k == 0 ? mi->decHook : mi->encHook) = true;
                lua_rawseti(L, k == 0 ? c.tabs.decHooks : c.tabs.encHooks, mi->index);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pushvalue(L, name);
        mi->customDefaults = lua_rawget(L, c.tabs.custom) == LUA_TTABLE;
        lua_pop(L, 2);
    }
    lua_pop(L, 2);
}

// The field table of the message type named by the string at `nameIdx`, or null.
MsgInfo* lookupMessage(lua_State* L, const Ctx& c, int nameIdx) {
    pushTable(L, c.generation, kGvLookup);
    lua_pushvalue(L, nameIdx);
    lua_rawget(L, -2);
    int isInt = 0;
    const lua_Integer cached = lua_tointegerx(L, -1, &isInt);
    if (MsgInfo* mi = isInt ? c.gen->infoAt(cached) : nullptr) {
        lua_pop(L, 2);
        return mi;
    }
    lua_pop(L, 1);
    size_t len = 0;
    const char* name = lua_tolstring(L, nameIdx, &len);
    MsgInfo* mi = nullptr;
    const Outcome o = runCxx([&](std::string&) {
        mi = c.gen->message(pb::fullNameOf({name, len}));
        return true;
    });
    if (!o.ok) luaL_error(L, "%s", o.msg);
    if (mi) {
        markFresh(L, c, c.gen->fresh());
        lua_pushvalue(L, nameIdx);
        lua_pushinteger(L, mi->index);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return mi;
}

MsgInfo* checkMessage(lua_State* L, const Ctx& c, int nameIdx) {
    luaL_checkstring(L, nameIdx);
    MsgInfo* mi = lookupMessage(L, c, nameIdx);
    if (!mi) luaL_error(L, "type '%s' does not exists", lua_tostring(L, nameIdx));
    return mi;
}

pb::EnumInfo* findEnum(lua_State* L, const Ctx& c, int nameIdx) {
    size_t len = 0;
    const char* name = luaL_checklstring(L, nameIdx, &len);
    pb::EnumInfo* e = nullptr;
    const Outcome o = runCxx([&](std::string&) {
        e = c.gen->enumeration(pb::fullNameOf({name, len}));
        return true;
    });
    if (!o.ok) luaL_error(L, "%s", o.msg);
    markFreshEnums(L, c);
    return e;
}

// ---------------------------------------------------------------------------------------------------
// 3. Loading and clearing
// ---------------------------------------------------------------------------------------------------

int loadBytes(lua_State* L, const char* bytes, size_t len) {
    Db* db = pushState(L);
    const int state = lua_gettop(L);
    size_t offset = 0;
    const Outcome o = runCxx([&](std::string& err) { return db->loadSet({bytes, len}, offset, err); });
    dropGeneration(L, state);
    lua_pushboolean(L, o.ok);
    lua_pushinteger(L, static_cast<lua_Integer>(offset));
    return 2;
}

// pb.load(bytes) -> true | false, offset
int pb_load(lua_State* L) {
    size_t len = 0;
    const char* bytes = pb::checkBytes(L, 1, len);
    return loadBytes(L, bytes, len);
}

// pb.loadfile(file): pb.load of the file's bytes, or nil and "file: reason" when it cannot be read.
int pb_loadfile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (pb::pushFileBytes(L, path) == 2) return 2;
    size_t len = 0;
    const char* bytes = lua_tolstring(L, -1, &len);
    return loadBytes(L, bytes, len);
}

// pb.loadproto(text [, name]) -> true | false, message. Without a file name the text gets a name of its
// own content, so loading the same text twice is harmless.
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
    Db* db = pushState(L);
    const int state = lua_gettop(L);
    const Outcome o = runCxx([&](std::string& err) { return db->loadProto({text, len}, filename, err); });
    dropGeneration(L, state);
    lua_pushboolean(L, o.ok);
    if (o.ok) return 1;
    lua_pushstring(L, o.msg);
    return 2;
}

// pb.clear() / pb.clear(type) / pb.clear(type, field)
int pb_clear(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        // A new state in the current one's place: no types, hooks or defaults tables; the same options.
        const Options opt = pushStateData(L)->opt;
        pushNewState(L, opt);
        lua_rawseti(L, lua_upvalueindex(kUpState), 1);
        return 0;
    }
    size_t tlen = 0, flen = 0;
    const char* type = luaL_checklstring(L, 1, &tlen);
    const char* field = luaL_optlstring(L, 2, nullptr, &flen);
    lua_settop(L, 2);
    Db* db = pushState(L);
    const Outcome o = runCxx([&](std::string&) {
        if (field)
            db->clearField({type, tlen}, {field, flen});
        else
            db->clearType({type, tlen});
        return true;
    });
    if (!o.ok) return luaL_error(L, "%s", o.msg);
    dropGeneration(L, 3);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// 4. Encode, decode, pack, unpack
// ---------------------------------------------------------------------------------------------------

// pb.encode(type, table [, buffer]) -> bytes, or the buffer with the bytes appended
int pb_encode(lua_State* L) {
    lua_settop(L, 3);
    luaL_checkstring(L, 1);
    Buffer* target = lua_isnil(L, 3) ? nullptr : pb::testBuffer(L, 3);
    if (!lua_isnil(L, 3) && !target) return luaL_typeerror(L, 3, "pb.Buffer");
    const Ctx c = enter(L);
    MsgInfo* mi = checkMessage(L, c, 1);
    if (target) {
        pb::encodeMessage(L, *c.opt, c.tabs, *target, mi, 2);
        lua_pushvalue(L, 3);
        return 1;
    }
    Buffer* b = c.scratch;
    pb::encodeMessage(L, *c.opt, c.tabs, *b, mi, 2);
    lua_pushlstring(L, b->data ? b->data : "", b->size);
    return 1;
}

// Decodes [data, data + len) as `mi` (into the table at `into`, 0: a new one) and leaves it on top.
void decodeOrRaise(lua_State* L, const Ctx& c, MsgInfo* mi, const char* data, size_t len, int into, bool hooks = true) {
    pb::DecodeError err;
    if (!pb::decodeMessage(L, *c.opt, c.tabs, mi, data, len, into, err, hooks)) luaL_error(L, "%s", err.msg);
}

// pb.decode(type [, bytes [, table]]) -> table; no bytes: an empty message
int pb_decode(lua_State* L) {
    lua_settop(L, 3);
    luaL_checkstring(L, 1);
    size_t len = 0;
    const char* data = lua_isnil(L, 2) ? "" : pb::checkBytes(L, 2, len);
    if (!lua_isnil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
    const Ctx c = enter(L);
    MsgInfo* mi = checkMessage(L, c, 1);
    decodeOrRaise(L, c, mi, data, len, lua_isnil(L, 3) ? 0 : 3);
    return 1;
}

// pb.pack(type [, buffer], v1, v2, ...): a message whose fields, in number order, take the values given
// (nil: absent); a string, or appended to the buffer (returned). The type's own hook is not run.
int pb_pack(lua_State* L) {
    luaL_checkstring(L, 1);
    const int top = lua_gettop(L);
    Buffer* target = top >= 2 ? pb::testBuffer(L, 2) : nullptr;
    const int first = target ? 3 : 2;
    const Ctx c = enter(L);
    MsgInfo* mi = checkMessage(L, c, 1);
    lua_createtable(L, 0, top - 1);
    const int t = lua_gettop(L);
    for (int i = first; i <= top && static_cast<size_t>(i - first) < mi->fields.size(); ++i) {
        const FieldInfo& f = mi->fields[static_cast<size_t>(i - first)];
        lua_pushlstring(L, f.name.data(), f.name.size());
        lua_pushvalue(L, i);
        lua_rawset(L, t);
    }
    if (target) {
        pb::encodeMessage(L, *c.opt, c.tabs, *target, mi, t, first);
        lua_pushvalue(L, 2);
        return 1;
    }
    Buffer* b = c.scratch;
    pb::encodeMessage(L, *c.opt, c.tabs, *b, mi, t, first);
    lua_pushlstring(L, b->data ? b->data : "", b->size);
    return 1;
}

// pb.unpack(type, bytes): the message's field values in number order (absent ones as the default mode
// gives them). The type's own hook is not run.
int pb_unpack(lua_State* L) {
    luaL_checkstring(L, 1);
    size_t len = 0;
    const char* data = pb::checkBytes(L, 2, len);
    const Ctx c = enter(L);
    MsgInfo* mi = checkMessage(L, c, 1);
    decodeOrRaise(L, c, mi, data, len, 0, false);
    const int t = lua_gettop(L);
    luaL_checkstack(L, static_cast<int>(mi->fields.size()), "too many fields");
    for (const FieldInfo& f : mi->fields) {
        lua_pushlstring(L, f.name.data(), f.name.size());
        lua_rawget(L, t);
    }
    return static_cast<int>(mi->fields.size());
}

// ---------------------------------------------------------------------------------------------------
// 5. Reflection
// ---------------------------------------------------------------------------------------------------

const char* kindOf(const pb::MessageDef& m) { return m.mapEntry ? "map" : "message"; }

// pb.type(name) -> full name, basename, "message" | "map" | "enum"; nothing when unknown.
int pb_type(lua_State* L) {
    size_t len = 0;
    const char* name = luaL_checklstring(L, 1, &len);
    Db* db = pushState(L);
    const std::string full = pb::fullNameOf({name, len});
    const char* kind = nullptr;
    if (const pb::MessageDef* m = db->message(full))
        kind = kindOf(*m);
    else if (db->enumeration(full))
        kind = "enum";
    if (!kind) return 0;
    lua_pushlstring(L, full.data(), full.size());
    const std::string_view base = pb::baseName(full);
    lua_pushlstring(L, base.data(), base.size());
    lua_pushstring(L, kind);
    return 3;
}

// The iterator of pb.types(): iter(nil, nil) gives the first type, iter(nil, name) the type after `name`
// (in name order), nothing after the last one or for a name that is not a loaded type.
int typesNext(lua_State* L) {
    Db* db = pushState(L);
    const bool first = lua_isnoneornil(L, 2);
    size_t len = 0;
    const char* after = first ? "" : luaL_checklstring(L, 2, &len);
    const std::string* best = nullptr;
    const char* kind = nullptr;
    bool known = first;
    const Outcome o = runCxx([&](std::string&) {
        const std::string prev = first ? std::string() : pb::fullNameOf({after, len});
        const auto consider = [&](const std::string& name, const char* k) {
            if (name == prev) known = true;
            if ((first || name > prev) && (!best || name < *best)) best = &name, kind = k;
        };
        for (const auto& [name, m] : db->messages()) consider(name, kindOf(m));
        for (const auto& [name, e] : db->enums()) consider(name, "enum");
        return true;
    });
    if (!o.ok) return luaL_error(L, "%s", o.msg);
    if (!known || !best) return 0;
    lua_pushlstring(L, best->data(), best->size());
    const std::string_view base = pb::baseName(*best);
    lua_pushlstring(L, base.data(), base.size());
    lua_pushstring(L, kind);
    return 3;
}

// pb.types() -> iter, nil, nil over (full name, basename, kind) of every loaded type.
int pb_types(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(kUpState));
    lua_pushvalue(L, lua_upvalueindex(kUpCall));
    lua_pushcclosure(L, typesNext, 2);
    lua_pushnil(L);
    lua_pushnil(L);
    return 3;
}

// Required fields read as "optional"; maps are repeated entries; packed lists say so.
const char* labelName(const FieldInfo& f) {
    if (f.packed) return "packed";
    return f.repeated ? "repeated" : "optional";
}

const char* typeName(FT::Type t) { return FT::TypeName(t); }

// Pushes name, number, type, default (as written), label, oneof name, oneof index (0-based) of `f`.
int pushField(lua_State* L, const MsgInfo* mi, const FieldInfo& f) {
    lua_pushlstring(L, f.name.data(), f.name.size());
    lua_pushinteger(L, f.number);
    if (f.type == FT::TYPE_MESSAGE || f.type == FT::TYPE_GROUP || f.type == FT::TYPE_ENUM || f.unresolved)
        lua_pushlstring(L, f.typeName.data(), f.typeName.size());
    else
        lua_pushstring(L, typeName(f.type));
    if (f.hasDefaultText)
        lua_pushlstring(L, f.defaultText.data(), f.defaultText.size());
    else
        lua_pushnil(L);
    lua_pushstring(L, labelName(f));
    if (f.oneofDecl >= 0) {
        const std::string& o = mi->oneofs[static_cast<size_t>(f.oneofDecl)];
        lua_pushlstring(L, o.data(), o.size());
        lua_pushinteger(L, f.oneofDecl);
        return 7;
    }
    return 5;
}

// Iterator over the fields of a message (upvalues: the generation, the message's MsgInfo::index, next
// index, nil) or the values of an enum (upvalues: the generation, the enum's full name, next index,
// true). The upvalues are reachable through `debug`: each is checked, and an iterator whose generation is
// gone ends.
int fieldsNext(lua_State* L) {
    const lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(3));
    Compiled* gen = testHeld<Compiled>(L, lua_upvalueindex(1), kGenerationMeta);
    if (!gen || i < 0) return 0;
    if (lua_isnil(L, lua_upvalueindex(4))) {
        const MsgInfo* mi = gen->infoAt(lua_tointeger(L, lua_upvalueindex(2)));
        if (!mi || static_cast<size_t>(i) >= mi->fields.size()) return 0;
        return pushField(L, mi, mi->fields[static_cast<size_t>(i)]);
    }
    size_t len = 0;
    const char* name = lua_tolstring(L, lua_upvalueindex(2), &len);
    if (!name) return 0;
    const pb::EnumInfo* e = nullptr;
    const Outcome o = runCxx([&](std::string&) {
        e = gen->enumeration(std::string(name, len));
        return true;
    });
    if (!o.ok) return luaL_error(L, "%s", o.msg);
    if (!e) return 0;
    if (static_cast<size_t>(i) >= e->values.size()) return 0;
    const auto& v = e->values[static_cast<size_t>(i)];
    lua_pushlstring(L, v.first.data(), v.first.size());
    lua_pushinteger(L, v.second);
    return 2;
}

int noMoreFields(lua_State*) { return 0; }

// pb.fields(type): an iterator of the message's fields (see pushField) in number order, or of an enum's
// (name, number) pairs; of nothing for an unknown type.
int pb_fields(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_settop(L, 1);
    const Ctx c = enter(L);
    if (MsgInfo* mi = lookupMessage(L, c, 1)) {
        lua_pushvalue(L, c.generation);
        lua_pushinteger(L, mi->index);
        lua_pushinteger(L, 0);
        lua_pushnil(L);
        lua_pushcclosure(L, fieldsNext, 4);
        return 1;
    }
    if (const pb::EnumInfo* e = findEnum(L, c, 1)) {
        lua_pushvalue(L, c.generation);
        lua_pushlstring(L, e->fullName.data(), e->fullName.size());
        lua_pushinteger(L, 0);
        lua_pushboolean(L, 1);
        lua_pushcclosure(L, fieldsNext, 4);
        return 1;
    }
    lua_pushcfunction(L, noMoreFields);
    return 1;
}

// pb.field(type, name or number): the values pb.fields gives for that field; nothing when either is
// unknown. For an enum: the value's name and number.
int pb_field(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    const Ctx c = enter(L);
    const bool byNumber = lua_type(L, 2) == LUA_TNUMBER;
    const char* key = byNumber ? nullptr : lua_tostring(L, 2);
    if (!byNumber && !key) return 0;
    if (MsgInfo* mi = lookupMessage(L, c, 1)) {
        for (const FieldInfo& f : mi->fields) {
            const bool match = byNumber ? lua_tointeger(L, 2) == f.number : f.name == key;
            if (match) return pushField(L, mi, f);
        }
        return 0;
    }
    if (const pb::EnumInfo* e = findEnum(L, c, 1)) {
        for (const auto& [name, number] : e->values) {
            const bool match = byNumber ? lua_tointeger(L, 2) == number : name == key;
            if (match) {
                lua_pushlstring(L, name.data(), name.size());
                lua_pushinteger(L, number);
                return 2;
            }
        }
    }
    return 0;
}

// pb.typefmt(letter) -> type name; pb.typefmt(type or wire type name) -> letter; a loaded message type ->
// "message"; anything else -> "!".
int pb_typefmt(lua_State* L) {
    static const char* const kTypes[][2] = {
        {"F", "double"},  {"f", "float"}, {"I", "int64"},    {"U", "uint64"},   {"i", "int32"},   {"X", "fixed64"},
        {"x", "fixed32"}, {"b", "bool"},  {"t", "string"},   {"g", "group"},    {"S", "message"}, {"s", "bytes"},
        {"u", "uint32"},  {"v", "enum"},  {"y", "sfixed32"}, {"Y", "sfixed64"}, {"j", "sint32"},  {"J", "sint64"},
    };
    static const char* const kWires[][2] = {
        {"varint", "v"}, {"64bit", "q"}, {"bytes", "s"}, {"32bit", "d"}, {"gstart", "!"}, {"gend", "!"},
    };
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    for (const auto& t : kTypes) {
        if (std::strcmp(len == 1 ? t[0] : t[1], s) == 0) {
            lua_pushstring(L, len == 1 ? t[1] : t[0]);
            return 1;
        }
    }
    for (const auto& w : kWires) {
        if (std::strcmp(w[0], s) == 0) {
            lua_pushstring(L, w[1]);
            return 1;
        }
    }
    lua_settop(L, 1);
    const Ctx c = enter(L);
    lua_pushstring(L, lookupMessage(L, c, 1) ? "message" : "!");
    return 1;
}

// pb.enum(type, name) -> number; pb.enum(type, number) -> name (the last declared one); nothing when
// either is unknown.
int pb_enum(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    const Ctx c = enter(L);
    const pb::EnumInfo* e = findEnum(L, c, 1);
    if (!e) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER || (lua_type(L, 2) == LUA_TSTRING && lua_tostring(L, 2)[0] == '#')) {
        lua_Integer v = 0;
        if (!pb::readInteger(L, 2, v) || v < INT32_MIN || v > INT32_MAX) return 0;
        const std::string* name = e->nameOf(static_cast<int32_t>(v));
        if (!name) return 0;
        lua_pushlstring(L, name->data(), name->size());
        return 1;
    }
    size_t len = 0;
    const char* name = lua_tolstring(L, 2, &len);
    int32_t v = 0;
    if (!name || !e->numberOf({name, len}, v)) return 0;
    pb::pushInt64(L, *c.opt, static_cast<uint64_t>(static_cast<int64_t>(v)), true);
    return 1;
}

// "*array" for names starting "*a", "*map" for "*m", else null.
const char* containerKey(const char* name) {
    if (name[0] != '*') return nullptr;
    if (name[1] == 'a') return "*array";
    if (name[1] == 'm') return "*map";
    return nullptr;
}

// pb.defaults(type [, table or nil]): the defaults table (get), or installs a table of the script's (a
// table) or goes back to the one made from the schema (nil); setting returns the previous one. "*array"
// and "*map" name the metatables of decoded lists and maps: getting one creates and enables it, setting
// nil disables it.
int pb_defaults(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    const char* special = containerKey(name);
    const Ctx c = enter(L);
    MsgInfo* mi = nullptr;
    if (special) {
        lua_pushstring(L, special);
    } else {
        mi = lookupMessage(L, c, 1);
        if (!mi) return luaL_error(L, "type not found");
        lua_pushlstring(L, mi->fullName.data(), mi->fullName.size());
    }
    const int keyIdx = lua_gettop(L);
    if (!set) {
        if (!special) {
            pb::pushDefaults(L, *c.opt, c.tabs, mi);
            return 1;
        }
        lua_pushvalue(L, keyIdx);
        if (lua_rawget(L, c.tabs.custom) == LUA_TTABLE) return 1;
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, keyIdx);
        lua_pushvalue(L, -2);
        lua_rawset(L, c.tabs.custom);
        dropGeneration(L, c.state);
        return 1;
    }
    lua_pushvalue(L, keyIdx);
    lua_rawget(L, c.tabs.custom);  // the previous table, returned
    if (!special && lua_isnil(L, -1)) {
        lua_pop(L, 1);
        pb::pushDefaults(L, *c.opt, c.tabs, mi);
    }
    lua_pushvalue(L, keyIdx);
    lua_pushvalue(L, 2);
    lua_rawset(L, c.tabs.custom);
    dropGeneration(L, c.state);
    return 1;
}

// pb.hook / pb.encode_hook (type [, fn or nil]): the hook of a message or enum type; setting one returns
// the previous one.
int setHook(lua_State* L, int uv) {
    luaL_checkstring(L, 1);
    const bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    const Ctx c = enter(L);
    const std::string* full = nullptr;
    if (MsgInfo* mi = lookupMessage(L, c, 1))
        full = &mi->fullName;
    else if (pb::EnumInfo* e = findEnum(L, c, 1))
        full = &e->fullName;
    if (!full) return luaL_error(L, "type not found");
    lua_getiuservalue(L, c.state, uv);
    const int hooks = lua_gettop(L);
    lua_pushlstring(L, full->data(), full->size());
    const int key = lua_gettop(L);
    lua_pushvalue(L, key);
    lua_rawget(L, hooks);
    if (!set) return 1;
    lua_pushvalue(L, key);
    lua_pushvalue(L, 2);
    lua_rawset(L, hooks);
    dropGeneration(L, c.state);
    return 1;
}

int pb_hook(lua_State* L) { return setHook(L, kSvDecHooks); }
int pb_encode_hook(lua_State* L) { return setHook(L, kSvEncHooks); }

// ---------------------------------------------------------------------------------------------------
// 6. Options, states, hexadecimal text
// ---------------------------------------------------------------------------------------------------

int pb_option(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    using pb::DefaultMode;
    using pb::Int64Mode;
    struct Entry {
        const char* name;
        void (*apply)(Options&);
    };
    static const Entry kEntries[] = {
        {"enum_as_name", [](Options& x) { x.enumAsName = true; }},
        {"enum_as_value", [](Options& x) { x.enumAsName = false; }},
        {"int64_as_number", [](Options& x) { x.int64Mode = Int64Mode::Number; }},
        {"int64_as_string", [](Options& x) { x.int64Mode = Int64Mode::String; }},
        {"int64_as_hexstring", [](Options& x) { x.int64Mode = Int64Mode::HexString; }},
        {"auto_default_values", [](Options& x) { x.defaults = DefaultMode::Auto; }},
        {"no_default_values", [](Options& x) { x.defaults = DefaultMode::None; }},
        {"use_default_values", [](Options& x) { x.defaults = DefaultMode::Copy; }},
        {"use_default_metatable", [](Options& x) { x.defaults = DefaultMode::Metatable; }},
        {"decode_default_array", [](Options& x) { x.decodeDefaultArray = true; }},
        {"no_decode_default_array", [](Options& x) { x.decodeDefaultArray = false; }},
        {"decode_default_message", [](Options& x) { x.decodeDefaultMessage = true; }},
        {"no_decode_default_message", [](Options& x) { x.decodeDefaultMessage = false; }},
        {"encode_default_values", [](Options& x) { x.encodeDefaultValues = true; }},
        {"no_encode_default_values", [](Options& x) { x.encodeDefaultValues = false; }},
        {"encode_order", [](Options& x) { x.encodeOrder = true; }},
        {"no_encode_order", [](Options& x) { x.encodeOrder = false; }},
        {"enable_hooks", [](Options& x) { x.decHooks = true; }},
        {"disable_hooks", [](Options& x) { x.decHooks = false; }},
        {"enable_enchooks", [](Options& x) { x.encHooks = true; }},
        {"disable_enchooks", [](Options& x) { x.encHooks = false; }},
    };
    for (const Entry& e : kEntries) {
        if (std::strcmp(e.name, name) == 0) {
            const Ctx c = enter(L);
            e.apply(*c.opt);
            // Defaults tables made from the schema depend on the enum and int64 options: made afresh.
            lua_newtable(L);
            lua_setiuservalue(L, c.generation, kGvDefaults);
            return 0;
        }
    }
    return luaL_argerror(L, 1, lua_pushfstring(L, "invalid option '%s'", name));
}

// pb.state(): the current state; pb.state(s): makes s current; pb.state(nil): drops the current one
// (a fresh one, with the default options, is made when needed). Both return the previous state.
// s:setdefault() is pb.state(s).
int pb_state(lua_State* L) {
    const int n = lua_gettop(L);
    if (n >= 1 && !lua_isnil(L, 1)) luaL_checkudata(L, 1, kStateMeta);
    lua_settop(L, 1);
    checkStateSlot(L);
    // The previous state as it is (one finalised by hand too); a fresh one when there is none.
    if (lua_rawgeti(L, lua_upvalueindex(kUpState), 1) == LUA_TNIL) {
        lua_pop(L, 1);
        pushState(L);
    }
    if (n == 0) return 1;
    lua_pushvalue(L, 1);
    lua_rawseti(L, lua_upvalueindex(kUpState), 1);
    return 1;
}

// As newMetatable, with the finalizers.
void newMeta(lua_State* L, const char* name, lua_CFunction gc, lua_CFunction close) {
    newFinalizedMeta(L, name, gc, close);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, name);
    lua_pop(L, 1);
}

}  // namespace

namespace pb {

Options currentOptions(lua_State* L) {
    Options opt;
    if (!lua_checkstack(L, 3)) return opt;
    const int top = lua_gettop(L);
    if (lua_getfield(L, LUA_REGISTRYINDEX, kSlotKey) == LUA_TTABLE && lua_rawgeti(L, -1, 1) == LUA_TUSERDATA &&
        testHeld<StateData>(L, -1, kStateMeta)) {
        opt = testHeld<StateData>(L, -1, kStateMeta)->opt;
    }
    lua_settop(L, top);
    return opt;
}

}  // namespace pb

int luaopen_pb(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"load", pb_load},
                                      {"loadfile", pb_loadfile},
                                      {"loadproto", pb_loadproto},
                                      {"clear", pb_clear},
                                      {"encode", pb_encode},
                                      {"decode", pb_decode},
                                      {"pack", pb_pack},
                                      {"unpack", pb_unpack},
                                      {"types", pb_types},
                                      {"type", pb_type},
                                      {"fields", pb_fields},
                                      {"field", pb_field},
                                      {"typefmt", pb_typefmt},
                                      {"enum", pb_enum},
                                      {"defaults", pb_defaults},
                                      {"hook", pb_hook},
                                      {"encode_hook", pb_encode_hook},
                                      {"option", pb_option},
                                      {"state", pb_state},
                                      {"tohex", pb::bytes_tohex},
                                      {"fromhex", pb::bytes_fromhex},
                                      {"result", pb::bytes_result},
                                      {nullptr, nullptr}};

    newMeta(L, kStateMeta, stateGc, nullptr);
    newMeta(L, kGenerationMeta, generationGc, nullptr);
    newMeta(L, kCallMeta, callGc, callClose);
    newMetatable(L, kOptionsMeta);
    lua_pop(L, 1);
    pb::registerBytesMeta(L);

    lua_createtable(L, 0, 24);
    lua_createtable(L, 1, 0);  // state slot, also where the byte modules find the options
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSlotKey);
    new (lua_newuserdatauv(L, sizeof(Call), 0)) Call{};
    setMeta(L, kCallMeta);
    // States get their method, sharing the module's upvalues.
    luaL_getmetatable(L, kStateMeta);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -4);
    lua_pushvalue(L, -4);
    lua_pushcclosure(L, pb_state, 2);
    lua_setfield(L, -2, "setdefault");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_setfuncs(L, kFuncs, 2);
    lua_pushliteral(L, "pb");
    lua_setfield(L, -2, "_NAME");
    return 1;
}

}  // namespace rh::modules
