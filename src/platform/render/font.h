// Glyphs from the bundled font (DejaVu Sans, regular and bold, from the fonts-dejavu-core package) through
// FreeType, rendered as 8-bit coverage and cached by face, pixel size and code point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rh::render {

struct Glyph {
    int width = 0, height = 0, pitch = 0;
    int left = 0, top = 0;  // bitmap offset from the pen position: right, and up from the baseline
    float advance = 0;      // pixels
    std::vector<std::uint8_t> coverage;
};

class Font {
public:
    // The process-wide faces. Throws std::runtime_error when the font file cannot be opened.
    static Font& regular();
    static Font& bold();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Sizes are clamped to 1..512 pixels. A missing code point gives the font's missing-glyph box.
    const Glyph& glyph(std::uint32_t codepoint, int pixelSize);
    float ascender(int pixelSize);  // baseline below the top of the line
    float lineHeight(int pixelSize);
    std::size_t cachedGlyphs() const { return m_cache.size(); }

    // Where the font files are read from (a build setting; the Debian package's folder by default).
    static std::string directory();

private:
    explicit Font(const std::string& file);
    void setSize(int px);
    struct Face;
    std::unique_ptr<Face> m_face;
    int m_size = 0;
    std::unordered_map<std::uint64_t, Glyph> m_cache;
};

}  // namespace rh::render
