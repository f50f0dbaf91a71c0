/*
 * Accepts TCP connections on one thread and gives each a thread of its own, which reads a frame,
 * acts on its id and writes the answer before reading the next. The accept thread and the caller
 * of stop() share the connection list, so both touch it under m_mutex; a serving thread works on
 * its own entry and the atomic counters. When its loop ends, a serving thread marks its entry
 * done, and a later accept or stop() joins it.
 */
#include "gameserver/game_server.h"

#include <algorithm>
#include <vector>

#include "net/frame.h"

namespace rh::gameserver {

namespace {

// The length is checked before reading, so a flood frame with 4 bytes of content sets its count
// and keeps the default size of 64.
int32_t intAt(const std::string& content, size_t offset, int32_t fallback) {
    if (content.size() < offset + 4) return fallback;
    return net::getInt32(reinterpret_cast<const uint8_t*>(content.data()) + offset);
}

bool writeFrame(net::TcpSocket& s, int32_t id, int64_t time, std::string_view content) {
    return s.write(net::encodeFrame(id, time, content));
}

}  // namespace

GameServer::~GameServer() { stop(); }

bool GameServer::start(const std::string& host, int port, std::string& error) {
    if (!m_listener.listen(host, port, error)) return false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void GameServer::stop() {
    // Closing the listener comes first: it ends the accept loop, and once that thread is joined no
    // connection can be added behind the lock below.
    m_listener.close();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::list<Connection> all;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& c : m_connections) c.socket->close();
        // Splicing moves the list nodes without moving the Connection objects, so the references
        // held by running threads stay valid while they are joined outside the lock.
        all.splice(all.end(), m_connections);
    }
    for (auto& c : all)
        if (c.thread.joinable()) c.thread.join();
}

void GameServer::acceptLoop() {
    while (auto socket = m_listener.accept()) {
        socket->setNoDelay(true);
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            socket->close();
            break;
        }
        reapFinished();
        auto& c = m_connections.emplace_back();
        // The counter's old value is added, so with seed 15 the first connection gets 15 and the
        // second 16.
        c.seed = m_seed + static_cast<uint32_t>(m_accepted++);
        c.socket = std::move(socket);
        // The thread is stored while the lock is held, so stop() cannot find an entry whose thread
        // is still to be assigned.
        c.thread = std::thread([this, &c] { serve(c); });
    }
}

// Joins connection threads that have ended so that a long-running server does not pile them up.
// Called with m_mutex held.
void GameServer::reapFinished() {
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void GameServer::serve(Connection& c) {
    net::TcpSocket& s = *c.socket;
    bool silent = false;
    bool answerHeartbeats = true;
    const net::ErrorLog quiet = [](const std::string&) {};
    SlotGame game(c.seed);
    for (;;) {
        net::FrameResult r = net::readFrame(s, quiet);
        if (r.status != net::FrameStatus::Ok) break;
        const net::Frame& f = r.frame;
        // A break below leaves just the switch; clearing ok is what ends the connection, after the
        // switch.
        bool ok = true;
        switch (f.id) {
            case kSilentId:
                silent = true;
                break;
            case kNoHeartbeatId:
                answerHeartbeats = false;
                break;
            case kBadLengthId: {
                std::vector<uint8_t> bytes(4 + 12, 0);
                net::putInt32(bytes.data(), intAt(f.content, 0, 11));
                ok = s.write(bytes);
                break;
            }
            case kCloseMidFrameId: {
                const std::vector<uint8_t> whole = net::encodeFrame(1, 0, std::string(64 - net::kHeaderSize, 'x'));
                s.write(std::span(whole).first(whole.size() / 2));
                ok = false;
                break;
            }
            case kFloodId: {
                const int32_t count = std::max(0, intAt(f.content, 0, 1000));
                const int32_t size =
                    std::clamp(intAt(f.content, 4, 64), 0, net::kMaxFrameLength - net::kMinFrameLength);
                const std::string payload(static_cast<size_t>(size), 'f');
                std::vector<uint8_t> batch;
                for (int32_t i = 0; i < count && ok; ++i) {
                    net::appendFrame(batch, kFloodId, i, payload);
                    // Frames are gathered into writes of about 64 KiB, and the last frame flushes
                    // the rest. With 16-byte headers and the defaults, 820 frames go out first,
                    // then 180.
                    if (batch.size() >= 64 * 1024 || i + 1 == count) {
                        ok = s.write(batch);
                        batch.clear();
                    }
                }
                break;
            }
            case kCloseId:
                ok = false;
                break;
            case net::kHeartbeatRequestId:
                if (!silent && answerHeartbeats) {
                    ok = writeFrame(s, net::kHeartbeatReplyId, f.time, {});
                    ++m_heartbeats;
                }
                break;
            case kSpinRequestId: {
                const auto bet = decodeSpinRequest(f.content);
                // An unreadable request is played as bet 0, which spin() refuses, so no reels are
                // drawn and the balance stays; the error text is then replaced.
                SpinResult result = game.spin(bet.value_or(0));
                if (!bet) result.error = "unreadable spin request";
                if (!result.refused) ++m_spins;
                // A silent connection still plays the spin, so its balance and generator move on
                // without a reply.
                if (!silent) ok = writeFrame(s, kSpinResultId, f.time, encodeSpinResult(result));
                break;
            }
            case kRewardRequestId: {
                const auto kind = decodeRewardRequest(f.content);
                const RewardResult result = game.reward(kind.value_or(""));
                if (!silent) ok = writeFrame(s, kRewardResultId, f.time, encodeRewardResult(result));
                break;
            }
            default:
                if (!silent) {
                    ok = writeFrame(s, f.id, f.time, f.content);
                    ++m_echoed;
                }
                break;
        }
        if (!ok) break;
    }
    s.close();
    // Set last, so that reapFinished() joins a thread with nothing left to do.
    c.done.store(true);
}

}  // namespace rh::gameserver
