// NetWork against real loopback servers. Sections: fixture - connecting - receiving - sending - heartbeat -
// ending a session - threads and descriptors.
#include "net/network.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gameserver/game_server.h"
#include "log_capture.h"
#include "net/frame.h"
#include "net/time_stamp.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "test_server.h"

namespace rh::net {
namespace {

using namespace std::chrono_literals;
using test::Peer;
using test::TestServer;

// ---- fixture ------------------------------------------------------------------------------------------------

class NetWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        net = NetWork::Instance();
        net->setOnConnected([this] { events.push_back("connected"); });
        net->setOnMsgRec([this](const std::shared_ptr<DataPackage>& p) {
            events.push_back("msg " + std::to_string(p->Id()));
            packages.push_back(p);
        });
        net->setOnDisconnected([this](int32_t code) { events.push_back("disconnected " + std::to_string(code)); });
    }

    void TearDown() override {
        auto go = net->gameObjectPtr();
        engine::Object::Destroy(go);
        player.Step(0.016f);
        EXPECT_TRUE(net->waitForThreads(2s)) << "network threads still running";
    }

    // Steps frames of `dt` until `done` holds or `limit` of real time has passed.
    bool stepUntil(const std::function<bool()>& done, float dt = 1.0f / 60, std::chrono::milliseconds limit = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            player.Step(dt);
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(200us);
        }
    }
    // Steps frames paced in real time (a pause after each) so that a server has time to answer.
    void stepFor(float simulatedSeconds, float dt) {
        for (float t = 0; t < simulatedSeconds; t += dt) {
            player.Step(dt);
            std::this_thread::sleep_for(1ms);
        }
    }
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    bool has(const std::string& event) const { return count(event) > 0; }

    // Connects to `server` and steps until Connected is delivered.
    std::shared_ptr<Peer> establish(TestServer& server) {
        net->Connect("127.0.0.1", server.port());
        auto peer = server.accept();
        EXPECT_TRUE(peer);
        EXPECT_TRUE(stepUntil([&] { return has("connected"); }));
        return peer;
    }

    engine::Player player;
    std::shared_ptr<NetWork> net;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<DataPackage>> packages;
};

// ---- connecting ---------------------------------------------------------------------------------------------

TEST_F(NetWorkTest, InstanceIsOneSurvivingObject) {
    EXPECT_EQ(NetWork::Instance(), net);
    EXPECT_EQ(net->gameObject().name(), "NetWorkManager");
    EXPECT_TRUE(net->gameObject().dontDestroyOnLoad());
    EXPECT_EQ(net->heartDuration(), 1.0f);
    EXPECT_EQ(net->checkHeartDuration(), 10.0f);
}

TEST_F(NetWorkTest, ConnectDeliversConnectedAndIsConnected) {
    TestServer server;
    net->Connect("127.0.0.1", server.port());
    EXPECT_TRUE(net->IsConnecting() || net->IsConnected());
    auto peer = server.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(stepUntil([&] { return has("connected"); }));
    EXPECT_TRUE(net->IsConnected());
    EXPECT_FALSE(net->IsConnecting());
    EXPECT_TRUE(net->heartStarted());
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
}

TEST_F(NetWorkTest, NamesResolveForIpv4AndIpv6) {
    struct Case {
        const char* listen;
        const char* connect;
    };
    for (const Case c : {Case{"127.0.0.1", "localhost"}, Case{"::1", "::1"}}) {
        SCOPED_TRACE(c.connect);
        TestServer server(c.listen);
        if (!server.ok()) GTEST_SKIP() << "no " << c.listen << " on this machine";
        events.clear();
        net->Connect(c.connect, server.port());
        ASSERT_TRUE(server.accept()) << "no connection reached " << c.listen;
        ASSERT_TRUE(stepUntil([&] { return has("connected"); }));
        net->Disconnect(true);
        ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }));
    }
}

