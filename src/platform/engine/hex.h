// Bytes written as lower-case hexadecimal digits, two per byte: the form of digests, keys and ids.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rh::engine {

inline std::string toHex(const void* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 15]);
    }
    return out;
}

inline std::string toHex(std::string_view bytes) { return toHex(bytes.data(), bytes.size()); }

}  // namespace rh::engine
