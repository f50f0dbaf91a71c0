// The bridge's contracts as scripts see them: overloads, access, destroyed objects, references, errors
// crossing both ways, number checks, lists, enumerations, inheritance and value types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/engine_bind.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::lua {
namespace {

struct Counter {
    int value = 0;
    std::string label = "c";
    int calls = 0;
    int add(int a, int b) { return a + b; }
    std::string add(const std::string& a, const std::string& b) { return a + b; }
    std::string which(int) { return "int"; }
    std::string which(double) { return "double"; }
    std::string which(const std::string&) { return "string"; }
    int scaled(int v, int factor, int offset) { return v * factor + offset; }
};

enum class Mode { Off = 0, Slow = 1, Fast = 2 };

class Thing : public engine::Object {
public:
    explicit Thing(std::string n = "thing") : Object(std::move(n)) {}
    const char* typeName() const override { return "Thing"; }
    int hp = 10;
    virtual std::string kind() const { return "thing"; }
    void kill() { engine::Object::DestroyImmediate(shared_from_this()); }
};

class Monster : public Thing {
public:
    Monster() : Thing("monster") {}
    std::string kind() const override { return "monster"; }
    int roar() const { return 42; }
};

struct Vec {
    float x = 0, y = 0;
};

// Counts destructions, to see that C++ frames unwind when a script error passes through host code.
struct Tracker {
    static inline int destroyed = 0;
    ~Tracker() { ++destroyed; }
};

struct Host {
    Function cb;
    engine::Ref<Thing> target;
    std::string callBack(Function f, int v) {
        Tracker t;
        std::string s = "frame with a destructor";
        f.call(v);  // may throw ScriptError through this frame
        return s;
    }
    int64_t big(int64_t v) { return v; }
    Bytes echo(const Bytes& b) { return b; }
    int32_t i32(int32_t v) { return v; }
    uint8_t u8(uint8_t v) { return v; }
    int mode(Mode m) { return static_cast<int>(m); }
    std::shared_ptr<std::vector<int>> live = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3});
    std::vector<std::string> names() { return {"a", "b"}; }
    void fail() { throw std::runtime_error("host failed"); }
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Class<Counter>(state, "Counter")
            .constructor<>()
            .field("value", &Counter::value)
            .readonly("label", &Counter::label)
            .method("Add", static_cast<int (Counter::*)(int, int)>(&Counter::add))
            .method("Add", static_cast<std::string (Counter::*)(const std::string&, const std::string&)>(&Counter::add))
            .method("Which", static_cast<std::string (Counter::*)(int)>(&Counter::which))
            .method("Which", static_cast<std::string (Counter::*)(double)>(&Counter::which))
            .method("Which", static_cast<std::string (Counter::*)(const std::string&)>(&Counter::which))
            .method("Scaled", &Counter::scaled, defaults(2, 1))
            .method("Repeat",
                    [](Counter&, std::string s, int times, std::shared_ptr<Counter> sep) {
                        std::string out;
                        for (int i = 0; i < times; ++i) out += (i && sep ? sep->label : "") + s;
                        return out;
                    },
                    defaults(2, std::shared_ptr<Counter>()))
            .method("Twice", [](Counter& c, int v) { return 2 * v + c.value; })
            .staticMethod("Make",
                          [](int v) {
                              auto c = std::make_shared<Counter>();
                              c->value = v;
                              return c;
                          })
            .staticProperty(
                "Global", [] { return s_global; }, [](int v) { s_global = v; })
            .constant("Max", 99);
        Class<Thing>(state, "Thing").field("hp", &Thing::hp).method("Kind", &Thing::kind).method("Kill", &Thing::kill);
        Class<Monster>(state, "Monster").base<Thing>().method("Roar", &Monster::roar).constructor<>();
        Class<Vec>(state, "Engine.Vec")
            .valueType()
            .constructor([](float x, float y) {
                return std::make_shared<Vec>(Vec{x, y});
            })
            .field("x", &Vec::x)
            .field("y", &Vec::y);
        Class<Host>(state, "Host")
            .method("CallBack", &Host::callBack)
            .method("Big", &Host::big)
            .method("Echo", &Host::echo)
            .method("I32", &Host::i32)
            .method("U8", &Host::u8)
            .method("Mode", &Host::mode)
            .method("Names", &Host::names)
            .method("Fail", &Host::fail)
            .readonly("Live", &Host::live)
            .field("Target", &Host::target)
            .field("Cb", &Host::cb);
        enumeration<Mode>(state, "Mode", {{"Off", Mode::Off}, {"Slow", Mode::Slow}, {"Fast", Mode::Fast}});
        state.setGlobal("host", host);
    }

    std::string run(const std::string& code) { return testing::runChunk(state, code); }
    template <class T>
    T eval(const std::string& expr) {
        return testing::evalAs<T>(state, expr);
    }

    static inline int s_global = 0;
    State state;
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

