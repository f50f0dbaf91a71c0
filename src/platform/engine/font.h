// Font: a TrueType or OpenType font file held as content (a "Font" catalog location, a .ttf, .otf or .ttc
// file), the face a label draws its text with. The engine keeps only the file's bytes; the renderer opens
// the face from them once and keeps it in `face`, a slot this object owns so the face lives exactly as long
// as the asset. A label whose font is missing a character draws it from the bundled fallback faces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace rh::engine {

class Font : public Object {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Throws std::invalid_argument when the bytes are not laid out as a font file is (a TrueType or
    // OpenType table directory whose table records lie inside the file, or a collection of them).
    Font(std::string name, Bytes data);
    const char* typeName() const override { return "Font"; }

    const Bytes& data() const { return *m_data; }
    const std::shared_ptr<const Bytes>& sharedData() const { return m_data; }
    // Whether `bytes` have a font file's table directory (see the constructor).
    static bool looksLikeFont(const Bytes& bytes);

    // The renderer's face opened from data() (empty until first drawn; only the renderer reads it).
    mutable std::shared_ptr<void> face;

private:
    std::shared_ptr<const Bytes> m_data;
};

}  // namespace rh::engine
