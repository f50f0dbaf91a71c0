/*
 * Binds, listens and shuts down within one object's lifetime, so url() is usable as soon as the
 * constructor returns. The listening loop has its own thread, and the request counter is atomic
 * because it is raised off the test thread.
 */
#pragma once
// A cpp-httplib server on 127.0.0.1 for the content tests: serves files of a folder, plus routes the test
// adds; counts requests.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace rh::content::test {

class HttpServer {
public:
    explicit HttpServer(const std::filesystem::path& root = {}) {
        if (!root.empty()) m_server.set_mount_point("/", root.string());
        // Unhandled passes the request on to the routes and the mounted folder, so counting
        // changes no answer.
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++m_requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The system picks a free port, so several servers can run at once.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~HttpServer() {
        // stop has to come before join, since the thread ends only when listening ends.
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int requests() const { return m_requests.load(); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace rh::content::test
