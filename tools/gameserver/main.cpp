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

const char* kHelp = R"(usage: gameserver [--port P] [--host ADDR] [--help]

Serves the game's framed TCP protocol (int32 length, int32 id, int64 time, content; little-endian).
  --port P     port to listen on; 0 (the default) picks a free port
  --host ADDR  address to bind (default 127.0.0.1; "::1" for IPv6 loopback, "0.0.0.0" for all)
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
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int port = 0;
    std::string host = "127.0.0.1";
    try {
        auto p = rh::cli::parse("gameserver", {{"port", 'p', "P", "port to listen on (0: a free one)"},
                                               {"host", 0, "ADDR", "address to bind"}},
                                args);
        if (p.help) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!p.positionals.empty()) throw rh::cli::UsageError("gameserver: unexpected argument '" + p.positionals[0] + "'");
        if (p.has("port")) port = static_cast<int>(rh::cli::integer(p, "port", 0, 65535));
        host = p.get("host", host);
    } catch (const rh::cli::UsageError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return rh::cli::kUsageStatus;
    }

    // Block the stop signals before any thread starts so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    rh::gameserver::GameServer server;
    std::string error;
    if (!server.start(host, port, error)) {
        std::fprintf(stderr, "gameserver: cannot listen on %s:%d: %s\n", host.c_str(), port, error.c_str());
        return 1;
    }
    std::printf("%d\n", server.port());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    std::fprintf(stderr, "gameserver: stopped (%d connections, %d frames echoed, %d heartbeats answered)\n",
                 server.connectionsAccepted(), server.framesEchoed(), server.heartbeatsAnswered());
    return 0;
}
