// What the command line adds around the engine log.
//
// ProblemReport: each distinct problem the content layer meets (a failed fetch, a rejected catalog) once
// on stderr, with the URL, the reason and what happens next:
//   reelhost: cannot fetch file:///x/catalog.json: No such file (retrying)
//   reelhost: catalog rejected: http://h/catalog.json: does not match catalog.hash (retrying)
// and a game-server connection that keeps failing, once, when a second attempt to the address fails too:
//   reelhost: cannot connect to 127.0.0.1:5000: Connection refused (retrying)
//
// LogPrinter: the stdout sink of the log. A run of identical error lines (a frame function that fails
// every frame) is printed once, followed by "... (repeated N times)" when the run ends; the engine log
// and its listeners still get every line.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/engine/log.h"

namespace rh::app {

class ProblemReport {
public:
    explicit ProblemReport(std::FILE* err);
    ~ProblemReport();
    ProblemReport(const ProblemReport&) = delete;
    ProblemReport& operator=(const ProblemReport&) = delete;

    // Once the start-up is over nothing retries by itself: later problems carry no "(retrying)".
    void startupOver() { m_retrying = false; }
    std::size_t count() const { return m_seen.size(); }

private:
    void connectFailed(const std::string& address, const std::string& reason);  // any thread

    std::FILE* m_err;
    bool m_retrying = true;
    std::set<std::string> m_seen;
    std::mutex m_connectMutex;
    std::map<std::string, int> m_connectFailures;  // by address
};

class LogPrinter {
public:
    explicit LogPrinter(std::FILE* out);  // installs itself as the log's stdout sink
    ~LogPrinter();                        // flushes, then restores the plain sink
    LogPrinter(const LogPrinter&) = delete;
    LogPrinter& operator=(const LogPrinter&) = delete;

    void write(engine::LogLevel level, std::string_view message);
    // Ends a pending run of repeats (prints its count line).
    void flush();

private:
    std::FILE* m_out;
    std::string m_lastError;  // the error line a run of repeats would repeat; empty after other output
    long long m_repeats = 0;
};

}  // namespace rh::app
