// Memory the collector must keep in check, with no help from the scripts:
//   (1) a script that reads tr.localPosition and makes a Vector3 1,000 times a frame: the Lua heap after
//       20,000 frames (goal: at most 32 MB) and the time per frame, against the same script over values
//       boxed the way every value used to be (a shared copy in a finalizable userdata) with Lua's automatic
//       collector alone (2,000 frames of it: its heap grows by about a megabyte a frame);
//   (2) a game server flooding 5 MB frames at a slow script handler that keeps nothing: the process's
//       peak resident memory (goal: under 256 MB).
// Both run through the frame loop as the host does: the Player's late hook steps the collector.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/support/report.h"
#include "net/frame.h"
#include "net/network.h"
#include "net/network_bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/bind.h"

namespace {

using namespace rh;
using Clock = std::chrono::steady_clock;

double peakRssMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A vector boxed as values were before they were stored inline: the string makes it non-trivial, so it is
// held through a shared copy by a userdata with a finalizer.
struct BoxedVector3 {
    float x = 0, y = 0, z = 0;
    std::string tag;
};

struct HeapRun {
    double msPerFrame = 0;
    double heapMB = 0;
};

// `frames` frames of the 1,000-reads script; with `step` the frame loop steps the collector; with `boxed`
// over BoxedVector3 values.
HeapRun valueHeap(int frames, bool step, bool boxed) {
    engine::Player player;
    auto state = std::make_shared<lua::State>();
    lua::bindEngine(*state);
    lua::Class<BoxedVector3>(*state, "BoxedVector3")
        .valueType()
        .constructor([](float x, float y, float z) { return std::make_shared<BoxedVector3>(BoxedVector3{x, y, z, {}}); })
        .field("x", &BoxedVector3::x)
        .field("y", &BoxedVector3::y)
        .field("z", &BoxedVector3::z)
        .staticMethod("Of", [](engine::Transform* t) {
            auto p = t->localPosition();
            return BoxedVector3{p.x, p.y, p.z, {}};
        });
    auto go = engine::GameObject::Create("mover");
    state->setGlobal("tr", std::static_pointer_cast<engine::Transform>(go->transform().shared_from_this()));
    state->run(boxed ? "local V, Of = CS.BoxedVector3, CS.BoxedVector3.Of "
                       "function frame() for i = 1, 1000 do local p = Of(tr) local v = V(p.x + 1, p.y, p.z) end end"
                     : "local V = CS.Engine.Vector3 "
                       "function frame() for i = 1, 1000 do local p = tr.localPosition local v = V(p.x + 1, p.y, p.z) end end",
               "=bench");
    if (step) player.addLateHook([s = state.get()] { s->stepCollector(); });
    lua::Function frame = state->globals().getFunction("frame");
    state->run("collectgarbage() collectgarbage()", "=bench");
    auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        frame.call();
        player.Step(1.0f / 60);
    }
    HeapRun r;
    r.msPerFrame = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
    r.heapMB = state->memoryKB() / 1024.0;
    frame.Release();
    return r;
}

// A server that writes frames of `size` bytes to its one client as fast as TCP takes them, until stopped.
class Flood {
public:
    explicit Flood(size_t size) : m_frame(net::encodeFrame(7, 0, std::string(size, 'f'))) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 1) != 0)
            throw std::runtime_error("bench_memory: cannot listen");
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Flood() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        if (m_client >= 0) shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        if (m_client >= 0) close(m_client);
        close(m_listen);
    }
    int port() const { return m_port; }
    long long sent() const { return m_sent; }

private:
    void serve() {
        m_client = accept(m_listen, nullptr, nullptr);
        while (!m_stop && m_client >= 0) {
            size_t off = 0;
            while (off < m_frame.size() && !m_stop) {
                ssize_t n = send(m_client, m_frame.data() + off, m_frame.size() - off, MSG_NOSIGNAL);
                if (n <= 0) return;
                off += static_cast<size_t>(n);
            }
            ++m_sent;
        }
    }

    std::vector<uint8_t> m_frame;
    int m_listen = -1;
    std::atomic<int> m_client{-1};
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};

// Frames of 5 MB delivered for `seconds` to a handler that spends 20 ms on each and keeps nothing;
// returns the number of frames the script received.
long long flood(double seconds) {
    engine::Player player;
    lua::State state;
    lua::bindEngine(state);
    net::bindNetwork(state);
    player.addLateHook([&state] { state.stepCollector(); });
    Flood server(5'000'000);
    auto net = net::NetWork::Instance();
    state.setGlobal("Net", net);
    state.run(
        "received = 0 "
        "Net.OnMsgRec = function(p) received = received + 1 local t = os.clock() + 0.02 while os.clock() < t do end end "
        "Net:Connect('127.0.0.1', " +
            std::to_string(server.port()) + ") Net.OnConnected = function() Net:StopHeart() end",
        "=bench");
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) player.Step(1.0f / 60);
    std::printf("connected %d connecting %d, frames sent %lld\n", net->IsConnected() ? 1 : 0, net->IsConnecting() ? 1 : 0, server.sent());
    auto got = state.run("return received", "=bench");
    got[0].push(state.L());
    long long n = lua_tointeger(state.L(), -1);
    lua_pop(state.L(), 1);
    net->Disconnect(false);
    state.run("Net.OnMsgRec = nil", "=bench");
    return n;
}

}  // namespace

int main() {
    engine::Log::setStdout(std::getenv("RH_BENCH_LOG") != nullptr);
    // The flood first: the peak resident size is the process's, and the boxed-values run below grows it.
    const double before = peakRssMB();
    long long received = flood(bench::sized(5.0, 0.3));
    const double peak = peakRssMB();
    std::printf("flood: %lld frames of 5 MB received; peak RSS %.1f MB (%.1f MB before the flood)\n", received, peak,
                before);
    bench::absolute("memory", "peak RSS, 5 MB frames flooding a slow handler", peak, "MB", 256);
    const int frames = bench::sized(20000, 20);
    HeapRun ours = valueHeap(frames, true, false);
    HeapRun automatic = valueHeap(frames, false, false);
    HeapRun boxed = valueHeap(bench::sized(2000, 20), false, true);
    std::printf("1,000 reads a frame, %d frames: %.3f ms/frame, heap %.1f MB; without the frame step %.3f ms/frame, "
                "heap %.1f MB; boxed values, %d frames: %.3f ms/frame, heap %.1f MB\n",
                frames, ours.msPerFrame, ours.heapMB, automatic.msPerFrame, automatic.heapMB, bench::sized(2000, 20),
                boxed.msPerFrame, boxed.heapMB);
    bench::absolute("memory", "Lua heap after the 1,000-reads frames", ours.heapMB, "MB", 32);
    bench::figure("memory", "time per 1,000-reads frame, against values boxed with a finalizer", ours.msPerFrame,
                  boxed.msPerFrame, "ms", 1.0);

    return bench::finish();
}