TEST_F(NetWorkTest, ConnectTwiceStartsOneSession) {
    TestServer server;
    net->Connect("127.0.0.1", server.port());
    net->Connect("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(stepUntil([&] { return has("connected"); }));
    net->Connect("127.0.0.1", server.port());  // connected now: ignored too
    EXPECT_FALSE(server.accept(100ms));
    EXPECT_EQ(server.acceptedCount(), 1);
    EXPECT_EQ(count("connected"), 1);
}

TEST_F(NetWorkTest, ConnectToClosedPortReportsDisconnected) {
    int port;
    {
        TestServer gone;  // a port that was free a moment ago and is closed now
        port = gone.port();
    }
    test::LogCapture log;
    net->Connect("127.0.0.1", port);
    ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }));
    EXPECT_EQ(events, std::vector<std::string>{"disconnected 0"});
    EXPECT_FALSE(net->IsConnecting());
    EXPECT_FALSE(net->IsConnected());
    EXPECT_EQ(log.count("error: ConnectThreadFunc------------------------Connection refused"), 1);
    EXPECT_FALSE(net->heartStarted());
}

TEST_F(NetWorkTest, UnknownNameReportsDisconnected) {
    net->Connect("no-such-host.invalid", 1);
    ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }, 1.0f / 60, 10s));
    EXPECT_FALSE(net->IsConnecting());
}

// ---- receiving ----------------------------------------------------------------------------------------------

TEST_F(NetWorkTest, FramesOfAnySizeArriveIntact) {
    TestServer server;
    auto peer = establish(server);
    const std::vector<std::string> contents = {"", std::string("\0\xff\x01", 3), std::string(70'000, 'z'),
                                               std::string(kMaxFrameLength - kMinFrameLength, 'm')};
    for (size_t i = 0; i < contents.size(); ++i)
        ASSERT_TRUE(peer->writeFrame(static_cast<int32_t>(i + 1), -5 - i, contents[i]));
    ASSERT_TRUE(stepUntil([&] { return packages.size() == contents.size(); }));
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(packages[i]->Id(), static_cast<int32_t>(i + 1));
        EXPECT_EQ(packages[i]->Time(), -5 - static_cast<int64_t>(i));
        EXPECT_EQ(packages[i]->Content(), contents[i]);
    }
    EXPECT_TRUE(net->IsConnected());
}

TEST_F(NetWorkTest, FrameInOneBytePieces) {
    TestServer server;
    auto peer = establish(server);
    const auto bytes = encodeFrame(77, 123456789012LL, "piecewise");
    for (size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_TRUE(peer->write(std::string(1, static_cast<char>(bytes[i]))));
        player.Step(0.016f);
        if (i + 1 < bytes.size()) {
            EXPECT_TRUE(packages.empty());
        }
    }
    ASSERT_TRUE(stepUntil([&] { return packages.size() == 1; }));
    EXPECT_EQ(packages[0]->Id(), 77);
    EXPECT_EQ(packages[0]->Time(), 123456789012LL);
    EXPECT_EQ(packages[0]->Content(), "piecewise");
}

TEST_F(NetWorkTest, ManyFramesInOneWriteAreDrainedInOneFrame) {
    TestServer server;
    auto peer = establish(server);
    std::vector<uint8_t> batch;
    for (int i = 0; i < 50; ++i) appendFrame(batch, 1000 + i, i, std::to_string(i));
    ASSERT_TRUE(peer->write(batch));
    // The server closes after the batch; once the receive loop has ended, every frame is queued, and one
    // frame delivers them all, then the Disconnected that followed them.
    peer->close();
    ASSERT_TRUE(net->waitForThreads(2s));
    player.Step(0.016f);
    ASSERT_EQ(packages.size(), 50u);
    EXPECT_EQ(events.back(), "disconnected 0");
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(packages[i]->Id(), 1000 + i);
        EXPECT_EQ(packages[i]->Content(), std::to_string(i));
    }
}