TEST_F(BridgeTest, OverloadsByCountThenTypeInRegistrationOrder) {
    EXPECT_EQ(eval<int>("CS.Counter():Add(2, 3)"), 5);
    EXPECT_EQ(eval<std::string>("CS.Counter():Add('a', 'b')"), "ab");
    // 3 is an integer, so the int overload (registered first) takes it; 2.5 only fits the double one.
    EXPECT_EQ(eval<std::string>("CS.Counter():Which(3)"), "int");
    EXPECT_EQ(eval<std::string>("CS.Counter():Which(2.5)"), "double");
    EXPECT_EQ(eval<std::string>("CS.Counter():Which('x')"), "string");
    // Numbers convert to text as in Lua itself, so the string overload takes a mixed call.
    EXPECT_EQ(eval<std::string>("CS.Counter():Add(1, 'b')"), "1b");
    EXPECT_NE(run("CS.Counter():Add(true, 'b')").find("no overload of 'Add' takes (boolean, string)"),
              std::string::npos);
    EXPECT_NE(run("CS.Counter():Which()").find("no overload of 'Which'"), std::string::npos);
}

TEST_F(BridgeTest, DefaultArgumentsFillTrailingParameters) {
    EXPECT_EQ(eval<int>("CS.Counter():Scaled(5)"), 11);
    EXPECT_EQ(eval<int>("CS.Counter():Scaled(5, 3)"), 16);
    EXPECT_EQ(eval<int>("CS.Counter():Scaled(5, 3, 0)"), 15);
    EXPECT_NE(run("CS.Counter():Scaled()").find("wrong number of arguments to 'Scaled' (1 to 3 expected, got 0)"),
              std::string::npos);
    // An explicit nil where a parameter has a default means the default; where it has none, nil stays a
    // bad argument.
    testing::expectOutcomes(state, {
        {"assert(CS.Counter():Scaled(5, nil) == 11)", ""},
        {"assert(CS.Counter():Scaled(5, nil, nil) == 11)", ""},
        {"assert(CS.Counter():Scaled(5, 3, nil) == 16)", ""},
        {"assert(CS.Counter():Scaled(5, nil, 0) == 10)", ""},
        {"assert(CS.Counter():Repeat('a', nil) == 'aa')", ""},
        {"assert(CS.Counter():Repeat('a', 3, nil) == 'aaa')", ""},
        {"assert(CS.Counter():Repeat('a', 2, CS.Counter()) == 'aca')", ""},
        {"CS.Counter():Scaled(nil)", "bad argument #1 to 'Scaled' (number expected, got nil)"},
        {"CS.Counter():Repeat(nil)", "bad argument #1 to 'Repeat' (string expected, got nil)"},
        {"CS.Counter():Repeat(nil, 2)", "bad argument #1 to 'Repeat' (string expected, got nil)"},
    });
}

