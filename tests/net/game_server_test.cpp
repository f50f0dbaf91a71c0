// The game server tool's behaviour, seen from a bare socket client.
#include "gameserver/game_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/frame.h"
#include "net/tcp_socket.h"

namespace rh::gameserver {
namespace {

// Runs a game server on loopback and talks to it over a plain socket, with a new server and a
// connected client for each test. A test writes frames with send(), where certain ids switch the
// server into a special behaviour and ordinary ids are echoed, then takes the results off the same
// stream with next(). Replies are read in the order the requests went out, so a reply that should
// not exist shows up as a wrong id on the next read.
class GameServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Port 0 lets the system choose a free port, so parallel runs do not collide;
        // server.port() gives the real one.
        ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
        client = std::make_shared<net::TcpSocket>();
        // Three seconds each way: a reply that never comes fails the read instead of hanging the
        // test.
        client->setTimeouts(3000, 3000);
        client->setNoDelay(true);
        ASSERT_TRUE(client->connect("127.0.0.1", server.port(), error)) << error;
    }
    void send(int32_t id, int64_t time, std::string_view content) {
        // ASSERT leaves only this helper, so after a failed write the calling test still goes on
        // to its next read.
        ASSERT_TRUE(client->write(net::encodeFrame(id, time, content)));
    }
    std::string controlInts(int32_t a, int32_t b) {
        std::string s(8, '\0');
        net::putInt32(reinterpret_cast<uint8_t*>(s.data()), a);
        net::putInt32(reinterpret_cast<uint8_t*>(s.data()) + 4, b);
        return s;
    }
    net::FrameResult next() {
        return net::readFrame(*client, [](const std::string&) {});
    }

    GameServer server;
    std::shared_ptr<net::TcpSocket> client;
};

TEST_F(GameServerTest, AnswersHeartbeatAndEchoesEverythingElse) {
    send(net::kHeartbeatRequestId, 11, "");
    // The explicit length keeps the zero byte and what follows: 4 + 1 + 2 = 7 bytes.
    send(7, 22, std::string("echo\0me", 7));
    auto r = next();
    ASSERT_EQ(r.status, net::FrameStatus::Ok);
    EXPECT_EQ(r.frame.id, net::kHeartbeatReplyId);
    EXPECT_EQ(r.frame.time, 11);
    EXPECT_TRUE(r.frame.content.empty());
    r = next();
    ASSERT_EQ(r.status, net::FrameStatus::Ok);
    EXPECT_EQ(r.frame.id, 7);
    EXPECT_EQ(r.frame.time, 22);
    EXPECT_EQ(r.frame.content, std::string("echo\0me", 7));
    EXPECT_EQ(server.heartbeatsAnswered(), 1);
}

TEST_F(GameServerTest, SilentAndNoHeartbeatModes) {
    send(kNoHeartbeatId, 0, "");
    send(net::kHeartbeatRequestId, 1, "");
    send(8, 2, "still echoed");
    auto r = next();
    ASSERT_EQ(r.status, net::FrameStatus::Ok);
    EXPECT_EQ(r.frame.id, 8);  // the heartbeat request got no reply
    send(kSilentId, 0, "");
    send(9, 3, "unanswered");
    send(kCloseId, 0, "");  // control frames still work when silent
    // An echo of frame 9 would be read first, with status Ok.
    EXPECT_EQ(next().status, net::FrameStatus::LengthUnreadable);
}

TEST_F(GameServerTest, BadLengthSendsTheRequestedLength) {
    for (int32_t length : {11, 5'242'880}) {
        SCOPED_TRACE(length);
        std::string error;
        // Each length needs its own connection, because the stream cannot be read as frames after
        // a bad length.
        client = std::make_shared<net::TcpSocket>();
        client->setTimeouts(3000, 3000);
        ASSERT_TRUE(client->connect("127.0.0.1", server.port(), error));
        send(kBadLengthId, 0, controlInts(length, 0));
        auto r = next();
        EXPECT_EQ(r.status, net::FrameStatus::BadLength);
        EXPECT_EQ(r.length, length);
    }
}

TEST_F(GameServerTest, CloseMidFrameLeavesAPartialBody) {
    send(kCloseMidFrameId, 0, "");
    EXPECT_EQ(next().status, net::FrameStatus::BodyUnreadable);
}

TEST_F(GameServerTest, FloodSendsCountedFramesInOrder) {
    send(kFloodId, 0, controlInts(5000, 100));
    for (int i = 0; i < 5000; ++i) {
        auto r = next();
        ASSERT_EQ(r.status, net::FrameStatus::Ok);
        ASSERT_EQ(r.frame.id, kFloodId);
        // The time field carries the frame's index, so a lost, repeated or reordered frame fails
        // here at once.
        ASSERT_EQ(r.frame.time, i);
        ASSERT_EQ(r.frame.content.size(), 100u);
    }
}

TEST_F(GameServerTest, ServesSeveralClientsAndStopsCleanly) {
    std::vector<std::shared_ptr<net::TcpSocket>> more;
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_shared<net::TcpSocket>();
        s->setTimeouts(3000, 3000);
        std::string error;
        ASSERT_TRUE(s->connect("127.0.0.1", server.port(), error));
        ASSERT_TRUE(s->write(net::encodeFrame(i, i, "x")));
        auto r = net::readFrame(*s, [](const std::string&) {});
        ASSERT_EQ(r.status, net::FrameStatus::Ok);
        EXPECT_EQ(r.frame.id, i);
        more.push_back(s);
    }
    // Four clients from the loop plus the fixture's own.
    EXPECT_EQ(server.connectionsAccepted(), 5);
    server.stop();
    for (auto& s : more)
        EXPECT_EQ(net::readFrame(*s, [](const std::string&) {}).status, net::FrameStatus::LengthUnreadable);
}

}  // namespace
}  // namespace rh::gameserver
