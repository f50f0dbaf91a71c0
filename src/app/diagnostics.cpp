/*
 * Carries what the content layer, the network layer and the engine log report to the terminal,
 * leaving out repeats. ProblemReport and LogPrinter each register callbacks that capture `this`
 * when built and clear them when destroyed, so one object of each type can be in place at a time.
 * The first remembers the content problems it has printed; the second compares only with the error
 * line just before.
 */
#include "app/diagnostics.h"

#include "net/network.h"
#include "platform/content/problems.h"

namespace rh::app {

ProblemReport::ProblemReport(std::FILE* err) : m_err(err) {
    content::setProblemObserver([this](content::ProblemKind kind, const std::string& subject, const std::string& reason) {
        std::string line;
        if (kind == content::ProblemKind::Fetch)
            line = "cannot fetch " + subject + ": " + reason;
        else if (kind == content::ProblemKind::Catalog)
            line = "catalog rejected: " + reason;
        else
            line = "the cached catalog of " + subject + " names " + reason +
                   ", which the site no longer has: dropped it for the site's current catalog";
        // The key is the line without its suffix, so a problem met during start-up and again after
        // startupOver() is printed once.
        if (!m_seen.insert(line).second) return;
        if (m_retrying && kind != content::ProblemKind::StaleCatalog) line += " (retrying)";
        std::fprintf(m_err, "reelhost: %s\n", line.c_str());
        std::fflush(m_err);
    });
    net::NetWork::setConnectFailureObserver(
        [this](const std::string& address, const std::string& reason) { connectFailed(address, reason); });
}

ProblemReport::~ProblemReport() {
    content::setProblemObserver(nullptr);
    net::NetWork::setConnectFailureObserver(nullptr);
}

void ProblemReport::connectFailed(const std::string& address, const std::string& reason) {
    std::lock_guard lock(m_connectMutex);
    // The first failure may be a server still starting; the second says it keeps failing.
    if (++m_connectFailures[address] != 2) return;
    std::fprintf(m_err, "reelhost: cannot connect to %s: %s (retrying)\n", address.c_str(), reason.c_str());
    std::fflush(m_err);
}

LogPrinter::LogPrinter(std::FILE* out) : m_out(out) {
    engine::Log::setStdoutSink([this](engine::LogLevel level, std::string_view message) { write(level, message); });
}

LogPrinter::~LogPrinter() {
    flush();
    engine::Log::setStdoutSink(nullptr);
}

void LogPrinter::write(engine::LogLevel level, std::string_view message) {
    const bool error = level == engine::LogLevel::Error;
    if (error && !m_lastError.empty() && message == m_lastError) {
        ++m_repeats;
        return;
    }
    // Must run before m_lastError changes, because the count line quotes it.
    flush();
    if (error) std::fputs("error: ", m_out);
    std::fwrite(message.data(), 1, message.size(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
    // Other output empties it: an error, a plain line and the same error again print all three.
    m_lastError = error ? std::string(message) : std::string();
}

void LogPrinter::flush() {
    if (m_repeats == 0) return;
    // The first line of the message stands for it (a traceback follows on the lines below it).
    std::string head = m_lastError.substr(0, m_lastError.find('\n'));
    // Three equal errors in a row print the first and leave m_repeats at 2, the copies held back.
    std::fprintf(m_out, "error: %s ... (repeated %lld times)\n", head.c_str(), m_repeats);
    std::fflush(m_out);
    m_repeats = 0;
}

}  // namespace rh::app
