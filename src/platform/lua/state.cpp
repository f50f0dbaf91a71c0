/*
 * Creates and closes a Lua interpreter, runs script chunks in it, and keeps the tables that map
 * host types, records and references to it. The constructor stores the object's address in Lua's
 * extra space, so callbacks given only a lua_State, such as print, find their way back through
 * from(). Calls into scripts go through pcall, which turns a Lua error into a ScriptError and puts
 * the stack back to its height before the call. Class, method and property ids are indexes into
 * append-only vectors, so an id stays valid as more are registered.
 */
#include "platform/lua/state.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <lua.hpp>

#include "platform/lua/box.h"
#include "platform/lua/class.h"
#include "platform/lua/error.h"
#include "platform/lua/trampoline.h"

namespace rh::lua {

// An error object whose __tostring yields a string is returned as that string, without a
// traceback; other non-string values are described by their type name first.
int traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

int pushTraceback(lua_State* L) {
    lua_pushcfunction(L, traceback);
    return lua_gettop(L);
}

// The message is copied before lua_settop, because popping the value lets Lua collect the string
// that s points into.
void throwScriptError(lua_State* L, int top) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string msg = s ? std::string(s, n) : std::string("(error object is not a string)");
    lua_settop(L, top);
    throw ScriptError(msg);
}

// The handler must sit below the function. With 5 slots in use and nargs 2, fn is 3: the handler
// goes to 3 and the function moves to 4. Success removes slot 3, so results start where the
// function was; failure cuts the stack to 2.
void pcall(lua_State* L, int nargs, int nresults) {
    int fn = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, fn);
    int rc = lua_pcall(L, nargs, nresults, fn);
    if (rc != LUA_OK) throwScriptError(L, fn - 1);
    lua_remove(L, fn);
}

State::State() : m_alive(std::make_shared<char>(0)) {
    static std::atomic<uint64_t> serials{0};
    m_serial = ++serials;
    m_L = luaL_newstate();
    // Throwing here skips the destructor, so lua_close never sees a null state.
    if (!m_L) throw BindError("cannot create a Lua state");
    *static_cast<State**>(lua_getextraspace(m_L)) = this;
    luaL_openlibs(m_L);
    lua_pushcfunction(m_L, detail::trampoline<&State::print>);  // the print sink may throw
    lua_setglobal(m_L, "print");
    lua_newtable(m_L);
    lua_setglobal(m_L, "CS");
    lua_newtable(m_L);  // weakly held functions
    lua_newtable(m_L);
    lua_pushliteral(m_L, "v");
    lua_setfield(m_L, -2, "__mode");
    lua_setmetatable(m_L, -2);
    m_weakRefs = luaL_ref(m_L, LUA_REGISTRYINDEX);
    // By now from() works, and the CS table and the weak table exist.
    detail::installBridge(m_L);
}

// Members are destroyed only after this body, so finalizers run by lua_close can still use the
// class and reference maps.
State::~State() {
    m_alive.reset();  // handles that outlive the state stop touching it
    lua_close(m_L);
}

State& State::from(lua_State* L) { return **static_cast<State**>(lua_getextraspace(L)); }

