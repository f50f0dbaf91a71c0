// The binder's run-time half: boxes, metamethods, method dispatch and the one exception trampoline.
//
// Sections: boxes - error helpers - the trampoline and dispatch - instance metamethods - class tables -
// registration - bridge set-up (identity cache, IsNull).
#include "platform/lua/class.h"

#include <cstdio>
#include <lua.hpp>
#include <unordered_map>

#include "platform/lua/trampoline.h"

namespace rh::lua {

namespace {
// Registry keys (addresses of these statics are unique light-userdata keys).
char kIdentityCache;
}  // namespace

// ---- boxes -----------------------------------------------------------------------------------------------

namespace {
constexpr size_t kInlineOffset = (sizeof(Box) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                 alignof(std::max_align_t);
}

// A box is a userdata of exactly a Box, or an inline value: a Box whose pointer points just past itself.
Box* toBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    size_t len = lua_rawlen(L, index);
    if (len < sizeof(Box)) return nullptr;
    Box* b = static_cast<Box*>(lua_touserdata(L, index));
    if (b->magic != kBoxMagic) return nullptr;
    if (len == sizeof(Box)) return b;
    return len > kInlineOffset && b->ptr == reinterpret_cast<char*>(b) + kInlineOffset ? b : nullptr;
}

void* castBox(const Box* box, const ClassInfo* target) {
    const ClassInfo* c = box->cls;
    void* p = box->ptr;
    while (c) {
        if (c == target) return p;
        if (!c->base) return nullptr;
        p = c->upcast(p);
        c = c->base;
    }
    return nullptr;
}

void pushBox(lua_State* L, ClassInfo* cls, void* ptr, std::shared_ptr<void> owner, bool identity) {
    if (identity) {
        // The same engine object is always the same Lua value (so it can key tables and compare with ==).
        // A cached box shares its object's ownership, so no other object can be at that address meanwhile;
        // a scene object's box is reused only while its object lives.
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdentityCache);
        if (lua_rawgetp(L, -1, ptr) == LUA_TUSERDATA) {
            Box* b = toBox(L, -1);
            if (b && b->cls == cls && b->ptr == ptr && (b->strong || !b->scene.expired())) {
                lua_remove(L, -2);
                return;
            }
        }
        lua_pop(L, 1);
    }
    void* mem = lua_newuserdatauv(L, sizeof(Box), cls->holdsFunctions ? 1 : 0);
    Box* b = new (mem) Box{};
    b->cls = cls;
    b->ptr = ptr;
    b->obj = cls->asObject ? cls->asObject(ptr) : nullptr;
    if (b->obj && b->obj->ownedByScene())
        b->scene = owner;
    else
        b->strong = std::move(owner);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
    lua_setmetatable(L, -2);
    if (cls->hostBytes) State::from(L).addHostMemory(cls->hostBytes(ptr));
    if (identity) {
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, ptr);
        lua_remove(L, -2);
    }
}

// Inline values: the Box header, then the value at the next multiple of the maximal alignment. The Box's
// shared pointer stays empty, so skipping its destructor (there is no __gc) leaks nothing.
void* pushInlineValue(lua_State* L, ClassInfo* cls) {
    constexpr size_t offset = kInlineOffset;
    void* mem = lua_newuserdatauv(L, offset + cls->inlineSize, 0);
    Box* b = new (mem) Box{};
    b->cls = cls;
    b->ptr = static_cast<char*>(mem) + offset;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
    lua_setmetatable(L, -2);
    return b->ptr;
}

ClassInfo* toClass(lua_State* L, int index) {
    if (!lua_istable(L, index) || !lua_getmetatable(L, index)) return nullptr;
    // Raw: the metatable comes from the script and may itself have metamethods that raise. The class id
    // there is checked like every record id (see State::classById).
    lua_pushliteral(L, "__rhclass");
    lua_rawget(L, -2);
    int isInt = 0;
    lua_Integer id = lua_tointegerx(L, -1, &isInt);
    lua_pop(L, 2);
    return isInt ? State::from(L).classById(id) : nullptr;
}

// ---- error helpers ---------------------------------------------------------------------------------------

