/*
 * Accepts a byte buffer as a font only if its layout holds up: the constructor runs looksLikeFont,
 * which tests one table directory or every one a collection lists, then moves the bytes into
 * shared storage.
 */
#include "platform/engine/font.h"

#include <cstring>
#include <stdexcept>

namespace rh::engine {

namespace {
// Reads big-endian without a bounds check, so callers test the size first.
std::uint32_t be32(const Font::Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
std::uint32_t be16(const Font::Bytes& b, std::size_t at) { return (std::uint32_t(b[at]) << 8) | b[at + 1]; }

// A table directory at `at`: a known version tag, at least one table, and every table record inside the file.
bool tableDirectory(const Font::Bytes& b, std::size_t at) {
    static const unsigned char kTags[][4] = {{0, 1, 0, 0}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}};
    if (at + 12 > b.size()) return false;
    bool known = false;
    for (const auto& t : kTags) known = known || std::memcmp(b.data() + at, t, 4) == 0;
    const std::size_t tables = be16(b, at + 4);
    // Records take 16 bytes each after a 12-byte header: 10 tables at offset 0 need 172 bytes.
    return known && tables > 0 && at + 12 + 16 * tables <= b.size();
}
}  // namespace

bool Font::looksLikeFont(const Bytes& b) {
    if (b.size() >= 12 && std::memcmp(b.data(), "ttcf", 4) == 0) {
        const std::size_t fonts = be32(b, 8);
        if (fonts == 0 || 12 + 4 * fonts > b.size()) return false;
        for (std::size_t i = 0; i < fonts; ++i)
            if (!tableDirectory(b, be32(b, 12 + 4 * i))) return false;
        return true;
    }
    return tableDirectory(b, 0);
}

Font::Font(std::string name, Bytes data) : Object(std::move(name)) {
    // The parameter was moved from above and hides the accessor, hence this->name().
    if (!looksLikeFont(data)) throw std::invalid_argument("Font '" + this->name() + "': not a TrueType or OpenType file");
    m_data = std::make_shared<const Bytes>(std::move(data));
}

}  // namespace rh::engine