TEST_F(BridgeTest, MembersStaticsAndConstructors) {
    EXPECT_EQ(eval<int>("(function() local c = CS.Counter() c.value = 7 return c:Twice(1) end)()"), 9);
    EXPECT_EQ(eval<int>("CS.Counter.Make(4).value"), 4);
    EXPECT_EQ(run("CS.Counter.Global = 12"), "");
    EXPECT_EQ(s_global, 12);
    EXPECT_EQ(eval<int>("CS.Counter.Global"), 12);
    EXPECT_EQ(eval<int>("CS.Counter.Max"), 99);
    EXPECT_NE(run("CS.Counter.Max = 1").find("read-only"), std::string::npos);
}

TEST_F(BridgeTest, AccessRefusals) {
    const testing::ChunkCase cases[] = {
        {"assert(CS.Counter().secret == nil)", ""},
        {"assert(CS.Counter().calls == nil)", ""},  // public in C++, not registered
        {"CS.Counter().label = 'x'", "cannot write 'label' of Counter (read-only)"},
        {"CS.Counter().nothing = 1", "cannot write 'nothing' of Counter (no such member)"},
        {"CS.Counter().Add = 1", "cannot write 'Add' of Counter (a method)"},
        {"CS.Counter().value = 'x'", "bad argument #1 to '__newindex' (number expected, got string)"},
        {"local c = CS.Counter() c.Twice(1, 2)", "calling 'Twice' on bad self (Counter expected, got number)"},
        {"CS.Nope.X = 1", "attempt to index a nil value"},
    };
    testing::expectOutcomes(state, cases);
}

TEST_F(BridgeTest, DestroyedObjectsFailLoudlyAndReadAsNull) {
    auto m = std::make_shared<Monster>();
    state.setGlobal("m", m);
    EXPECT_EQ(run("assert(m:Roar() == 42) assert(m:Kind() == 'monster') assert(m.hp == 10) assert(not IsNull(m))"), "");
    EXPECT_EQ(run("m:Kill()"), "");
    EXPECT_TRUE(m->destroyed());
    EXPECT_EQ(run("assert(IsNull(m)) assert(IsNull(nil))"), "");
    EXPECT_NE(run("m:Roar()").find("attempt to use a destroyed Monster"), std::string::npos);
    EXPECT_NE(run("local x = m.hp").find("attempt to use a destroyed Monster"), std::string::npos);
    // A destroyed object handed to scripts again arrives as nil.
    state.setGlobal("again", std::static_pointer_cast<Thing>(m));
    EXPECT_EQ(run("assert(again == nil)"), "");
}

// A destroyed object given as an argument reaches the host as an empty reference, so the host's own
// checks for an absent object apply; using its members still raises.
TEST_F(BridgeTest, DestroyedObjectsArriveAsEmptyArguments) {
    Class<Host>(state, "Host")
        .method("Has", [](Host&, Thing* t) { return t != nullptr; })
        .method("HasShared", [](Host&, std::shared_ptr<Thing> t) { return t != nullptr; });
    auto t = std::make_shared<Thing>();
    state.setGlobal("t", t);
    EXPECT_EQ(run("assert(host:Has(t) and host:HasShared(t)) host.Target = t"), "");
    EXPECT_TRUE(host->target);
    EXPECT_EQ(run("t:Kill()"), "");
    EXPECT_EQ(run("assert(not host:Has(t)) assert(not host:HasShared(t)) host.Target = t"), "");
    EXPECT_FALSE(host->target);
    EXPECT_NE(run("t:Kind()").find("attempt to use a destroyed Thing"), std::string::npos);
    EXPECT_TRUE(eval<bool>("IsNull(t)"));
    EXPECT_NE(run("host:Has(5)").find("Thing expected, got number"), std::string::npos);
}