int State::print(lua_State* L) {
    // Like the standard print: tostring of each argument, separated by tabs.
    int n = lua_gettop(L);
    // While the buffer is in use it may keep a slot of its own on the stack, so the arguments are
    // read by absolute index.
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
        if (i < n) luaL_addchar(&b, '\t');
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    State& st = from(L);
    // Copied and popped before the sink runs, so the line does not depend on Lua's memory.
    std::string line(s, len);
    lua_pop(L, 1);
    if (st.m_print) {
        st.m_print(line);
    } else {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

// Mode "t" refuses precompiled chunks. Results occupy the slots from top + 1 up, and become
// handles before the stack is cut back.
std::vector<Value> State::run(std::string_view code, const std::string& chunkName) {
    int top = lua_gettop(m_L);
    if (luaL_loadbufferx(m_L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
        std::string msg = lua_tostring(m_L, -1);
        lua_settop(m_L, top);
        throw ScriptError(msg);
    }
    pcall(m_L, 0, LUA_MULTRET);
    std::vector<Value> results;
    for (int i = top + 1; i <= lua_gettop(m_L); ++i) results.push_back(Value::fromStack(m_L, i));
    lua_settop(m_L, top);
    return results;
}

Table State::globals() const {
    lua_pushglobaltable(m_L);
    Table t = Table::fromStack(m_L, -1);
    lua_pop(m_L, 1);
    return t;
}

// References noted with an empty location are skipped, so the list can be shorter than liveRefs().
std::vector<std::string> State::liveFunctions() const {
    std::vector<std::string> out;
    for (const auto& [ref, where] : m_refs) {
        if (!where.empty()) out.push_back(where);
    }
    return out;
}

// Lua reports whole kilobytes and the remaining bytes separately: 300 and 512 give 300.5.
double State::memoryKB() const { return lua_gc(m_L, LUA_GCCOUNT) + lua_gc(m_L, LUA_GCCOUNTB) / 1024.0; }

namespace {
constexpr size_t kHostStepBytes = 256 * 1024;  // reported host memory is worked off in steps of this much
}

void State::addHostMemory(size_t bytes) {
    m_hostPending += bytes;
    if (m_hostPending < kHostStepBytes) return;
    // 300000 pending bytes give a step of 292 KB and leave 992 bytes for the next report.
    size_t kb = m_hostPending / 1024;
    m_hostPending %= 1024;
    lua_gc(m_L, LUA_GCSTEP, static_cast<int>(std::min<size_t>(kb, INT32_MAX)));
}

void State::stepCollector() {
    double now = memoryKB();
    double grown = now - m_frameStartKB;
    // Growth below 1 would be cast to 0, which Lua takes as a request for a basic step, not for no
    // work.
    if (grown >= 1) lua_gc(m_L, LUA_GCSTEP, static_cast<int>(std::min<double>(grown, INT32_MAX)));
    // Measured again after the step, so the next frame's growth counts from the heap the collector
    // left.
    m_frameStartKB = memoryKB();
}

// Matches the exact type only, with no search of base classes; on nullptr, pushShared falls back
// to the static type.
ClassInfo* State::classOf(std::type_index t) const {
    auto it = m_classes.find(t);
    return it == m_classes.end() ? nullptr : it->second.get();
}

ClassInfo* State::addClass(std::type_index t, std::string path) {
    auto& slot = m_classes[t];
    // Registering a type again reuses its ClassInfo, so pointers already handed out stay valid.
    if (!slot) slot = std::make_unique<ClassInfo>();
    slot->type = t;
    slot->path = path;
    auto dot = path.rfind('.');
    slot->name = dot == std::string::npos ? path : path.substr(dot + 1);
    m_byPath[path] = slot.get();
    return slot.get();
}

ClassInfo* State::classByPath(const std::string& path) const {
    auto it = m_byPath.find(path);
    return it == m_byPath.end() ? nullptr : it->second;
}

// Methods, properties and classes are numbered separately, so the same id can occur in all three.
int State::addRecord(detail::Method* m) {
    m_methods.push_back(m);
    return static_cast<int>(m_methods.size() - 1);
}

int State::addRecord(detail::Property* p) {
    m_properties.push_back(p);
    return static_cast<int>(m_properties.size() - 1);
}

int State::classId(ClassInfo* c) {
    m_classList.push_back(c);
    return static_cast<int>(m_classList.size() - 1);
}

// The pointer survives later addEnum calls, since unordered_map does not move its elements when it
// grows.
EnumTable* State::findEnum(std::type_index t) {
    auto it = m_enums.find(t);
    return it == m_enums.end() ? nullptr : &it->second;
}

// Bookkeeping only: the registry slot itself is not touched here. Weak keys are negative (ref 5
// becomes -21), so they cannot collide with the registry's positive references.
void State::noteRef(int ref, std::string where) { m_refs[ref] = std::move(where); }
void State::forgetRef(int ref) { m_refs.erase(ref); }
const std::string* State::refWhere(int ref) const {
    auto it = m_refs.find(ref);
    return it == m_refs.end() ? nullptr : &it->second;
}

// One table stays on the stack throughout: each round pushes the child, then removes its parent.
// An empty path leaves CS itself.
void State::pushNamespace(const std::string& path) {
    lua_getglobal(m_L, "CS");
    size_t start = 0;
    while (start < path.size()) {
        size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        lua_pushlstring(m_L, part.data(), part.size());
        lua_rawget(m_L, -2);
        if (lua_isnil(m_L, -1)) {
            lua_pop(m_L, 1);
            lua_newtable(m_L);
            lua_pushlstring(m_L, part.data(), part.size());
            lua_pushvalue(m_L, -2);
            // The stack is now parent, new table, key, copy, so the parent is at -4; the raw set
            // pops key and copy and leaves the new table on top.
            lua_rawset(m_L, -4);
        }
        lua_remove(m_L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

}  // namespace rh::lua