namespace detail {

FunctionHolder::FunctionHolder(lua_State* L, Box* box, int index) {
    // Only Lua holds the object when the box is its one owner; the object must have its user value.
    if (!box || !box->cls->holdsFunctions || box->cls->sharesItself || box->obj || box->strong.use_count() != 1) return;
    State& st = State::from(L);
    m_L = L;
    m_previous = st.functionHolder();
    st.setFunctionHolder(lua_absindex(L, index));
    box->lent = true;
}

FunctionHolder::~FunctionHolder() {
    if (m_L) State::from(m_L).setFunctionHolder(m_previous);
}

std::string typeNameAt(lua_State* L, int index) {
    if (Box* b = toBox(L, index)) return b->cls->name;
    if (toListBox(L, index)) return "List";
    if (lua_isnone(L, index)) return "no value";
    return luaL_typename(L, index);
}

void expected(lua_State* L, int index, int arg, const char* what) {
    throw ArgError(arg, std::string(what) + " expected, got " + typeNameAt(L, index));
}

std::shared_ptr<void> anchor(lua_State* L, int index, const Box* box) {
    struct Anchor {
        std::shared_ptr<void> owner;
        Value userdata;
    };
    return std::make_shared<Anchor>(Anchor{box->strong, Value::fromStack(L, index)});
}

void destroyed(const Box* box, int) { throw BindError("attempt to use a destroyed " + box->cls->name); }

ClassInfo* classFor(lua_State* L, std::type_index t) {
    ClassInfo* c = State::from(L).classOf(t);
    if (!c) throw BindError(std::string("class ") + t.name() + " is not registered with the script bridge");
    return c;
}

// ---- dispatch -------------------------------------------------------------------------

// Leaves an error message on the stack for the exception being handled. ScriptError messages already name
// their place; the traceback they carry is dropped, the outer call adds its own.
void pushError(lua_State* L, const char* fn) {
    try {
        throw;
    } catch (const ArgError& e) {
        luaL_where(L, 1);
        if (e.arg() == 0) {
            lua_pushfstring(L, "calling '%s' on bad self (%s)", fn, e.what());
        } else {
            lua_pushfstring(L, "bad argument #%d to '%s' (%s)", e.arg(), fn, e.what());
        }
        lua_concat(L, 2);
    } catch (const ScriptError& e) {
        std::string_view msg = e.what();
        size_t tb = msg.find("\nstack traceback:");
        lua_pushlstring(L, msg.data(), tb == std::string_view::npos ? msg.size() : tb);
    } catch (const std::exception& e) {
        luaL_where(L, 1);
        lua_pushstring(L, e.what());
        lua_concat(L, 2);
    } catch (...) {
        lua_pushstring(L, "unknown host exception");
    }
}

namespace {

std::string argTypes(lua_State* L, int first, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += typeNameAt(L, first + i);
    }
    return s;
}

int dispatchAll(lua_State* L, const Method& m);

int dispatch(lua_State* L, const Method& m) {
    if (m.keepsFunctions) {
        FunctionHolder hold(L, toBox(L, 1), 1);
        return dispatchAll(L, m);
    }
    return dispatchAll(L, m);
}

int dispatchAll(lua_State* L, const Method& m) {
    int first = (m.isStatic && !m.isConstructor) ? 1 : 2;
    int n = lua_gettop(L) - first + 1;
    if (n < 0) n = 0;
    if (m.overloads.size() == 1) {
        const Overload& o = m.overloads[0];
        if (n < o.minArgs || n > o.maxArgs) {
            std::string want = o.minArgs == o.maxArgs ? std::to_string(o.minArgs)
                               : o.maxArgs == INT_MAX ? "at least " + std::to_string(o.minArgs)
                                                      : std::to_string(o.minArgs) + " to " + std::to_string(o.maxArgs);
            throw BindError("wrong number of arguments to '" + m.name + "' (" + want + " expected, got " +
                            std::to_string(n) + ")");
        }
        return o.invoke(L, o, first, n);
    }
    for (const Overload& o : m.overloads) {
        if (n >= o.minArgs && n <= o.maxArgs && o.accepts(L, o, first, n)) return o.invoke(L, o, first, n);
    }
    throw BindError("no overload of '" + m.name + "' takes (" + argTypes(L, first, n) + ")");
}

// The members (or statics) table upvalue: a script may have replaced it through `debug`.
void checkMembers(lua_State* L) {
    if (!lua_istable(L, lua_upvalueindex(1))) throw BindError("not a class of the bridge");
}

// The record behind a record id found in a members table or an upvalue; nullptr for anything else.
const Property* propertyAt(lua_State* L, int index) {
    int isInt = 0;
    lua_Integer id = lua_tointegerx(L, index, &isInt);
    return isInt ? State::from(L).propertyById(id) : nullptr;
}

int callMethod(lua_State* L) {
    int isInt = 0;
    lua_Integer id = lua_tointegerx(L, lua_upvalueindex(1), &isInt);
    const Method* m = isInt ? State::from(L).methodById(id) : nullptr;
    if (!m) throw BindError("not a method of the bridge");
    return dispatch(L, *m);
}

// ---- instance metamethods --------------------------------------------------------------------------------

// A member that is not in the class's own members table may have been added to a base after this class
// was registered: looks it up through the base chain and, when found, copies it into the members table at
// `members` so the next lookup is direct. Replaces the nil on top of the stack with what it found.
int inheritedMember(lua_State* L, const Box* b, int members, int key) {
    if (!b) return LUA_TNIL;
    for (const ClassInfo* c = b->cls->base; c; c = c->base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->members);
        lua_pushvalue(L, key);
        int t = lua_rawget(L, -2);
        lua_remove(L, -2);
        if (t != LUA_TNIL) {
            lua_remove(L, -2);  // the nil
            lua_pushvalue(L, key);
            lua_pushvalue(L, -2);
            lua_rawset(L, members);
            return t;
        }
        lua_pop(L, 1);
    }
    return LUA_TNIL;
}