// Trailing parameters that take script functions may be left out: they arrive as nil, for every bound
// operation (instance, static, constructor; with or without default arguments).
TEST_F(BridgeTest, TrailingFunctionParametersMayBeOmitted) {
    Class<Host>(state, "Host")
        .method("Then", [](Host&, int v, Function f, Function g) { return v + (f ? 10 : 0) + (g ? 100 : 0); })
        .method(
            "Scaled", [](Host&, Function f, int k) { return f ? k : -k; }, defaults(3))
        .staticMethod("Later", [](const std::string& s, Function f) { return s + (f ? "+f" : ""); });
    EXPECT_EQ(eval<int>("host:Then(1)"), 1);
    EXPECT_EQ(eval<int>("host:Then(1, print)"), 11);
    EXPECT_EQ(eval<int>("host:Then(1, nil, print)"), 101);
    EXPECT_EQ(eval<std::string>("CS.Host.Later('x')"), "x");
    EXPECT_EQ(eval<int>("host:Scaled(print)"), 3);
    // Only trailing ones: a function parameter before a required one is still required.
    EXPECT_NE(run("host:Scaled()").find("wrong number of arguments"), std::string::npos);
    EXPECT_NE(run("host:Then()").find("wrong number of arguments"), std::string::npos);
}

TEST_F(BridgeTest, HandleKeepsItsObjectWhenTheHostLetsGo) {
    auto a = std::make_shared<Thing>("a");
    std::weak_ptr<Thing> seen = a;
    state.setGlobal("a", a);
    EXPECT_EQ(run("keep = a a = nil"), "");
    a.reset();  // the host's last owner goes; the script's handle is an owner too
    for (int i = 0; i < 16; ++i) {
        state.setGlobal("b", std::make_shared<Thing>("b"));
        ASSERT_EQ(run("collectgarbage() assert(not IsNull(keep)) assert(b ~= keep) assert(keep:Kind() == 'thing')"), "");
    }
    EXPECT_EQ(run("keep = nil collectgarbage() collectgarbage()"), "");
    EXPECT_TRUE(seen.expired());  // and the script's release is the last one
}

TEST_F(BridgeTest, WeakFieldsReadAsNilOnceTheirObjectIsDestroyed) {
    auto t = std::make_shared<Thing>("held");
    state.setGlobal("t", t);
    EXPECT_EQ(run("host.Target = t assert(host.Target == t)"), "");
    EXPECT_EQ(host->target.get(), t.get());
    t->kill();
    EXPECT_EQ(run("assert(host.Target == nil) host.Target = nil"), "");
    EXPECT_NE(run("host.Target = CS.Counter()").find("Thing expected, got Counter"), std::string::npos);
}

TEST_F(BridgeTest, ConstructedEngineObjectsBelongToTheScript) {
    // Nothing but the script holds a constructed Monster: it lives as long as the script's value does.
    EXPECT_EQ(run("m = CS.Monster() collectgarbage() assert(not IsNull(m)) assert(m:Roar() == 42) m.hp = 7"), "");
    EXPECT_EQ(eval<int>("m.hp"), 7);
    EXPECT_EQ(run("m:Kill() assert(IsNull(m))"), "");  // destroying it still ends it
}

TEST_F(BridgeTest, SameEngineObjectIsTheSameLuaValue) {
    auto t = std::make_shared<Thing>();
    state.setGlobal("t1", t);
    state.setGlobal("t2", t);
    EXPECT_EQ(run("assert(rawequal(t1, t2)) local k = {} k[t1] = 1 assert(k[t2] == 1)"), "");
}

TEST_F(BridgeTest, InheritanceAndMostDerivedClass) {
    std::shared_ptr<Thing> asBase = std::make_shared<Monster>();
    state.setGlobal("t", asBase);  // pushed through the base type, seen as a Monster
    EXPECT_EQ(run("assert(t:Roar() == 42) assert(t:Kind() == 'monster') t.hp = 3"), "");
    EXPECT_EQ(asBase->hp, 3);
    EXPECT_EQ(run("assert(tostring(t):find('monster'))"), "");
}

class Dragon : public Monster {};

