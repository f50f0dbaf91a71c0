// The frame loop of the command line's runners, around Player::Step.
//
// Two ways to run: paced by the wall clock (frame time measured, as on a device), or as fast as the frames
// go with a fixed frame time. The fixed way is a lockstep: before each frame it waits until no content,
// web or file transfer is in flight (at most `settleSeconds` of wall time), so the same frames of the same
// content give the same log on any machine. Frames from a live game server still arrive when they arrive.
// SIGINT and SIGTERM end the loop after the frame that is running; the caller then tears down as usual.
#pragma once

#include <functional>

namespace rh::engine {
class Player;
}

namespace rh::app {

struct LoopOptions {
    double seconds = 0;       // stop after this much time (wall time when realtime, else simulated); 0: none
    long long frames = 0;     // stop after this many frames; 0: none
    double dt = 1.0 / 60.0;   // frame time of the fixed way
    bool realtime = false;    // pace by the wall clock (frame time measured, capped at 1/3 s)
    double settleSeconds = 10;  // the lockstep's bound per frame (fixed way only)
    std::function<void()> beforeFrame;  // runs before each Step (after the lockstep wait): a replay's input
};

struct LoopResult {
    long long frames = 0;
    bool interrupted = false;  // a stop signal ended the loop
};

LoopResult runFrames(engine::Player& player, const LoopOptions& options);

// Installs the SIGINT/SIGTERM handlers runFrames obeys (once per process; idempotent).
void installStopSignals();
// True once a stop signal arrived (tests may set it through raise()).
bool stopRequested();
void clearStopRequest();

}  // namespace rh::app
