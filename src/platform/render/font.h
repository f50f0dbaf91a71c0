// Glyphs through FreeType, rendered as 8-bit coverage and cached.
//
// A label draws with a chain of faces: its own font (a Font asset from content) when it has one, then the
// bundled faces, which come from Debian packages that scripts/install-deps installs:
//   DejaVu Sans (regular and bold; fonts-dejavu-core): Latin, Greek, Cyrillic, common symbols;
//   WenQuanYi Micro Hei (fonts-wqy-microhei): the CJK ideographs of GB 2312, GBK and Big5, kana, Hangul.
// Each character comes from the first face of the chain that has it; one that no face has is the chain's
// first face's missing-glyph box. Line metrics (ascender, line height) are the first face's.
// Styles: bold takes DejaVu Sans Bold where DejaVu draws, and emboldens the outline in any other face;
// italic slants the outline (no face of the chain is an italic one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rh::engine {
class Font;
}

namespace rh::render {

struct Glyph {
    int width = 0, height = 0, pitch = 0;
    int left = 0, top = 0;  // bitmap offset from the pen position: right, and up from the baseline
    float advance = 0;      // pixels
    std::vector<std::uint8_t> coverage;
};

enum GlyphStyle : unsigned { kPlain = 0, kBold = 1, kItalic = 2 };

// One FreeType face.
class Font {
public:
    // The bundled faces, opened on first use. regular() and bold() throw std::runtime_error when their
    // file cannot be opened; cjk() is nullptr when its file is missing (its characters then draw as boxes).
    static Font& regular();
    static Font& bold();
    static Font* cjk();
    // A face read from a font file in memory (kept alive by the face). Throws std::runtime_error when
    // FreeType cannot read it.
    static std::shared_ptr<Font> fromMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Whether the face has a glyph for the code point.
    bool has(std::uint32_t codepoint) const;
    // The glyph of this face alone (its missing-glyph box when it has none); sizes are clamped to 1..512
    // pixels. `synthetic` emboldens and/or slants the outline.
    const Glyph& glyph(std::uint32_t codepoint, int pixelSize, unsigned synthetic = kPlain);
    float ascender(int pixelSize);  // baseline below the top of the line
    float lineHeight(int pixelSize);
    std::uint32_t id() const { return m_id; }

    // Where the bundled font files are read from (build settings; the Debian packages' folders by default).
    static std::string directory();
    static std::string cjkFile();

private:
    Font(const std::string& file, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    void setSize(int px);
    struct Face;
    std::unique_ptr<Face> m_face;
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
    int m_size = 0;
    std::uint32_t m_id;
};

// The face chain of a label (see the file comment).
class FontChain {
public:
    // `own` is the label's font (nullptr for none); a font FreeType cannot read is left out of the chain.
    FontChain(const engine::Font* own, unsigned style);
    // The glyph of the first face that has the code point, in the chain's style.
    const Glyph& glyph(std::uint32_t codepoint, int pixelSize) const;
    float advance(std::uint32_t codepoint, int pixelSize) const { return glyph(codepoint, pixelSize).advance; }
    float ascender(int pixelSize) const { return m_first->ascender(pixelSize); }
    float lineHeight(int pixelSize) const { return m_first->lineHeight(pixelSize); }

    // Glyphs in the cache shared by every chain (bounded: past its limit it starts over).
    static std::size_t cachedGlyphs();
    // The face made for `font` (opened and kept with the asset on first use); nullptr when unreadable.
    static Font* faceOf(const engine::Font& font);

private:
    Font* m_first;
    Font* m_own = nullptr;
    unsigned m_style;
};

}  // namespace rh::render
