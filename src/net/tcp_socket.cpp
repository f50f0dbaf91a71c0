// Sections: helpers; TcpSocket (options, connect, read/write, close); TcpListener.
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rh::net {

// ---- helpers ------------------------------------------------------------------------------------------------

std::string errnoText(int err) {
    char buf[256];
    // GNU strerror_r returns the message pointer (which may or may not be buf).
    return std::string(strerror_r(err, buf, sizeof buf));
}

namespace {

// F_SETFL replaces the whole flag set, so the current flags are read first and only O_NONBLOCK is
// changed.
void setBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// Splits milliseconds into the two fields of a timeval: 2500 ms becomes tv_sec 2 and tv_usec
// 500000.
void setTimeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Nothing here reads the counter back, so one write leaves the eventfd readable for good. A poll
// that starts after the signal therefore still sees it.
void signalWake(int wakeFd) {
    if (wakeFd >= 0) eventfd_write(wakeFd, 1);
}

}  // namespace

// ---- TcpSocket ----------------------------------------------------------------------------------------------

TcpSocket::TcpSocket() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TcpSocket::~TcpSocket() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// No lock is needed because no other thread can hold the new object yet. Options are not applied
// here; a later setTimeouts() or setNoDelay() puts them on the descriptor at once.
std::shared_ptr<TcpSocket> TcpSocket::adopt(int fd) {
    auto s = std::make_shared<TcpSocket>();
    s->m_fd = fd;
    s->m_connected.store(true, std::memory_order_release);
    return s;
}

// The values are kept for descriptors that connect() creates later, and applied immediately if one
// is already open.
void TcpSocket::setTimeouts(int receiveMs, int sendMs) {
    std::lock_guard lock(m_mutex);
    m_receiveTimeoutMs = receiveMs;
    m_sendTimeoutMs = sendMs;
    if (m_fd >= 0) applyOptions(m_fd);
}

void TcpSocket::setNoDelay(bool on) {
    std::lock_guard lock(m_mutex);
    m_noDelay = on;
    if (m_fd >= 0) applyOptions(m_fd);
}

// Callers hold m_mutex. A time-out of zero or less is skipped, which leaves the descriptor's
// present setting alone, while TCP_NODELAY is written for both on and off.
void TcpSocket::applyOptions(int fd) const {
    if (m_receiveTimeoutMs > 0) setTimeout(fd, SO_RCVTIMEO, m_receiveTimeoutMs);
    if (m_sendTimeoutMs > 0) setTimeout(fd, SO_SNDTIMEO, m_sendTimeoutMs);
    const int flag = m_noDelay ? 1 : 0;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
}

// Takes the lock just long enough to copy the number. Holding it across a blocking recv or send
// would keep close() from getting in to wake that call.
int TcpSocket::fd() const {
    std::lock_guard lock(m_mutex);
    return m_fd;
}

bool TcpSocket::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool TcpSocket::connect(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port < 0 || port > 65535) {
        error = "port out of range: " + service;
        return false;
    }
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        // EAI_SYSTEM means the real cause is in errno; the other codes have their own texts.
        error = rc == EAI_SYSTEM ? errnoText(errno) : gai_strerror(rc);
        return false;
    }
    error = "no address for " + host;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        int fd;
        {
            // The closed check and the storing of m_fd share one lock. A close() on another thread
            // either comes first and stops the loop here, or comes later and finds the descriptor
            // to shut down.
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                error = errnoText(ECANCELED);
                break;
            }
            fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
            if (fd < 0) {
                error = errnoText(errno);
                // One address family may be unavailable while another works, so a failed socket()
                // moves on to the next address.
                continue;
            }
            applyOptions(fd);
            m_fd = fd;
        }
        // Non-blocking connect so that close() on another thread can wake it through the eventfd.
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                // Waits without a limit for either the handshake to end or the wake-up descriptor
                // to fire.
                pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
                int rc;
                do {
                    rc = ::poll(fds, 2, -1);
                } while (rc < 0 && errno == EINTR);
                // The wake-up is tested first, so cancellation wins even when the connection
                // completed at the same moment.
                if (fds[1].revents & POLLIN) {
                    err = ECANCELED;
                } else {
                    // Writability says only that the attempt has ended. SO_ERROR holds its
                    // outcome: 0 for success, or a code such as ECONNREFUSED.
                    socklen_t len = sizeof err;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
        }
        // close() may have run since the poll returned, so m_closed is tested again before success
        // is announced.
        std::lock_guard lock(m_mutex);
        if (err == 0 && !m_closed) {
            // read() and write() rely on blocking calls, and SO_RCVTIMEO and SO_SNDTIMEO have no
            // effect on a non-blocking descriptor.
            setBlocking(fd, true);
            m_connected.store(true, std::memory_order_release);
            freeaddrinfo(found);
            return true;
        }
        error = errnoText(m_closed ? ECANCELED : err);
        ::close(fd);
        // Still under the lock, so close() cannot see the number of a descriptor that has just
        // been released.
        m_fd = -1;
        if (m_closed) break;
    }
    freeaddrinfo(found);
    return false;
}

