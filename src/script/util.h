// Util: the static helpers scripts reach as CS.Util. This file holds the script host's share of them.
#pragma once

#include <cstdint>

namespace rh::engine {
class GameObject;
class Transform;
}  // namespace rh::engine

namespace rh::script {

struct Util {
    // A positive load-handle id: the first 8 bytes, little-endian, of a version-4 UUID made from the
    // platform's cryptographic random source, so every id lies in [0x4000000000000000, 0x4FFFFFFFFFFFFFFF].
    static int64_t GenerateId();
    // The same construction from given random bytes (for tests of the bit layout).
    static int64_t idFromRandom(const uint8_t (&bytes)[16]);

    // Clones `obj` under `parent` keeping local placement, activates the clone, then parents it again
    // keeping its world position. The clone is an ordinary scene object, not tracked by the content system.
    static void InstantiateObj(engine::GameObject* obj, engine::Transform* parent);
};

}  // namespace rh::script
