// The bridge against hand-written Lua C API code doing the same work, side by side in one run:
//   (a) a script calling a bound method with two numbers and a number result
//   (b) a script getting and setting a bound property
//   (c) a script calling a method that returns a new host object: the bound method returns it as a
//       std::shared_ptr (host objects are shared), so the raw binding makes it the same way and keeps the
//       shared pointer in its userdata; a row for information shows the raw binding that builds the object
//       inside the userdata instead (no allocation of its own, and no sharing with the host)
//   (d) the host calling a script function with one number through lua::Function
// Prints each ratio (ours / raw).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/support/medians.h"
#include "platform/lua/bind.h"

namespace {

using namespace rh;

struct Calc {
    double value = 0;
    double Add(double a, double b) { return a + b; }
};

struct Package {
    int id = 0;
    std::string content;
};

// ---- the raw side: what a careful hand-written binding does ----

struct RawCalc {
    double value = 0;
};

int rawAdd(lua_State* L) {
    luaL_checkudata(L, 1, "RawCalc");
    double a = luaL_checknumber(L, 2);
    double b = luaL_checknumber(L, 3);
    lua_pushnumber(L, a + b);
    return 1;
}

int rawMake(lua_State* L) {
    luaL_checkudata(L, 1, "RawCalc");
    lua_Integer id = luaL_checkinteger(L, 2);
    auto p = std::make_shared<Package>();
    p->id = static_cast<int>(id);
    new (lua_newuserdatauv(L, sizeof(std::shared_ptr<Package>), 0)) std::shared_ptr<Package>(std::move(p));
    luaL_setmetatable(L, "RawSharedPackage");
    return 1;
}

int rawSharedPackageGc(lua_State* L) {
    static_cast<std::shared_ptr<Package>*>(lua_touserdata(L, 1))->~shared_ptr();
    return 0;
}

int rawMakeInline(lua_State* L) {
    luaL_checkudata(L, 1, "RawCalc");
    lua_Integer id = luaL_checkinteger(L, 2);
    auto* p = new (lua_newuserdatauv(L, sizeof(Package), 0)) Package{};
    p->id = static_cast<int>(id);
    luaL_setmetatable(L, "RawPackage");
    return 1;
}

int rawPackageGc(lua_State* L) {
    static_cast<Package*>(lua_touserdata(L, 1))->~Package();
    return 0;
}

int rawIndex(lua_State* L) {
    auto* c = static_cast<RawCalc*>(luaL_checkudata(L, 1, "RawCalc"));
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "value") == 0) {
        lua_pushnumber(L, c->value);
        return 1;
    }
    lua_getfield(L, lua_upvalueindex(1), k);  // methods
    return 1;
}

int rawNewindex(lua_State* L) {
    auto* c = static_cast<RawCalc*>(luaL_checkudata(L, 1, "RawCalc"));
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "value") != 0) return luaL_error(L, "no member %s", k);
    c->value = luaL_checknumber(L, 3);
    return 0;
}

