#include "app/diagnostics.h"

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
        if (!m_seen.insert(line).second) return;
        if (m_retrying && kind != content::ProblemKind::StaleCatalog) line += " (retrying)";
        std::fprintf(m_err, "reelhost: %s\n", line.c_str());
        std::fflush(m_err);
    });
}

ProblemReport::~ProblemReport() { content::setProblemObserver(nullptr); }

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
    flush();
    if (error) std::fputs("error: ", m_out);
    std::fwrite(message.data(), 1, message.size(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_lastError = error ? std::string(message) : std::string();
}

void LogPrinter::flush() {
    if (m_repeats == 0) return;
    // The first line of the message stands for it (a traceback follows on the lines below it).
    std::string head = m_lastError.substr(0, m_lastError.find('\n'));
    std::fprintf(m_out, "error: %s ... (repeated %lld times)\n", head.c_str(), m_repeats);
    std::fflush(m_out);
    m_repeats = 0;
}

}  // namespace rh::app