// A count above zero is data, 0 is the peer's orderly end with no error text, and -1 comes with a
// text in `error`.
ReadResult TcpSocket::read(std::span<uint8_t> into) {
    const int f = fd();
    ReadResult r;
    if (f < 0) {
        r.count = -1;
        r.error = errnoText(ENOTCONN);
        return r;
    }
    ssize_t n;
    do {
        n = ::recv(f, into.data(), into.size(), 0);
    } while (n < 0 && errno == EINTR);
    const int err = errno;  // before closed() takes its lock
    if (n <= 0 && closed()) {
        // Shut down by our own close() under the reader: an error of the stream, not the peer's end of it.
        r.error = errnoText(ECONNABORTED);
        r.count = -1;
    } else if (n < 0) {
        // The receive time-out surfaces as EAGAIN; say what happened rather than "try again".
        r.error = errnoText(err == EAGAIN || err == EWOULDBLOCK ? ETIMEDOUT : err);
        r.count = -1;
        m_connected.store(false, std::memory_order_release);
    } else {
        r.count = static_cast<long>(n);
        if (n == 0) m_connected.store(false, std::memory_order_release);
    }
    return r;
}

// send() may take only part of the data: if it accepts 600 of 1000 bytes, the next round offers
// the remaining 400. A false result can therefore follow a partial send. MSG_NOSIGNAL turns a
// broken connection into an error return instead of a SIGPIPE.
bool TcpSocket::write(std::span<const uint8_t> bytes) {
    const int f = fd();
    if (f < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(f, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_connected.store(false, std::memory_order_release);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// m_closed is never reset, so a closed socket cannot be connected again; connect() then reports
// ECANCELED.
bool TcpSocket::close() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_closed = true;
    m_connected.store(false, std::memory_order_release);
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    signalWake(m_wakeFd);
    return true;
}

// The port sits in a different structure for each address family and in network byte order, hence
// the two casts and ntohs.
int TcpSocket::localPort() const {
    const int f = fd();
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (f < 0 || getsockname(f, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

// ---- TcpListener --------------------------------------------------------------------------------------------

TcpListener::TcpListener() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The descriptors are released here, so no thread may still be inside accept() when the listener
// is destroyed.
TcpListener::~TcpListener() {
    close();
    if (m_fd >= 0) ::close(m_fd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool TcpListener::listen(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The numeric flags rule out name lookups, so a host name fails here instead of blocking on a
    // resolver.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return false;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errnoText(errno);
        freeaddrinfo(found);
        return false;
    }
    const int one = 1;
    // Allows binding again while connections from an earlier run linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        error = errnoText(errno);
        ::close(fd);
        freeaddrinfo(found);
        return false;
    }
    freeaddrinfo(found);
    // With port 0 the kernel picks the number, so the port is read back from the bound socket
    // rather than taken from the argument.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    m_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    // m_fd is set last, after m_port is known; until then accept() returns null.
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    return true;
}

std::shared_ptr<TcpSocket> TcpListener::accept() {
    int fd;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_fd < 0) return nullptr;
        fd = m_fd;
    }
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        // The wake-up is permanent, so this and later calls return null once close() has run. A
        // poll failure other than EINTR also ends in null.
        if (rc < 0 || (fds[1].revents & POLLIN)) return nullptr;
        const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) return TcpSocket::adopt(conn);
        // These errors concern one connection attempt or an interruption, not the listener, so
        // waiting resumes. Other errors give null.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
        return nullptr;
    }
}

void TcpListener::close() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
    signalWake(m_wakeFd);
}

}  // namespace rh::net
