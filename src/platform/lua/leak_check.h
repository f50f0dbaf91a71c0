// The script-memory leak check.
//
// StartLeakCheck runs a full collection, then takes a census of every table reachable from the globals and
// the registry (through table keys and values, metatables, function upvalues and userdata user values),
// with the number of entries of each. A potential leak is a table that was in the previous census too and
// has more entries now. LeakReport writes what the check found to the log: the total memory, one line per
// potential leak with the paths that reach it, and the script functions the host still holds with the
// place each was defined.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace rh::lua {

class State;

struct LeakSnapshot {
    struct Growth {
        const void* table;
        size_t before, after;  // entries in the previous census and in this one
    };
    std::unordered_map<const void*, size_t> tables;  // every reachable table -> its entries
    std::vector<Growth> leaks;                       // tables that grew, largest growth first
    long long memoryKB = 0;                          // script memory after the collection, whole kilobytes
    bool taken = false;

    int PotentialLeakCount() const { return static_cast<int>(leaks.size()); }
};

// Collects, takes the census and compares it with `previous` (from an earlier check of the same state; an
// empty snapshot makes nothing count as grown).
LeakSnapshot StartLeakCheck(State& state, const LeakSnapshot& previous = {});

// Logs the report on `snapshot` and returns its lines. Paths are at most `depth` steps long; up to three are
// given per table.
std::vector<std::string> LeakReport(State& state, const LeakSnapshot& snapshot, int depth);

}  // namespace rh::lua
