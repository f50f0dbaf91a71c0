// Random 64-bit ids for handles that must not repeat across runs (load handles, timers).
#pragma once

#include <cstdint>

namespace rh::engine {

// A positive id: the first 8 bytes, little-endian, of a version-4 UUID made from the platform's
// cryptographic random source, so every id lies in [0x4000000000000000, 0x4FFFFFFFFFFFFFFF].
std::int64_t randomId();
// The same construction from given random bytes (for tests of the bit layout).
std::int64_t idFromRandom(const std::uint8_t (&bytes)[16]);

}  // namespace rh::engine