// upvalue 1: the members table (name -> method closure | property id). An instance property has an owner
// class, a static one none; each kind is only used where it belongs.
int indexInstance(lua_State* L) {
    checkMembers(L);
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, lua_upvalueindex(1));
    if (t == LUA_TNIL) t = inheritedMember(L, toBox(L, 1), lua_upvalueindex(1), 2);
    if (t == LUA_TNUMBER) {
        const Property* p = propertyAt(L, -1);
        lua_pop(L, 1);
        if (!p || !p->owner) throw BindError("not a member of the bridge");
        // The metamethod can be fetched with getmetatable and called on any value: check self's class.
        Box* b = toBox(L, 1);
        void* self = b ? castBox(b, p->owner) : nullptr;
        if (!self) throw BindError("bad self for '" + p->name + "'");
        if (!b->alive()) throw BindError("attempt to use a destroyed " + b->cls->name);
        int n = p->get(L, *p, self);
        if (b->obj && lua_type(L, -1) == LUA_TUSERDATA) adoptList(L, b);
        return n;
    }
    return 1;  // a method closure, or nil for an unlisted member
}

int newindexInstance(lua_State* L) {
    checkMembers(L);
    Box* b = toBox(L, 1);
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, lua_upvalueindex(1));
    if (t == LUA_TNIL) t = inheritedMember(L, b, lua_upvalueindex(1), 2);
    // The names for messages are made only when one is raised: this is every property write's path.
    auto cls = [b] { return b ? b->cls->name : std::string("object"); };
    if (t == LUA_TNUMBER) {
        const Property* p = propertyAt(L, -1);
        lua_pop(L, 1);
        if (!p || !p->owner) throw BindError("not a member of the bridge");
        if (!p->set) throw BindError("cannot write '" + p->name + "' of " + cls() + " (read-only)");
        void* self = b ? castBox(b, p->owner) : nullptr;
        if (!self) throw BindError("bad self for '" + p->name + "'");
        if (!b->alive()) throw BindError("attempt to use a destroyed " + b->cls->name);
        if (p->takesFunction && lua_isfunction(L, 3)) {
            FunctionHolder hold(L, b, 1);
            p->set(L, *p, self, 3);
        } else {
            p->set(L, *p, self, 3);
        }
        return 0;
    }
    const char* key = lua_tostring(L, 2);
    if (t == LUA_TFUNCTION)
        throw BindError(std::string("cannot write '") + (key ? key : "?") + "' of " + cls() + " (a method)");
    throw BindError(std::string("cannot write '") + (key ? key : "?") + "' of " + cls() + " (no such member)");
}

// Idempotent: a script can fetch __gc and call it by hand; the cleared magic makes the box unusable after.
int gcBox(lua_State* L) {
    if (Box* b = toBox(L, 1)) {
        b->~Box();
        b->magic = 0;
    }
    return 0;
}

int eqBox(lua_State* L) {
    Box* a = toBox(L, 1);
    Box* b = toBox(L, 2);
    bool same = a && b && (a->obj || b->obj ? a->obj == b->obj : a->ptr == b->ptr);
    lua_pushboolean(L, same);
    return 1;
}

