/*
 * Prints a Main's status texts and download progress to one output stream. watch() connects three
 * sources: the status callback, the end-of-download callback and a late frame hook that calls
 * poll(). Their output meets in writeLine() and the bar, which share m_barOpen: a terminal bar has
 * no newline yet, so whatever prints next must end that line first. m_inDownload and m_lastDecile
 * describe one download and are reset by endProgress().
 */
#include "app/console_report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "boot/boot.h"
#include "boot/package_download.h"
#include "platform/engine/player.h"
#include "script/main.h"

namespace rh::app {

namespace {
constexpr int kBarWidth = 30;

// Both byte counts of a line in the unit that suits the total: B, KB or MB.
std::string inUnitOf(std::uint64_t total, std::uint64_t bytes) {
    // Room for any 64-bit count: the longest forms take 23 bytes, terminator included.
    char buf[32];
    // The total picks the unit for both numbers, so they compare directly: 524288 of 5242880 bytes
    // reads "0.5 MB / 5.0 MB", not "512.0 KB / 5.0 MB".
    if (total >= 1048576) {
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    } else if (total >= 1024) {
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    }
    return buf;
}

double fractionOf(std::uint64_t downloaded, std::uint64_t total) {
    // Without this, 0/0 would give NaN, which clamp lets through and which has no defined
    // conversion to int in the callers.
    if (total == 0) return 0.0;
    return std::clamp(static_cast<double>(downloaded) / static_cast<double>(total), 0.0, 1.0);
}
}  // namespace

ConsoleReport::ConsoleReport(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

ConsoleReport::~ConsoleReport() {
    // The hook captures this object, so it must go first. The stored pointer is only used if it is
    // still the current player, since it does not tell whether that player exists.
    if (m_player && m_hookId && engine::Player::current() == m_player) m_player->removeHook(m_hookId);
    if (m_barOpen) std::fputc('\n', m_out);
}

bool ConsoleReport::isTerminal(std::FILE* out) { return ::isatty(::fileno(out)) == 1; }

std::string ConsoleReport::barLine(std::uint64_t downloaded, std::uint64_t total) {
    const double f = fractionOf(downloaded, total);
    // Rounding down keeps a full bar for the end: 0.999 gives 29 of 30 marks and 99%. The clamped
    // fraction also keeps the count of blanks from going negative.
    const int filled = static_cast<int>(std::floor(f * kBarWidth));
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(std::floor(f * 100.0)));
    return "download [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] " + inUnitOf(total, downloaded) + " / " +
           inUnitOf(total, total) + " " + pct;
}

void ConsoleReport::writeLine(const std::string& line) {
    if (m_barOpen) {  // a status line never lands on the bar's line
        std::fputc('\n', m_out);
        m_barOpen = false;
    }
    std::fputs(line.c_str(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void ConsoleReport::status(const std::string& text) {
    // The flag lets a first status through even if it is empty and so equals the initial
    // m_lastStatus.
    if (m_hasStatus && text == m_lastStatus) return;
    m_hasStatus = true;
    m_lastStatus = text;
    writeLine("status: " + text);
}

void ConsoleReport::progress(std::uint64_t downloaded, std::uint64_t total) {
    m_inDownload = true;
    if (m_terminal) {
        std::fputs(("\r" + barLine(downloaded, total)).c_str(), m_out);
        std::fflush(m_out);
        m_barOpen = true;
        return;
    }
    // A fraction of 0.37 is step 3. Starting from -1 lets step 0 print, and a jump from 3 to 7
    // prints one line, not four.
    const int decile = static_cast<int>(std::floor(fractionOf(downloaded, total) * 10.0));
    if (decile <= m_lastDecile) return;
    m_lastDecile = decile;
    writeLine(barLine(downloaded, total));
}

void ConsoleReport::endProgress() {
    if (m_barOpen) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_barOpen = false;
    }
    m_inDownload = false;
    m_lastDecile = -1;
}

void ConsoleReport::poll(script::Main& main) {
    std::uint64_t downloaded = 0, total = 0;
    bool running = false;
    if (main.bootState) {
        for (const auto& [id, call] : main.bootState->downloads) {
            // Finished downloads drop out of the sums, so the bar covers just those still running.
            if (!call->handle.valid() || call->handle.isDone()) continue;
            const auto st = call->handle.downloadStatus();
            downloaded += st.downloadedBytes;
            total += st.totalBytes;
            running = true;
        }
    }
    if (running) {
        progress(downloaded, total);
    } else if (m_inDownload) {
        endProgress();
    }
}

void ConsoleReport::watch(script::Main& main, engine::Player& player) {
    auto previous = std::move(main.onStatus);
    main.onStatus = [this, previous](const std::string& text) {
        if (previous) previous(text);
        status(text);
    };
    boot::bootState(main).downloadEnded = [this](const content::DownloadStatus& st, bool ok) {
        // The last poll may have seen 940 of 1000 bytes; this reading takes the bar to its end
        // before it is closed.
        if (ok) progress(st.totalBytes, st.totalBytes);
        endProgress();
        if (!ok) writeLine("download failed");
    };
    engine::Ref<script::Main> ref = main.ref();
    if (m_player && m_hookId) m_player->removeHook(m_hookId);
    m_player = &player;
    m_hookId = player.addLateHook([this, ref] {
        if (script::Main* m = ref.get()) poll(*m);
    });
}

}  // namespace rh::app
