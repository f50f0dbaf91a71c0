// The stream client and server served from the frame loop: against each other, against plain sockets,
// their failures, and from scripts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine_bind.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"
#include "platform/net/stream_socket.h"
#include "platform/net/stream_socket_bind.h"
#include "tests/support/lua_run.h"

namespace rh::stream {
namespace {

// The sockets under test and the test body share one thread: traffic moves when a test steps the
// player, so a blocking call on a plain socket must not wait for something that needs another
// frame. Error log messages collect in `errors`.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        // The listener captures this fixture, so TearDown has to remove it before the members it
        // writes to are destroyed.
        m_log = engine::Log::addListener([this](engine::LogLevel level, const std::string& msg, const std::string&) {
            if (level == engine::LogLevel::Error) errors.push_back(msg);
        });
    }
    void TearDown() override { engine::Log::removeListener(m_log); }

    // Steps frames until `done` holds (at most about two seconds of loopback traffic).
    bool stepUntil(const std::function<bool()>& done) {
        // The condition is tested before each step, so one that already holds costs no frame. The
        // sleep gives the kernel real time to move bytes, which the 1/60 passed to Step does not.
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            player.Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Port 0 lets the system pick a free port, and port() then reports the real one. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<StreamServer> listen(Framing f) {
        auto server = std::make_shared<StreamServer>();
        server->framing = f;
        EXPECT_TRUE(server->Listen(0)) << server->lastError();
        EXPECT_GT(server->port(), 0);
        return server;
    }
    // A plain blocking socket connected to 127.0.0.1:port.
    static int plainConnect(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake into the listen backlog, so this blocking connect
        // returns without a frame being stepped for the server to accept.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    static void writeAll(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
    // Blocks until n bytes have come, so the sender must already have flushed them. Each recv is
    // capped at what is still needed, leaving later bytes in the socket: for 304 bytes the first
    // call asks for 256. At the end of the stream or on an error the result is shorter than n.
    static std::string readExactly(int fd, size_t n) {
        std::string out;
        char buf[256];
        while (out.size() < n) {
            ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }

    engine::Player player;
    std::vector<std::string> errors;
    int m_log = 0;
};

TEST_F(StreamTest, ServerServesSeveralClientsWithLineFraming) {
    auto server = listen(Framing::Line);
    std::vector<std::string> serverLog;
    server->onAccept.fn = [&](const std::shared_ptr<StreamClient>&) { serverLog.push_back("accept"); };
    server->onMessage.fn = [&](const std::shared_ptr<StreamClient>& peer, const std::string& m) {
        serverLog.push_back(m);
        peer->Send("echo " + m);
    };
    server->onClose.fn = [&](const std::shared_ptr<StreamClient>&) { serverLog.push_back("close"); };

    std::vector<std::shared_ptr<StreamClient>> clients;
    // Sized up front because the handlers below keep a reference to this vector and write by
    // index.
    std::vector<std::vector<std::string>> got(3);
    for (int i = 0; i < 3; ++i) {
        auto c = std::make_shared<StreamClient>();
        c->onConnect.fn = [&got, i] { got[i].push_back("connect"); };
        c->onMessage.fn = [&got, i](const std::string& m) { got[i].push_back(m); };
        c->onClose.fn = [&got, i] { got[i].push_back("close"); };
        ASSERT_TRUE(c->Connect("127.0.0.1", server->port()));
        EXPECT_TRUE(c->connecting());
        // Nothing has been stepped since Connect, so a true result here means accepted for
        // sending, not sent.
        EXPECT_TRUE(c->Send("hello " + std::to_string(i)));  // queued until connected
        clients.push_back(c);
    }
    ASSERT_TRUE(stepUntil([&] { return got[0].size() >= 2 && got[1].size() >= 2 && got[2].size() >= 2; }));
    EXPECT_EQ(server->clientCount(), 3);
    // The whole sequence is compared, so onConnect must have run before the first message and
    // exactly once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], (std::vector<std::string>{"connect", "echo hello " + std::to_string(i)}));

    EXPECT_EQ(server->Broadcast("all"), 3);
    ASSERT_TRUE(stepUntil([&] { return got[2].size() == 3; }));
    EXPECT_EQ(got[0].back(), "all");

    clients[1]->Close();  // a local close calls nothing locally; the server sees the peer go
    ASSERT_TRUE(stepUntil([&] { return server->clientCount() == 2; }));
    EXPECT_EQ(std::count(serverLog.begin(), serverLog.end(), "close"), 1);
    // Had the local Close called onClose, the last entry would be "close".
    EXPECT_EQ(got[1].back(), "all");
    EXPECT_FALSE(clients[1]->Send("late"));

    server->Close();  // the others see their connection end
    ASSERT_TRUE(stepUntil([&] { return got[0].back() == "close" && got[2].back() == "close"; }));
    EXPECT_FALSE(clients[0]->connected());
    EXPECT_TRUE(errors.empty());
}

TEST_F(StreamTest, LengthFramingAgainstAPlainSocketSplitsAndJoinsMessages) {
    auto server = listen(Framing::Length);
    std::vector<std::string> got;
    std::shared_ptr<StreamClient> peer;
    server->onAccept.fn = [&](const std::shared_ptr<StreamClient>& p) { peer = p; };
    server->onMessage.fn = [&](const std::shared_ptr<StreamClient>&, const std::string& m) { got.push_back(m); };
    int fd = plainConnect(server->port());
    ASSERT_TRUE(stepUntil([&] { return peer != nullptr; }));

    // The explicit length keeps the zero byte, and the '\n' inside must pass as plain data under
    // length framing.
    const std::string binary("a\nb\0c", 5);
    // Each message is a four-byte big-endian length followed by the payload: 4+5 bytes for the
    // binary one, 4 for the empty one and 4+3 for "xyz", 20 in all.
    std::string wire = std::string("\0\0\0\5", 4) + binary + std::string("\0\0\0\0", 4) + std::string("\0\0\0\3", 4) + "xyz";
    writeAll(fd, wire.substr(0, 3));  // a header in two pieces, across frames
    player.Step(1.0f / 60);
    EXPECT_TRUE(got.empty());
    // Six bytes are the last header byte and the five payload bytes, so the first message ends
    // exactly at offset 9.
    writeAll(fd, wire.substr(3, 6));
    ASSERT_TRUE(stepUntil([&] { return !got.empty(); }));
    // The remaining 11 bytes arrive together and must come out as two messages, the empty one
    // included.
    writeAll(fd, wire.substr(9));
    ASSERT_TRUE(stepUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{binary, "", "xyz"}));

    peer->Send(std::string(300, 'q'));
    player.Step(1.0f / 60);
    // Four header bytes plus 300 of payload; the length 300 is 1 * 256 + 44, hence the bytes 01
    // 2c.
    std::string back = readExactly(fd, 304);
    EXPECT_EQ(back.substr(0, 4), std::string("\0\0\x01\x2c", 4));
    EXPECT_EQ(back.substr(4), std::string(300, 'q'));
    ::close(fd);
}

TEST_F(StreamTest, ClientAgainstAPlainServerAndFailures) {
    // A plain listening socket: the client's lines arrive with their '\n'; CR LF lines come back whole.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname below reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 4), 0);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);

    auto c = std::make_shared<StreamClient>();
    std::vector<std::string> got;
    std::vector<std::string> failures;
    bool closed = false;
    c->onMessage.fn = [&](const std::string& m) { got.push_back(m); };
    c->onError.fn = [&](const std::string& e) { failures.push_back(e); };
    c->onClose.fn = [&] { closed = true; };
    ASSERT_TRUE(c->Connect("localhost", port));
    EXPECT_FALSE(c->Connect("localhost", port));  // already under way
    // The client keeps its default line framing, where an embedded '\n' would split the message in
    // two, so Send refuses it.
    EXPECT_FALSE(c->Send("two\nlines"));
    c->Send("ping");
    // This blocks the thread that steps frames, so it relies on Connect having already started the
    // handshake, which the kernel finishes alone.
    int fd = ::accept(lfd, nullptr, nullptr);
    // Waiting for an empty queue ensures that the five bytes are on their way before the blocking
    // read.
    ASSERT_TRUE(stepUntil([&] { return c->connected() && c->pendingBytes() == 0; }));
    EXPECT_EQ(readExactly(fd, 5), "ping\n");
    // The CR is stripped from "one", and "part" has no line end, so it stays buffered as the start
    // of the next line.
    writeAll(fd, "one\r\ntwo\npart");
    ASSERT_TRUE(stepUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));

    // A line longer than any message may be is an error that ends the connection.
    std::string big(StreamClient::kMaxMessage + 1, 'x');
    // The send can fill the socket buffers and block, so it needs its own thread while this one
    // steps frames to drain them. MSG_NOSIGNAL keeps the client's close in mid-send from killing
    // the process with SIGPIPE.
    std::thread writer([&] { ::send(fd, big.data(), big.size(), MSG_NOSIGNAL); });
    ASSERT_TRUE(stepUntil([&] { return closed; }));
    writer.join();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "message too long");
    EXPECT_EQ(got.size(), 2u);  // the unfinished "part" was never delivered
    ::close(fd);
    ::close(lfd);

