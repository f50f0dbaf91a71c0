// What every benchmark program reports, so that `make bench` can gather one table and the smoke run in
// the test suite can tell a bench that ran to its report from one that did not (see bench/README.md).
//
//   rh::bench::smoke()              true when RH_BENCH_SMOKE=1: sizes from rh::bench::sized(full, tiny),
//                                   one repetition of one iteration per case; nothing is judged
//   rh::bench::figure(...)          one row of the table: ours against a reference, with its goal
//   rh::bench::absolute(...)        one row without a reference: a value against a goal of its own
//   rh::bench::compared(...), info(...)   rows without a goal (a ratio shown, or a value alone)
//   return rh::bench::finish();     the program's exit code: 1 when no figure was reported or one of
//                                   them is not a finite measure (both sides of a figure above 0)
//
// A row is one line on stdout, tab separated, starting with "@figure":
//   @figure  BENCH  FIGURE  OURS  REFERENCE  RATIO  GOAL  met|missed
// with OURS and REFERENCE carrying their unit ("12.3 ns"), REFERENCE and RATIO "-" for absolute rows.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rh::bench {

inline bool smoke() {
    static const bool on = [] {
        const char* v = std::getenv("RH_BENCH_SMOKE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

// A size for the full run, and the tiny one the smoke run uses.
template <class T>
T sized(T full, T tiny) {
    return smoke() ? tiny : full;
}

// Repetitions of a hand-timed measure (the median is taken): one in the smoke run.
inline int runs(int full) { return smoke() ? 1 : full; }

enum class Better { Lower, Higher };

namespace detail {
struct Tally {
    int figures = 0;
    int broken = 0;
};
inline Tally& tally() {
    static Tally t;
    return t;
}
inline std::string amount(double v, const char* unit) {
    char buf[64];
    const double a = std::fabs(v);
    const char* fmt = a >= 1000 ? "%.0f" : a >= 100 ? "%.1f" : a >= 1 ? "%.2f" : "%.4f";
    std::snprintf(buf, sizeof buf, fmt, v);
    return *unit ? std::string(buf) + " " + unit : std::string(buf);
}
inline bool measure(double v) { return std::isfinite(v) && v >= 0; }
inline void row(const char* bench, const char* name, const std::string& ours, const std::string& ref,
                const std::string& ratio, Better better, double goal, bool met) {
    char g[32];
    std::snprintf(g, sizeof g, "%s %g", better == Better::Lower ? "<=" : ">=", goal);
    std::printf("@figure\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", bench, name, ours.c_str(), ref.c_str(), ratio.c_str(), g,
                met ? "met" : "missed");
    std::fflush(stdout);
}
}  // namespace detail

// Ours against the reference, both in `unit` (lower is better for times, higher for throughputs, as
// `better` says); the ratio ours / reference is held to `goal`.
inline void figure(const char* bench, const char* name, double ours, double reference, const char* unit, double goal,
                   Better better = Better::Lower) {
    auto& t = detail::tally();
    ++t.figures;
    // Both sides measure work that was done: 0 (a case that did not run, a failed transfer) is no measure.
    const bool ok = detail::measure(ours) && detail::measure(reference) && ours > 0 && reference > 0;
    if (!ok) ++t.broken;
    const double ratio = ok ? ours / reference : NAN;
    char r[32];
    std::snprintf(r, sizeof r, "%.2f", ratio);
    const bool met = ok && (better == Better::Lower ? ratio <= goal : ratio >= goal);
    detail::row(bench, name, detail::amount(ours, unit), detail::amount(reference, unit), r, better, goal, met);
}

// A value held to a goal of its own (allocations per tween, MB of memory, microseconds per frame).
inline void absolute(const char* bench, const char* name, double value, const char* unit, double goal,
                     Better better = Better::Lower) {
    auto& t = detail::tally();
    ++t.figures;
    const bool ok = detail::measure(value);
    if (!ok) ++t.broken;
    const bool met = ok && (better == Better::Lower ? value <= goal : value >= goal);
    detail::row(bench, name, detail::amount(value, unit), "-", "-", better, goal, met);
}

// A measure worth a row that has no goal (shown as "-", neither met nor missed).
inline void info(const char* bench, const char* name, double value, const char* unit) {
    auto& t = detail::tally();
    ++t.figures;
    if (!detail::measure(value)) ++t.broken;
    std::printf("@figure\t%s\t%s\t%s\t-\t-\t-\t-\n", bench, name, detail::amount(value, unit).c_str());
    std::fflush(stdout);
}

// Ours against a reference without a goal (the ratio is shown, neither met nor missed).
inline void compared(const char* bench, const char* name, double ours, double reference, const char* unit) {
    auto& t = detail::tally();
    ++t.figures;
    const bool ok = detail::measure(ours) && detail::measure(reference) && reference > 0;
    if (!ok) ++t.broken;
    std::printf("@figure\t%s\t%s\t%s\t%s\t%.2f\t-\t-\n", bench, name, detail::amount(ours, unit).c_str(),
                detail::amount(reference, unit).c_str(), ok ? ours / reference : NAN);
    std::fflush(stdout);
}

// The exit code: the bench ran to its report when it reported at least one figure, all of them measures.
inline int finish() {
    const auto& t = detail::tally();
    if (t.figures == 0) {
        std::fprintf(stderr, "no figure was reported\n");
        return 1;
    }
    if (t.broken > 0) {
        std::fprintf(stderr, "%d figure(s) are not finite measures\n", t.broken);
        return 1;
    }
    return 0;
}

}  // namespace rh::bench
