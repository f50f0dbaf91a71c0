// The time stamp carried by frames: local wall-clock seconds counted from 1970-01-01 00:00:00 read as a
// local date, so it is ahead of (or behind) true Unix time by the device's UTC offset.
#pragma once

#include <chrono>
#include <cstdint>

namespace rh::net {

// Seconds as above for the instant `now`, in the process's time zone (TZ), rounded to the nearest whole
// second with halves going to the even neighbour.
int64_t localTimeStamp(std::chrono::system_clock::time_point now);

}  // namespace rh::net
