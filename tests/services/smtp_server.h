// A small SMTP server on 127.0.0.1 for the mail tests: STARTTLS with a certificate made at start (an EC key,
// self-signed, for 127.0.0.1 and localhost), AUTH PLAIN and LOGIN against one account, and what it received.
// Modes: normal, no STARTTLS offered, or closing every connection at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rh::testing {

// A self-signed certificate and its key, made with OpenSSL's API.
struct TestCertificate {
    // Both objects belong to this struct and are freed in its destructor; hand the certificate on
    // by reference, as the SmtpServer constructor does.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    TestCertificate() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // The validity runs from an hour ago to 24 hours ahead, so the certificate is already
        // valid when a client checks it at once.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        // This pointer is the certificate's own subject name, so the entry is added in place and
        // nothing is freed here.
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("reelhost test"),
                                   -1, -1, 0);
        // Issuer equal to subject is what makes it self-signed. The name is copied, so the CN has
        // to be in it before this call.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // A client that connects by address matches the IP entry, not the CN. CA:TRUE and
        // keyCertSign let the same certificate act as the trust anchor in the client's CA file.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // X509_add_ext stores a copy, at the end for -1, so the extension made here still has
            // to be freed.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // The signature covers everything set above, so signing must stay the last step.
        X509_sign(cert, key, EVP_sha256());
    }
    ~TestCertificate() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    // Writes the certificate without its key, which is what a client needs as a CA file.
    void writePem(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
};

// Accepts connections on a background thread, one at a time, and runs a small SMTP dialogue on
// each. serve() hands a connection to session(), which reads with line(), answers with send() and
// notes what it got in m_seen. The test thread reads those notes through seen(), under the same
// mutex. The constructor returns with the socket already listening, so a client may connect
// straight away.
class SmtpServer {
public:
    // NoStartTls leaves STARTTLS out of the EHLO reply and answers the command with 502. Close
    // accepts and counts the connection, then closes it without a greeting.
    enum class Mode { Normal, NoStartTls, Close };