    // Nobody listens any more: the connect fails with onError and no onClose.
    closed = false;
    // The same client is used again after its failure. Connect still returns true, since the
    // refusal is only reported by a later frame.
    ASSERT_TRUE(c->Connect("127.0.0.1", port));
    ASSERT_TRUE(stepUntil([&] { return failures.size() == 2; }));
    EXPECT_NE(failures[1].find("connect failed"), std::string::npos) << failures[1];
    EXPECT_FALSE(closed);
    EXPECT_FALSE(c->connecting());

    // These two fail within the call itself and return false: a port of 0, and a name under the
    // reserved .invalid domain, which does not resolve.
    EXPECT_FALSE(c->Connect("127.0.0.1", 0));
    EXPECT_FALSE(c->Connect("no-such-host.invalid", 80));
    EXPECT_NE(c->lastError().find("cannot resolve"), std::string::npos);
    auto s = std::make_shared<StreamServer>();
    EXPECT_FALSE(s->Listen(0, "not an address"));
}

TEST_F(StreamTest, ScriptsTalkThroughTheFrameLoopAndAFailingHandlerLosesNothing) {
    lua::State lua;
    lua::bindEngine(lua);
    lua::bindStreams(lua);
    // The client sends both messages as soon as it connects. The handler raises on "boom" before
    // reaching its reply and must still be called for "after" on the same connection. One side
    // sets the framing by enum value and the other by name, and both must mean the same.
    ASSERT_EQ(testing::runChunk(lua,
                                "local Net = CS.Engine.Net\n"
                                "local server = Net.StreamServer(); server.framing = Net.Framing.Length\n"
                                "assert(server:Listen(0))\n"
                                "seen = {}\n"
                                "server.onMessage = function(peer, m)\n"
                                "  seen[#seen + 1] = m\n"
                                "  if m == 'boom' then error('handler failed') end\n"
                                "  peer:Send('re:' .. m)\n"
                                "end\n"
                                "local client = Net.StreamClient(); client.framing = 'Length'\n"
                                "replies = {}\n"
                                "client.onConnect = function() client:Send('boom'); client:Send('after') end\n"
                                "client.onMessage = function(m) replies[#replies + 1] = m end\n"
                                "assert(client.onMessage ~= nil)\n"
                                "assert(client:Connect('127.0.0.1', server.port))\n"
                                "port = server.port; server = nil; collectgarbage()  -- an open server stays served"),
              "");
    // Only "after" is answered, so a single reply is the complete outcome.
    ASSERT_TRUE(stepUntil([&] { return testing::evalAs<int>(lua, "#replies") == 1; })) << testing::evalAs<std::string>(lua, "table.concat(seen, ',')") << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(testing::evalAs<std::string>(lua, "table.concat(seen, ',')"), "boom,after");
    EXPECT_EQ(testing::evalAs<std::string>(lua, "replies[1]"), "re:after");
    // The error raised in the script handler reaches the log as one Error entry instead of
    // stopping the frame loop.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("handler failed"), std::string::npos);
    testing::expectOutcomes(lua, {
        {"local c = CS.Engine.Net.StreamClient(); c.connected = true", "connected"},
        {"local c = CS.Engine.Net.StreamClient(); c.onClose = function() end; c.onClose = nil; assert(c.onClose == nil)", ""},
    });
}

