// The engine as scripts see it: rotations, the platform, stored preferences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/engine/application.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/prefs.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::engine {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty data directory, freshly read preferences and a Lua state with the
// engine bound. Members are destroyed in reverse order, so the Lua state goes first, while the
// player still exists.
class EngineBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("rh_engine_bind_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        Application::setPersistentDataPath(dir.string());
        // Prefs are static and outlive a test, so values set by an earlier test must be dropped.
        // This comes after the path is set, because the path decides which file is read.
        Prefs::Reload();
        lua::bindEngine(lua);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    Player player;
    lua::State lua;
};

TEST_F(EngineBindTest, QuaternionsRotateVectorsAndTransforms) {
    // Each entry pairs a chunk with the error text it should give, where an empty text means it
    // must run through. The chunks share one state: the first defines near as a global and the
    // second uses it, so their order matters. In the product p the right factor acts first: (0, 1,
    // 0) turns about X to (0, 0, 1) and then about Y to (1, 0, 0). In the second chunk the child's
    // world angle of 90 under a parent at 45 leaves a local angle of 45.
    testing::expectOutcomes(
        lua,
        {
            {"local Q, V = CS.Engine.Quaternion, CS.Engine.Vector3\n"
             "near = function(a, b) return math.abs(a - b) < 1e-4 end\n"
             "local i = Q.identity assert(i.x == 0 and i.y == 0 and i.z == 0 and i.w == 1)\n"
             "local q = Q.Euler(0, 0, 90) local v = q * V(1, 0, 0)\n"
             "assert(near(v.x, 0) and near(v.y, 1) and near(v.z, 0))\n"
             "local e = (q * q).eulerAngles assert(near(e.x, 0) and near(e.y, 0) and near(e.z, 180))\n"
             "assert(near(Q.Euler(V(10, 20, 30)).eulerAngles.y, 20))\n"
             "local p = Q.Euler(0, 90, 0) * Q.Euler(90, 0, 0)\n"  // about X first, then about Y
             "local w = p * V(0, 1, 0) assert(near(w.x, 1) and near(w.y, 0) and near(w.z, 0))\n"
             "assert(near(Q.Angle(i, q), 90) and near((Q.Inverse(q) * q).w, 1))\n"
             "local c = Q(0, 0, 0, 1) c.x = 1 assert(i.x == 0)\n"  // a value: changing a copy changes nothing else
             "assert(getmetatable(c).__gc == nil and getmetatable(q * q).__gc == nil)",  // inline, no finalizer
             ""},
            {"local go = CS.Engine.GameObject('t') local tr = go.transform\n"
             "assert(tr.rotation.w == 1 and tr.localRotation.w == 1)\n"
             "tr.localRotation = CS.Engine.Quaternion.Euler(0, 0, 45)\n"
             "assert(near(tr.localEulerAngles.z, 45) and near(tr.rotation.eulerAngles.z, 45))\n"
             "local child = CS.Engine.GameObject('c').transform child:SetParent(tr, false)\n"
             "child.rotation = CS.Engine.Quaternion.Euler(0, 0, 90)\n"
             "assert(near(child.localEulerAngles.z, 45) and near(child.eulerAngles.z, 90))",
             ""},
            {"local v = CS.Engine.Quaternion.identity * 2", "no overload of '__mul' takes (Quaternion, number)"},
        });
}

TEST_F(EngineBindTest, ApplicationReportsLinuxPlayer) {
    // The platform numbers are pinned as well as the names, since a script may compare or store
    // the plain number.
    testing::expectOutcomes(
        lua,
        {
            {"local P = CS.Engine.RuntimePlatform\n"
             "assert(CS.Engine.Application.platform == P.LinuxPlayer)\n"
             "assert(P.LinuxPlayer == 13 and P.Android == 11 and P.IPhonePlayer == 8 and P.WindowsEditor == 7)\n"
             "assert(CS.Engine.Application.platform ~= P.Android and CS.Engine.Application.platform ~= P.IPhonePlayer)\n"
             "assert(CS.Engine.Application.isMobilePlatform == false)\n"
             "assert(type(CS.Engine.Application.version) == 'string' and CS.Engine.Application.persistentDataPath ~= '')",
             ""},
        });
}

TEST_F(EngineBindTest, PlayerPrefsKeepTypedValuesAndReachTheFileAtSave) {
    // The value under 'best' is an int, so reading it as a string gives the caller's default
    // rather than "1200". 'name' is deleted before the save and so must not appear in the file.
    // The second chunk passes text that is no number and has to raise an error instead of storing
    // something.
    testing::expectOutcomes(
        lua,
        {
            {"local P = CS.Engine.PlayerPrefs\n"
             "assert(not P.HasKey('best') and P.GetInt('best') == 0 and P.GetInt('best', 5) == 5)\n"
             "P.SetInt('best', 1200) P.SetFloat('volume', 0.5) P.SetString('name', 'ann')\n"
             "assert(P.GetInt('best') == 1200 and P.GetFloat('volume') == 0.5 and P.GetString('name') == 'ann')\n"
             "assert(P.GetString('best', 'none') == 'none')  -- another type reads as the default\n"
             "assert(P.GetString('nothing') == '' and P.GetFloat('nothing', 2) == 2)\n"
             "P.DeleteKey('name') assert(not P.HasKey('name'))\n"
             "P.Save()",
             ""},
            {"CS.Engine.PlayerPrefs.SetInt('best', 'many')", "bad argument"},
        });
    Prefs::Reload();  // what the next run reads
    // Reload discarded what was in memory, so these values can only come from the file that the
    // script's Save wrote.
    EXPECT_EQ(Prefs::GetInt("best"), 1200);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("volume"), 0.5f);
    EXPECT_FALSE(Prefs::HasKey("name"));
    // DeleteAll needs the Save after it: without it the file would still hold 'best', and the
    // Reload below would bring it back.
    EXPECT_EQ(testing::runChunk(lua, "CS.Engine.PlayerPrefs.DeleteAll() CS.Engine.PlayerPrefs.Save()"), "");
    Prefs::Reload();
    EXPECT_FALSE(Prefs::HasKey("best"));
}

}  // namespace
}  // namespace rh::engine
