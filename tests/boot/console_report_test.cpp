// The headless report: status changes, and progress redrawn in place or printed per 10 %.
#include "app/console_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace rh::app {
namespace {

// Runs `fn` on a report writing into a memory file; returns what it wrote.
template <class F>
std::string capture(bool terminal, F fn) {
    // The stream allocates this buffer itself and reports its address and size through the two
    // variables, which can be relied on only after a flush or close.
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    {
        // The inner scope ends the report before the stream closes, so anything its destructor
        // might write still has an open file.
        ConsoleReport report(f, terminal);
        fn(report);
    }
    std::fclose(f);
    std::string out(buf, len);
    // Closing the stream does not release its buffer; the caller has to, once the text is copied.
    std::free(buf);
    return out;
}

int countOf(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(ConsoleReport, PrintsEachStatusChangeOnce) {
    auto out = capture(false, [](ConsoleReport& r) {
        r.status("GetMinimumVersion");
        r.status("GetMinimumVersion");
        r.status("Start");
        r.status("");
    });
    EXPECT_EQ(out, "status: GetMinimumVersion\nstatus: Start\nstatus: \n");
}

TEST(ConsoleReport, WithoutATerminalOneLinePerTenPercent) {
    auto out = capture(false, [](ConsoleReport& r) {
        // The total is 10 MiB, so d counts tenths of a percent. Steps of 7 end at 994, which is
        // 99.4 %, so the 100 % line needs the separate call after the loop.
        for (std::uint64_t d = 0; d <= 1000; d += 7) r.progress(d * 1048576 / 100, 10 * 1048576);
        r.progress(10 * 1048576, 10 * 1048576);
        r.endProgress();
        r.status("UpdateEnd");
    });
    EXPECT_EQ(countOf(out, "download ["), 11);  // 0 %, 10 %, ... 100 %
    EXPECT_EQ(countOf(out, "\r"), 0);
    EXPECT_NE(out.find("10.0 MB / 10.0 MB 100%\n"), std::string::npos);
    EXPECT_NE(out.find("\nstatus: UpdateEnd\n"), std::string::npos);
}

TEST(ConsoleReport, OnATerminalTheBarIsRedrawnInPlace) {
    auto out = capture(true, [](ConsoleReport& r) {
        r.progress(0, 2048);
        r.progress(1024, 2048);
        r.status("next");  // a status line starts below the bar
        r.progress(2048, 2048);
        r.endProgress();
    });
    EXPECT_EQ(countOf(out, "\rdownload ["), 3);
    EXPECT_NE(out.find(" 50%\nstatus: next\n"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}

TEST(ConsoleReport, BarLineShowsBytesAndFraction) {
    // The bar has 30 cells and rounds down: 25 % of 30 is 7.5, drawn as 7.
    EXPECT_EQ(ConsoleReport::barLine(5 * 1048576, 20 * 1048576),
              "download [#######                       ] 5.0 MB / 20.0 MB  25%");
    // A total of zero gives an empty bar at 0 % instead of a division by zero.
    EXPECT_EQ(ConsoleReport::barLine(0, 0), "download [                              ] 0 B / 0 B   0%");
    // 634 / 1269 is 49.96 %: both the percentage and the cells (14.99) are cut, not rounded up.
    EXPECT_EQ(ConsoleReport::barLine(634, 1269), "download [##############                ] 0.6 KB / 1.2 KB  49%");
    EXPECT_EQ(ConsoleReport::barLine(100, 900), "download [###                           ] 100 B / 900 B  11%");
}

}  // namespace
}  // namespace rh::app
