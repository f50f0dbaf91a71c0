// reelhost: the command line (run, exec, new). See `reelhost --help`.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/diagnostics.h"
#include "app/exec.h"
#include "app/new_game.h"
#include "app/options.h"
#include "app/run.h"
#include "platform/content/signature.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "services/settings.h"

namespace {

using rh::cli::Option;

// A command's options followed by the platform services' settings.
std::vector<Option> withSettings(std::vector<Option> options) {
    // The 0 leaves a setting without a one-letter form. Since the settings join the command's own
    // table, they are parsed and listed in its help like the other options.
    for (const auto& s : rh::services::settingOptions()) options.push_back({s.name, 0, s.value, s.help});
    return options;
}

// The services' settings: build defaults, then the environment, then the command line.
void applySettings(const rh::cli::Parsed& p) {
    // Whatever goes wrong with a setting becomes a usage error, so a bad value in the environment
    // ends the program the same way as a bad option.
    try {
        rh::services::Settings settings = rh::services::Settings::buildDefaults();
        settings.readEnvironment();
        for (const auto& s : rh::services::settingOptions()) {
            // Only options that were given are applied; one left out must not replace what the
            // environment or the build default supplied.
            if (p.has(s.name)) settings.set(s.name, p.get(s.name));
        }
        // Reached only when each value was accepted, so a rejected one leaves the services
        // unconfigured by this call.
        rh::services::configure(settings);
    } catch (const std::exception& e) {
        throw rh::cli::UsageError(p.command + ": " + e.what());
    }
}

const char* kTop = R"(usage: reelhost COMMAND [OPTIONS]

Commands:
  run     run the game from Entry on a content site (default: the built demo site)
  exec    run one Lua script on the built-in default root object
  new     write a new game folder that packs and runs as it is

`reelhost COMMAND --help` describes each command.
  -h, --help     show this help
      --version  print the version
)";

// Both the parser and the help text read this table. A nullptr in the third column marks a flag
// that takes no value, such as --window. The table is built before main() starts, so
// settingOptions() must not rely on anything main() sets up.
const std::vector<Option> kRunOptions = withSettings({
    {"content", 'c', "URL", "content site: an http, https or file URL or a folder (default: the built demo site)"},
    {"host", 0, "URL", "content host for MinimumVersion.txt and UpdateLable.txt (default: the content URL)"},
    {"data", 'd', "DIR", "persistent data: content cache, preferences (default: one folder per user)"},
    {"seconds", 's', "S", "stop after S seconds of wall time (frames paced at 60 per second)"},
    {"frames", 'n', "N", "stop after N lockstep frames, run as fast as they go"},
    {"app-version", 0, "V", "report V as the app's version"},
    {"screenshot", 0, "PATH", "write the last frame as a PNG file"},
    {"screenshot-every", 0, "N", "write every Nth frame as a PNG file into the --screenshot-dir folder"},
    {"screenshot-dir", 0, "DIR", "folder of the periodic screenshots (default: screenshots)"},
    {"window", 'w', nullptr, "show the frames in a window (mouse, touch, wheel and keys reach the game)"},
    {"retry-seed", 0, "N", "seed of the variation of the start-up retry waits (default 1), so runs repeat"},
    {"record", 0, "FILE", "write the run's input, game-server frames and seed to FILE (see the README)"},
    {"input", 0, "FILE", "replay the input and seed of a record written by --record"},
    {"catalog-key", 0, "HEX", "Ed25519 public key (64 hex digits) http(s) catalogs must be signed with (default: the build's)"},
    {"allow-unsigned", 0, nullptr, "use http(s) sites whose catalog is not signed (development only)"},
    {"ca-file", 0, "FILE", "trust the certificate authorities in the PEM file FILE for https"},
    {"stop-at-entry", 0, nullptr, "end the run once the entry script has run (scripts, load tests)"},
    {"strict", 0, nullptr, "exit with status 1 when an error line was logged (a script error, a failed load)"},
    {"watch", 0, nullptr, "bring edits of DIR's files (or SRC's: --content SITE --watch SRC) into the running game at the next frame"},
    {"watch-polling", 0, nullptr, "with --watch: list DIR every frame instead of asking the kernel (inotify) what changed"},
});

