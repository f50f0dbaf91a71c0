// gameserver: the game server for the demo and the tests. See --help.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "gameserver/game_server.h"

namespace {

// Runs the game server as a command-line process that lives until it is told to stop. Arguments
// are checked first, and help, version or a usage error ends the run before any socket or thread
// exists. Then the stop signals are blocked, the server starts on its background threads, and the
// main thread only prints the port and waits. A signal leads to an orderly stop and a summary. The
// port goes to stdout and the diagnostics to stderr, so a calling script can read the port alone.
const char* kHelp = R"(usage: gameserver [--port P] [--host ADDR] [--seed S] [--help] [--version]

Serves the game's framed TCP protocol (int32 length, int32 id, int64 time, content; little-endian).
  --port P     port to listen on; 0 (the default) picks a free port
  --host ADDR  address to bind (default 127.0.0.1; "::1" for IPv6 loopback, "0.0.0.0" for all)
  --seed S     seed of the slot game's reel generator (default 15); connection n (from 0) uses S + n
The port in use is printed on stdout as one line. The server runs until SIGINT or SIGTERM.

Per connection: a heartbeat request (id 4000002) is answered with a heartbeat reply (id 5800002, same time,
empty content); every other frame is echoed back unchanged, except these control frames, which change the
behaviour of that one connection and are not echoed:
  9900001 silent           answer nothing from now on (no echo, no heartbeat reply)
  9900002 no-heartbeat     keep echoing, stop answering heartbeat requests
  9900003 bad-length       send a header whose length is the int32 at content offset 0 (default 11)
  9900004 close-mid-frame  send half of a 64-byte frame, then close
  9900005 flood            send count frames (int32 at offset 0, default 1000) of size bytes (int32 at
                           offset 4, default 64), id 9900005, time 0, 1, 2, ...
  9900006 close            close the connection at once

The demo's slot game (protobuf messages; each connection starts with a balance of 1000):
  1002 spin request    { int64 bet = 1 }  answered by
  1003 spin result     { repeated int32 stops = 1; int64 win = 2; int64 balance = 3; int64 bet = 4;
                         int32 spin = 5; string error = 6 }
       The server draws the five stops (0 cherry, 1 lemon, 2 bell, 3 bar, 4 seven) and pays equal symbols
       from the left reel, in bets: cherry 2/3/4/5 = 1/3/8/20, lemon 3/4/5 = 4/10/25, bell 6/15/40,
       bar 10/25/60, seven 20/50/200. A bet outside 1..100 or above the balance is refused (no stops,
       the reason in error).
  1004 reward request  { string kind = 1 }  answered by
  1005 reward result   { string kind = 1; int64 amount = 2; int64 balance = 3 }
       "ad" pays 50; "scratch" pays 5..50 once per five spins (the first at once); other kinds pay 0.
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int port = 0;
    std::string host = "127.0.0.1";
    uint32_t seed = rh::gameserver::kDefaultSeed;
    try {
        auto p = rh::cli::parse("gameserver", {{"port", 'p', "P", "port to listen on (0: a free one)"},
                                               {"host", 0, "ADDR", "address to bind"},
                                               {"seed", 0, "S", "seed of the slot game's generator"},
                                               {"version", 0, nullptr, "print the version"}},
                                args);
        // Tested before the other options and the positionals, so "--help extra" still prints the
        // help and exits with 0.
        if (p.help) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (p.has("version")) {
            std::printf("gameserver %s\n", RH_APP_VERSION);
            return 0;
        }
        // Thrown inside the try, so a stray argument ends in the same message and exit status as a
        // bad option.
        if (!p.positionals.empty()) throw rh::cli::UsageError("gameserver: unexpected argument '" + p.positionals[0] + "'");
        if (p.has("port")) port = static_cast<int>(rh::cli::integer(p, "port", 0, 65535));
        host = p.get("host", host);
        // The upper bound is the largest uint32_t, which is why it needs a long long literal and
        // why the cast loses nothing.
        if (p.has("seed")) seed = static_cast<uint32_t>(rh::cli::integer(p, "seed", 0, 4294967295LL));
    } catch (const rh::cli::UsageError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return rh::cli::kUsageStatus;
    }

    // Block the stop signals before any thread starts so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this must stay ahead of
    // start(). A signal that arrives from here on stays pending until sigwait takes it, even if
    // start() is still running.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    rh::gameserver::GameServer server;
    server.setSeed(seed);
    std::string error;
    if (!server.start(host, port, error)) {
        std::fprintf(stderr, "gameserver: cannot listen on %s:%d: %s\n", host.c_str(), port, error.c_str());
        return 1;
    }
    // With --port 0 the variable port is still 0 here; the server knows the number actually bound.
    std::printf("%d\n", server.port());
    // Stdout is usually fully buffered when it is a pipe, so without the flush a waiting parent
    // process might not see the port while the server runs.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    // Printed after stop() has waited for the threads, so the counts are final.
    std::fprintf(stderr, "gameserver: stopped (%d connections, %d frames echoed, %d heartbeats answered, %d spins)\n",
                 server.connectionsAccepted(), server.framesEchoed(), server.heartbeatsAnswered(),
                 server.spinsPlayed());
    return 0;
}
