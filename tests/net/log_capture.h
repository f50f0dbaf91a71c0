// Collects log lines during a test: main-thread messages through a log listener, and messages of the network
// threads (which the log writes to stderr only) by pointing stderr at a temporary file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/log.h"

namespace rh::net::test {

class LogCapture {
public:
    LogCapture() {
        m_listener =
            engine::Log::addListener([this](engine::LogLevel level, const std::string& msg, const std::string&) {
                std::lock_guard lock(m_mutex);
                m_main.push_back((level == engine::LogLevel::Error ? "error: " : "") + msg);
            });
        std::fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 2);
    }
    ~LogCapture() {
        std::fflush(stderr);
        dup2(m_saved, 2);
        ::close(m_saved);
        // Show what was captured, so a failing test still has its log.
        const std::string captured = threadText();
        std::fwrite(captured.data(), 1, captured.size(), stderr);
        std::fclose(m_file);
        engine::Log::removeListener(m_listener);
    }

    // Every line so far: main-thread lines first, then thread lines ("error: " marks errors).
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        {
            std::lock_guard lock(m_mutex);
            out = m_main;
        }
        const std::string t = threadText();
        size_t start = 0;
        while (start < t.size()) {
            size_t end = t.find('\n', start);
            if (end == std::string::npos) end = t.size();
            out.push_back(t.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    int count(const std::string& line) {
        auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }

private:
    std::string threadText() {
        std::fflush(stderr);
        std::string out;
        char buf[4096];
        off_t off = 0;
        ssize_t n;
        while ((n = pread(fileno(m_file), buf, sizeof buf, off)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            off += n;
        }
        return out;
    }

    int m_listener = 0;
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_main;
};

}  // namespace rh::net::test