int tostringBox(lua_State* L) {
    Box* b = toBox(L, 1);
    if (!b) {
        lua_pushstring(L, "?");
    } else if (!b->alive()) {
        lua_pushstring(L, "null");
    } else if (b->obj) {
        lua_pushfstring(L, "%s (%s)", b->obj->name().c_str(), b->cls->name.c_str());
    } else {
        lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), b->ptr);
    }
    return 1;
}

// ---- class tables ----------------------------------------------------------------------------------------

// upvalue 1: the statics table.
int indexStatic(lua_State* L) {
    checkMembers(L);
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, lua_upvalueindex(1));
    if (t == LUA_TNUMBER) {
        const Property* p = propertyAt(L, -1);
        lua_pop(L, 1);
        if (!p || p->owner) throw BindError("not a static member of the bridge");
        return p->get(L, *p, nullptr);
    }
    return 1;
}

int newindexStatic(lua_State* L) {
    checkMembers(L);
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, lua_upvalueindex(1));
    const char* key = lua_tostring(L, 2);
    if (t == LUA_TNUMBER) {
        const Property* p = propertyAt(L, -1);
        lua_pop(L, 1);
        if (!p || p->owner) throw BindError("not a static member of the bridge");
        if (!p->set) throw BindError("cannot write static '" + p->name + "' (read-only)");
        p->set(L, *p, nullptr, 3);
        return 0;
    }
    throw BindError(std::string("cannot write static '") + (key ? key : "?") + "' (no such member)");
}

int isNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
    } else if (Box* b = toBox(L, 1)) {
        lua_pushboolean(L, !b->alive());
    } else {
        lua_pushboolean(L, 0);
    }
    return 1;
}

void pushTrampoline(lua_State* L, lua_CFunction f, const char* name, int nup) {
    // Upvalues: the caller's nup values, then the function name for messages.
    lua_pushstring(L, name);
    lua_pushcclosure(L, f, nup + 1);
}

}  // namespace

// ---- registration ----------------------------------------------------------------------------------------

void publishAt(lua_State* L, const std::string& path) {
    State& st = State::from(L);
    auto dot = path.rfind('.');
    std::string leaf = dot == std::string::npos ? path : path.substr(dot + 1);
    if (dot == std::string::npos) {
        lua_getglobal(L, "CS");
    } else {
        st.pushNamespace(path.substr(0, dot));
    }
    // A namespace table created earlier under this name (for a nested class) moves into the new value.
    lua_pushlstring(L, leaf.data(), leaf.size());
    if (lua_rawget(L, -2) == LUA_TTABLE && lua_istable(L, -3)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -6);
        }
    }
    lua_pop(L, 1);
    lua_pushlstring(L, leaf.data(), leaf.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

ClassInfo* defineClass(lua_State* L, std::type_index type, const std::string& path) {
    State& st = State::from(L);
    ClassInfo* ci = st.addClass(type, path);

    lua_newtable(L);  // members
    lua_pushvalue(L, -1);
    ci->members = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);  // instance metatable
    lua_pushvalue(L, -2);
    pushTrampoline(L, trampoline<indexInstance>, "__index", 1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -2);
    pushTrampoline(L, trampoline<newindexInstance>, "__newindex", 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, gcBox);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, eqBox);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, tostringBox);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, ci->name.c_str());
    lua_setfield(L, -2, "__name");
    ci->metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);

    lua_newtable(L);  // class table CS.<path>
    lua_newtable(L);  // its metatable
    lua_newtable(L);  // statics
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "__statics");
    lua_pushvalue(L, -1);
    pushTrampoline(L, trampoline<indexStatic>, "__index", 1);
    lua_setfield(L, -3, "__index");
    pushTrampoline(L, trampoline<newindexStatic>, "__newindex", 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushinteger(L, st.classId(ci));
    lua_setfield(L, -2, "__rhclass");
    lua_pushstring(L, ci->path.c_str());
    lua_setfield(L, -2, "__name");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    ci->classTable = luaL_ref(L, LUA_REGISTRYINDEX);
    publishAt(L, path);
    return ci;
}

