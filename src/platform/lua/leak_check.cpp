// The leak check's walk over the Lua heap, shared by the census (every reachable table and its size) and
// the report (paths to the tables that grew, breadth first so the shortest paths come first).
//
// The walk runs inside a protected call. Everything it keeps lives in the Walk object owned by the caller,
// and its own frames hold only plain values, so an allocation error raised by Lua skips no destructor.
// Visited values are anchored in a queue table: nothing found can be collected while the walk runs.
#include "platform/lua/leak_check.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <lua.hpp>
#include <map>
#include <unordered_set>

#include "platform/engine/log.h"
#include "platform/lua/state.h"
#include "platform/lua/trampoline.h"

namespace rh::lua {

namespace {

constexpr size_t kPathsPerTable = 3;

struct Edge {
    const void* parent = nullptr;
    std::string label;
};

struct Walk {
    bool paths = false;  // report mode: keep edges and stop at maxDepth
    int maxDepth = 0;
    State* state = nullptr;

    std::unordered_set<const void*> seen;
    std::unordered_map<const void*, size_t> sizes;  // census
    std::vector<int> depths;                        // queue position (from 1) - 1 -> depth

    // Report mode.
    std::unordered_map<const void*, Edge> first;  // how each value was first reached
    std::unordered_set<const void*> targets;
    std::unordered_map<const void*, std::vector<Edge>> reaching;  // targets -> their first few edges

    std::string label;  // the label of the edge being followed (kept here, not on the walk's frames)
    int tail = 0;       // queue length
};

bool walked(int type) { return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA; }

// The label for the value under the key at `k` ("" in census mode, where labels are not kept).
void keyLabel(lua_State* L, Walk& w, int k, const void* parent) {
    w.label.clear();
    if (!w.paths) return;
    char buf[64];
    switch (lua_type(L, k)) {
    case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, k, &n);
        bool ident = n > 0 && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
        for (size_t i = 1; ident && i < n; ++i) ident = std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_';
        if (ident) {
            w.label.append(".").append(s, n);
        } else {
            w.label.append("[\"").append(s, std::min<size_t>(n, 40)).append(n > 40 ? "...\"]" : "\"]");
        }
        return;
    }
    case LUA_TNUMBER:
        if (lua_isinteger(L, k)) {
            lua_Integer i = lua_tointeger(L, k);
            std::snprintf(buf, sizeof buf, "[%lld]", static_cast<long long>(i));
            w.label = buf;
            // A host-held reference: say which function it is.
            if (parent == lua_topointer(L, LUA_REGISTRYINDEX) && i >= 0 && i <= INT32_MAX) {
                if (const std::string* where = w.state->refWhere(static_cast<int>(i)); where && !where->empty())
                    w.label.append("(function ").append(*where).append(")");
            }
        } else {
            std::snprintf(buf, sizeof buf, "[%.14g]", lua_tonumber(L, k));
            w.label = buf;
        }
        return;
    case LUA_TBOOLEAN: w.label = lua_toboolean(L, k) ? "[true]" : "[false]"; return;
    default: w.label.append("[").append(luaL_typename(L, k)).append("]"); return;
    }
}

// Notes the value at `v`, reached from `parent` under w.label, and queues it when first seen.
void discover(lua_State* L, Walk& w, int v, const void* parent, int depth) {
    if (!walked(lua_type(L, v))) return;
    const void* p = lua_topointer(L, v);
    if (w.paths) {
        if (w.targets.count(p)) {  // a root (no parent) is reached by its own name
            auto& edges = w.reaching[p];
            bool known = std::any_of(edges.begin(), edges.end(), [&](const Edge& e) { return e.parent == parent; });
            if (!known && edges.size() < kPathsPerTable) edges.push_back({parent, w.label});
        }
        if (depth > w.maxDepth) return;
    }
    if (!w.seen.insert(p).second) return;
    if (w.paths) w.first.emplace(p, Edge{parent, w.label});
    w.depths.push_back(depth);
    lua_pushvalue(L, v);
    lua_rawseti(L, 2, ++w.tail);  // the queue; may raise on allocation failure, with nothing to unwind here
}

void visit(lua_State* L, Walk& w, int node, int depth) {
    const void* self = lua_topointer(L, node);
    switch (lua_type(L, node)) {
    case LUA_TTABLE: {
        size_t entries = 0;
        lua_pushnil(L);
        while (lua_next(L, node)) {
            ++entries;
            int k = lua_gettop(L) - 1, v = k + 1;
            keyLabel(L, w, k, self);
            discover(L, w, v, self, depth + 1);
            if (walked(lua_type(L, k))) {
                if (w.paths) w.label = "<key>";
                discover(L, w, k, self, depth + 1);
            }
            lua_pop(L, 1);
        }
        if (!w.paths) w.sizes[self] = entries;
        break;
    }
    case LUA_TFUNCTION:
        for (int n = 1;; ++n) {
            const char* name = lua_getupvalue(L, node, n);
            if (!name) break;
            if (w.paths) {
                w.label = "<upvalue ";
                w.label.append(*name ? name : "?").append(">");
            }
            discover(L, w, lua_gettop(L), self, depth + 1);
            lua_pop(L, 1);
        }
        return;  // functions have no metatable of their own
    case LUA_TUSERDATA:
        for (int n = 1;; ++n) {
            if (lua_getiuservalue(L, node, n) == LUA_TNONE) {
                lua_pop(L, 1);
                break;
            }
            if (w.paths) w.label = "<uservalue " + std::to_string(n) + ">";
            discover(L, w, lua_gettop(L), self, depth + 1);
            lua_pop(L, 1);
        }
        break;
    }
    if (lua_getmetatable(L, node)) {
        if (w.paths) w.label = "<metatable>";
        discover(L, w, lua_gettop(L), self, depth + 1);
        lua_pop(L, 1);
    }
}

