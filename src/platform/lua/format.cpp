// Debug text of Lua values: see format.h for the shapes.
#include "platform/lua/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/lua/box.h"
#include "platform/lua/class.h"
#include "platform/lua/state.h"

namespace rh::lua {

namespace {

std::string pointerText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Integers are printed from their own subtype, since a trip through double would lose digits above
// 2^53.
std::string numberText(lua_State* L, int i) {
    char buf[64];
    if (lua_isinteger(L, i)) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(lua_tointeger(L, i)));
        return buf;
    }
    double d = lua_tonumber(L, i);
    // Spelled out by hand because printf's text for these values varies between platforms, and a
    // NaN may print with a sign.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // 3.0 prints as "3" here and gets ".0" below, while 1e+20 already holds an "e" and stays as it
    // is.
    std::snprintf(buf, sizeof buf, "%.14g", d);
    std::string s = buf;
    // As Lua writes floats: an integral float keeps a ".0" so it reads as a float.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// The length comes from Lua, so embedded zero bytes are kept.
std::string quoted(lua_State* L, int i) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);  // a string value: no conversion, no allocation
    std::string out = "\"";
    for (size_t k = 0; k < n; ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Control bytes become decimal escapes, so 0x1f is written as \31; bytes from 0x80 up
            // pass through unchanged, which keeps UTF-8 text readable.
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%d", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Decides whether a string key can stand bare before "=". The value at i must already be a string,
// because lua_tolstring would convert a number in place.
bool isIdentifier(lua_State* L, int i) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    if (n == 0 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (size_t k = 1; k < n; ++k)
        if (!(std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) return false;
    // Reserved words have the shape of a name but can't be bare keys, so a key such as "end" is
    // written ["end"].
    static const char* const reserved[] = {"and",  "break", "do",     "else", "elseif", "end",   "false", "for",
                                           "function", "goto", "if", "in",   "local",  "nil",   "not",   "or",
                                           "repeat", "return", "then", "true", "until", "while"};
    for (const char* r : reserved)
        if (n == std::strlen(r) && std::memcmp(s, r, n) == 0) return false;
    return true;
}

std::string functionText(lua_State* L, int i) {
    lua_Debug ar;
    lua_pushvalue(L, i);
    // The ">" option pops the function pushed above, which leaves the stack balanced.
    if (!lua_getinfo(L, ">S", &ar)) return "function";
    if (ar.what && std::strcmp(ar.what, "C") == 0) return "function (host)";
    return std::string("function ") + ar.short_src + ":" + std::to_string(ar.linedefined);
}

// Recursive writer for one format() call. Its methods leave the Lua stack as they found it, which
// the table walks rely on while a key is waiting for lua_next.
class Formatter {
public:
    Formatter(lua_State* L, int maxDepth) : m_L(L), m_maxDepth(maxDepth) {}

    std::string value(int i, int depth) {
        // Made absolute because the helpers push values, which would shift a relative index such
        // as -1.
        i = lua_absindex(m_L, i);
        switch (lua_type(m_L, i)) {
        case LUA_TNONE:
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return lua_toboolean(m_L, i) ? "true" : "false";
        case LUA_TNUMBER: return numberText(m_L, i);
        case LUA_TSTRING: return quoted(m_L, i);
        case LUA_TFUNCTION: return functionText(m_L, i);
        case LUA_TTHREAD: return "thread " + pointerText(lua_topointer(m_L, i));
        case LUA_TLIGHTUSERDATA: return "lightuserdata " + pointerText(lua_touserdata(m_L, i));
        case LUA_TUSERDATA: return userdata(i, depth);
        case LUA_TTABLE: return table(i, depth);
        }
        return luaL_typename(m_L, i);
    }

private:
    // A key as it is written in a table constructor.
    std::string key(int i) {
        // The type test comes first: converting a number key to a string in place would confuse
        // the lua_next loop in table().
        if (lua_type(m_L, i) == LUA_TSTRING && isIdentifier(m_L, i)) {
            size_t n = 0;
            const char* s = lua_tolstring(m_L, i, &n);
            return std::string(s, n);
        }
        // A table used as a key is shown by address and isn't walked; other keys are formatted at
        // the depth limit, so nothing nested in them opens.
        if (lua_type(m_L, i) == LUA_TTABLE) return "[table " + pointerText(lua_topointer(m_L, i)) + "]";
        return "[" + value(i, m_maxDepth) + "]";
    }

    std::string table(int i, int depth) {
        const void* self = lua_topointer(m_L, i);
        if (ClassInfo* ci = toClass(m_L, i)) return "class " + ci->path;
        // Only tables still open are on the path, so a table that appears twice side by side is
        // written out both times.
        if (std::find(m_path.begin(), m_path.end(), self) != m_path.end()) return "<cycle>";
        lua_pushnil(m_L);
        // lua_next pushes a key and a value only when it finds an entry, hence the pop of two.
        // Testing this before the depth lets an empty table show as {} even at the limit.
        bool empty = lua_next(m_L, i) == 0;
        if (!empty) lua_pop(m_L, 2);
        if (empty) return "{}";
        // The outermost table has depth 0, so with a limit of 3 depths 0 to 2 are opened and a
        // non-empty table at depth 3 becomes {...}.
        if (depth >= m_maxDepth || !lua_checkstack(m_L, 8)) return "{...}";

        m_path.push_back(self);
        // The raw length ignores __len. It is a border, so the range 1..n may still contain holes.
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(m_L, i));
        std::vector<std::string> sequence(static_cast<size_t>(n));
        std::vector<std::pair<std::string, std::string>> keyed;
        lua_pushnil(m_L);
        while (lua_next(m_L, i)) {
            // key at -2, value at -1
            lua_Integer k = 0;
            // With n = 3, key 3 fills slot 2, while keys 0, 5 and "x" go to the keyed list.
            if (lua_isinteger(m_L, -2) && (k = lua_tointeger(m_L, -2)) >= 1 && k <= n) {
                sequence[static_cast<size_t>(k - 1)] = value(-1, depth + 1);
            } else {
                keyed.emplace_back(key(lua_absindex(m_L, -2)), value(-1, depth + 1));
            }
            // Drops the value and keeps the key, from which lua_next continues.
            lua_pop(m_L, 1);
        }
        m_path.pop_back();
        // Table order is unspecified, so sorting makes the output repeatable. The order is that of
        // the text: [10] comes before [2].
        std::sort(keyed.begin(), keyed.end());

        std::string out = "{";
        bool first = true;
        auto sep = [&] {
            if (!first) out += ", ";
            first = false;
        };
        for (auto& v : sequence) {
            sep();
            // A formatted value is never empty text, so an empty slot marks a hole.
            out += v.empty() ? "nil" : v;
        }
        for (auto& [k, v] : keyed) {
            sep();
            out += k + " = " + v;
        }
        return out + "}";
    }

    std::string userdata(int i, int depth) {
        Box* b = toBox(m_L, i);
        if (!b) {
            std::string name = "userdata";
            if (lua_getmetatable(m_L, i)) {
                lua_pushliteral(m_L, "__name");
                // The raw read keeps a metatable's own __index from running.
                if (lua_rawget(m_L, -2) == LUA_TSTRING) name = lua_tostring(m_L, -1);
                lua_pop(m_L, 2);
            }
            return name + " " + pointerText(lua_touserdata(m_L, i));
        }
        // Must come before the object's name and id are read, since those calls go through b->obj.
        if (!b->alive()) return "destroyed " + b->cls->name;
        if (b->obj) return b->cls->name + " " + quotedName(b->obj->name()) + " #" + std::to_string(b->obj->GetInstanceID());
        if (b->cls->value) return valueType(i, b, depth);
        return b->cls->name + " " + pointerText(b->ptr);
    }

    static std::string quotedName(const std::string& s) { return "\"" + s + "\""; }

    // The writable members of a value type (its fields), in the order they were declared.
    std::string valueType(int i, Box* b, int depth) {
        ClassInfo* ci = b->cls;
        if (!lua_checkstack(m_L, 6)) return ci->name + "(...)";
        // The members table maps a property's name to its record id (methods are closures).
        const State& state = State::from(m_L);
        // Serves only as a filter: the members table has no fixed order, so the output order comes
        // from ci->storage below.
        std::unordered_set<const void*> props;
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, ci->members);
        lua_pushnil(m_L);
        while (lua_next(m_L, -2)) {
            if (lua_isinteger(m_L, -1))
                if (const detail::Property* p = state.propertyById(lua_tointeger(m_L, -1))) props.insert(p);
            lua_pop(m_L, 1);
        }
        lua_pop(m_L, 1);
        std::string out = ci->name + "(";
        bool first = true;
        for (const auto& stored : ci->storage) {
            if (!props.count(stored.get())) continue;
            auto* p = static_cast<const detail::Property*>(stored.get());
            // Members lacking a getter or a setter are left out, so read-only ones don't show.
            if (!p->set || !p->get) continue;
            void* self = castBox(b, p->owner);
            if (!self) continue;
            // The getter leaves its result on top of the stack; restoring the saved top afterwards
            // also clears anything else it pushed.
            int top = lua_gettop(m_L);
            p->get(m_L, *p, self);
            if (!first) out += ", ";
            first = false;
            out += p->name + " = " + value(-1, depth + 1);
            lua_settop(m_L, top);
        }
        (void)i;
        return out + ")";
    }

    lua_State* m_L;
    int m_maxDepth;
    std::vector<const void*> m_path;  // the tables being written, outermost first
};

}  // namespace

// A negative depth becomes 0, which shows a non-empty table as {...}, and 500 becomes 100. Each
// call starts with an empty path.
std::string format(lua_State* L, int index, int depth) {
    return Formatter(L, std::clamp(depth, 0, kMaxFormatDepth)).value(index, 0);
}

}  // namespace rh::lua
