// A blocking TCP stream socket over POSIX sockets, safe to close from any thread.
//
// close() may race with a reader, a writer and a connect on other threads. It only shuts the connection
// down (which wakes a blocked recv/send) and signals a wake-up descriptor (which wakes a connect in
// progress); the descriptor itself is released once, by the destructor, when no thread can still be using
// it. That way no thread ever reads from a descriptor number that has been closed and reused.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "net/frame.h"

namespace rh::net {

class TcpSocket : public ByteSource {
public:
    TcpSocket();
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Wraps a connected descriptor (from accept); the socket owns it from now on.
    static std::shared_ptr<TcpSocket> adopt(int fd);

    // Options applied to every descriptor this socket creates (before connecting) or adopts.
    void setTimeouts(int receiveMs, int sendMs);
    void setNoDelay(bool on);

    // Resolves `host` (address or name, IPv4 or IPv6) and connects to the first address that accepts.
    // Blocks until connected, refused on every address, or close() is called. On failure `error` says why.
    bool connect(const std::string& host, int port, std::string& error);

    // True after a successful connect until close() or a failed read or write.
    bool connected() const { return m_connected.load(std::memory_order_acquire); }
    bool closed() const;

    ReadResult read(std::span<uint8_t> into) override;
    // Writes all bytes; false on an error or the send time-out (the socket then reports not connected).
    bool write(std::span<const uint8_t> bytes);

    // Idempotent; see the file comment. Returns true for the one call that closed the socket.
    bool close();

    // Local and remote port of a connected socket (0 when unknown), for tools and tests.
    int localPort() const;

private:
    void applyOptions(int fd) const;
    int fd() const;

    mutable std::mutex m_mutex;  // guards m_fd and m_closed against close() on another thread
    int m_fd = -1;
    int m_wakeFd = -1;
    bool m_closed = false;
    std::atomic<bool> m_connected{false};
    int m_receiveTimeoutMs = 0;
    int m_sendTimeoutMs = 0;
    bool m_noDelay = false;
};

// A listening socket. accept() blocks until a connection arrives or close() is called from another thread.
class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds `host` (an address; "0.0.0.0" or "::" for all) at `port` (0: a free one) and listens.
    bool listen(const std::string& host, int port, std::string& error);
    int port() const { return m_port; }

    // The next connection, or null once the listener is closed.
    std::shared_ptr<TcpSocket> accept();
    void close();

private:
    std::mutex m_mutex;
    int m_fd = -1;
    int m_wakeFd = -1;
    int m_port = 0;
    bool m_closed = false;
};

// The text of an errno value ("Connection refused").
std::string errnoText(int err);

}  // namespace rh::net