TEST_F(NetWorkTest, TenThousandFramesInOrder) {
    TestServer server;
    auto peer = establish(server);
    std::vector<uint8_t> batch;
    for (int i = 0; i < 10'000; ++i) appendFrame(batch, 1 + i % 7, i, std::string(i % 40, 'a' + i % 26));
    ASSERT_TRUE(peer->write(batch));
    ASSERT_TRUE(stepUntil([&] { return packages.size() == 10'000; }, 1.0f / 60, 10s));
    for (int i = 0; i < 10'000; ++i) {
        ASSERT_EQ(packages[i]->Time(), i);
        ASSERT_EQ(packages[i]->Id(), 1 + i % 7);
        ASSERT_EQ(packages[i]->Content().size(), static_cast<size_t>(i % 40));
    }
}

// Polls `done` for up to `limit` of real time without stepping frames.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// A server that sends far more than the handlers take: the event queue stays within its bound (the
// receive loop waits and TCP holds the server back), and every frame still arrives, in order.
TEST_F(NetWorkTest, FloodStaysWithinTheQueueBoundAndLosesNothing) {
    constexpr std::size_t kLimit = 256 * 1024;
    constexpr int kFrames = 512;
    const std::string content(64 * 1024, 'f');
    net->setReceiveQueueBytes(kLimit);
    TestServer server;
    auto peer = establish(server);
    net->StopHeart();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::vector<uint8_t> batch;
        for (int i = 0; i < kFrames; ++i) {
            batch.clear();
            appendFrame(batch, 7, i, content);
            if (!peer->write(batch)) return;
        }
        written = true;
    });
    // Without frames, the queue fills to its bound and no further: 32 MiB cannot all be in flight.
    ASSERT_TRUE(waitFor([&] { return net->queuedBytes() + content.size() + 64 > kLimit; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(net->queuedBytes(), kLimit);
    EXPECT_FALSE(written);
    std::size_t most = 0;
    ASSERT_TRUE(stepUntil(
        [&] {
            most = std::max(most, net->queuedBytes());
            return packages.size() == kFrames;
        },
        1.0f / 60, 20s));
    writer.join();
    EXPECT_LE(most, kLimit);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(packages[i]->Time(), i);
        ASSERT_EQ(packages[i]->Content().size(), content.size());
    }
    EXPECT_TRUE(net->IsConnected());
}

// One frame's drain ends with what was queued when it began: a frame the receive loop queues while a
// handler runs waits for the next frame, unless the handler itself queues an event (Disconnect(true)),
// which comes in the same drain after what arrived before it.
TEST_F(NetWorkTest, ADrainDeliversWhatWasQueuedWhenItBegan) {
    for (bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "handler disconnects" : "handler only waits");
        TestServer server;
        events.clear();
        packages.clear();
        auto peer = establish(server);
        net->setOnMsgRec([&, disconnect](const std::shared_ptr<DataPackage>& p) {
            events.push_back("msg " + std::to_string(p->Id()));
            if (p->Id() != 1) return;
            // The next frame reaches the queue while this handler runs.
            ASSERT_TRUE(peer->writeFrame(2, 2, "during"));
            ASSERT_TRUE(waitFor([&] { return net->queuedEvents() == 1; }));
            if (disconnect) net->Disconnect(true);
        });
        ASSERT_TRUE(peer->writeFrame(1, 1, "first"));
        ASSERT_TRUE(waitFor([&] { return net->queuedEvents() == 1; }));
        player.Step(0.016f);
        if (disconnect) {
            EXPECT_EQ(events, (std::vector<std::string>{"connected", "msg 1", "msg 2", "disconnected 0"}));
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"connected", "msg 1"}));
            player.Step(0.016f);
            EXPECT_EQ(events, (std::vector<std::string>{"connected", "msg 1", "msg 2"}));
            net->Disconnect(false);
        }
        ASSERT_TRUE(net->waitForThreads(2s));
    }
}

TEST_F(NetWorkTest, HeartbeatReplyNeverReachesScripts) {
    TestServer server;
    auto peer = establish(server);
    ASSERT_TRUE(peer->writeFrame(kHeartbeatReplyId, 1, ""));
    ASSERT_TRUE(peer->writeFrame(kHeartbeatReplyId, 2, "even with content"));
    ASSERT_TRUE(peer->writeFrame(9, 3, "after"));
    ASSERT_TRUE(stepUntil([&] { return packages.size() == 1; }));
    EXPECT_EQ(packages[0]->Id(), 9);
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "msg 9"}));
}