// A base reopened to add members: classes derived from it see them whether they registered before or
// after the addition, through every level, for reads, writes and calls; the audit listing shows them.
TEST_F(BridgeTest, MembersAddedToABaseLaterReachDerivedClasses) {
    Class<Dragon>(state, "Dragon").base<Monster>().constructor<>();  // before the addition
    Class<Thing>(state, "Thing")
        .method("Late", [](Thing& t, int v) { return t.hp + v; })
        .property("lateHp", [](const Thing& t) { return t.hp; }, [](Thing& t, int v) { t.hp = v; });
    class Wyrm : public Monster {};
    Class<Wyrm>(state, "Wyrm").base<Monster>().constructor<>();  // after it
    bool listed = false;  // before any script looked it up
    for (const auto& m : listMembers(state.L(), state.classOf(typeid(Dragon))))
        listed = listed || (m.name == "Late" && m.method);
    EXPECT_TRUE(listed);
    testing::expectOutcomes(state, {
        {"local d = CS.Dragon() d.lateHp = 4 assert(d:Late(1) == 5) assert(d.lateHp == 4) assert(d:Roar() == 42)", ""},
        {"local m = CS.Monster() m.lateHp = 2 assert(m:Late(1) == 3)", ""},
        {"local w = CS.Wyrm() w.lateHp = 6 assert(w:Late(0) == 6)", ""},
        {"local d = CS.Dragon() d.nothing = 1", "cannot write 'nothing' of Dragon (no such member)"},
        {"assert(CS.Dragon().nothing == nil)", ""},
    });
}

TEST_F(BridgeTest, ValueTypesAreCopied) {
    EXPECT_EQ(run("local a = CS.Engine.Vec(1, 2) local b = a b.x = 5 assert(a.x == 5)"), "");  // same Lua value
    Class<Host>(state, "Host")
        .method("Len", [](Host&, const Vec& v) { return std::hypot(v.x, v.y); })
        .method("Unit", [](Host&) {
            return Vec{1, 0};
        });
    EXPECT_FLOAT_EQ(eval<float>("host:Len(CS.Engine.Vec(3, 4))"), 5.0f);
    EXPECT_EQ(run("local u = host:Unit() u.x = 9 assert(host:Unit().x == 1)"), "");
}

TEST_F(BridgeTest, CheckedNumberConversions) {
    struct Case {
        const char* call;
        const char* error;  // empty: accepted
    } cases[] = {
        {"host:I32(3)", ""},
        {"host:I32(3.0)", ""},
        {"host:I32(-2147483648)", ""},
        {"host:I32(1.5)", "number has no integer representation"},
        {"host:I32(2147483648)", "number out of range"},
        {"host:I32(0/0)", "number has no integer representation"},
        {"host:I32('3')", "number expected, got string"},
        {"host:U8(255)", ""},
        {"host:U8(256)", "number out of range"},
        {"host:U8(-1)", "number out of range"},
        {"host:Big(2^63)", "number has no integer representation"},
    };
    for (const auto& c : cases) {
        std::string err = run(c.call);
        if (*c.error == 0) {
            EXPECT_EQ(err, "") << c.call;
        } else {
            EXPECT_NE(err.find(c.error), std::string::npos) << c.call << " -> " << err;
            EXPECT_NE(err.find("bad argument #1 to '"), std::string::npos) << err;
        }
    }
}