Method* addMethod(lua_State* L, ClassInfo* cls, int tableIndex, const std::string& name, bool isStatic,
                  Overload overload) {
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, tableIndex);
    Method* existing = nullptr;
    if (lua_tocfunction(L, -1) == trampoline<callMethod>) {
        lua_getupvalue(L, -1, 1);
        existing = State::from(L).methodById(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (existing && existing->owner == cls) {
        existing->overloads.push_back(std::move(overload));
        return existing;
    }
    // A new name, or one inherited from a base class: the derived class gets its own method.
    auto m = std::make_shared<Method>();
    m->name = name;
    m->owner = cls;
    m->isStatic = isStatic;
    m->isConstructor = name == "__call";
    m->overloads.push_back(std::move(overload));
    cls->storage.push_back(m);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushinteger(L, State::from(L).addRecord(m.get()));
    pushTrampoline(L, trampoline<callMethod>, m->isConstructor ? cls->name.c_str() : m->name.c_str(), 1);
    lua_rawset(L, tableIndex);
    return m.get();
}

void addProperty(lua_State* L, ClassInfo* cls, int tableIndex, std::shared_ptr<Property> prop) {
    lua_pushlstring(L, prop->name.data(), prop->name.size());
    lua_pushinteger(L, State::from(L).addRecord(prop.get()));
    lua_rawset(L, tableIndex);
    cls->storage.push_back(std::move(prop));
}

void markKeepsFunctions(lua_State* L, ClassInfo* cls, const std::string& name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    Method* m = nullptr;
    if (lua_tocfunction(L, -1) == trampoline<callMethod>) {
        lua_getupvalue(L, -1, 1);
        m = State::from(L).methodById(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    if (!m || m->owner != cls) throw BindError("keepsFunctions: " + cls->name + " has no method " + name);
    m->keepsFunctions = true;
}

void dropFinalizer(lua_State* L, ClassInfo* cls) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
    lua_pushnil(L);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

void inheritMembers(lua_State* L, ClassInfo* cls, ClassInfo* base) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
    lua_rawgeti(L, LUA_REGISTRYINDEX, base->members);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, -5) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -5);
        } else {
            lua_pop(L, 2);
        }
    }
    lua_pop(L, 2);
}

// ---- bridge set-up ---------------------------------------------------------------------------------------

void installBridge(lua_State* L) {
    lua_newtable(L);  // identity cache: light userdata address -> box, weak values
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kIdentityCache);
    lua_pushcfunction(L, isNull);
    lua_setglobal(L, "IsNull");
    installLists(L);
    installMaps(L);
}

}  // namespace detail

// ---- listing members -------------------------------------------------------------------------------------

namespace {

using detail::callMethod;
using detail::Method;
using detail::Property;
using detail::trampoline;

// Appends the members of the table at `index` (a members or statics table).
void collectMembers(lua_State* L, int index, bool isStatic, const ClassInfo* cls, std::vector<MemberInfo>& out) {
    State& st = State::from(L);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            MemberInfo m;
            m.name = lua_tostring(L, -2);
            m.isStatic = isStatic;
            if (lua_type(L, -1) == LUA_TNUMBER) {
                if (const Property* p = st.propertyById(lua_tointeger(L, -1))) {
                    m.readable = p->get != nullptr;
                    m.writable = p->set != nullptr;
                    m.owner = p->owner ? p->owner : cls;
                    out.push_back(std::move(m));
                }
            } else if (lua_tocfunction(L, -1) == trampoline<callMethod>) {
                lua_getupvalue(L, -1, 1);
                const Method* meth = st.methodById(lua_tointeger(L, -1));
                lua_pop(L, 1);
                if (meth && !meth->isConstructor) {
                    m.method = true;
                    m.owner = meth->owner;
                    out.push_back(std::move(m));
                }
            }
        }
        lua_pop(L, 1);
    }
}

}  // namespace

std::vector<MemberInfo> listMembers(lua_State* L, const ClassInfo* cls) {
    std::vector<MemberInfo> out;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
    collectMembers(L, lua_gettop(L), false, cls, out);
    lua_pop(L, 1);
    // Members a base gained after this class was registered (not yet copied here), nearest base first.
    for (const ClassInfo* c = cls->base; c; c = c->base) {
        std::vector<MemberInfo> inherited;
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->members);
        collectMembers(L, lua_gettop(L), false, c, inherited);
        lua_pop(L, 1);
        for (auto& m : inherited) {
            bool known = false;
            for (const auto& o : out) known = known || (!o.isStatic && o.name == m.name);
            if (!known) out.push_back(std::move(m));
        }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__statics");
    collectMembers(L, lua_gettop(L), true, cls, out);
    lua_pop(L, 3);
    return out;
}

bool hasConstructor(lua_State* L, const ClassInfo* cls) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__call");
    bool has = lua_tocfunction(L, -1) == detail::trampoline<detail::callMethod>;
    lua_pop(L, 3);
    return has;
}

}  // namespace rh::lua
