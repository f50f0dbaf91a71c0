// Stream sockets for scripts: a TCP client and a TCP server that never block the main thread.
//
// Every socket is non-blocking and is served once a frame by one input hook of the current Player (the
// same step that delivers pointer input): a connect in progress completes, queued bytes are written,
// arrived bytes are cut into messages, and the callbacks run, all on the main thread. A socket stays open,
// and alive, until it is closed by Close(), by its peer or by an error, even when nothing else holds it.
//
// Framing, the same for both ends of a connection:
//   Line    a message is the bytes before '\n' (a '\r' before it is dropped); Send appends '\n'
//   Length  a message is a 4-byte big-endian byte count followed by that many bytes
// A message longer than kMaxMessage is an error that closes the connection.
//
// Callbacks: onConnect() once a client's connect completes; onMessage(bytes) per message; onClose() when
// an open connection ends (peer closed, or after an error); onError(text) when a connect fails or an open
// connection fails. A local Close() calls nothing. A server calls onAccept(peer) for each new connection;
// the peer is a StreamClient already connected, whose own callbacks the server's forward to:
// onMessage(peer, bytes) and onClose(peer). Host names are resolved before the connect starts (a numeric
// address resolves at once).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/boundary.h"

namespace rh::stream {

enum class Framing : int { Line = 0, Length = 1 };

// A callback slot that remembers what it was made from (a script function, for the script's getter).
// Calls go through the engine's callback boundary: an error in one callback is logged and the socket
// goes on (a message is never delivered twice because its handler failed).
template <class... A>
struct Callback {
    std::function<void(A...)> fn;
    std::shared_ptr<void> source;
    explicit operator bool() const { return static_cast<bool>(fn); }
    void operator()(A... a) const {
        if (!fn) return;
        auto keep = fn;  // the callback may replace itself
        engine::guarded([&] { keep(a...); });
    }
};

class StreamServer;

class StreamClient : public std::enable_shared_from_this<StreamClient> {
public:
    static constexpr std::size_t kMaxMessage = 16u << 20;
    // The bytes that may wait to be sent; a Send past it fails the connection (the peer is not reading).
    static constexpr std::size_t kMaxPending = 64u << 20;

    StreamClient() = default;
    ~StreamClient();
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    Framing framing = Framing::Line;
    Callback<> onConnect;
    Callback<const std::string&> onMessage;
    Callback<> onClose;
    Callback<const std::string&> onError;

    // Starts connecting; false (with onError not called) when a connection is open or in progress, or
    // when the host does not resolve or the port is outside 1..65535 (the reason in lastError()).
    bool Connect(const std::string& host, int port);
    // Queues one message; false when the socket is closed or the message is too long for the framing. A
    // message that would take the bytes waiting to be sent past kMaxPending fails an open connection.
    bool Send(const std::string& bytes);
    // Writes what is queued as far as the socket takes it at once, then closes.
    void Close();

    bool connected() const { return m_state == State::Open; }
    bool connecting() const { return m_state == State::Connecting; }
    const std::string& lastError() const { return m_error; }
    std::string remoteAddress() const { return m_remote; }
    std::size_t pendingBytes() const { return m_out.size() - m_outSent; }

    // One service pass (the frame hook calls it; tests may too).
    void poll();

private:
    friend class StreamServer;
    friend class Poller;
    enum class State { Closed, Connecting, Open };

    void adopt(int fd, std::string remote, Framing framing);
    bool tryNextAddress();
    void finishConnect();
    bool flush();
    bool readAll();
    bool cutMessages();
    void fail(const std::string& why, bool wasOpen);
    void shut();

    State m_state = State::Closed;
    int m_fd = -1;
    std::vector<std::vector<std::uint8_t>> m_addrs;  // resolved sockaddrs still to try
    std::string m_remote;
    std::string m_error;
    std::string m_in;
    std::string m_out;
    std::size_t m_outSent = 0;
};

class StreamServer : public std::enable_shared_from_this<StreamServer> {
public:
    StreamServer() = default;
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    Framing framing = Framing::Line;  // given to every accepted peer
    Callback<const std::shared_ptr<StreamClient>&> onAccept;
    Callback<const std::shared_ptr<StreamClient>&, const std::string&> onMessage;
    Callback<const std::shared_ptr<StreamClient>&> onClose;
    Callback<const std::string&> onError;

    // Listens on `host` (an address; "127.0.0.1" by default, "0.0.0.0" for every interface) at `port`
    // (0 picks a free one, see port()). False with the reason in lastError().
    bool Listen(int port, const std::string& host = "127.0.0.1");
    // Sends to every open peer; answers how many took the message.
    int Broadcast(const std::string& bytes);
    // Stops listening and closes every peer.
    void Close();

    bool listening() const { return m_fd >= 0; }
    int port() const { return m_port; }
    int clientCount() const;
    const std::vector<std::shared_ptr<StreamClient>>& clients() const { return m_clients; }
    const std::string& lastError() const { return m_error; }

    void poll();

private:
    void prune();

    int m_fd = -1;
    int m_port = 0;
    std::string m_error;
    std::vector<std::shared_ptr<StreamClient>> m_clients;
};

}  // namespace rh::stream