TEST_F(BridgeTest, Int64AndByteStringsSurvive) {
    EXPECT_EQ(eval<int64_t>("host:Big(math.maxinteger)"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(eval<int64_t>("host:Big(math.mininteger)"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(eval<int64_t>("host:Big(5764607523034234879)"), 5764607523034234879LL);
    EXPECT_EQ(run("local s = host:Echo('a\\0b\\255') assert(#s == 4 and s:byte(2) == 0 and s:byte(4) == 255)"), "");
}

TEST_F(BridgeTest, ListsAreZeroBasedAndLive) {
    EXPECT_EQ(
        run("local l = host.Live assert(l.Count == 3 and #l == 3 and l[0] == 1 and l[2] == 3) l[1] = 20 l:Add(4)"), "");
    EXPECT_EQ(*host->live, (std::vector<int>{1, 20, 3, 4}));
    EXPECT_NE(run("return host.Live[4]").find("list index 4 out of range (Count 4)"), std::string::npos);
    EXPECT_NE(run("host.Live[0] = 'x'").find("wrong type"), std::string::npos);
    EXPECT_EQ(run("local n = host:Names() assert(n.Length == 2 and n[1] == 'b' and n[2 / 2] == 'b')"), "");
    // Add and Clear raise through the trampoline like every other bound function.
    EXPECT_NE(run("host.Live:Add('x')").find("List.Add: element of the wrong type"), std::string::npos);
    EXPECT_NE(run("host.Live[0.5] = 1").find("list index must be an integer"), std::string::npos);
    EXPECT_EQ(run("local l = host.Live l:Clear() assert(#l == 0)"), "");
    EXPECT_TRUE(host->live->empty());
}

// Metamethods are reachable through getmetatable, so scripts can call them on the wrong value or twice.
TEST_F(BridgeTest, HandCalledMetamethodsNeverReachABadObject) {
    auto m = std::make_shared<Monster>();
    state.setGlobal("m", m);
    EXPECT_EQ(run(R"(
        local c = CS.Counter()
        local mt = getmetatable(m)
        local ok, e = pcall(mt.__index, c, 'hp')
        assert(not ok and e:find("bad self for 'hp'"), e)
        ok, e = pcall(mt.__newindex, c, 'hp', 1)
        assert(not ok and e:find("bad self for 'hp'"), e)
        mt.__gc(m) mt.__gc(m)
        assert(not pcall(function() return m.hp end))
        local l = host:Names()
        getmetatable(l).__gc(l) getmetatable(l).__gc(l)
        assert(not pcall(function() return #l end))
    )"),
              "");
    lua_gc(state.L(), LUA_GCCOLLECT);  // the collector's own __gc on the dead boxes does nothing
    // The object itself is untouched; pushed again it gets a working box.
    state.setGlobal("again", m);
    EXPECT_EQ(run("assert(again:Roar() == 42 and again.hp == 10)"), "");
}

// Looking up the class behind a script table must not run the table's metamethods: one that raises would
// jump over the caller's C++ frames.
TEST_F(BridgeTest, ClassLookupOnAScriptTableRunsNoMetamethods) {
    Class<Host>(state, "Host").method("IsClass", [](Host&, Args a) {
        std::string keep = "a destructor-bearing local across the lookup";
        return toClass(a.L, a.first) != nullptr && !keep.empty();
    });
    EXPECT_EQ(run(R"(
        local trap = setmetatable({}, setmetatable({}, {__index = function() error('trap ran') end}))
        assert(host:IsClass(CS.Counter))
        assert(not host:IsClass(trap))
        assert(not host:IsClass({}))
    )"),
              "");
}

TEST_F(BridgeTest, APrintSinkThatThrowsRaisesAnOrdinaryError) {
    state.setPrint([](const std::string&) { throw std::runtime_error("sink full"); });
    EXPECT_NE(run("print('x')").find("sink full"), std::string::npos);
    std::string got;
    state.setPrint([&](const std::string& line) { got = line; });
    EXPECT_EQ(run("print('a', 1, nil)"), "");
    EXPECT_EQ(got, "a\t1\tnil");
}

TEST_F(BridgeTest, DestroyingADestroyedObjectDoesNothing) {
    engine::Player player;
    bindEngine(state);
    EXPECT_EQ(run("go = CS.Engine.GameObject('g') CS.Engine.Object.Destroy(go)"), "");
    player.Step(1.0f / 60);  // destruction happens at the end of the frame
    EXPECT_EQ(run("assert(IsNull(go)) CS.Engine.Object.Destroy(go) CS.Engine.Object.Destroy(nil)"), "");
    EXPECT_NE(run("CS.Engine.Object.Destroy(5)").find("Object expected, got number"), std::string::npos);
}

TEST_F(BridgeTest, EnumerationsByNumberOrName) {
    EXPECT_EQ(eval<int>("CS.Mode.Fast"), 2);
    EXPECT_EQ(eval<int>("host:Mode('Slow')"), 1);
    EXPECT_EQ(eval<int>("host:Mode(2)"), 2);
    EXPECT_NE(run("host:Mode('Warp')").find("no enumeration value named 'Warp'"), std::string::npos);
}

// A function handed over while a coroutine runs (a timer or listener registered from one) belongs to the
// main state: it works, and is released, after the coroutine is collected.
TEST_F(BridgeTest, FunctionMadeInACoroutineOutlivesTheCoroutine) {
    const int base = state.liveRefs();
    EXPECT_EQ(run("local co = coroutine.wrap(function() host.Cb = function(x) got = x end end) co()"), "");
    EXPECT_EQ(host->cb.state(), state.L());
    lua_gc(state.L(), LUA_GCCOLLECT);
    lua_gc(state.L(), LUA_GCCOLLECT);
    run("local t = {} for i = 1, 1000 do t[i] = coroutine.create(function() end) end");  // reuse the memory
    lua_gc(state.L(), LUA_GCCOLLECT);
    host->cb.call(7);
    EXPECT_EQ(eval<int>("got"), 7);
    host->cb.Release();
    EXPECT_EQ(state.liveRefs(), base);
}

// Scripts keep `debug`, and with it the bridge's members tables, upvalues and class tables. Whatever a
// script plants there, using the class afterwards raises an error or works; it never crashes the host.
TEST(BridgeInternals, RecordsPlantedThroughDebugAreCheckedOnUse) {
    engine::Player player;
    const char* prelude =
        "local imt = getmetatable(CS.Counter()) local _, members = debug.getupvalue(imt.__index, 1)\n"
        "local smt = getmetatable(CS.Counter) local _, statics = debug.getupvalue(smt.__index, 1)\n"
        "local _, methodRecord = debug.getupvalue(members.Add, 1)\n";
    const char* cases[] = {
        "members.value = methodRecord return CS.Counter().value",
        "members.value = methodRecord CS.Counter().value = 1",
        "members.value = 1e300 return CS.Counter().value",
        "debug.setupvalue(members.Add, 1, members.value) return CS.Counter():Add(1, 2)",
        "debug.setupvalue(members.Add, 1, -5) return CS.Counter():Add(1, 2)",
        "debug.setupvalue(members.Add, 1, io.stdout) return CS.Counter():Add(1, 2)",
        "statics.Global = members.value return CS.Counter.Global",
        "statics.Global = members.value CS.Counter.Global = 3",
        "debug.setupvalue(imt.__index, 1, 42) return CS.Counter().value",
        "debug.setupvalue(smt.__index, 1, io.stdout) return CS.Counter.Global",
        "rawset(smt, '__rhclass', methodRecord) return CS.Engine.GameObject('g'):AddComponent(CS.Counter)",
        "rawset(smt, '__rhclass', 1 << 40) return CS.Engine.GameObject('g'):GetComponent(CS.Counter)",
    };
    for (const char* code : cases) {
        State s;
        bindEngine(s);
        Class<Counter>(s, "Counter")
            .constructor<>()
            .field("value", &Counter::value)
            .method("Add", static_cast<int (Counter::*)(int, int)>(&Counter::add))
            .staticProperty(
                "Global", [] { return 1; }, [](int) {});
        std::string err = testing::runChunk(s, std::string(prelude) + code);
        SCOPED_TRACE(code);
        EXPECT_EQ(testing::evalAs<int>(s, "1 + 1"), 2);  // the state still runs
        const std::string c = code;
        if (c.find("1e300") != std::string::npos || c.find("-5") != std::string::npos) {
            EXPECT_NE(err.find("not a"), std::string::npos) << err;
        }
    }
}

// Each State has its own names: publishing an enumeration in one never changes what another accepts.
TEST_F(BridgeTest, EnumerationNamesBelongToTheirState) {
    State other;
    Class<Host>(other, "Host").method("Mode", &Host::mode);
    enumeration<Mode>(other, "Mode", {{"Warp", Mode::Fast}});
    other.setGlobal("host", host);
    EXPECT_EQ(testing::evalAs<int>(other, "host:Mode('Warp')"), 2);
    EXPECT_NE(testing::runChunk(other, "host:Mode('Slow')").find("no enumeration value named 'Slow'"),
              std::string::npos);
    EXPECT_NE(run("host:Mode('Warp')").find("no enumeration value named 'Warp'"), std::string::npos);
    EXPECT_EQ(eval<int>("host:Mode('Slow')"), 1);
}

TEST_F(BridgeTest, FunctionHandlesShareOneReferenceAndReleaseOnce) {
    int base = state.liveRefs();
    state.run("function f(x) hits = (hits or 0) + x end", "=fixture");
    lua_getglobal(state.L(), "f");
    Function f = Function::fromStack(state.L(), -1);
    lua_pop(state.L(), 1);
    EXPECT_EQ(state.liveRefs(), base + 1);
    EXPECT_EQ(f.where(), "fixture:1");
    Function copy = f;
    EXPECT_EQ(state.liveRefs(), base + 1);
    copy.call(2);
    EXPECT_EQ(eval<int>("hits"), 2);
    f.Release();
    EXPECT_FALSE(copy.valid());
    EXPECT_EQ(state.liveRefs(), base);
    copy.Release();  // second release: nothing, and the registry's free list stays intact
    f.call(5);       // calling a released function does nothing
    EXPECT_EQ(eval<int>("hits"), 2);
    // Fresh references after the double release still get distinct slots.
    Value a = Value::fromStack((lua_pushinteger(state.L(), 1), state.L()), -1);
    Value b = Value::fromStack((lua_pushinteger(state.L(), 2), state.L()), -1);
    lua_pop(state.L(), 2);
    EXPECT_EQ(state.liveRefs(), base + 2);
    a.push(state.L());
    b.push(state.L());
    EXPECT_EQ(lua_tointeger(state.L(), -2), 1);
    EXPECT_EQ(lua_tointeger(state.L(), -1), 2);
    lua_pop(state.L(), 2);
    {
        Value scoped = a;
        a = Value();
    }  // the last copy going away frees the reference
    EXPECT_EQ(state.liveRefs(), base + 1);
}

TEST_F(BridgeTest, ScriptErrorUnwindsThroughHostCodeBackIntoLua) {
    Tracker::destroyed = 0;
    std::string err = run(R"(
        local ok, msg = pcall(function()
            return host:CallBack(function(v) error("inner " .. v) end, 7)
        end)
        assert(not ok)
        assert(msg:find("inner 7"), msg)
        assert(not msg:find("stack traceback"), msg)
        assert(host:CallBack(function() end, 1) == "frame with a destructor")
    )");
    EXPECT_EQ(err, "");
    EXPECT_EQ(Tracker::destroyed, 2);
    // A C++ exception in host code becomes an ordinary Lua error with the place of the call.
    EXPECT_NE(run("host:Fail()").find("test:1: host failed"), std::string::npos);
    // A host -> script call that fails throws ScriptError carrying the traceback.
    state.run("function boom() error('boom') end", "=fixture");
    Function boom = state.globals().getFunction("boom");
    try {
        boom.call();
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("fixture:1: boom"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("stack traceback"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(state.L()), 0);
}

TEST_F(BridgeTest, MemoryReportGrowsWithAllocations) {
    double before = state.memoryKB();
    EXPECT_GT(before, 0.0);
    state.run("big = {} for i = 1, 100000 do big[i] = i end", "=test");
    EXPECT_GT(state.memoryKB(), before + 500.0);
}

}  // namespace
}  // namespace rh::lua
