// Main's frame loop, task queue, script store and loader, pause forwarding and script surface, frame by frame.
#include <gtest/gtest.h>

#include "script/util.h"
#include "tests/script/host_fixture.h"

namespace rh::testing {
namespace {

class MainTest : public HostTest {
protected:
    // Records the frame in which each named task ran: ran.<name> = frame.
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(run("ran = {} frame = 0 Main:AddUpdate(function() frame = frame + 1 end)"), "");
    }
    int ranAt(const char* name) { return eval<int>(std::string("ran.") + name + " or -1"); }
};

TEST_F(MainTest, TaskQueueRunsOneTaskPerFrameWhenStarted) {
    // Two AddTask(f, true): the first runs in the next frame; the second waits for NextTask.
    ASSERT_EQ(run("Main:AddTask(function() ran.a = frame end, true) Main:AddTask(function() ran.b = frame end, true)"),
              "");
    step(3);
    EXPECT_EQ(ranAt("a"), 1);
    EXPECT_EQ(ranAt("b"), -1);
    ASSERT_EQ(run("Main:NextTask()"), "");
    step(2);
    EXPECT_EQ(ranAt("b"), 4);
    EXPECT_EQ(main->taskCount(), 0u);
}

TEST_F(MainTest, TaskWithoutAutoStartWaitsForNextTask) {
    ASSERT_EQ(run("Main:AddTask(function() ran.a = frame end, false)"), "");
    step(5);
    EXPECT_EQ(ranAt("a"), -1);
    ASSERT_EQ(run("Main:NextTask()"), "");
    step();
    EXPECT_EQ(ranAt("a"), 6);
}

TEST_F(MainTest, NextTaskOnEmptyQueueOnlyArmsUntilTheNextStep) {
    struct Case {
        const char* name;
        int framesBetween;  // frames stepped between NextTask and AddTask
    } cases[] = {{"same frame", 0}, {"later frame", 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(run("ran.g = nil Main:NextTask()"), "");
        step(c.framesBetween);
        // AddTask into the empty queue sets the flag to its own autoStart (false), in either frame.
        ASSERT_EQ(run("Main:AddTask(function() ran.g = frame end, false)"), "");
        step(3);
        EXPECT_EQ(ranAt("g"), -1) << c.name;
        ASSERT_EQ(run("Main:NextTask()"), "");
        step();
        EXPECT_NE(ranAt("g"), -1) << c.name;
        ASSERT_EQ(main->taskCount(), 0u);
    }
}

TEST_F(MainTest, ClearTaskReleasesQueuedFunctionsButNotTheFlag) {
    int base = lua().liveRefs();
    ASSERT_EQ(run("Main:AddTask(function() ran.a = 1 end, false) Main:AddTask(function() ran.b = 1 end, true)"), "");
    EXPECT_EQ(lua().liveRefs(), base + 2);
    ASSERT_EQ(run("Main:ClearTask()"), "");
    EXPECT_EQ(lua().liveRefs(), base);
    EXPECT_FALSE(main->taskStartFlag());
    ASSERT_EQ(run("Main:NextTask() Main:ClearTask()"), "");
    EXPECT_TRUE(main->taskStartFlag());
    // A run task's reference is released right after its call, also when the task raises; the task
    // behind it still waits for NextTask.
    ASSERT_EQ(run("Main:AddTask(function() ran.c = frame end, true)"), "");
    step();
    EXPECT_EQ(lua().liveRefs(), base);
    ASSERT_EQ(
        run("Main:AddTask(function() error('task failed') end, true) Main:AddTask(function() ran.d = frame end, true)"),
        "");
    step(2);
    EXPECT_NE(log.back().find("task failed"), std::string::npos);
    EXPECT_EQ(lua().liveRefs(), base + 1);
    EXPECT_EQ(ranAt("d"), -1);
    ASSERT_EQ(run("Main:NextTask()"), "");
    step();
    EXPECT_NE(ranAt("d"), -1);
    EXPECT_EQ(lua().liveRefs(), base);
}

TEST_F(MainTest, PerFrameFunctionAddedDuringThePassRunsInTheSamePass) {
    ASSERT_EQ(run(R"(
        hits = {}
        Main:AddUpdate(function()
            if not added then
                added = true
                Main:AddUpdate(function() hits[#hits + 1] = frame end)
            end
        end))"),
              "");
    step();
    EXPECT_EQ(eval<int>("#hits"), 1);
    EXPECT_EQ(eval<int>("hits[1]"), 1);
    step();
    EXPECT_EQ(eval<int>("#hits"), 2);
}

TEST_F(MainTest, FrameFunctionGetsScaledDeltaAndItsErrorSkipsTheRestOfTheFrame) {
    ASSERT_EQ(run(R"(
        seen = {}
        function SetDeltaTime(dt)
            seen[#seen + 1] = dt
            if failNext then failNext = false error("frame function failed") end
        end
        Main:AddTask(function() ran.t = frame end, true))"),
              "");
    main->readFrameFunction();
    ASSERT_EQ(run("failNext = true"), "");
    step(1, 0.25f);
    EXPECT_EQ(eval<int>("frame"), 0);  // per-frame functions skipped
    EXPECT_EQ(ranAt("t"), -1);         // and the task too
    EXPECT_FALSE(log.empty());
    EXPECT_NE(log.back().find("frame function failed"), std::string::npos);
    step(1, 0.5f);  // the next frame runs normally
    EXPECT_EQ(eval<int>("frame"), 1);
    EXPECT_EQ(ranAt("t"), 1);
    EXPECT_DOUBLE_EQ(eval<double>("seen[1]"), 0.25);
    EXPECT_DOUBLE_EQ(eval<double>("seen[2]"), 0.5);
}

TEST_F(MainTest, ErrorInPerFrameFunctionSkipsTheRestOfThePassAndTheTask) {
    ASSERT_EQ(run(R"(
        Main:AddUpdate(function() if boom then boom = false error("per-frame failed") end end)
        Main:AddUpdate(function() ran.after = (ran.after or 0) + 1 end)
        Main:AddTask(function() ran.t = frame end, true)
        boom = true)"),
              "");
    step();
    EXPECT_EQ(ranAt("after"), -1);
    EXPECT_EQ(ranAt("t"), -1);
    step();
    EXPECT_EQ(ranAt("after"), 1);
    EXPECT_EQ(ranAt("t"), 2);
}

TEST_F(MainTest, ScriptStoreAndRequireByFullKey) {
    EXPECT_EQ(run("assert(Main:DoLua('Assets/None.lua') == nil) assert(Main:ExistLua('Assets/None.lua') == false)"),
              "");
    ASSERT_EQ(run(R"(
        Main:LoadLua("return 1", "Assets/Games/SuperRes/Lua/Mod.lua")
        Main:LoadLua("return 2", "Assets/Games/SuperRes/Lua/Mod.lua")
        assert(Main:ExistLua("Assets/Games/SuperRes/Lua/Mod.lua"))
        assert(require("Assets/Games/SuperRes/Lua/Mod.lua") == 2))"),
              "");
    // DoLua runs in the global environment, named by its key, and returns the chunk's results as an array.
    ASSERT_EQ(run(R"(
        Main:LoadLua("shared = 'set'; return 'a', 7", "K/Two.lua")
        local r = Main:DoLua("K/Two.lua")
        assert(r.Length == 2 and r[0] == 'a' and r[1] == 7)
        assert(shared == 'set'))"),
              "");
    // Keys are used exactly as given.
    EXPECT_EQ(run("Main:LoadLua('return 1', 'a/B.lua') assert(not Main:ExistLua('a/b.lua'))"), "");
    std::string err = run("require('Assets/Missing.lua')");
    EXPECT_NE(err.find("module 'Assets/Missing.lua' not found"), std::string::npos) << err;
    EXPECT_NE(err.find("no script store entry 'Assets/Missing.lua'"), std::string::npos) << err;
    // A syntax error in a stored module reaches the require call with the module's name.
    ASSERT_EQ(run("Main:LoadLua('return (', 'Bad.lua')"), "");
    EXPECT_NE(run("require('Bad.lua')").find("Bad.lua"), std::string::npos);
    // Entries added later are requirable at once; an error in DoLua reaches the calling script.
    EXPECT_NE(run("Main:LoadLua('error(\"in chunk\")', 'E.lua') Main:DoLua('E.lua')").find("in chunk"),
              std::string::npos);
}

// Native modules and the store loader arrive with Init (or exec); before that, require finds nothing,
// not even on the file system.
class BeforeInitTest : public HostTest {
protected:
    void startHost() override { main->GameStart(); }
};

TEST_F(BeforeInitTest, NativeModulesAndStoreAreRequirableOnlyAfterRegistration) {
    for (const char* name : {"pb", "rapidjson", "lpeg"}) {
        EXPECT_NE(run(std::string("require('") + name + "')").find("module '" + std::string(name) + "' not found"),
                  std::string::npos)
            << name;
    }
    ASSERT_EQ(run("Main:LoadLua('return 3', 'K.lua')"), "");
    EXPECT_NE(run("require('K.lua')").find("not found"), std::string::npos);
    EXPECT_EQ(eval<int>("Main:DoLua('K.lua')[0]"), 3);  // the update script's way in
    main->registerModules();
    EXPECT_EQ(run("assert(require('pb') and require('rapidjson') and require('lpeg')) assert(require('K.lua') == 3)"),
              "");
}

// The store searcher's own userdata, reached through `debug`: finalised by hand (twice) or swapped for
// another value, it makes require report a missing store; the host neither frees it twice nor reads it.
TEST_F(MainTest, StoreSearcherSurvivesItsInternalsReachedThroughDebug) {
    ASSERT_EQ(run("Main:LoadLua('return 4', 'S.lua') assert(require('S.lua') == 4)"), "");
    const ChunkCase cases[] = {
        {"local _, box = debug.getupvalue(package.searchers[2], 1) local gc = getmetatable(box).__gc "
         "gc(box) gc(box) gc(io.stdout) require('T.lua')",
         "no script store"},
        {"debug.setupvalue(package.searchers[2], 1, io.stdout) require('U.lua')", "no script store"},
        {"debug.setupvalue(package.searchers[2], 1, nil) require('V.lua')", "no script store"},
    };
    expectOutcomes(lua(), cases);
    EXPECT_EQ(eval<int>("Main:DoLua('S.lua')[0]"), 4);  // the store itself is untouched
}

// Main and UpdateGame have constructors like the other listed classes. A constructed Main stands alone:
// it never starts and has no environment. A script cannot put a second Main on a scene object.
TEST_F(MainTest, ConstructedMainIsInertAndNoSecondMainJoinsTheScene) {
    const ChunkCase cases[] = {
        {"made = CS.Main() assert(made ~= Main and made.LuaState.MemoryKB == 0) "
         "made:AddUpdate(function() error('never') end) made:AddTask(function() error('never') end, true)",
         ""},
        {"local u = CS.UpdateGame() assert(u.Progress == nil and u.CallBack == nil)", ""},
        {"Main:LoadLuaFromKey('Missing.lua') Main:LoadLuaFromLabel('Nothing')", ""},  // callbacks left out
        {"second = CS.Engine.GameObject('second') second:AddComponent(CS.Main)", "runs one Main"},
        {"assert(second:GetComponent(CS.Main) == nil)", ""},
    };
    expectOutcomes(lua(), cases);
    step(3);
    for (const auto& line : log) EXPECT_EQ(line.find("never"), std::string::npos) << line;
    EXPECT_EQ(eval<int>("made.LuaState.MemoryKB"), 0);
}

TEST_F(MainTest, LoadLuaKeepsTheArrayAsGiven) {
    auto bytes = std::make_shared<script::Bytes>(script::Bytes{'r', 'e', 't', 'u', 'r', 'n', ' ', '5'});
    main->LoadLua(bytes, "Direct.lua");
    EXPECT_EQ(main->store().find("Direct.lua")->get(), bytes.get());
    EXPECT_EQ(eval<int>("Main:DoLua('Direct.lua')[0]"), 5);
}

TEST_F(MainTest, PauseIsForwardedToEvtMgrSendAndReferencesReleased) {
    main->OnApplicationPause(true);  // scripts have not defined EvtMgr: only logged
    EXPECT_TRUE(logged("OnApplicationPause:True"));
    int base = lua().liveRefs();
    ASSERT_EQ(run(R"(
        EvtMgr = setmetatable({}, { __index = { Send = function(name, value) got = { name, value } end } }))"),
              "");
    player.pause(false);
    EXPECT_TRUE(logged("OnApplicationPause:False"));
    EXPECT_EQ(eval<std::string>("got[1]"), "OnApplicationPause");
    EXPECT_EQ(eval<bool>("got[2]"), false);
    EXPECT_EQ(lua().liveRefs(), base);
}

// A bundle may make reading an undefined global raise (a "strict" global table). The host's own reads of
// "EvtMgr" and "SetDeltaTime" then fail like any script error: logged at the engine's boundary, never a
// Lua panic that ends the process.
TEST_F(MainTest, GlobalsThatRaiseOnReadFailTheOperationNotTheHost) {
    ASSERT_EQ(run("setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k, 2) end })"), "");
    player.pause(true);
    EXPECT_TRUE(logged("OnApplicationPause:True"));
    bool reported = false;
    for (const auto& l : log) reported = reported || l.find("undefined global EvtMgr") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_THROW(main->readFrameFunction(), lua::ScriptError);
    EXPECT_FALSE(main->hasFrameFunction());
    ASSERT_EQ(run("rawset(_G, 'SetDeltaTime', function(dt) seenDt = dt end)"), "");
    main->readFrameFunction();
    step(1, 0.125f);
    EXPECT_DOUBLE_EQ(eval<double>("rawget(_G, 'seenDt')"), 0.125);
}

TEST_F(MainTest, PauseBeforeTheEnvironmentOnlyLogs) {
    auto other = app::buildDefaultRoot();
    other->OnApplicationPause(true);
    EXPECT_TRUE(logged("OnApplicationPause:True"));
    EXPECT_EQ(other->LuaState(), nullptr);
}

TEST_F(MainTest, GameStartPublishesGlobalsAndLogsItsSteps) {
    EXPECT_EQ(run("assert(Main ~= nil and Net ~= nil and Net.IsConnected == false)"), "");
    EXPECT_EQ(run("assert(Net == CS.NetWork.Instance)"), "");
    EXPECT_EQ(run("assert(Timer ~= nil and Timer == Main.Timer)"), "");
    EXPECT_EQ(run("assert(UIAudio == nil and UIEffectAudio == nil and UICamera == nil)"), "");
    // Status texts and log lines in the order of the steps: "Start" is shown before its log line, the
    // "InitializeAsync" line is logged before its status.
    auto other = app::buildDefaultRoot();
    log.clear();
    other->onStatus = [this](const std::string& s) { log.push_back("status:" + s); };
    other->GameStart();
    EXPECT_EQ(log, (std::vector<std::string>{"status:Start", "Start----------------------",
                                             "Start----------------------InitializeAsync", "status:InitializeAsync"}));
}

TEST_F(MainTest, SurfaceShowsOnlyListedMembers) {
    const ChunkCase cases[] = {
        {"assert(Main._luas == nil and Main._task == nil and Main._isStart == nil)", ""},
        {"assert(Main._CkeckAniEnd == nil and Main.GameStart == nil and Main.Init == nil)", ""},
        {"assert(Main.LuaState.MemoryKB > 0)", ""},
        {"Main.LuaState = nil", "cannot write 'LuaState' of Main (read-only)"},
        {"Main.MinimumVersion = '2.0' assert(Main.MinimumVersion == '2.0')", ""},
        {"Main.isDebug = true assert(Main.isDebug)", ""},
        {"Main:LoginApple(function() error('never') end)", ""},
        {"Main:AddTask(1, true)", "bad argument #1 to 'AddTask' (function expected, got number)"},
    };
    expectOutcomes(lua(), cases);
    step(2);  // LoginApple's function is never called
}

}  // namespace
}  // namespace rh::testing
