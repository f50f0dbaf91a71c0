// What the comparison benchmarks share: five repetitions reported as medians unless the command line says
// otherwise (a busy machine must not let one disturbed run decide a ratio), one iteration of each case in
// the smoke run (report.h), and a reporter that keeps each case's nanoseconds per item for the figures
// reported after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/support/report.h"

namespace rh::bench {

inline void initialize(int argc, char** argv) {
    static std::string reps = "--benchmark_repetitions=5", only = "--benchmark_report_aggregates_only=true";
    static std::string once = "--benchmark_repetitions=1", quick = "--benchmark_min_time=0";
    std::vector<char*> args(argv, argv + argc);
    if (smoke()) {
        args.push_back(once.data());
        args.push_back(quick.data());
    } else if (argc == 1) {
        args.push_back(reps.data());
        args.push_back(only.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
}

// ns per item of each case by function name: items are counted with SetItemsProcessed, else one item is
// one iteration.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && !(r.run_type == Run::RT_Iteration && r.iterations > 0)) continue;
            auto items = r.counters.find("items_per_second");
            double ns = items != r.counters.end() && items->second.value > 0 ? 1e9 / items->second.value
                                                                             : r.GetAdjustedRealTime();
            const std::string& name = r.run_name.function_name;
            if (median || !nsPerItem.count(name)) nsPerItem[name] = ns;
        }
    }
    double ns(const std::string& name) const {
        auto it = nsPerItem.find(name);
        return it == nsPerItem.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> nsPerItem;
};

}  // namespace rh::bench
