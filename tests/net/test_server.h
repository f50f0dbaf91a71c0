// A loopback server for the network tests whose every byte the test controls: it accepts connections on a
// background thread and hands each one to the test as a Peer that writes raw bytes and reads whole frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/frame.h"
#include "net/tcp_socket.h"

namespace rh::net::test {

class Peer {
public:
    explicit Peer(std::shared_ptr<TcpSocket> s) : m_socket(std::move(s)) {
        m_socket->setNoDelay(true);
        m_socket->setTimeouts(5000, 5000);  // a test that goes wrong fails instead of hanging
    }
    bool write(std::string_view bytes) {
        return m_socket->write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    bool write(const std::vector<uint8_t>& bytes) { return m_socket->write(bytes); }
    bool writeFrame(int32_t id, int64_t time, std::string_view content) {
        return m_socket->write(encodeFrame(id, time, content));
    }
    // The next frame from the client; nothing on end of stream, error or time-out.
    std::optional<Frame> readFrame() {
        FrameResult r = net::readFrame(*m_socket, [](const std::string&) {});
        if (r.status != FrameStatus::Ok) return std::nullopt;
        return std::move(r.frame);
    }
    // True when the client has closed its side (end of stream within the time-out; frames before are skipped).
    bool waitClosed() {
        uint8_t buf[4096];
        for (;;) {
            ReadResult r = m_socket->read(buf);
            if (r.count == 0) return true;
            if (r.count < 0) return r.error != errnoText(ETIMEDOUT);  // a reset also means closed
        }
    }
    void close() { m_socket->close(); }
    TcpSocket& socket() { return *m_socket; }

private:
    std::shared_ptr<TcpSocket> m_socket;
};

class TestServer {
public:
    explicit TestServer(const std::string& host = "127.0.0.1") {
        std::string error;
        m_ok = m_listener.listen(host, 0, error);
        if (m_ok) m_thread = std::thread([this] { acceptLoop(); });
    }
    ~TestServer() {
        m_listener.close();
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard lock(m_mutex);
        for (auto& p : m_all) p->close();
    }
    bool ok() const { return m_ok; }
    int port() const { return m_listener.port(); }

    // The next accepted connection, waiting at most `timeout`.
    std::shared_ptr<Peer> accept(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return !m_pending.empty(); })) return nullptr;
        auto p = m_pending.front();
        m_pending.pop_front();
        return p;
    }
    int acceptedCount() {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_all.size());
    }

private:
    void acceptLoop() {
        while (auto s = m_listener.accept()) {
            auto p = std::make_shared<Peer>(std::move(s));
            std::lock_guard lock(m_mutex);
            m_pending.push_back(p);
            m_all.push_back(p);
            m_cv.notify_all();
        }
    }

    TcpListener m_listener;
    bool m_ok = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Peer>> m_pending;
    std::vector<std::shared_ptr<Peer>> m_all;
};

}  // namespace rh::net::test
