/*
 * Opens the bundled faces through FreeType and turns code points into coverage bitmaps kept in a
 * cache per font. The regular and bold fonts are created on first use and share one library
 * handle. A FreeType face holds one current size, so the methods that load a glyph or read metrics
 * go through setSize first.
 */
#include "platform/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace rh::render {

namespace {
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) throw std::runtime_error("cannot initialise FreeType");
        return l;
    }();
    return lib;
}

// Glyphs for many sizes of a long text could grow without end; past this many the cache starts over.
constexpr std::size_t kMaxCachedGlyphs = 8192;
}  // namespace

struct Font::Face {
    FT_Face face = nullptr;
};

std::string Font::directory() { return RH_FONT_DIR; }

Font::Font(const std::string& file) : m_face(std::make_unique<Face>()) {
    if (FT_New_Face(library(), file.c_str(), 0, &m_face->face))
        throw std::runtime_error("cannot open the font " + file);
}

Font::~Font() {
    if (m_face && m_face->face) FT_Done_Face(m_face->face);
}

Font& Font::regular() {
    static Font f(directory() + "/DejaVuSans.ttf");
    return f;
}

Font& Font::bold() {
    static Font f(directory() + "/DejaVuSans-Bold.ttf");
    return f;
}

// m_size starts at 0 and callers clamp to at least 1, so the first call does set a size.
void Font::setSize(int px) {
    if (px == m_size) return;
    FT_Set_Pixel_Sizes(m_face->face, 0, static_cast<FT_UInt>(px));
    m_size = px;
}

const Glyph& Font::glyph(std::uint32_t cp, int px) {
    px = std::clamp(px, 1, 512);
    // The size fills the upper 32 bits: size 16 with code point 65 gives 68719476801.
    const std::uint64_t key = (static_cast<std::uint64_t>(px) << 32) | cp;
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    // Clearing ends the life of references returned by earlier calls.
    if (m_cache.size() >= kMaxCachedGlyphs) m_cache.clear();
    setSize(px);
    Glyph g;
    FT_Face f = m_face->face;
    // On failure the glyph stays empty with advance 0 and is cached like the others, so the load
    // is not retried.
    if (FT_Load_Char(f, cp, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = f->glyph->bitmap;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        g.pitch = g.width;
        g.left = f->glyph->bitmap_left;
        g.top = f->glyph->bitmap_top;
        // FreeType advances count 1/64 pixel: 640 is 10 pixels.
        g.advance = static_cast<float>(f->glyph->advance.x) / 64.0f;
        g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
        // Rows are copied singly because FreeType's pitch may exceed the width or be negative.
        for (int y = 0; y < g.height; ++y)
            std::memcpy(g.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width),
                        bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, static_cast<std::size_t>(g.width));
    }
    return m_cache.emplace(key, std::move(g)).first->second;
}

float Font::ascender(int px) {
    setSize(std::clamp(px, 1, 512));
    return static_cast<float>(m_face->face->size->metrics.ascender) / 64.0f;
}

float Font::lineHeight(int px) {
    setSize(std::clamp(px, 1, 512));
    return static_cast<float>(m_face->face->size->metrics.height) / 64.0f;
}

}  // namespace rh::render
