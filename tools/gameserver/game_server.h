// A small real game server for the demo, the tests and the benchmark.
//
// It speaks the client's frame format (net/frame.h). Per connection it answers every heartbeat request
// (id 4000002) with a heartbeat reply (id 5800002, the request's time, empty content) and echoes every other
// frame unchanged, except the control frames below, which change how this one connection behaves and are
// not echoed. Control ids lie outside the range the demo's scripts use.
//
// The demo's slot game (slot_game.h) is played on ids 1002 (spin request, answered by 1003) and 1004
// (reward request, answered by 1005); each connection has its own SlotGame, seeded with the server's seed
// plus the connection's number (0 for the first), so a run with the same seed deals the same spins.
//
//   9900001 silent          read everything, answer nothing (no echo, no heartbeat reply) from now on
//   9900002 no-heartbeat    keep echoing, stop answering heartbeat requests
//   9900003 bad-length      send a frame header whose length field is the int32 in the content
//                           (11 when the content is shorter than 4 bytes), then 12 bytes of zeros
//   9900004 close-mid-frame send the first half of a 64-byte frame (header included), then close
//   9900005 flood           send `count` frames (int32 at content offset 0, default 1000) of `size` bytes
//                           (int32 at offset 4, default 64), id 9900005, time = 0, 1, 2, ..., in large writes
//   9900006 close           close the connection at once
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gameserver/slot_game.h"
#include "net/tcp_socket.h"

namespace rh::gameserver {

inline constexpr int32_t kSilentId = 9900001;
inline constexpr int32_t kNoHeartbeatId = 9900002;
inline constexpr int32_t kBadLengthId = 9900003;
inline constexpr int32_t kCloseMidFrameId = 9900004;
inline constexpr int32_t kFloodId = 9900005;
inline constexpr int32_t kCloseId = 9900006;
inline constexpr uint32_t kDefaultSeed = 15;

class GameServer {
public:
    GameServer() = default;
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Listens on host:port (port 0: a free port) and serves connections on background threads.
    bool start(const std::string& host, int port, std::string& error);
    // The seed of the slot game's generator (default kDefaultSeed); set before start().
    void setSeed(uint32_t seed) { m_seed = seed; }
    int port() const { return m_listener.port(); }
    // Closes the listener and every connection and waits for all threads.
    void stop();

    // Counters for tests and the tool's log.
    int connectionsAccepted() const { return m_accepted.load(); }
    int heartbeatsAnswered() const { return m_heartbeats.load(); }
    int framesEchoed() const { return m_echoed.load(); }
    int spinsPlayed() const { return m_spins.load(); }

private:
    struct Connection {
        std::shared_ptr<net::TcpSocket> socket;
        std::thread thread;
        std::atomic<bool> done{false};
        uint32_t seed = 0;
    };

    void acceptLoop();
    void serve(Connection& c);
    void reapFinished();

    net::TcpListener m_listener;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::list<Connection> m_connections;  // list: a Connection never moves while its thread runs
    bool m_stopping = false;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_heartbeats{0};
    std::atomic<int> m_echoed{0};
    std::atomic<int> m_spins{0};
    uint32_t m_seed = kDefaultSeed;
};

}  // namespace rh::gameserver
