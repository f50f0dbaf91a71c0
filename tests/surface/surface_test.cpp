// The script surface audited both ways against binding_table.tsv: every listed class and member is there
// under its exact name with its access, and nothing else is visible beyond the engine layers and what host
// classes inherit from engine classes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "services/settings.h"
#include "surface/surface.h"
#include "tests/support/lua_run.h"

namespace rh::surface {
namespace {

// What the table says about one class or enumeration. Besides the two kinds noted below, the audit
// treats "event" and "invisible" specially: the first may show the engine event's operations
// unlisted, the second must not be published at all.
struct Listed {
    std::string kind;  // class, enum
    // A pending entry may be absent without failing the test; it is only printed. Once it is
    // present, it is checked like the others.
    bool pending = false;
    struct Member {
        std::string kind;  // method, property, constant, value:N
        bool readable = false, writable = false;
        // "both" asks for a static and an instance entry under the same name.
        std::string isStatic;  // yes, no, both
        bool pending = false;
    };
    std::map<std::string, Member> members;
};

// Builds the expected surface from tab-separated rows. An empty second cell makes the row describe
// the class itself; otherwise it describes the member named there. The columns then differ: for a
// class the sixth cell holds the pending mark, for a member it holds the static mark and the
// seventh holds pending.
std::map<std::string, Listed> readTable() {
    std::map<std::string, Listed> table;
    std::ifstream in(std::string(RH_TEST_DIR) + "/binding_table.tsv");
    EXPECT_TRUE(in) << "binding_table.tsv not found";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        // Splitting yields fewer cells when trailing ones are empty or left out, so short rows are
        // padded and the indexes below stay in range.
        f.resize(7);
        if (f[1].empty()) {
            // Indexing creates the entry on first use, so a class row and its member rows may come
            // in either order.
            Listed& c = table[f[0]];
            c.kind = f[2];
            c.pending = f[5] == "pending";
        } else {
            table[f[0]].members[f[1]] = {f[2], f[3] == "yes", f[4] == "yes", f[5], f[6] == "pending"};
        }
    }
    return table;
}

// The platform layers, visible to scripts besides the host's classes: the engine, the tweening and
// skeletal libraries, the ad and analytics SDKs, the content system's handles and the script
// environment's handle (the values of Main.LuaState and the download operations).
const char* const kEngineLayers[] = {"Engine", "Tween", "Skeletal", "AdSdk", "Analytics", "Content", "Lua"};

bool isEngineClass(const std::string& path) {
    for (const char* layer : kEngineLayers) {
        // The added dot keeps the match to whole path parts: "Engine.Events.Event" belongs to
        // "Engine", while a class called "EngineRoom" would not.
        std::string p = std::string(layer);
        if (path == p || path.rfind(p + ".", 0) == 0) return true;
    }
    return false;
}

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        registerSurface(lua);
        table = readTable();
    }
    // Declared before the script state, so it is destroyed after it.
    engine::Player player;
    lua::State lua;
    std::map<std::string, Listed> table;
};