const char* kRunHead = R"(usage: reelhost run [DIR] [OPTIONS]

Starts the game from Entry: version gate, catalog check, update labels, package download, then the
entry script. DIR is a game folder (one with reelpack.json, as `reelhost new` writes): it is checked
and packed into the data folder (as reelpack would), then run, so editing a file and running again is
one step; a folder with catalog.json is taken as --content DIR. Prints status changes, download progress and every log line; problems on the way
(an unreachable URL, a rejected catalog) are told once each on stderr.
A site fetched over http or https must sign its catalog (reelpack --sign) with the key the host holds;
file:// sites are local content and need no signature.
With --frames each frame first waits for the transfers in flight, so the same frames of the same
content give the same log on any machine. Without --seconds or --frames it runs until stopped (SIGINT,
SIGTERM).

Options:
)";

// Nothing in the command line code itself returns 3: it comes from runGame, whose result
// runCommand passes on. A change to the statuses there has to be repeated in this text.
const char* kRunTail = R"(
Exit status: 0 the entry script ran and did not fail; 1 start-up did not reach the entry script in the
time given, the entry script failed, DIR has problems, --window found no display, or (with --strict) an
error line was logged; 2 a usage error; 3 the app is below the site's minimum version (stopped at the
update dialog).
)";

// The defaults named in the help (60 frames, 1/60 s) are held by ExecOptions, not by this table;
// change them together.
const std::vector<Option> kExecOptions = withSettings({
    {"frames", 'n', "N", "frames to step after the script (default 60)"},
    {"dt", 0, "S", "seconds per frame (default 1/60)"},
    {"realtime", 0, nullptr, "pace the frames to the wall clock"},
    {"data", 'd', "DIR", "persistent data folder"},
    {"screenshot", 0, "PATH", "write the last frame as a PNG file"},
    {"screenshot-every", 0, "N", "write every Nth frame as a PNG file into the --screenshot-dir folder"},
    {"screenshot-dir", 0, "DIR", "folder of the periodic screenshots (default: screenshots)"},
    {"window", 'w', nullptr, "show the frames in a window (mouse, touch, wheel and keys reach the game)"},
});

const char* kExecHead = R"(usage: reelhost exec FILE [OPTIONS]

Runs FILE as a chunk on the built-in default root object (Main, a timer service, a canvas with an event
system), takes the global SetDeltaTime as the frame function and steps the frames.

Options:
)";

const char* kExecTail = "\nExit status: 0; 1 when FILE cannot be read or its chunk fails; 2 a usage error.\n";

const char* kNewHead = R"(usage: reelhost new DIR

Writes a small game into DIR that draws a title, an image, a button that counts its clicks and a timer:
reelpack.json, the root template with what Main needs, the interface root (a template), an entry script
and the screen's script, the two content-host files and a README saying where each part is, how to
change it, and which names are fixed and why.
Then: reelhost run DIR (add --window to click the button); the formats are described in docs/.

Options:
)";