void installRaw(lua_State* L) {
    luaL_newmetatable(L, "RawSharedPackage");
    lua_pushcfunction(L, rawSharedPackageGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_newmetatable(L, "RawPackage");
    lua_pushcfunction(L, rawPackageGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_newmetatable(L, "RawCalc");
    lua_newtable(L);  // methods
    lua_pushcfunction(L, rawAdd);
    lua_setfield(L, -2, "Add");
    lua_pushcfunction(L, rawMake);
    lua_setfield(L, -2, "Make");
    lua_pushcfunction(L, rawMakeInline);
    lua_setfield(L, -2, "MakeInline");
    lua_pushcclosure(L, rawIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, rawNewindex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    new (lua_newuserdatauv(L, sizeof(RawCalc), 0)) RawCalc{};
    luaL_setmetatable(L, "RawCalc");
    lua_setglobal(L, "raw");
}

struct Fixture {
    lua::State state;
    Fixture() {
        lua::Class<Package>(state, "Package").field("id", &Package::id);
        lua::Class<Calc>(state, "Calc")
            .method("Add", &Calc::Add)
            .method("Make",
                    [](Calc&, int id) {
                        auto p = std::make_shared<Package>();
                        p->id = id;
                        return p;
                    })
            .field("value", &Calc::value);
        state.setGlobal("ours", std::make_shared<Calc>());
        installRaw(state.L());
        state.run("function inc(x) counter = (counter or 0) + x end", "=bench");
    }
    // A compiled loop over `body` with the object in a local `o`, run n times.
    lua::Function loop(const char* object, const char* body) {
        std::string code =
            std::string("return function(n) local o = ") + object + " for i = 1, n do " + body + " end end";
        auto r = state.run(code, "=bench");
        r[0].push(state.L());
        lua::Function f = lua::Function::fromStack(state.L(), -1);
        lua_pop(state.L(), 1);
        return f;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Every case starts from a collected heap, so that garbage left by the case before does not land on it.
void collect() { lua_gc(fixture().state.L(), LUA_GCCOLLECT); }

void runLoop(benchmark::State& st, const char* object, const char* body) {
    lua::Function f = fixture().loop(object, body);
    collect();
    const int n = 1000;
    for (auto _ : st) f.call(n);
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_a_Method_Ours(benchmark::State& st) { runLoop(st, "ours", "local x = o:Add(i, 2)"); }
void BM_a_Method_Raw(benchmark::State& st) { runLoop(st, "raw", "local x = o:Add(i, 2)"); }
void BM_b_Property_Ours(benchmark::State& st) { runLoop(st, "ours", "o.value = o.value + 1"); }
void BM_b_Property_Raw(benchmark::State& st) { runLoop(st, "raw", "o.value = o.value + 1"); }
void BM_c_NewObject_Ours(benchmark::State& st) { runLoop(st, "ours", "local p = o:Make(i)"); }
void BM_c_NewObject_Raw(benchmark::State& st) { runLoop(st, "raw", "local p = o:Make(i)"); }
void BM_c_NewObject_RawInline(benchmark::State& st) { runLoop(st, "raw", "local p = o:MakeInline(i)"); }

void BM_d_HostCall_Ours(benchmark::State& st) {
    lua::Function inc = fixture().state.globals().getFunction("inc");
    collect();
    double x = 1;
    for (auto _ : st) inc.call(x);
}
void BM_d_HostCall_Raw(benchmark::State& st) {
    lua_State* L = fixture().state.L();
    lua_getglobal(L, "inc");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    collect();
    double x = 1;
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, x);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// The raw call with the same traceback handler that every host call carries, to show what the handler costs.
int rawTraceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}
void BM_d_HostCall_RawTraceback(benchmark::State& st) {
    lua_State* L = fixture().state.L();
    lua_getglobal(L, "inc");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    collect();
    double x = 1;
    for (auto _ : st) {
        int top = lua_gettop(L);
        lua_pushcfunction(L, rawTraceback);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, x);
        lua_pcall(L, 1, 0, top + 1);
        lua_settop(L, top);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

BENCHMARK(BM_a_Method_Ours);
BENCHMARK(BM_a_Method_Raw);
BENCHMARK(BM_b_Property_Ours);
BENCHMARK(BM_b_Property_Raw);
BENCHMARK(BM_c_NewObject_Ours);
BENCHMARK(BM_c_NewObject_Raw);
BENCHMARK(BM_c_NewObject_RawInline);
BENCHMARK(BM_d_HostCall_Ours);
BENCHMARK(BM_d_HostCall_Raw);
BENCHMARK(BM_d_HostCall_RawTraceback);

}  // namespace

int main(int argc, char** argv) {
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Goal {
        const char* name;
        const char* ours;
        const char* raw;
        double goal;
    } goals[] = {
        {"(a) bound method, 2 numbers -> number", "BM_a_Method_Ours", "BM_a_Method_Raw", 1.3},
        {"(b) property get + set", "BM_b_Property_Ours", "BM_b_Property_Raw", 1.0},
        {"(c) method returning a new host object", "BM_c_NewObject_Ours", "BM_c_NewObject_Raw", 1.25},
        {"(d) host calls a script function", "BM_d_HostCall_Ours", "BM_d_HostCall_Raw", 1.1},
        {"(d') the same, raw with a traceback handler", "BM_d_HostCall_Ours", "BM_d_HostCall_RawTraceback", 1.02},
    };
    benchmark::Shutdown();
    for (const auto& g : goals) rh::bench::figure("bridge", g.name, reporter.ns(g.ours), reporter.ns(g.raw), "ns", g.goal);
    rh::bench::compared("bridge", "(c) against a raw object built inside its userdata", reporter.ns("BM_c_NewObject_Ours"),
                        reporter.ns("BM_c_NewObject_RawInline"), "ns");
    return rh::bench::finish();
}
