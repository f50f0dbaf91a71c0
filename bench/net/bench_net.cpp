// Round trips per second through NetWork against a bare blocking-socket client, both talking to the same
// in-process game server: a 64-byte frame out, its echo back, one at a time.
//
// NetWork's figure is bounded by its send loop, which sleeps 1 ms before each attempt to take a frame: a
// round trip cannot take less than one such sleep (plus the scheduler's wake-up slack). The bare client
// writes and reads at once, so the ratio shows what that poll costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/report.h"
#include "gameserver/game_server.h"
#include "net/frame.h"
#include "net/network.h"
#include "net/tcp_socket.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kRuns = rh::bench::runs(7);
const int kTrips = rh::bench::sized(500, 20);
const std::string kPayload(64 - rh::net::kHeaderSize, 'p');  // 64 bytes on the wire, header included

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Round trips per second of one run of `trips` exchanges through NetWork, stepping the frame loop flat out.
double netWorkRun(rh::engine::Player& player, rh::net::NetWork& net, int trips) {
    int received = 0;
    net.setOnMsgRec([&](const std::shared_ptr<rh::net::DataPackage>&) { ++received; });
    const auto start = Clock::now();
    for (int i = 0; i < trips; ++i) {
        net.Send(1, kPayload);
        while (received <= i) player.Step(0.0f);
    }
    return trips / std::chrono::duration<double>(Clock::now() - start).count();
}

double bareRun(rh::net::TcpSocket& s, int trips) {
    const auto frame = rh::net::encodeFrame(1, 0, kPayload);
    const rh::net::ErrorLog quiet = [](const std::string&) {};
    const auto start = Clock::now();
    for (int i = 0; i < trips; ++i) {
        if (!s.write(frame) || rh::net::readFrame(s, quiet).status != rh::net::FrameStatus::Ok) return 0;
    }
    return trips / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    rh::engine::Log::setStdout(false);
    rh::gameserver::GameServer server;
    std::string error;
    if (!server.start("127.0.0.1", 0, error)) {
        std::fprintf(stderr, "bench_net: cannot start the game server: %s\n", error.c_str());
        return 1;
    }

    rh::engine::Player player;
    auto net = rh::net::NetWork::Instance();
    bool connected = false;
    net->setOnConnected([&] { connected = true; });
    net->Connect("127.0.0.1", server.port());
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!connected && Clock::now() < deadline) player.Step(0.0f);
    if (!connected) {
        std::fprintf(stderr, "bench_net: NetWork did not connect\n");
        return 1;
    }
    net->StopHeart();  // only the measured frames on the wire

    rh::net::TcpSocket bare;
    bare.setNoDelay(true);
    if (!bare.connect("127.0.0.1", server.port(), error)) {
        std::fprintf(stderr, "bench_net: bare client did not connect: %s\n", error.c_str());
        return 1;
    }

    std::vector<double> ours, theirs;
    netWorkRun(player, *net, rh::bench::sized(50, 5));  // warm-up
    bareRun(bare, kTrips);
    for (int r = 0; r < kRuns; ++r) {
        ours.push_back(netWorkRun(player, *net, kTrips));
        theirs.push_back(bareRun(bare, 10 * kTrips));
    }
    const double a = median(ours), b = median(theirs);
    rh::bench::compared("net", "64-byte round trips, NetWork against a bare socket", a, b, "per s");
    rh::bench::info("net", "cost of the 1 ms send poll, per round trip", 1000.0 / a - 1000.0 / b, "ms");
    return rh::bench::finish();
}
