/*
 * Runs non-blocking TCP sockets from a single per-frame hook. The Poller holds a strong reference
 * to each socket it serves and calls poll() on servers first, then clients. A client resolves a
 * host, tries its addresses one after another, and once open passes each frame through flush,
 * readAll, cutMessages and a second flush. Send only appends to the output buffer, so bytes leave
 * in a later flush. Callbacks run in the middle of these steps and may close or reconnect the
 * socket, so the code rechecks m_state after them. Sockets must be owned by a shared_ptr, because
 * registering calls shared_from_this().
 */
#include "platform/net/stream_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/engine/player.h"

namespace rh::stream {

// ---- the frame hook ---------------------------------------------------------------------------------------

// Holds every open socket and serves them once a frame from an input hook of the current Player. The hook
// owns a token; when its Player goes, so does the token: every socket is closed then (the run they served
// is over), and the next socket that opens installs a new hook.
class Poller {
public:
    static Poller& get() {
        static Poller p;
        return p;
    }
    void add(std::shared_ptr<StreamClient> c) {
        // Without a current Player no hook is installed. The socket is still listed, and it is
        // served once a later add() finds a Player and installs the hook.
        ensureHook();
        if (std::find(m_clients.begin(), m_clients.end(), c) == m_clients.end()) m_clients.push_back(std::move(c));
    }
    void add(std::shared_ptr<StreamServer> s) {
        ensureHook();
        if (std::find(m_servers.begin(), m_servers.end(), s) == m_servers.end()) m_servers.push_back(std::move(s));
    }
    void remove(const StreamClient* c) {
        std::erase_if(m_clients, [c](const auto& p) { return p.get() == c; });
    }
    void remove(const StreamServer* s) {
        std::erase_if(m_servers, [s](const auto& p) { return p.get() == s; });
    }
    // Serves a snapshot: callbacks may open, close or drop sockets while it runs.
    void pollAll() {
        auto servers = m_servers;
        for (auto& s : servers) s->poll();
        // Taken after the servers ran, so a peer accepted in this frame is already in the list and
        // gets its first pass now. The copied shared_ptrs also keep each socket alive through its
        // own poll().
        auto clients = m_clients;
        for (auto& c : clients) c->poll();
    }

private:
    void closeAll() {
        // The lists are emptied first because Close() calls back into remove(), which would erase
        // from a vector while it is being walked.
        auto servers = std::move(m_servers);
        auto clients = std::move(m_clients);
        m_servers.clear();
        m_clients.clear();
        for (auto& sv : servers) sv->Close();
        for (auto& c : clients) c->Close();
    }
    // A live token means a hook is already in place. m_token is weak, so it can watch the hook
    // without keeping the token alive; the strong reference that stays is the one captured by the
    // hook's lambda, and its destruction runs the deleter and closeAll().
    void ensureHook() {
        engine::Player* player = engine::Player::current();
        if (!player || !m_token.expired()) return;
        std::shared_ptr<int> token(new int(0), [this](int* p) {
            delete p;
            closeAll();
        });
        m_token = token;
        player->addInputHook([this, token] { pollAll(); });
    }