// Shared by run and exec, so both option tables must offer these four names. Without
// --screenshot-every, `every` stays 0, which DisplayOptions::any() takes as off; --screenshot-dir
// alone therefore writes nothing. An explicit 0 is refused, as the range starts at 1.
rh::app::DisplayOptions displayOptions(const rh::cli::Parsed& p) {
    rh::app::DisplayOptions d;
    d.screenshot = p.get("screenshot");
    if (p.has("screenshot-every")) d.every = rh::cli::integer(p, "screenshot-every", 1, 1'000'000'000);
    d.everyDir = p.get("screenshot-dir", d.everyDir);
    d.window = p.has("window");
    return d;
}

// Works in three stages: decide what DIR stands for, refuse options that contradict each other,
// then fill RunOptions and start the game. Problems with the arguments are thrown as UsageError
// and printed by main().
int runCommand(const std::vector<std::string>& args) {
    auto p = rh::cli::parse("reelhost run", kRunOptions, args);
    if (p.help) {
        std::printf("%s%s%s", kRunHead, rh::cli::describe(kRunOptions).c_str(), kRunTail);
        return 0;
    }
    if (p.positionals.size() > 1) throw rh::cli::UsageError("reelhost run: unexpected argument '" + p.positionals[1] + "'");
    rh::app::RunOptions o;
    o.contentUrl = p.get("content");
    // --watch-polling alone turns watching on as well.
    const bool watch = p.has("watch") || p.has("watch-polling");
    // --watch takes no value, so in `--content SITE --watch SRC` the parser delivers SRC as the
    // positional argument. That is why a positional beside --content is accepted here when
    // watching, and refused in the branch below otherwise.
    if (!p.positionals.empty() && p.has("content") && watch) {
        // --content SITE --watch SRC: SITE was packed from SRC, whose edits reach the running game.
        std::error_code ec;
        // With the error_code overload a path that cannot be examined gives false instead of
        // throwing, and so ends in the same usage error as a missing file.
        if (!std::filesystem::exists(std::filesystem::path(p.positionals[0]) / "reelpack.json", ec))
            throw rh::cli::UsageError("reelhost run: --watch '" + p.positionals[0] +
                                      "' beside --content is not a game folder (with reelpack.json)");
        o.watchSource = p.positionals[0];
    } else if (!p.positionals.empty()) {
        namespace fs = std::filesystem;
        const std::string& dir = p.positionals[0];
        if (p.has("content")) throw rh::cli::UsageError("reelhost run: DIR and --content do not go together");
        std::error_code ec;
        // The order decides for a folder holding both files: reelpack.json wins and the folder is
        // run as a game folder, not as a packed site.
        if (fs::exists(fs::path(dir) / "reelpack.json", ec))
            o.gameDir = dir;
        else if (fs::exists(fs::path(dir) / "catalog.json", ec))
            o.contentUrl = dir;
        else
            throw rh::cli::UsageError("reelhost run: '" + dir +
                                      "' is neither a game folder (with reelpack.json) nor a packed site (with catalog.json)");
    }
    if (p.has("seconds") && p.has("frames"))
        throw rh::cli::UsageError("reelhost run: --seconds and --frames do not go together (one of them ends the run)");
    o.strict = p.has("strict");
    o.watch = watch;
    o.watchPolling = p.has("watch-polling");
    // Watching needs source files. `run DIR --watch` with only a catalog.json in DIR has set
    // contentUrl and neither of these two, so it is refused here.
    if (o.watch && o.gameDir.empty() && o.watchSource.empty())
        throw rh::cli::UsageError("reelhost run: --watch needs DIR, a game folder (with reelpack.json), or SRC "
                                  "beside --content (the folder the site was packed from)");
    o.hostUrl = p.get("host");
    o.dataDir = p.get("data");
    o.appVersion = p.get("app-version");
    if (p.has("seconds")) o.seconds = rh::cli::number(p, "seconds", 0, 1e7);
    // The has() test keeps the default of RunOptions when the option is absent.
    if (p.has("frames")) o.frames = rh::cli::integer(p, "frames", 0, 1'000'000'000);
    o.display = displayOptions(p);
    // Has to come before runGame, so that the services are configured when the game starts.
    applySettings(p);
    // The upper bound is 2^32 - 1, the largest std::uint32_t, so the cast loses nothing.
    if (p.has("retry-seed"))
        o.retrySeed = static_cast<std::uint32_t>(rh::cli::integer(p, "retry-seed", 0, 4'294'967'295LL));
    o.recordPath = p.get("record");
    o.inputPath = p.get("input");
    o.catalogKey = p.get("catalog-key");
    // Checked here so that a mistyped key is a usage error before anything starts. The parsed form
    // is dropped and the text passed on; an empty text means that no key was given.
    if (!o.catalogKey.empty() && !rh::content::parsePublicKeyHex(o.catalogKey))
        throw rh::cli::UsageError("reelhost run: --catalog-key: expected 64 hex digits");
    o.allowUnsigned = p.has("allow-unsigned");
    o.caFile = p.get("ca-file");
    o.stopAtEntry = p.has("stop-at-entry");
    if (!o.recordPath.empty() && !o.inputPath.empty())
        throw rh::cli::UsageError("reelhost run: --record and --input do not go together");
    return rh::app::runGame(o);
}

// Unlike run, takes exactly one positional, the script; whether it can be read is found out by
// runExec.
int execCommand(const std::vector<std::string>& args) {
    auto p = rh::cli::parse("reelhost exec", kExecOptions, args);
    if (p.help) {
        std::printf("%s%s%s", kExecHead, rh::cli::describe(kExecOptions).c_str(), kExecTail);
        return 0;
    }
    // The second positional is read only when there are at least two, since the count is neither 0
    // nor 1 at that point.
    if (p.positionals.size() != 1)
        throw rh::cli::UsageError(p.positionals.empty() ? "reelhost exec: which FILE? (see --help)"
                                                        : "reelhost exec: unexpected argument '" + p.positionals[1] + "'");
    rh::app::ExecOptions o;
    o.file = p.positionals[0];
    // 0 is allowed: runExec then skips the frame loop, so the script's chunk runs and no frame is
    // stepped. It does not mean endless, as a 0 in LoopOptions would.
    if (p.has("frames")) o.frames = rh::cli::integer(p, "frames", 0, 1'000'000'000);
    // The lower bound keeps the frame time above zero.
    if (p.has("dt")) o.dt = rh::cli::number(p, "dt", 1e-6, 10);
    o.realtime = p.has("realtime");
    o.dataDir = p.get("data");
    o.display = displayOptions(p);
    // Precedes runExec, which installs the services on the root object it builds.
    applySettings(p);
    return rh::app::runExec(o);
}

// Has no options of its own, hence the empty table for both the parser and the help.
int newCommand(const std::vector<std::string>& args) {
    auto p = rh::cli::parse("reelhost new", {}, args);
    if (p.help) {
        std::printf("%s%s", kNewHead, rh::cli::describe({}).c_str());
        return 0;
    }
    if (p.positionals.size() != 1) throw rh::cli::UsageError("reelhost new: which DIR? (see --help)");
    try {
        // writeNewGame finishes before the first line is printed, so a failure in it prints the
        // error and no "wrote" lines.
        for (const auto& f : rh::app::writeNewGame(p.positionals[0])) std::printf("wrote %s/%s\n", p.positionals[0].c_str(), f.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reelhost new: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

// Picks the command by the first argument and turns its result, or the exception it ends with,
// into the exit status. Help and version are answered before the log is set up.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A call without arguments is a usage error, so the text goes to stderr; asked for with
    // --help, the same text goes to stdout with status 0.
    if (args.empty()) {
        std::fputs(kTop, stderr);
        return rh::cli::kUsageStatus;
    }
    const std::string cmd = args.front();
    // The commands parse only what follows their name.
    args.erase(args.begin());
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kTop, stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("reelhost %s\n", rh::engine::Application::version().c_str());
        return 0;
    }
    try {
        rh::engine::Log::setStdout(true);
        // Lives inside the try block so that it is destroyed before a handler below runs: a
        // pending count of repeated errors is printed ahead of the final message. On a normal
        // return it is flushed after the command has finished.
        rh::app::LogPrinter printer(stdout);
        if (cmd == "run") return runCommand(args);
        if (cmd == "exec") return execCommand(args);
        if (cmd == "new") return newCommand(args);
        throw rh::cli::UsageError("reelhost: unknown command '" + cmd + "' (see reelhost --help)");
    } catch (const rh::cli::UsageError& e) {
        // The usage errors thrown above already begin with the program and command name, so no
        // prefix is added, unlike in the next handler.
        std::fprintf(stderr, "%s\n", e.what());
        return rh::cli::kUsageStatus;
    } catch (const std::runtime_error& e) {  // a window that cannot open, a folder that cannot be made
        std::fprintf(stderr, "reelhost %s: %s\n", cmd.c_str(), e.what());
        return 1;
    }
}
