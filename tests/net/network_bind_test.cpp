// NetWork as scripts see it: the members of CS.NetWork and CS.NetWork.DataPackage, and a whole session
// driven from Lua against the game server.
#include "net/network_bind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gameserver/game_server.h"
#include "net/network.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::net {
namespace {

using namespace std::chrono_literals;

// Each test gets its own player and Lua state. The script global Net and the C++ member net refer
// to the same NetWork, so a test can act through one side and check through the other.
class NetWorkScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindNetwork(lua);
        net = NetWork::Instance();
        lua.setGlobal("Net", net);
    }
    // Destroy is followed by one frame so that the teardown of the object runs, and only then are
    // the network threads given up to 2 s to end. net must hold an instance here, so a test that
    // destroys it has to fetch another.
    void TearDown() override {
        engine::Object::Destroy(net->gameObjectPtr());
        player.Step(0.016f);
        EXPECT_TRUE(net->waitForThreads(2s));
    }
    template <class T>
    T eval(const std::string& expr) {
        return testing::evalAs<T>(lua, expr);
    }
    // The error message of a chunk that should fail ("" when it ran).
    std::string fails(const std::string& code) { return testing::runChunk(lua, code); }
    // Steps a frame, then evaluates the Lua condition, for up to 3 s of real time. The short sleep
    // lets the network threads work between frames. Frame time advances 1/60 s per pass however
    // long the pass really took.
    bool stepUntil(const std::string& luaCondition) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            player.Step(1.0f / 60);
            if (eval<bool>(luaCondition)) return true;
            std::this_thread::sleep_for(200us);
        }
        return false;
    }

    // Destruction runs in reverse order: net drops its reference first, then the Lua state goes,
    // and the player last.
    engine::Player player;
    lua::State lua;
    std::shared_ptr<NetWork> net;
};

TEST_F(NetWorkScriptTest, DataPackageConstructorAndProperties) {
    // The doubled backslash leaves the escape for Lua to decode, giving the three bytes a, zero,
    // b. The time value needs more than 32 bits.
    lua.run("d = CS.NetWork.DataPackage(5, 1700000000123, 'a\\0b')", "test");
    EXPECT_EQ(eval<int>("d.Id"), 5);
    EXPECT_EQ(eval<int64_t>("d.Time"), 1700000000123);
    EXPECT_EQ(eval<std::string>("d.Content"), std::string("a\0b", 3));
    lua.run("d.Id = 7; d.Time = -1; d.Content = ''", "test");
    EXPECT_EQ(eval<int>("d.Id"), 7);
    EXPECT_EQ(eval<int64_t>("d.Time"), -1);
    EXPECT_EQ(eval<std::string>("d.Content"), "");
}

TEST_F(NetWorkScriptTest, SurfaceIsExactlyTheListedMembers) {
    // rawequal ignores any __eq metamethod, so both reads must yield the very same Lua value.
    EXPECT_TRUE(eval<bool>("rawequal(CS.NetWork.Instance, Net)"));
    EXPECT_FALSE(eval<bool>("Net.IsConnected"));
    EXPECT_FALSE(eval<bool>("Net.IsConnecting"));
    EXPECT_NE(fails("Net.IsConnected = true"), "");
    EXPECT_NE(fails("Net.IsConnecting = true"), "");
    EXPECT_TRUE(eval<bool>("Net.GetNextMessage == nil and Net.Update == nil and Net._client == nil"));
    EXPECT_TRUE(eval<bool>("CS.NetWork.RecMsg == nil and CS.NetWork.EventType == nil"));
    // Local wall-clock seconds: within a second of the host's own reading.
    const int64_t host = net->GetTimeStamp();
    // The clock may tick between the two readings, hence the tolerance of one second.
    EXPECT_LE(std::llabs(eval<int64_t>("Net:GetTimeStamp()") - host), 1);
    lua.run("Net:SetHeartDuration(2.5); Net:SetCheckHeartDuration(4); Net:StartHeart()", "test");
    EXPECT_EQ(net->heartDuration(), 2.5f);
    EXPECT_EQ(net->checkHeartDuration(), 4.0f);
    EXPECT_TRUE(net->heartStarted());
    lua.run("Net:StopHeart()", "test");
    EXPECT_FALSE(net->heartStarted());
}

TEST_F(NetWorkScriptTest, HandlersReadBackAndAreReleased) {
    // Counts are compared with this baseline, since binding may already hold references.
    const int base = lua.liveRefs();
    lua.run(R"(
        f1 = function() end; f2 = function(p) end; f3 = function(code) end
        Net.OnConnected = f1; Net.OnMsgRec = f2; Net.OnDisconnected = f3
    )",
            "test");
    EXPECT_TRUE(eval<bool>("Net.OnConnected == f1 and Net.OnMsgRec == f2 and Net.OnDisconnected == f3"));
    EXPECT_EQ(lua.liveRefs(), base + 3);
    lua.run("Net.OnMsgRec = function() end", "test");  // replacing releases the old one
    EXPECT_EQ(lua.liveRefs(), base + 3);
    lua.run("Net.OnConnected = nil", "test");
    EXPECT_TRUE(eval<bool>("Net.OnConnected == nil"));
    EXPECT_EQ(lua.liveRefs(), base + 2);
    // Two handlers are still set here, so the destruction itself must bring the count from base +
    // 2 back to base.
    engine::Object::Destroy(net->gameObjectPtr());
    player.Step(0.016f);
    EXPECT_EQ(lua.liveRefs(), base);
    net = NetWork::Instance();  // for TearDown
}

TEST_F(NetWorkScriptTest, ScriptDrivenSessionWithTheGameServer) {
    gameserver::GameServer server;
    std::string error;
    // Port 0 asks the system for a free port, and server.port() then gives the one in use.
    ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
    lua.setGlobal("port", server.port());
    // Handlers are set before Connect, and each one triggers the next step: connecting sends 1001,
    // its echo calls Disconnect(true), and that adds the third log entry.
    lua.run(R"(
        log = {}
        Net.OnConnected = function()
            log[#log + 1] = "connected"
            Net:Send(1001, "login\0bytes")
        end
        Net.OnMsgRec = function(p)
            log[#log + 1] = "msg " .. p.Id
            echoed = p.Content
            echoTime = p.Time
            Net:Disconnect(true)
        end
        Net.OnDisconnected = function(code) log[#log + 1] = "disconnected " .. code end
        Net:Connect("127.0.0.1", port)
    )",
            "test");
    ASSERT_TRUE(stepUntil("#log == 3"));
    EXPECT_EQ(eval<std::string>("table.concat(log, ',')"), "connected,msg 1001,disconnected 0");
    // The explicit length of 11 (5 + 1 + 5) keeps the bytes after the embedded zero in the
    // comparison.
    EXPECT_EQ(eval<std::string>("echoed"), std::string("login\0bytes", 11));
    EXPECT_LE(std::llabs(eval<int64_t>("echoTime") - net->GetTimeStamp()), 2);
    EXPECT_FALSE(eval<bool>("Net.IsConnected"));
}

}  // namespace
}  // namespace rh::net
