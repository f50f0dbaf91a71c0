/*
 * Turns a command's option table and its words into a `Parsed`, and later turns the stored texts
 * into checked numbers. `parse` translates the table for getopt_long and files each result under
 * the option's long name; `number` and `integer` read from there, and `describe` prints the same
 * table as help. Bad input leaves as a `UsageError` that starts with the command. The scan uses
 * getopt's global variables, so two calls of `parse` must not overlap.
 */
#include "app/options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace rh::cli {

// The fallback applies only when the option was not given: a flag that was given yields its stored
// empty text.
std::string Parsed::get(const std::string& name, const std::string& fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

Parsed parse(const std::string& command, const std::vector<Option>& options, const std::vector<std::string>& args) {
    std::vector<Option> all = options;
    all.push_back({"help", 'h', nullptr, "show this help"});

    std::vector<struct option> longs;
    std::string shorts = ":";  // leading ':' tells a missing value apart from an unknown option
    for (size_t i = 0; i < all.size(); ++i) {
        // A long option returns 256 plus its index, above every character code, so it cannot be
        // mistaken for a short letter. With the table `frames` ('n', with value) and `realtime`,
        // the codes are 256, 257 and 258 for `help`, and `shorts` becomes ":n:h". The name
        // pointers lead into `all`, which must not change from here on.
        longs.push_back({all[i].name.c_str(), all[i].value ? required_argument : no_argument, nullptr,
                         static_cast<int>(256 + i)});
        if (all[i].shortName) {
            shorts += all[i].shortName;
            if (all[i].value) shorts += ':';
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> words;
    // getopt skips the first element as the program's name, so the command stands there.
    words.push_back(command);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    Parsed p;
    p.command = command;
    optind = 0;  // GNU: start a fresh scan (the parser may run more than once per process)
    opterr = 0;
    const int argc = static_cast<int>(words.size());
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &index);
        if (c == -1) break;
        // `optind` is already at the next word, so the one before it is the word just scanned.
        const std::string seen = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
        if (c == '?' && optopt >= 256)  // a known flag given a value ("--realtime=yes")
            throw UsageError(command + ": option '--" + all[optopt - 256].name + "' takes no value");
        // `optopt` holds the letter of an unknown short option and 0 for an unknown long one,
        // whose word is then used, cut at "=": "--contnet=x" is reported as "--contnet".
        if (c == '?') {
            std::string name = optopt ? std::string("-") + static_cast<char>(optopt) : seen;
            if (auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
            throw UsageError(command + ": unknown option '" + name + "'");
        }
        if (c == ':') {
            std::string name = optopt >= 256 ? "--" + all[optopt - 256].name
                                             : (optopt ? std::string("-") + static_cast<char>(optopt) : seen);
            throw UsageError(command + ": option '" + name + "' needs a value");
        }
        const Option* o = nullptr;
        if (c >= 256) {
            o = &all[c - 256];
        } else {
            // Both spellings lead to the same entry, so "-n 5" and "--frames 5" both store "5"
            // under "frames".
            for (const auto& candidate : all)
                if (candidate.shortName == c) o = &candidate;
        }
        if (!o) throw UsageError(command + ": unknown option '-" + std::string(1, static_cast<char>(c)) + "'");
        if (o->name == "help") {
            p.help = true;
            continue;
        }
        p.values[o->name] = o->value ? optarg : "";
    }
    // GNU getopt has moved the words that are not options to the end, so they may stand between
    // options.
    for (int i = optind; i < argc; ++i) p.positionals.emplace_back(argv[i]);
    return p;
}

namespace {

std::string shown(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

// An option that was not given reads as empty text and is refused, so callers test `has` first.
// The whole text must be used up: "12x" fails, as do "inf" and "1e999", which overflows.
double number(const Parsed& p, const std::string& name, double min, double max) {
    const std::string text = p.get(name);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end || !std::isfinite(v))
        throw UsageError(p.command + ": --" + name + " needs a number, not '" + text + "'");
    if (v < min || v > max)
        throw UsageError(p.command + ": --" + name + " must be between " + shown(min) + " and " + shown(max) + ", not '" +
                         text + "'");
    return v;
}

long long integer(const Parsed& p, const std::string& name, long long min, long long max) {
    const double v = number(p, name, static_cast<double>(min), static_cast<double>(max));
    if (v != std::floor(v)) throw UsageError(p.command + ": --" + name + " needs a whole number, not '" + p.get(name) + "'");
    return static_cast<long long>(v);
}

// The first loop finds the widest head, the second pads to it plus two blanks. Beside "-n,
// --frames N" (14 characters), "-h, --help" (10) gets 6 blanks.
std::string describe(const std::vector<Option>& options) {
    std::vector<Option> all = options;
    all.push_back({"help", 'h', nullptr, "show this help"});
    std::vector<std::string> heads;
    size_t width = 0;
    for (const auto& o : all) {
        std::string head = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
        head += "--" + o.name;
        if (o.value) head += std::string(" ") + o.value;
        width = std::max(width, head.size());
        heads.push_back(head);
    }
    std::string out;
    for (size_t i = 0; i < all.size(); ++i)
        out += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') + all[i].help + "\n";
    return out;
}

}  // namespace rh::cli
