// ConsoleReport: what the headless runner prints of the start-up: each change of the status text, and
// while a package download runs, a progress bar (downloaded and total bytes, fraction). On a terminal the
// bar is redrawn in place; otherwise one line is printed per 10 % reached, so logs stay short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/engine/object.h"

namespace rh::engine {
class Player;
}
namespace rh::script {
class Main;
}

namespace rh::app {

class ConsoleReport {
public:
    // `terminal`: redraw in place (true) or print 10 % steps (false); see isTerminal.
    ConsoleReport(std::FILE* out, bool terminal);
    ~ConsoleReport();
    ConsoleReport(const ConsoleReport&) = delete;
    ConsoleReport& operator=(const ConsoleReport&) = delete;

    static bool isTerminal(std::FILE* out);

    // Prints the status text when it differs from the last one printed.
    void status(const std::string& text);
    // One progress reading of the running download.
    void progress(std::uint64_t downloaded, std::uint64_t total);
    // The download ended: a terminal's bar line is closed; the next download starts a fresh bar.
    void endProgress();

    // Follows a Main: prints its status changes (after any listener it already had) and, on every frame of
    // the player, the progress of its running package downloads. Call once per Main; the report must
    // outlive the player's frames.
    void watch(script::Main& main, engine::Player& player);
    // The polling step of watch: reads the running downloads of `main`.
    void poll(script::Main& main);

    // The bar line as printed (without the leading carriage return), for a reading.
    static std::string barLine(std::uint64_t downloaded, std::uint64_t total);

private:
    void writeLine(const std::string& line);

    std::FILE* m_out;
    bool m_terminal;
    bool m_barOpen = false;  // a terminal bar is on the current line
    bool m_inDownload = false;
    int m_lastDecile = -1;  // last 10 % step printed (non-terminal)
    bool m_hasStatus = false;
    std::string m_lastStatus;
    int m_hookId = 0;
    engine::Player* m_player = nullptr;
};

}  // namespace rh::app
