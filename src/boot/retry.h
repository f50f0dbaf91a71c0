// The waits between attempts when the start-up chain retries a request.
//
// Requests to the content host (the version file, the update-label file) back off: the first retry goes
// at once, then after 0.5 s, doubling up to 30 s, in unscaled game time, so a host that is down is not
// asked every frame by every device. Every wait but the immediate one varies by up to 20 % either way, so
// devices that failed together do not come back together; the variation comes from a generator seeded by
// a setting, so a run with a fixed number of frames repeats exactly.
#pragma once

#include <cstdint>
#include <random>

#include "platform/engine/routine.h"

namespace rh::boot {

using RetryRandom = std::mt19937;

inline constexpr std::uint32_t kDefaultRetrySeed = 1;
inline constexpr float kFirstBackOffSeconds = 0.5f;
inline constexpr float kMaxBackOffSeconds = 30.0f;

// `seconds` scaled by a factor drawn evenly from 0.8 .. 1.2 (from the generator's raw output, so the
// sequence is the same on every standard library).
float jittered(float seconds, RetryRandom& random);

// The wait before the next attempt after `failures` (>= 1) failures in a row: none after the first, then
// 0.5 s, 1 s, 2 s ... at most 30 s, each jittered.
float backOffSeconds(int failures, RetryRandom& random);

// Waits `seconds` of unscaled game time; finishes at once (no frame passes) for 0 or less.
engine::Routine waitUnscaledSeconds(float seconds);

}  // namespace rh::boot
