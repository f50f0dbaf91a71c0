// Command-line options for reelhost and the tools: getopt_long underneath, with the messages and exit
// statuses every command shares.
//
//   const std::vector<cli::Option> options = {
//       {"frames", 'n', "N", "stop after N frames"},
//       {"realtime", 0, nullptr, "pace frames to the wall clock"},
//   };
//   cli::Parsed p = cli::parse("reelhost exec", options, args);   // throws cli::UsageError
//   int frames = p.has("frames") ? cli::integer(p, "frames", 0, 1000000) : 60;
//
// Every command takes --help / -h (Parsed::help is then set; the caller prints its help on stdout and
// exits 0). A usage error names the command and the option ("reelhost run: unknown option '--contnet'");
// the caller prints it on stderr and exits 2.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace rh::cli {

constexpr int kUsageStatus = 2;

struct Option {
    std::string name;           // long name, without the dashes
    char shortName = 0;         // 0: none
    const char* value = nullptr;  // placeholder of the value ("N", "URL"); nullptr: a flag without value
    std::string help;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Parsed {
    std::string command;                        // "reelhost run", for messages
    std::map<std::string, std::string> values;  // option name -> value (flags: "")
    std::vector<std::string> positionals;
    bool help = false;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    std::string get(const std::string& name, const std::string& fallback = {}) const;
};

// Parses `args` (without the program and command words). The last of repeated options wins.
Parsed parse(const std::string& command, const std::vector<Option>& options, const std::vector<std::string>& args);

// A finite number in [min, max], or a UsageError naming the option and the range.
double number(const Parsed& p, const std::string& name, double min, double max);
// A whole number in [min, max] ("1e3" is accepted when it is whole; "2.5" and "1e10" above max are not).
long long integer(const Parsed& p, const std::string& name, long long min, long long max);

// The options' help lines, aligned, one per option (with "-h, --help" last).
std::string describe(const std::vector<Option>& options);

}  // namespace rh::cli