// Argument 1: the Walk (light userdata).
int walkBody(lua_State* L) {
    Walk& w = *static_cast<Walk*>(lua_touserdata(L, 1));
    lua_settop(L, 1);
    lua_newtable(L);  // 2: the queue
    // The globals first, so that paths through them are the ones named.
    lua_pushglobaltable(L);
    if (w.paths) w.label = "_G";
    discover(L, w, 3, nullptr, 0);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    if (w.paths) w.label = "registry";
    discover(L, w, 4, nullptr, 0);
    lua_settop(L, 2);
    for (int i = 1; i <= w.tail; ++i) {
        if (!lua_checkstack(L, 8)) break;
        lua_rawgeti(L, 2, i);
        visit(L, w, 3, w.depths[static_cast<size_t>(i - 1)]);
        lua_settop(L, 2);
    }
    return 0;
}

void runWalk(State& state, Walk& w) {
    lua_State* L = state.L();
    w.state = &state;
    lua_pushcfunction(L, detail::trampoline<walkBody>);
    lua_pushlightuserdata(L, &w);
    pcall(L, 1, 0);
}

std::string pathTo(const Walk& w, const void* p) {
    std::vector<const std::string*> labels;
    for (auto it = w.first.find(p); it != w.first.end(); it = w.first.find(it->second.parent)) {
        labels.push_back(&it->second.label);
        if (!it->second.parent) break;
    }
    std::string out;
    for (auto l = labels.rbegin(); l != labels.rend(); ++l) out += **l;
    return out;  // "" for no parent: the edge's own label names the root
}

}  // namespace

LeakSnapshot StartLeakCheck(State& state, const LeakSnapshot& previous) {
    lua_State* L = state.L();
    lua_gc(L, LUA_GCCOLLECT);
    Walk w;
    runWalk(state, w);

    LeakSnapshot snap;
    snap.tables = std::move(w.sizes);
    snap.memoryKB = lua_gc(L, LUA_GCCOUNT);
    snap.taken = true;
    for (const auto& [table, entries] : snap.tables) {
        auto it = previous.tables.find(table);
        if (it != previous.tables.end() && entries > it->second) snap.leaks.push_back({table, it->second, entries});
    }
    std::sort(snap.leaks.begin(), snap.leaks.end(), [](const auto& a, const auto& b) {
        size_t ga = a.after - a.before, gb = b.after - b.before;
        return ga != gb ? ga > gb : a.after > b.after;
    });
    return snap;
}

std::vector<std::string> LeakReport(State& state, const LeakSnapshot& snapshot, int depth) {
    std::vector<std::string> lines;
    lines.push_back("LeakCheck: total memory " + std::to_string(snapshot.memoryKB) + " KB, " +
                    std::to_string(snapshot.tables.size()) + " tables, " +
                    std::to_string(snapshot.PotentialLeakCount()) + " potential leaks");

    if (!snapshot.leaks.empty()) {
        Walk w;
        w.paths = true;
        w.maxDepth = depth < 1 ? 1 : depth;
        for (const auto& g : snapshot.leaks) w.targets.insert(g.table);
        runWalk(state, w);
        for (const auto& g : snapshot.leaks) {
            std::string line = "LeakCheck: potential leak: a table grew from " + std::to_string(g.before) + " to " +
                               std::to_string(g.after) + " entries, reached by ";
            auto it = w.reaching.find(g.table);
            if (it == w.reaching.end()) {
                line += "no path within " + std::to_string(w.maxDepth) + " steps";
            } else {
                std::vector<std::string> paths;
                for (const auto& e : it->second) paths.push_back(pathTo(w, e.parent) + e.label);
                std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
                    return a.size() != b.size() ? a.size() < b.size() : a < b;
                });
                for (size_t i = 0; i < paths.size(); ++i) line += (i ? "; " : "") + paths[i];
            }
            lines.push_back(std::move(line));
        }
    }

    std::map<std::string, int> held;
    for (const auto& where : state.liveFunctions()) ++held[where];
    for (const auto& [where, n] : held)
        lines.push_back("LeakCheck: held function " + where + (n > 1 ? " (" + std::to_string(n) + " references)" : ""));

    for (const auto& l : lines) engine::Log::Info(l);
    return lines;
}

}  // namespace rh::lua
