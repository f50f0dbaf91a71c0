#include "app/frame_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/content/downloader.h"
#include "platform/engine/player.h"

namespace rh::app {

namespace {

std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int) { g_stop.store(true); }

// Starts the transfers fetched during the last frame and waits for them, in short slices so that a stop
// signal is not held up.
void settle(double bound) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound);
    if (content::Downloader::releaseAndSettle(0.05)) return;
    while (!g_stop.load() && std::chrono::steady_clock::now() < until) {
        if (content::Downloader::waitSettled(0.05)) return;
    }
}

// Lockstep for the duration of a fixed-time loop.
struct Lockstep {
    explicit Lockstep(bool on) : on(on) {
        if (on) content::Downloader::setLockstep(true);
    }
    ~Lockstep() {
        if (on) content::Downloader::setLockstep(false);
    }
    bool on;
};

}  // namespace

void installStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested() { return g_stop.load(); }
void clearStopRequest() { g_stop.store(false); }

LoopResult runFrames(engine::Player& player, const LoopOptions& o) {
    using Clock = std::chrono::steady_clock;
    LoopResult r;
    const auto start = Clock::now();
    auto last = start;
    auto next = start;
    double simulated = 0;
    const auto frameTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.dt));
    Lockstep lockstep(!o.realtime);
    while (!player.quitRequested()) {
        if (g_stop.load()) {
            r.interrupted = true;
            break;
        }
        if (o.frames > 0 && r.frames >= o.frames) break;
        const double elapsed = o.realtime ? std::chrono::duration<double>(Clock::now() - start).count() : simulated;
        // Simulated time is a sum of frame times: a tiny tolerance stops float noise from adding a frame.
        if (o.seconds > 0 && elapsed + (o.realtime ? 0.0 : o.dt * 1e-3) >= o.seconds) break;

        double dt = o.dt;
        const auto frameStart = Clock::now();
        if (o.realtime) {
            if (r.frames > 0) dt = std::min(std::chrono::duration<double>(frameStart - last).count(), 1.0 / 3.0);
            last = frameStart;
        } else {
            settle(o.settleSeconds);
        }
        if (o.beforeFrame) o.beforeFrame();
        player.Step(static_cast<float>(dt));
        simulated += dt;
        ++r.frames;
        if (o.realtime) {
            next += frameTime;
            if (next < Clock::now() - frameTime) next = Clock::now();  // fell behind: do not race to catch up
            std::this_thread::sleep_until(next);
        }
    }
    return r;
}

}  // namespace rh::app