// Compares the table with the registered surface in both directions. The first loop walks the
// table and fills `missing` and `wrong`, and reports members the table does not know in `extra`;
// the later loops look for published classes, enumerations and top-level names without a row.
// Differences are collected and reported at the end, so one run shows them all.
TEST_F(SurfaceTest, EveryListedMemberIsThereWithItsAccessAndNothingElseIsVisible) {
    std::map<std::string, std::vector<std::string>> missing, extra, wrong;
    std::vector<std::string> pendingAbsent;
    const lua::ClassInfo* engineEvent = lua.classByPath("Engine.Events.Event");
    ASSERT_NE(engineEvent, nullptr);
    // The operations of the engine's event class, which classes of kind "event" may show without
    // listing them.
    std::set<std::string> eventOperations;
    for (const auto& m : lua::listMembers(lua.L(), engineEvent)) eventOperations.insert(m.name);
    for (const auto& [path, listed] : table) {
        if (listed.kind == "invisible") {
            // Asks both the C++ registry and the script side, since a name could be reachable
            // through either.
            if (lua.classByPath(path) || testing::evalAs<bool>(lua, "CS." + path + " ~= nil"))
                extra[path].push_back("(published)");
            continue;
        }
        if (listed.kind == "enum") {
            // Enumerations are keyed by their C++ type, so finding one by script path takes a
            // search.
            const lua::EnumTable* e = nullptr;
            for (const auto& [type, en] : lua.enums())
                if (en.name == path) e = &en;
            if (!e) {
                (listed.pending ? pendingAbsent : missing[path]).push_back(listed.pending ? path : "(enumeration)");
                continue;
            }
            for (const auto& [name, m] : listed.members) {
                // A listed value has to exist, match the table as text (a value of 2 must be
                // listed as "value:2") and read as the same number from a script.
                auto it = e->values.find(name);
                if (it == e->values.end()) {
                    missing[path].push_back(name);
                } else if ("value:" + std::to_string(it->second) != m.kind) {
                    wrong[path].push_back(name + " = " + std::to_string(it->second));
                } else if (testing::evalAs<long long>(lua, "CS." + path + "." + name) != it->second) {
                    wrong[path].push_back(name + " on the script table");
                }
            }
            for (const auto& [name, v] : e->values)
                if (!listed.members.count(name)) extra[path].push_back(name);
            continue;
        }
        const lua::ClassInfo* cls = lua.classByPath(path);
        if (!cls) {
            if (listed.pending) {
                pendingAbsent.push_back(path);
            } else {
                missing[path].push_back("(class)");
            }
            continue;
        }
        if (!lua::hasConstructor(lua.L(), cls)) wrong[path].push_back("(no constructor entry)");
        // One name may have several entries, such as a static and an instance one, so they are
        // grouped before comparing.
        std::map<std::string, std::vector<lua::MemberInfo>> seen;
        for (const auto& m : lua::listMembers(lua.L(), cls)) seen[m.name].push_back(m);
        for (const auto& [name, m] : listed.members) {
            auto it = seen.find(name);
            if (it == seen.end()) {
                if (m.pending) {
                    pendingAbsent.push_back(path + "." + name);
                } else {
                    missing[path].push_back(name);
                }
                continue;
            }
            bool hasStatic = false, hasInstance = false;
            for (const auto& info : it->second) {
                (info.isStatic ? hasStatic : hasInstance) = true;
                bool isMethod = m.kind == "method";
                if (info.method != isMethod) wrong[path].push_back(name + (isMethod ? " is not a method" : " is a method"));
                // Read and write access is compared for properties and constants only; for methods
                // the kind check above is enough.
                if (!isMethod && (info.readable != m.readable || info.writable != m.writable))
                    wrong[path].push_back(name + (info.writable ? " is writable" : " is read-only"));
            }
            // "yes" and "no" only require the matching entry to exist; an additional entry of the
            // other sort does not fail here.
            bool okStatic = m.isStatic == "both" ? hasStatic && hasInstance
                                                 : (m.isStatic == "yes" ? hasStatic : hasInstance);
            if (!okStatic) wrong[path].push_back(name + " static: want " + m.isStatic);
        }
        // The opposite direction: names that scripts can see but the table does not list.
        for (const auto& [name, infos] : seen) {
            if (listed.members.count(name)) continue;
            if (listed.kind == "event" && eventOperations.count(name)) continue;
            // Excused only if every entry under the name comes from an engine base class. A single
            // entry declared by the class itself, or one without an owner, makes the name an
            // extra.
            bool inherited = true;
            for (const auto& info : infos) inherited = inherited && info.owner != cls && info.owner && isEngineClass(info.owner->path);
            if (!inherited) extra[path].push_back(name);
        }
    }
    // Classes published that are neither listed nor the engine's.
    for (const lua::ClassInfo* cls : lua.classes())
        if (!table.count(cls->path) && !isEngineClass(cls->path)) extra[cls->path].push_back("(class)");
    for (const auto& [type, en] : lua.enums())
        if (!table.count(en.name) && !isEngineClass(en.name)) extra[en.name].push_back("(enumeration)");
    // Names directly under CS: listed classes and the engine layers only.
    auto top = testing::evalAs<std::string>(
        lua, "(function() local t = {} for k in pairs(CS) do t[#t + 1] = k end table.sort(t) return table.concat(t, ' ') end)()");
    std::stringstream names(top);
    for (std::string n; names >> n;) {
        bool engine = isEngineClass(n);
        // The name itself needs a row here; rows for classes nested below it are not enough.
        if (!engine && !table.count(n)) extra["CS"].push_back(n);
    }

    auto report = [](const std::map<std::string, std::vector<std::string>>& m) {
        std::string s;
        for (const auto& [cls, names] : m) {
            s += "\n  " + cls + ":";
            for (const auto& n : names) s += " " + n;
        }
        return s;
    };
    if (!pendingAbsent.empty()) {
        std::string s;
        for (const auto& p : pendingAbsent) s += " " + p;
        std::printf("classes of work not landed yet, absent:%s\n", s.c_str());
    }
    // EXPECT rather than ASSERT, so a failure in one list does not hide the other two.
    EXPECT_TRUE(missing.empty()) << "missing:" << report(missing);
    EXPECT_TRUE(extra.empty()) << "not listed but visible:" << report(extra);
    EXPECT_TRUE(wrong.empty()) << "wrong access or kind:" << report(wrong);
}