// A peer that connects and never reads: a broadcast stops growing its queue at the bound, and that
// connection fails with a clear error while the server goes on.
TEST_F(StreamTest, APeerThatStopsReadingFailsAtThePendingBound) {
    auto server = listen(Framing::Length);
    std::shared_ptr<StreamClient> peer;
    // Keeping the peer lets the test read its state and last error after the server has dropped
    // it.
    server->onAccept.fn = [&](const std::shared_ptr<StreamClient>& c) { peer = c; };
    int closed = 0;
    server->onClose.fn = [&](const std::shared_ptr<StreamClient>&) { ++closed; };
    const int fd = plainConnect(server->port());
    ASSERT_TRUE(stepUntil([&] { return peer != nullptr; }));
    // One MiB a round makes 100 MiB in total if nothing is refused, while the plain socket never
    // reads a byte.
    const std::string message(1u << 20, 'b');
    int delivered = 0;
    for (int i = 0; i < 100; ++i) {
        // Broadcast returns the number of clients that took the message, here 1 or 0, so the sum
        // counts the rounds accepted before the peer failed.
        delivered += server->Broadcast(message);
        EXPECT_LE(peer->pendingBytes(), StreamClient::kMaxPending);
        // Stepping every round lets the kernel buffers take what they can, so the queue grows only
        // by what the peer leaves unread.
        player.Step(1.0f / 60);
    }
    EXPECT_LT(delivered, 100) << "every broadcast was queued";
    EXPECT_FALSE(peer->connected());
    EXPECT_EQ(closed, 1);
    EXPECT_NE(peer->lastError().find("not reading"), std::string::npos) << peer->lastError();
    ::close(fd);
}

// This stands outside the fixture because the player has to be destroyed in the middle of the
// test, while the server and client outlive it.
TEST(StreamLifetime, SocketsCloseWithThePlayerThatServedThem) {
    engine::Log::setStdout(false);
    auto server = std::make_shared<StreamServer>();
    auto client = std::make_shared<StreamClient>();
    {
        engine::Player player;
        ASSERT_TRUE(server->Listen(0));
        ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
        for (int i = 0; i < 500 && server->clientCount() == 0; ++i) {
            player.Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(server->clientCount(), 1);
    }
    // Neither socket was closed by hand, so it is the end of the player's scope that closed both.
    EXPECT_FALSE(server->listening());
    EXPECT_FALSE(client->connected());
    // A new run serves new sockets again.
    engine::Player next;
    bool accepted = false;
    // Set only now, so the flag can come from no connection but the one made under the second
    // player.
    server->onAccept.fn = [&](const std::shared_ptr<StreamClient>&) { accepted = true; };
    ASSERT_TRUE(server->Listen(0));
    ASSERT_TRUE(client->Connect("127.0.0.1", server->port()));
    for (int i = 0; i < 500 && !accepted; ++i) {
        next.Step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(accepted);
}

}  // namespace
}  // namespace rh::stream