// The receive time-out that NetWork sets before connecting (120 s there, short here) reaches the connected
// descriptor, and a read that runs into it fails as a stream error with its own message.
TEST(TcpSocketTest, ReceiveTimeOutSetBeforeConnectFailsTheRead) {
    TestServer server;
    TcpSocket client;
    client.setTimeouts(100, 100);
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), error)) << error;
    auto peer = server.accept();  // connected, and silent
    ASSERT_TRUE(peer);
    std::vector<std::string> logged;
    const auto start = std::chrono::steady_clock::now();
    FrameResult r = readFrame(client, [&](const std::string& s) { logged.push_back(s); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    EXPECT_EQ(r.status, FrameStatus::LengthUnreadable);
    EXPECT_EQ(logged, (std::vector<std::string>{errnoText(ETIMEDOUT), kReadExactlyFailed}));
    EXPECT_FALSE(client.connected());
}

// Lengths outside 12..5,242,879 end the session after the info line, and nothing of the frame is delivered.
TEST_F(NetWorkTest, BadLengthEndsSession) {
    for (int32_t length : {11, kMaxFrameLength + 1, -1}) {
        SCOPED_TRACE(length);
        TestServer server;
        events.clear();
        test::LogCapture log;
        auto peer = establish(server);
        std::vector<uint8_t> bytes(4 + 12, 0);
        putInt32(bytes.data(), length);
        ASSERT_TRUE(peer->write(bytes));
        ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }));
        EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected 0"}));
        EXPECT_EQ(log.count("无效数据:" + std::to_string(length)), 1);
        EXPECT_TRUE(peer->waitClosed());
        EXPECT_FALSE(net->IsConnected());
    }
}

TEST_F(NetWorkTest, ServerClosingDuringAReadEndsSessionOnce) {
    struct Case {
        size_t bytesBeforeClose;  // of a 30-byte frame
        const char* failedRead;
    };
    for (const Case c : {Case{0, "error: 无效长度"}, Case{2, "error: 无效长度"},
                         Case{10, "error: 无法读出对应长度数据"}, Case{29, "error: 无法读出对应长度数据"}}) {
        SCOPED_TRACE(c.bytesBeforeClose);
        TestServer server;
        events.clear();
        test::LogCapture log;
        auto peer = establish(server);
        const auto bytes = encodeFrame(5, 5, std::string(14, 'k'));
        ASSERT_TRUE(peer->write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.bytesBeforeClose)));
        peer->close();
        ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }));
        stepFor(0.1f, 0.016f);
        EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected 0"}));
        EXPECT_EQ(log.count("error: 无效数据 ReadExactly"), 1);
        EXPECT_EQ(log.count(c.failedRead), 1);
        EXPECT_FALSE(net->heartStarted());
    }
}

// ---- sending ------------------------------------------------------------------------------------------------

TEST_F(NetWorkTest, SendWritesFramesInOrderWithTimeStamp) {
    TestServer server;
    auto peer = establish(server);
    net->StopHeart();
    const int64_t before = localTimeStamp(std::chrono::system_clock::now());
    net->Send(1, "first");
    net->Send(2, "");
    net->Send(3, std::string("\0bin\0", 5));
    const int64_t after = localTimeStamp(std::chrono::system_clock::now());
    for (auto [id, content] :
         {std::pair{1, std::string("first")}, {2, std::string()}, {3, std::string("\0bin\0", 5)}}) {
        auto f = peer->readFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->id, id);
        EXPECT_EQ(f->content, content);
        EXPECT_GE(f->time, before);
        EXPECT_LE(f->time, after);
    }
}

TEST_F(NetWorkTest, SendBeforeConnectedIsDropped) {
    TestServer server;
    net->Send(1, "idle");
    net->Connect("127.0.0.1", server.port());
    net->Send(2, "connecting");
    // Not connected after the Send means not connected during it (the socket goes from not connected to
    // connected once); only then must frame 2 be missing.
    const bool sentWhileConnecting = !net->IsConnected();
    auto peer = server.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(stepUntil([&] { return has("connected"); }));
    net->StopHeart();
    net->Send(3, "connected");
    auto f = peer->readFrame();
    ASSERT_TRUE(f);
    if (sentWhileConnecting) {
        EXPECT_EQ(f->id, 3);
    } else {
        EXPECT_TRUE(f->id == 2 || f->id == 3);
    }
}