    std::vector<std::shared_ptr<StreamClient>> m_clients;
    std::vector<std::shared_ptr<StreamServer>> m_servers;
    std::weak_ptr<int> m_token;
};

namespace {

std::string errnoText(int err) { return std::strerror(err); }

bool setNonBlocking(int fd) {
    // Reads the flags first so that setting O_NONBLOCK leaves the others as they were.
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string addressText(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        auto* in = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        port = ntohs(in->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

// Reads up to this much a frame from one connection, so that a fast sender cannot stall the frame.
constexpr std::size_t kReadPerPoll = 1u << 20;

}  // namespace

// ---- StreamClient -----------------------------------------------------------------------------------------

StreamClient::~StreamClient() {
    // Nothing holds a client that is still served, so only the descriptor is left to release.
    if (m_fd >= 0) ::close(m_fd);
}

// Works only from Closed. Success here means that resolving worked and the attempt began; the
// outcome arrives later through onConnect or onError, from poll().
bool StreamClient::Connect(const std::string& host, int port) {
    if (m_state != State::Closed) {
        m_error = "already connected or connecting";
        return false;
    }
    if (port < 1 || port > 65535) {
        m_error = "port out of range";
        return false;
    }
    // Accepts IPv4 and IPv6 results. Fixing the socket type keeps the resolver from listing the
    // same address once per type.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list); rc != 0) {
        m_error = std::string("cannot resolve ") + host + ": " + gai_strerror(rc);
        return false;
    }
    // The addresses are copied out because freeaddrinfo() releases the list, while later attempts
    // may happen many frames from now.
    m_addrs.clear();
    for (addrinfo* a = list; a; a = a->ai_next) {
        auto* p = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
        m_addrs.emplace_back(p, p + a->ai_addrlen);
    }
    freeaddrinfo(list);
    std::reverse(m_addrs.begin(), m_addrs.end());  // tried from the back
    // A client can be reused after closing, so leftovers of the previous connection must not be
    // sent or parsed on the new one.
    m_in.clear();
    m_out.clear();
    m_outSent = 0;
    m_error.clear();
    m_state = State::Connecting;
    Poller::get().add(shared_from_this());
    tryNextAddress();  // when every address refuses at once, the next poll reports it like any failed connect
    return true;
}

// Starts a non-blocking connect to the next resolved address; false when none is left.
bool StreamClient::tryNextAddress() {
    // Each address gets a fresh descriptor, so the one from the failed attempt goes first.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    while (!m_addrs.empty()) {
        std::vector<std::uint8_t> addr = std::move(m_addrs.back());
        m_addrs.pop_back();
        auto* sa = reinterpret_cast<const sockaddr*>(addr.data());
        int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_error = errnoText(errno);
            continue;
        }
        setNonBlocking(fd);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_remote = addressText(sa);
        // EINPROGRESS is the normal answer of a non-blocking connect. An immediate success takes
        // the same route: the state stays Connecting until finishConnect() sees the socket
        // writable.
        if (::connect(fd, sa, static_cast<socklen_t>(addr.size())) == 0 || errno == EINPROGRESS) {
            m_fd = fd;
            return true;
        }
        // Stored before close(), which may overwrite errno. If no address works, the error of the
        // last one tried is the one reported.
        m_error = errnoText(errno);
        ::close(fd);
    }
    return false;
}

// Takes ownership of an already connected descriptor from the server. The state goes straight to
// Open, so onConnect is not called for such a peer.
void StreamClient::adopt(int fd, std::string remote, Framing f) {
    setNonBlocking(fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    m_remote = std::move(remote);
    framing = f;
    m_state = State::Open;
    Poller::get().add(shared_from_this());
}

// Queues while Connecting too; those bytes go out in the poll that completes the connect. The 4
// added in the bound is the length header, counted for both framings.
bool StreamClient::Send(const std::string& bytes) {
    if (m_state == State::Closed) return false;
    // A peer that stops reading leaves everything here: past the bound the connection fails (onError,
    // onClose) rather than growing without end, as a receiver waits on its own bound.
    if (pendingBytes() + bytes.size() + 4 > kMaxPending) {
        // While still connecting, the message is merely refused and the queue stays. On an open
        // connection, fail() runs onError and onClose before Send returns.
        if (m_state == State::Open)
            fail("more than " + std::to_string(kMaxPending) + " bytes wait to be sent; the peer is not reading", true);
        return false;
    }
    if (framing == Framing::Line) {
        // A newline inside the message would make the receiver see two messages, so it is refused.
        if (bytes.find('\n') != std::string::npos || bytes.size() > kMaxMessage) return false;
        m_out += bytes;
        m_out += '\n';
    } else {
        if (bytes.size() > kMaxMessage) return false;
        // kMaxMessage is 16777216, so the size fits in 32 bits. The header is written high byte
        // first: 300 bytes give 00 00 01 2C, which cutMessages() reads back.
        auto n = static_cast<std::uint32_t>(bytes.size());
        char head[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                        static_cast<char>(n)};
        m_out.append(head, 4);
        m_out += bytes;
    }
    return true;
}

// Makes one flush attempt and does not wait for the peer. Bytes queued on a connection that is
// still being made are not sent.
void StreamClient::Close() {
    if (m_state == State::Open) flush();
    shut();
}

// Can be called again on a closed client: the descriptor is already -1 and remove() finds nothing
// to erase. It runs no callbacks; callers do that afterwards.
void StreamClient::shut() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_addrs.clear();
    m_state = State::Closed;
    Poller::get().remove(this);  // last: may drop the last reference to this client
}

void StreamClient::fail(const std::string& why, bool wasOpen) {
    m_error = why;
    auto self = shared_from_this();  // the callbacks may drop every other reference
    // The client is closed before the callbacks run, so a handler sees it as closed and may call
    // Connect() again at once.
    shut();
    onError(why);
    if (wasOpen) onClose();
}

void StreamClient::poll() {
    // Keeps the client alive to the end of the pass, even if a callback drops the other references
    // or shut() takes it out of the Poller.
    auto self = shared_from_this();
    if (m_state == State::Connecting) finishConnect();
    // Also catches an onConnect handler that closed the client. If it is still open, whatever that
    // handler sent is written in this same pass.
    if (m_state != State::Open) return;
    if (!flush()) return;
    if (!readAll()) return;
    flush();  // what the callbacks sent
}

void StreamClient::finishConnect() {
    // No descriptor while Connecting means tryNextAddress() ran out of addresses inside Connect().
    if (m_fd < 0) {
        fail("connect failed: " + (m_error.empty() ? std::string("no address") : m_error), false);
        return;
    }
    pollfd p{m_fd, POLLOUT, 0};
    // A zero timeout keeps the frame from waiting. An error of poll() itself is treated like "not
    // ready" and tried again next frame.
    if (::poll(&p, 1, 0) <= 0) return;  // still in progress
    int err = 0;
    socklen_t len = sizeof err;
    // The socket becomes writable on failure as well as on success; SO_ERROR tells which it was.
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        m_error = errnoText(err);
        if (tryNextAddress()) return;
        fail("connect failed: " + m_error, false);
        return;
    }
    m_addrs.clear();
    // Set before the callback so that connected() is already true inside onConnect.
    m_state = State::Open;
    onConnect();
}