    SmtpServer(const TestCertificate& cert, std::string user, std::string password, Mode mode = Mode::Normal)
        : m_user(std::move(user)), m_password(std::move(password)), m_mode(mode) {
        // The context takes its own references to the certificate and key, so the TestCertificate
        // need not outlive the server.
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, cert.cert);
        SSL_CTX_use_PrivateKey(m_ctx, cert.key);
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one; getsockname then tells which, for
        // port().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 4);
        // Started last, because serve() uses the context and the listening socket from its first
        // moment.
        m_thread = std::thread([this] { serve(); });
    }
    ~SmtpServer() {
        // The flag ends the loops, whose polls time out after 100 or 200 ms to look at it. The
        // socket and context are released after the join, when the thread no longer uses them.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    int port() const { return m_port; }

    // Gathered over all connections of this server: the count grows and tls stays true once set,
    // while authed, from, to and data hold the latest value.
    struct Seen {
        int connections = 0;
        bool tls = false;
        bool authAttempted = false;
        bool authed = false;
        std::string from, to, data;
    };
    Seen seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    struct Conn {
        int fd;
        // Null until STARTTLS; from then on send() and line() go through TLS.
        SSL* ssl = nullptr;
        // Bytes received but not yet handed out as lines, since one read may bring several lines
        // or part of one.
        std::string buffer;
    };

    static bool send(Conn& c, const std::string& text) {
        if (c.ssl) return SSL_write(c.ssl, text.data(), static_cast<int>(text.size())) > 0;
        // MSG_NOSIGNAL makes a write to a client that has gone return an error instead of raising
        // SIGPIPE, which would end the test process.
        return ::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Gives the next line without its CRLF, reading more until one is complete. False means the
    // server is stopping, the client closed or the read failed.
    bool line(Conn& c, std::string& out) {
        for (;;) {
            auto nl = c.buffer.find("\r\n");
            if (nl != std::string::npos) {
                out = c.buffer.substr(0, nl);
                c.buffer.erase(0, nl + 2);
                return true;
            }
            // OpenSSL may already hold decrypted bytes that a poll on the socket cannot see, so
            // polling is skipped while some are pending.
            if (!c.ssl || SSL_pending(c.ssl) == 0) {
                pollfd p{c.fd, POLLIN, 0};
                int r = ::poll(&p, 1, 200);
                if (m_stop) return false;
                if (r == 0) continue;
            }
            char buf[4096];
            int n = c.ssl ? SSL_read(c.ssl, buf, sizeof buf) : static_cast<int>(::recv(c.fd, buf, sizeof buf, 0));
            if (n <= 0) return false;
            c.buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // Decoding works in groups of four characters to three bytes, so padding has to be cut off
    // afterwards: "YQ==" decodes to 3 bytes, pad is 2, and the result is the single byte "a".
    // Input that does not decode gives an empty string.
    static std::string unbase64(const std::string& in) {
        std::string out(in.size(), '\0');
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
        if (n < 0) return {};
        size_t pad = 0;  // EVP_DecodeBlock counts the padding as zero bytes
        for (size_t i = in.size(); i > 0 && in[i - 1] == '=' && pad < 2; --i) ++pad;
        out.resize(static_cast<size_t>(n) - pad);
        return out;
    }
    bool check(const std::string& user, const std::string& pass) {
        std::lock_guard lock(m_mutex);
        m_seen.authAttempted = true;
        m_seen.authed = user == m_user && pass == m_password;
        return m_seen.authed;
    }

    void serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            {
                std::lock_guard lock(m_mutex);
                ++m_seen.connections;
            }
            Conn c{fd, nullptr, {}};
            if (m_mode != Mode::Close) session(c);
            // session() may return from many places, even after a failed handshake, so the TLS
            // object is freed here for all of them.
            if (c.ssl) {
                SSL_shutdown(c.ssl);
                SSL_free(c.ssl);
            }
            ::close(fd);
        }
    }

    void session(Conn& c) {
        send(c, "220 reelhost-test ESMTP\r\n");
        // Login state of this connection alone; m_seen.authed is the record for the test and
        // outlives it.
        bool authed = false;
        std::string l;
        while (line(c, l)) {
            // A line without a space is taken whole, because find() then returns npos.
            // Upper-casing the verb makes commands case-insensitive.
            std::string verb = l.substr(0, l.find(' '));
            for (auto& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (verb == "EHLO" || verb == "HELO") {
                std::string offer = "250-reelhost-test\r\n";
                // Not offered again once TLS is on. The "250-" lines announce that more follow,
                // and "250 " with a space ends the reply.
                if (!c.ssl && m_mode == Mode::Normal) offer += "250-STARTTLS\r\n";
                send(c, offer + "250 AUTH PLAIN LOGIN\r\n");
            } else if (verb == "STARTTLS" && !c.ssl && m_mode == Mode::Normal) {
                // This reply must go out in plain text, so it precedes the creation of c.ssl,
                // which switches send() to TLS.
                send(c, "220 go ahead\r\n");
                c.ssl = SSL_new(m_ctx);
                SSL_set_fd(c.ssl, c.fd);
                if (SSL_accept(c.ssl) != 1) return;
                std::lock_guard lock(m_mutex);
                m_seen.tls = true;
            } else if (verb == "AUTH") {
                std::string rest = l.size() > 5 ? l.substr(5) : "";
                std::string mech = rest.substr(0, rest.find(' '));
                std::string user, pass;
                if (mech == "PLAIN") {
                    // The credentials may follow on the AUTH line itself; otherwise an empty 334
                    // prompt asks for them on the next line.
                    std::string b64 = rest.find(' ') != std::string::npos ? rest.substr(rest.find(' ') + 1) : "";
                    if (b64.empty()) {
                        send(c, "334 \r\n");
                        if (!line(c, b64)) return;
                    }
                    std::string plain = unbase64(b64);
                    // PLAIN is an optional identity, the user and the password, separated by NUL
                    // bytes. For NUL bob NUL pw, z1 is 0 and z2 is 4, so the user is the 3
                    // characters from 1 and the password starts at 5. With a separator absent both
                    // stay empty.
                    auto z1 = plain.find('\0'), z2 = plain.find('\0', z1 + 1);
                    if (z1 != std::string::npos && z2 != std::string::npos) {
                        user = plain.substr(z1 + 1, z2 - z1 - 1);
                        pass = plain.substr(z2 + 1);
                    }
                } else {
                    // Any mechanism other than PLAIN gets the LOGIN exchange: two prompts, each
                    // answered by one base64 line.
                    std::string u, p;
                    send(c, "334 VXNlcm5hbWU6\r\n");
                    if (!line(c, u)) return;
                    send(c, "334 UGFzc3dvcmQ6\r\n");
                    if (!line(c, p)) return;
                    user = unbase64(u);
                    pass = unbase64(p);
                }
                authed = check(user, pass);
                send(c, authed ? "235 accepted\r\n" : "535 authentication failed\r\n");
            } else if (verb == "MAIL") {
                if (!authed) {
                    send(c, "530 authentication required\r\n");
                    continue;
                }
                std::lock_guard lock(m_mutex);
                m_seen.from = l.substr(10);
                send(c, "250 ok\r\n");
            } else if (verb == "RCPT") {
                std::lock_guard lock(m_mutex);
                m_seen.to = l.substr(8);
                send(c, "250 ok\r\n");
            } else if (verb == "DATA") {
                send(c, "354 go on\r\n");
                // The lone "." ends the body and is not stored. Lines are joined with "\n" instead
                // of CRLF, and a dot the client doubled at a line start stays doubled.
                std::string data;
                while (line(c, l) && l != ".") data += l + "\n";
                {
                    // Locked only once the body is complete, so seen() need not wait for a slow
                    // client.
                    std::lock_guard lock(m_mutex);
                    m_seen.data = data;
                }
                send(c, "250 queued\r\n");
            } else if (verb == "QUIT") {
                send(c, "221 bye\r\n");
                return;
            } else {
                send(c, "502 not here\r\n");
            }
        }
    }

    std::string m_user, m_password;
    Mode m_mode;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    // Set by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    Seen m_seen;
    std::thread m_thread;
};

}  // namespace rh::testing