TEST_F(NetWorkTest, FramesQueuedAtDisconnectAreDropped) {
    TestServer server;
    auto peer = establish(server);
    net->StopHeart();
    for (int i = 0; i < 200; ++i) net->Send(i, "queued");  // one leaves per millisecond at best
    net->Disconnect(false);
    int received = 0;
    while (peer->readFrame()) ++received;
    EXPECT_LT(received, 100);
}

// A server that stops reading: the frames waiting to be sent stay within their bound, and the session
// ends with one Disconnected event instead of growing without end.
TEST_F(NetWorkTest, AServerThatStopsReadingEndsTheSessionAtTheSendBound) {
    TestServer server;
    auto peer = establish(server);  // never read from
    net->StopHeart();
    const std::string frame(1u << 20, 'x');
    int sent = 0;
    for (; sent < 100 && net->IsConnected(); ++sent) net->Send(sent, frame);
    EXPECT_FALSE(net->IsConnected());
    EXPECT_LT(sent, 100) << "the queue took every frame";
    ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }));
    EXPECT_EQ(count("disconnected 0"), 1);
}

// ---- heartbeat ----------------------------------------------------------------------------------------------

TEST_F(NetWorkTest, HeartbeatRequestsAreSentAboutOncePerSecond) {
    TestServer server;
    auto peer = establish(server);
    stepFor(3.5f, 0.125f);
    int requests = 0;
    net->StopHeart();
    net->Send(99, "end");  // a marker after the last request
    for (;;) {
        auto f = peer->readFrame();
        ASSERT_TRUE(f);
        if (f->id == 99) break;
        EXPECT_EQ(f->id, kHeartbeatRequestId);
        EXPECT_TRUE(f->content.empty());
        ++requests;
    }
    EXPECT_EQ(requests, 3);  // at 1.125, 2.25 and 3.375 s of frame time
}

TEST_F(NetWorkTest, StopHeartSendsNothingAndNeverTimesOut) {
    TestServer server;
    auto peer = establish(server);
    net->StopHeart();
    stepFor(15.0f, 0.125f);
    EXPECT_TRUE(net->IsConnected());
    EXPECT_FALSE(has("disconnected 0"));
    net->Send(5, "only");
    auto f = peer->readFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->id, 5);
}

TEST_F(NetWorkTest, AnsweredHeartbeatKeepsSession) {
    gameserver::GameServer server;
    std::string error;
    ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
    net->Connect("127.0.0.1", server.port());
    ASSERT_TRUE(stepUntil([&] { return has("connected"); }));
    stepFor(30.0f, 0.125f);
    EXPECT_TRUE(net->IsConnected());
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
    EXPECT_GE(server.heartbeatsAnswered(), 20);
}

TEST_F(NetWorkTest, NoHeartbeatReplyDropsSessionAfterCheckDuration) {
    gameserver::GameServer server;
    std::string error;
    ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
    test::LogCapture log;
    net->Connect("127.0.0.1", server.port());
    ASSERT_TRUE(stepUntil([&] { return has("connected"); }));
    net->Send(gameserver::kNoHeartbeatId, "");
    float t = 0;
    const float dt = 0.125f;  // exact in binary, so the clocks reach their limits on known frames
    int echoes = 0;
    while (!has("disconnected 0") && t < 15) {
        // Traffic every frame, each echo delivered before the clocks move on (frames of delta 0 add nothing),
        // yet only a heartbeat reply resets the reply clock.
        net->Send(42, "traffic");
        ASSERT_TRUE(stepUntil([&] { return count("msg 42") > echoes || has("disconnected 0"); }, 0.0f));
        ++echoes;
        player.Step(dt);
        t += dt;
    }
    EXPECT_GE(count("msg 42"), 80);
    EXPECT_EQ(count("disconnected 0"), 1);
    EXPECT_GE(t, 10.0f);
    EXPECT_LT(t, 10.5f);
    EXPECT_EQ(log.count("error: Heart------------------------------10"), 1);
    EXPECT_FALSE(net->IsConnected());
}

// ---- ending a session ---------------------------------------------------------------------------------------

