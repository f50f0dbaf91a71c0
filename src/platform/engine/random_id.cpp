#include "platform/engine/random_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rh::engine {

std::int64_t idFromRandom(const std::uint8_t (&in)[16]) {
    std::uint8_t b[16];
    std::memcpy(b, in, sizeof b);
    // Version 4: the little-endian 16-bit value at bytes 6-7 gets 0100 as its top four bits (they sit in
    // byte 7); the variant: byte 8 gets 10 as its top two bits.
    std::uint16_t v = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
    v = static_cast<std::uint16_t>((v & 0x0FFF) | 0x4000);
    b[6] = static_cast<std::uint8_t>(v & 0xFF);
    b[7] = static_cast<std::uint8_t>(v >> 8);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | b[i];
    return static_cast<std::int64_t>(id);
}

std::int64_t randomId() {
    std::uint8_t bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random source: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return idFromRandom(bytes);
}

}  // namespace rh::engine