// Writes queued bytes until the socket would block; false when the connection failed.
bool StreamClient::flush() {
    while (m_outSent < m_out.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a
        // SIGPIPE that could end the process.
        ssize_t n = ::send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (n > 0) {
            m_outSent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            fail("send failed: " + errnoText(errno), true);
            return false;
        }
    }
    // The sent prefix is erased only past 65536 bytes, so that small partial writes do not shift
    // the whole buffer each time. With 100000 bytes queued and 70000 sent, 30000 move to the
    // front; with 50000 sent, only the offset advances.
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
    } else if (m_outSent > (64u << 10)) {
        m_out.erase(0, m_outSent);
        m_outSent = 0;
    }
    return true;
}

// Reads what has arrived and delivers its messages; false when the connection ended.
bool StreamClient::readAll() {
    char buf[16384];
    std::size_t total = 0;
    bool ended = false;
    // The limit is tested before each read, so one pass can exceed it by less than one buffer.
    // What is left stays in the kernel for the next frame.
    while (total < kReadPerPoll) {
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_in.append(buf, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        } else if (n == 0) {
            ended = true;
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            fail("receive failed: " + errnoText(errno), true);
            return false;
        }
    }
    // Runs before the end of the stream is handled, so messages that arrived together with the
    // peer's close are delivered ahead of onClose. An incomplete last message is not delivered.
    if (!cutMessages()) return false;
    if (ended && m_state == State::Open) {
        auto self = shared_from_this();
        shut();
        onClose();
        return false;
    }
    return m_state == State::Open;
}

// Delivers every whole message in the input; stops when a callback closed the connection.
bool StreamClient::cutMessages() {
    // Marks the start of the next message. Consumed bytes are erased once after the loop rather
    // than after each message.
    std::size_t pos = 0;
    while (m_state == State::Open) {
        std::string msg;
        if (framing == Framing::Line) {
            std::size_t nl = m_in.find('\n', pos);
            if (nl == std::string::npos) {
                // An unfinished line may not grow without limit while its newline is awaited.
                if (m_in.size() - pos > kMaxMessage) {
                    fail("message too long", true);
                    return false;
                }
                break;
            }
            // The nl > pos test keeps an empty line from looking at a byte of the message before
            // it. For "ab\r\n" at 0, nl is 3 and end is 2, so the message is "ab" and pos becomes
            // 4.
            std::size_t end = nl > pos && m_in[nl - 1] == '\r' ? nl - 1 : nl;
            msg = m_in.substr(pos, end - pos);
            pos = nl + 1;
        } else {
            if (m_in.size() - pos < 4) break;
            // The cast through unsigned char stops bytes of 0x80 and above from being
            // sign-extended and spoiling the count.
            auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(m_in[pos + i])); };
            std::uint32_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
            // Checked as soon as the header is complete, before the body is collected.
            if (n > kMaxMessage) {
                fail("message too long", true);
                return false;
            }
            if (m_in.size() - pos - 4 < n) break;
            msg = m_in.substr(pos + 4, n);
            pos += 4 + n;
        }
        onMessage(msg);
    }
    // A handler may have closed the client and started a new connect, which clears m_in; pos would
    // then no longer match the buffer, so nothing is erased.
    if (m_state != State::Open) return false;
    m_in.erase(0, pos);
    return true;
}