TEST_F(NetWorkTest, DisconnectTrueDeliversOneEventFalseNone) {
    TestServer server;
    test::LogCapture log;
    auto peer = establish(server);
    net->Disconnect(false);
    EXPECT_TRUE(peer->waitClosed());
    stepFor(0.2f, 0.016f);
    EXPECT_EQ(events, std::vector<std::string>{"connected"});

    events.clear();
    auto peer2 = establish(server);
    net->Disconnect(true);
    net->Disconnect(true);  // no session any more: nothing
    player.Step(0.016f);
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected 0"}));
    EXPECT_TRUE(peer2->waitClosed());
    stepFor(0.1f, 0.016f);
    EXPECT_EQ(count("disconnected 0"), 1);
    EXPECT_EQ(log.count("Disconnect:True"), 2);  // the second call found no session and said nothing
}

// Our own Disconnect closes the socket under the blocked reader: that is an error of the stream, logged with
// its message before the read-exactly failure, and the loop's own Disconnect then finds no session.
TEST_F(NetWorkTest, LocalCloseUnderTheReaderIsLoggedAsAStreamError) {
    TestServer server;
    auto peer = establish(server);
    test::LogCapture log;
    net->Disconnect(true);
    ASSERT_TRUE(net->waitForThreads(2s));
    player.Step(0.016f);
    EXPECT_EQ(log.count("error: " + errnoText(ECONNABORTED)), 1);
    EXPECT_EQ(log.count("error: 无效数据 ReadExactly"), 1);
    EXPECT_EQ(log.count("error: 无效长度"), 1);
    EXPECT_EQ(log.count("Disconnect:True"), 1);
    EXPECT_EQ(count("disconnected 0"), 1);
}

TEST_F(NetWorkTest, DisconnectFromHandlerIsDeliveredInTheSameFrame) {
    TestServer server;
    auto peer = establish(server);
    net->setOnMsgRec([this](const std::shared_ptr<DataPackage>&) {
        events.push_back("msg");
        net->Disconnect(true);
    });
    ASSERT_TRUE(peer->writeFrame(1, 1, "bye"));
    ASSERT_TRUE(stepUntil([&] { return has("msg"); }));
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "msg", "disconnected 0"}));
}

// The Open window: the session ends after connect success but before Connected is delivered.
TEST_F(NetWorkTest, SessionEndingBeforeConnectedIsDeliveredStillEndsOnce) {
    TestServer server;
    net->Connect("127.0.0.1", server.port());
    auto peer = server.accept();
    ASSERT_TRUE(peer);
    peer->close();                         // the receive loop fails its first read while Connected waits in the queue
    ASSERT_TRUE(net->waitForThreads(2s));  // both network threads have ended: the session is over
    player.Step(0.016f);
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected 0"}));
    EXPECT_FALSE(net->IsConnected());
    EXPECT_FALSE(net->heartStarted());
}

TEST_F(NetWorkTest, DisconnectInOpenWindowClosesSocket) {
    TestServer server;
    net->Connect("127.0.0.1", server.port());
    auto peer = server.accept();
    ASSERT_TRUE(peer);
    // Wait for the connect success without stepping, so that Connected stays undelivered.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (net->IsConnecting() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(net->IsConnected());
    net->Disconnect(false);  // before any frame delivered Connected
    EXPECT_TRUE(peer->waitClosed());
    EXPECT_FALSE(net->IsConnected());
    // A new session can start at once.
    net->Connect("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept());
}

// Disconnect(true) the moment the connect has succeeded, racing the connect thread as it hands over to the
// receive loop: scripts must hear Connected first and Disconnected after it, never the other way round.
TEST_F(NetWorkTest, DisconnectRightAfterConnectSuccessKeepsEventOrder) {
    TestServer server;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        net->Connect("127.0.0.1", server.port());
        ASSERT_TRUE(server.accept());
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (net->IsConnecting() && std::chrono::steady_clock::now() < deadline) {
        }
        net->Disconnect(true);
        ASSERT_TRUE(net->waitForThreads(2s));
        player.Step(0.016f);
        ASSERT_EQ(events, (std::vector<std::string>{"connected", "disconnected 0"}));
        EXPECT_FALSE(net->heartStarted());
    }
}

