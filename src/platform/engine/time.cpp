// The frame clock.
#include "platform/engine/time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/engine/routine.h"

namespace rh::engine {

namespace {
// Set once during static initialisation and untouched by reset(). A steady clock cannot be turned
// back by a change of system time.
const auto g_processStart = std::chrono::steady_clock::now();

struct Clock {
    // Doubles, because a float near 100000 s can only step by about 0.008 s, too coarse to add up
    // short frames.
    double time = 0, unscaledTime = 0;
    float deltaTime = 0, unscaledDeltaTime = 0;
    float timeScale = 1, fixedDeltaTime = 0.02f;
    int frameCount = 0;
    bool inFixedStep = false;
};
Clock g_clock;
}  // namespace

float Time::deltaTime() { return g_clock.inFixedStep ? g_clock.fixedDeltaTime : g_clock.deltaTime; }
float Time::unscaledDeltaTime() { return g_clock.unscaledDeltaTime; }
float Time::time() { return static_cast<float>(g_clock.time); }
double Time::timeAsDouble() { return g_clock.time; }
float Time::unscaledTime() { return static_cast<float>(g_clock.unscaledTime); }
float Time::realtimeSinceStartup() {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - g_processStart).count();
}
float Time::timeScale() { return g_clock.timeScale; }
// The argument order matters: with 0 first, std::max also turns a NaN scale into 0.
void Time::setTimeScale(float scale) { g_clock.timeScale = std::max(0.0f, scale); }
float Time::fixedDeltaTime() { return g_clock.fixedDeltaTime; }
void Time::setFixedDeltaTime(float dt) {
    if (dt > 0) g_clock.fixedDeltaTime = dt;
}
int Time::frameCount() { return g_clock.frameCount; }
bool Time::inFixedTimeStep() { return g_clock.inFixedStep; }

// Replaces the whole clock, so timeScale and fixedDeltaTime fall back to their defaults too.
void Time::reset() { g_clock = Clock{}; }

void Time::beginFrame(float realDt) {
    // A negative, NaN or infinite frame time counts as no time: an infinite clock would never let a wait end.
    if (!std::isfinite(realDt) || realDt < 0) realDt = 0;
    ++g_clock.frameCount;
    g_clock.unscaledDeltaTime = realDt;
    // Uses the scale in force as the frame begins; a later change shows from the next frame. With
    // realDt 0.02 and timeScale 0.5, time gains 0.01 and unscaledTime 0.02.
    g_clock.deltaTime = realDt * g_clock.timeScale;
    g_clock.unscaledTime += realDt;
    g_clock.time += static_cast<double>(g_clock.deltaTime);
}

void Time::setInFixedStep(bool on) { g_clock.inFixedStep = on; }

int detail::currentFrame() { return Time::frameCount(); }
double detail::currentTime() { return Time::timeAsDouble(); }

}  // namespace rh::engine