// ---- StreamServer -----------------------------------------------------------------------------------------

StreamServer::~StreamServer() {
    if (m_fd >= 0) ::close(m_fd);
}

bool StreamServer::Listen(int port, const std::string& host) {
    if (m_fd >= 0) {
        m_error = "already listening";
        return false;
    }
    if (port < 0 || port > 65535) {
        m_error = "port out of range";
        return false;
    }
    sockaddr_storage ss{};
    socklen_t len = 0;
    // Only numeric addresses are taken, IPv4 tried before IPv6; "localhost" ends in the error
    // branch.
    if (auto* in = reinterpret_cast<sockaddr_in*>(&ss); inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof(sockaddr_in);
    } else if (auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss); inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof(sockaddr_in6);
    } else {
        m_error = "not an address: " + host;
        return false;
    }
    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errnoText(errno);
        return false;
    }
    int one = 1;
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 16) != 0 || !setNonBlocking(fd)) {
        m_error = errnoText(errno);
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t blen = sizeof bound;
    // Asks the system for the bound port, which is how a request for port 0 learns its real
    // number.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
    m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_fd = fd;
    m_error.clear();
    Poller::get().add(shared_from_this());
    return true;
}

// The result counts peers whose queue accepted the message, not deliveries. A peer that Send()
// fails for passing its bound is not counted.
int StreamServer::Broadcast(const std::string& bytes) {
    prune();
    int n = 0;
    for (auto& c : m_clients) n += c->Send(bytes) ? 1 : 0;
    return n;
}

void StreamServer::Close() {
    // The peers are moved out first so that callbacks run by their closing do not find them in
    // m_clients.
    auto clients = std::move(m_clients);
    m_clients.clear();
    for (auto& c : clients) c->Close();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    Poller::get().remove(this);
}

int StreamServer::clientCount() const {
    // Closed peers can stay in the list until the next prune(), so only open ones are counted.
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [](auto& c) { return c->connected(); }));
}

void StreamServer::prune() {
    std::erase_if(m_clients, [](const auto& c) { return !c->connected(); });
}

void StreamServer::poll() {
    auto self = shared_from_this();
    prune();
    // Accepts until nothing is waiting. The descriptor is tested each round because an onAccept
    // handler may close the server.
    while (m_fd >= 0) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a connection dropped before it was accepted says nothing
            // about the next one waiting. Other errors are reported and the listener stays open
            // for the next frame.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) onError("accept failed: " + errnoText(errno));
            return;
        }
        auto peer = std::make_shared<StreamClient>();
        // Weak references avoid ownership cycles: the server holds the peer, and the peer holds
        // these callbacks.
        std::weak_ptr<StreamServer> weak = self;
        std::weak_ptr<StreamClient> weakPeer = peer;
        peer->onMessage.fn = [weak, weakPeer](const std::string& m) {
            auto s = weak.lock();
            auto p = weakPeer.lock();
            if (s && p) s->onMessage(p, m);
        };
        peer->onClose.fn = [weak, weakPeer] {
            auto s = weak.lock();
            auto p = weakPeer.lock();
            if (s && p) s->onClose(p);
        };
        peer->adopt(fd, addressText(reinterpret_cast<sockaddr*>(&ss)), framing);
        m_clients.push_back(peer);
        // Called once the peer is open and listed, and before its first read, so the handler can
        // set it up ahead of any message.
        onAccept(peer);
    }
}

}  // namespace rh::stream
