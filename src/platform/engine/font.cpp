#include "platform/engine/font.h"

#include <cstring>
#include <stdexcept>

namespace rh::engine {

bool Font::looksLikeFont(const Bytes& b) {
    if (b.size() < 12) return false;
    static const unsigned char kTags[][4] = {{0, 1, 0, 0}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    for (const auto& t : kTags)
        if (std::memcmp(b.data(), t, 4) == 0) return true;
    return false;
}

Font::Font(std::string name, Bytes data) : Object(std::move(name)) {
    if (!looksLikeFont(data)) throw std::invalid_argument("Font '" + this->name() + "': not a TrueType or OpenType file");
    m_data = std::make_shared<const Bytes>(std::move(data));
}

}  // namespace rh::engine