// A heartbeat time-out on the main thread and a Disconnect on another thread at the same moment: exactly one
// Disconnected event and one closed connection, every time.
TEST_F(NetWorkTest, DisconnectRacingHeartbeatTimeOut) {
    TestServer server;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        net->SetCheckHeartDuration(10);
        auto peer = establish(server);
        net->SetCheckHeartDuration(0);  // the next frame times out
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go.load()) {
            }
            net->Disconnect(true);
        });
        go.store(true);
        player.Step(0.016f);
        other.join();
        player.Step(0.016f);
        EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected 0"}));
        EXPECT_TRUE(peer->waitClosed());
        EXPECT_FALSE(net->IsConnected());
        ASSERT_TRUE(net->waitForThreads(2s));
    }
}

// A receive loop that waits for room in a full queue is woken by Disconnect, ends, and closes the socket.
TEST_F(NetWorkTest, DisconnectWakesAReceiveLoopWaitingForRoom) {
    for (bool msg : {false, true}) {
        SCOPED_TRACE(msg);
        events.clear();
        net->setReceiveQueueBytes(16 * 1024);
        TestServer server;
        auto peer = establish(server);
        std::vector<uint8_t> batch;
        for (int i = 0; i < 64; ++i) appendFrame(batch, 3, i, std::string(4096, 'w'));
        ASSERT_TRUE(peer->write(batch));  // 256 KiB: fits the socket buffers, not the queue
        ASSERT_TRUE(waitFor([&] { return net->queuedBytes() + 4096 + 64 > 16 * 1024; }));
        net->Disconnect(msg);
        EXPECT_TRUE(net->waitForThreads(2s));
        EXPECT_TRUE(peer->waitClosed());
        player.Step(0.016f);
        // What had been queued is still delivered, then the end of the session once (or not at all).
        EXPECT_EQ(count("disconnected 0"), msg ? 1 : 0);
        if (msg) {
            EXPECT_EQ(events.back(), "disconnected 0");
        }
        EXPECT_FALSE(net->IsConnected());
    }
}

TEST_F(NetWorkTest, DestroyingClosesSessionAndCallsNoHandler) {
    TestServer server;
    auto peer = establish(server);
    events.clear();
    test::LogCapture log;
    auto go = net->gameObjectPtr();
    engine::Object::Destroy(go);
    player.Step(0.016f);
    EXPECT_EQ(log.count("OnDestroy------------------------------"), 1);
    EXPECT_TRUE(peer->waitClosed());
    EXPECT_TRUE(net->waitForThreads(2s));
    player.Step(0.016f);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(net->OnConnected());
    EXPECT_FALSE(net->OnMsgRec());
    EXPECT_FALSE(net->OnDisconnected());
    // Instance makes a new one.
    auto again = NetWork::Instance();
    EXPECT_NE(again, net);
    net = again;
}

TEST_F(NetWorkTest, ReconnectDropsEventsOfTheEarlierSession) {
    TestServer server;
    auto peer = establish(server);
    ASSERT_TRUE(peer->writeFrame(1, 1, "old"));
    peer->close();
    // The receive loop has queued the frame and the Disconnected of the session's end; neither is delivered.
    ASSERT_TRUE(net->waitForThreads(2s));
    net->Connect("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(stepUntil([&] { return count("connected") == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "connected"}));
}

// ---- threads and descriptors --------------------------------------------------------------------------------

// The open descriptors and what each one is ("socket:[123]", "anon_inode:[eventfd]"), in one reading.
std::vector<std::string> openDescriptors() {
    std::vector<std::string> out;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) < 0) continue;
            out.push_back(std::string(e->d_name) + " -> " + target);
        }
        closedir(d);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_F(NetWorkTest, SessionsLeaveNoThreadsOrDescriptors) {
    TestServer server;
    const auto before = openDescriptors();
    for (int i = 0; i < 5; ++i) {
        events.clear();
        auto peer = establish(server);
        net->Disconnect(true);
        ASSERT_TRUE(stepUntil([&] { return has("disconnected 0"); }));
        ASSERT_TRUE(net->waitForThreads(2s));
        peer->close();
    }
    // The server keeps its own side of each connection until it is destroyed; count only ours.
    const auto after = openDescriptors();
    EXPECT_LE(after.size(), before.size() + 5 * 2) << "before:\n" << joined(before) << "after:\n" << joined(after);
    EXPECT_TRUE(net->waitForThreads(0ms));
}

}  // namespace
}  // namespace rh::net
