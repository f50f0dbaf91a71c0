/*
 * Turns a failure count into a randomised delay, drawing on the caller's generator, and waits
 * delays out frame by frame against the unscaled clock.
 */
#include "boot/retry.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/time.h"

namespace rh::boot {

float jittered(float seconds, RetryRandom& random) {
    const double unit = static_cast<double>(random()) / 4294967296.0;  // 0 <= unit < 1
    return static_cast<float>(seconds * (0.8 + 0.4 * unit));
}

float backOffSeconds(int failures, RetryRandom& random) {
    if (failures <= 1) return 0;
    const int doublings = std::min(failures - 2, 16);  // 0.5 s x 2^16 is far past the cap already
    // The cap applies before the jitter: 8 failures give 0.5 x 2^6 = 32, cut to 30, so the wait
    // lands between 24 and 36 s.
    const float base = std::min(kFirstBackOffSeconds * std::ldexp(1.0f, doublings), kMaxBackOffSeconds);
    return jittered(base, random);
}

engine::Routine waitUnscaledSeconds(float seconds) {
    const float until = engine::Time::unscaledTime() + seconds;
    while (engine::Time::unscaledTime() < until) co_await engine::NextFrame{};
}

}  // namespace rh::boot