// The second text must occur in the error, and "" means that the snippet must run cleanly. Writes
// to read-only members fail naming the member, while unpublished fields and classes simply read as
// nil.
TEST_F(SurfaceTest, ScriptsSeeTheAccessRules) {
    testing::expectOutcomes(lua, {
        {"local n = CS.NetWork.Instance; n.IsConnected = true", "IsConnected"},
        {"CS.Util.IsWifi = true", "IsWifi"},
        {"CS.GPGSIds.achievement_win = 'x'", "achievement_win"},
        {"local m = CS.Main(); assert(m._luas == nil and m._CkeckAniEnd == nil)", ""},
        {"assert(CS.Entry == nil)", ""},
        {"assert(CS.AdType.RewadedVideo == 2 and CS.ObjectReferenceType.ReferenceType == 2)", ""},
        {"local p = CS.NetWork.DataPackage(7, 8, 'x'); assert(p.Id == 7 and p.Content == 'x')", ""},
    });
}

TEST_F(SurfaceTest, LoginAppleTakesOneFunctionAndDoesNothing) {
    // `called` and `main` are globals on purpose: the later chunks run separately and could not
    // see locals.
    ASSERT_EQ(testing::runChunk(lua, "called = false; main = CS.Main(); main:LoginApple(function() called = true end)"), "");
    // A few frames give a callback deferred to a later frame the chance to run before `called` is
    // checked.
    for (int i = 0; i < 5; ++i) player.Step(1.0f / 60);
    EXPECT_FALSE(testing::evalAs<bool>(lua, "called"));
    EXPECT_EQ(testing::runChunk(lua, "main:LoginApple()"), "");  // a left-out trailing function counts as nil
    EXPECT_NE(testing::runChunk(lua, "main:LoginApple(1)"), "");
}

TEST_F(SurfaceTest, TheWinAchievementIdIsASetting) {
    EXPECT_EQ(testing::evalAs<std::string>(lua, "CS.GPGSIds.achievement_win"), services::settings().achievementWin);
    // Without this, the comparison above would also pass with both sides empty.
    EXPECT_FALSE(services::settings().achievementWin.empty());
}

}  // namespace
}  // namespace rh::surface
