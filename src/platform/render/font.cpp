/*
 * Loads fonts through FreeType and renders glyphs into 8-bit coverage bitmaps held in one cache
 * shared by all faces. A Font wraps one face, opened from a file or from bytes in memory, and
 * switches its pixel size on demand. A FontChain picks the face for each code point: the asset's
 * own font, then the Latin face, then the optional CJK face. A returned glyph reference points
 * into the shared cache and lasts only until that cache is cleared, which a later request may do.
 */
#include "platform/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "platform/engine/font.h"

namespace rh::render {

namespace {
FT_Library library() {
    // Made on first use and never released, so Fonts with static storage can still close their
    // faces at exit. If initialisation throws, the next call tries again.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) throw std::runtime_error("cannot initialise FreeType");
        return l;
    }();
    return lib;
}

// Glyphs for many sizes of a long text could grow without end; past this many the cache starts over.
constexpr std::size_t kMaxCachedGlyphs = 16384;

// Ids are not handed out again when a font is destroyed, so glyphs it left in the cache do not
// match a newer font unless the 28 bits kept in the key wrap around.
std::uint32_t nextFaceId() {
    static std::atomic<std::uint32_t> next{1};
    return next++;
}

// Rendered glyphs of every face, keyed by face id (28 bits), style (2), size (10) and code point (21).
std::unordered_map<std::uint64_t, Glyph>& glyphCache() {
    static std::unordered_map<std::uint64_t, Glyph> cache;
    return cache;
}

// From the top: face at bit 33, style at 31, size at 21, code point at 0. Face 1, plain style 0,
// size 16 and code point 65 give 8589934592 + 33554432 + 65 = 8623489089. Sizes are clamped to 512
// beforehand and so fit their 10 bits.
std::uint64_t glyphKey(std::uint32_t face, unsigned style, int px, std::uint32_t cp) {
    return (static_cast<std::uint64_t>(face & 0x0FFFFFFF) << 33) | (static_cast<std::uint64_t>(style & 3) << 31) |
           (static_cast<std::uint64_t>(px & 0x3FF) << 21) | (cp & 0x1FFFFF);
}
}  // namespace

struct Font::Face {
    FT_Face face = nullptr;
};

std::string Font::directory() { return RH_FONT_DIR; }
std::string Font::cjkFile() { return RH_CJK_FONT; }

Font::Font(const std::string& file, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : m_face(std::make_unique<Face>()), m_bytes(std::move(bytes)), m_id(nextFaceId()) {
    // Bytes take precedence over the file name. FreeType reads a memory face in place without
    // copying, so m_bytes must live as long as the face.
    const FT_Error e = m_bytes ? FT_New_Memory_Face(library(), m_bytes->data(), static_cast<FT_Long>(m_bytes->size()),
                                                    0, &m_face->face)
                               : FT_New_Face(library(), file.c_str(), 0, &m_face->face);
    if (e) {
        m_face->face = nullptr;
        throw std::runtime_error("cannot open the font " + (m_bytes ? std::string("in memory") : file));
    }
    // Faces without a Unicode character map cannot be looked up by code point.
    if (FT_Select_Charmap(m_face->face, FT_ENCODING_UNICODE) != 0 && !m_face->face->charmap) {
        // The destructor does not run for an object whose constructor throws, so the face is
        // closed by hand.
        FT_Done_Face(m_face->face);
        m_face->face = nullptr;
        throw std::runtime_error("the font " + (m_bytes ? std::string("in memory") : file) + " has no Unicode map");
    }
}

Font::~Font() {
    if (m_face && m_face->face) FT_Done_Face(m_face->face);
}

Font& Font::regular() {
    static Font f(directory() + "/DejaVuSans.ttf", nullptr);
    return f;
}

Font& Font::bold() {
    static Font f(directory() + "/DejaVuSans-Bold.ttf", nullptr);
    return f;
}

// This face is optional: a failed open yields nullptr, and that result is kept, so the file is not
// tried again. The regular and bold faces throw instead.
Font* Font::cjk() {
    static std::unique_ptr<Font> f = []() -> std::unique_ptr<Font> {
        try {
            return std::unique_ptr<Font>(new Font(cjkFile(), nullptr));
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }();
    return f.get();
}

std::shared_ptr<Font> Font::fromMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    // Null bytes must be stopped here, because the constructor would take them as a request to
    // open a file, with an empty name.
    if (!bytes || bytes->empty()) throw std::runtime_error("cannot open an empty font");
    return std::shared_ptr<Font>(new Font({}, std::move(bytes)));
}

// FreeType answers index 0 for a code point the face does not map.
bool Font::has(std::uint32_t cp) const { return FT_Get_Char_Index(m_face->face, cp) != 0; }

void Font::setSize(int px) {
    // A face has one current size, shared by glyph rendering and metrics, so each user sets it
    // first; the stored value skips repeated calls.
    if (px == m_size) return;
    FT_Set_Pixel_Sizes(m_face->face, 0, static_cast<FT_UInt>(px));
    m_size = px;
}

const Glyph& Font::glyph(std::uint32_t cp, int px, unsigned synthetic) {
    // Clamped before the key is built, so a request for 600 shares the entry of 512.
    px = std::clamp(px, 1, 512);
    auto& cache = glyphCache();
    const std::uint64_t key = glyphKey(m_id, synthetic, px, cp);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Happens only on a miss, and ends the validity of every glyph reference returned earlier, for
    // all fonts.
    if (cache.size() >= kMaxCachedGlyphs) cache.clear();
    setSize(px);
    Glyph g;
    FT_Face f = m_face->face;
    const bool outline = synthetic != kPlain;
    // Slant and weight are applied to the outline, so embedded bitmaps are skipped and rendering
    // waits until after those changes. A plain glyph is rendered directly by the load.
    if (FT_Load_Char(f, cp, outline ? FT_LOAD_NO_BITMAP : FT_LOAD_RENDER) == 0) {
        bool ok = true;
        if (outline) {
            if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                if (synthetic & kItalic) FT_GlyphSlot_Oblique(f->glyph);
                if (synthetic & kBold) FT_GlyphSlot_Embolden(f->glyph);
            }
            ok = FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0;
        }
        if (ok) {
            const FT_Bitmap& bm = f->glyph->bitmap;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.pitch = g.width;
            g.left = f->glyph->bitmap_left;
            g.top = f->glyph->bitmap_top;
            // FreeType gives the advance in 1/64 pixel: 640 becomes 10.0.
            g.advance = static_cast<float>(f->glyph->advance.x) / 64.0f;
            g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
            // Copied row by row because FreeType's rows may be padded, while the stored ones are
            // exactly width bytes apart.
            for (int y = 0; y < g.height; ++y)
                std::memcpy(g.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width),
                            bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, static_cast<std::size_t>(g.width));
        }
    }
    // A glyph that failed to load or render is stored too, without coverage, so it is not
    // attempted again while the entry lasts.
    return cache.emplace(key, std::move(g)).first->second;
}

float Font::ascender(int px) {
    // An earlier glyph() call may have left the face at another size, and the metrics describe the
    // current one.
    setSize(std::clamp(px, 1, 512));
    return static_cast<float>(m_face->face->size->metrics.ascender) / 64.0f;
}

float Font::lineHeight(int px) {
    setSize(std::clamp(px, 1, 512));
    return static_cast<float>(m_face->face->size->metrics.height) / 64.0f;
}

// ------------------------------------------------------------------------------------------- the chain
namespace {
// What the renderer keeps in a Font asset's face slot: the face, or nullptr for a file FreeType cannot read
// (remembered, so an unreadable font is not retried on every draw).
struct FaceSlot {
    std::shared_ptr<Font> face;
};
}  // namespace

// Opens the asset's face once and keeps it in the asset's slot. The returned pointer is owned by
// that slot, so it must not outlive it; nullptr means the font could not be read.
Font* FontChain::faceOf(const engine::Font& font) {
    if (!font.face) {
        auto slot = std::make_shared<FaceSlot>();
        try {
            // The face reads the asset's bytes in place; it holds the asset's byte buffer alive.
            slot->face = Font::fromMemory(font.sharedData());
        } catch (const std::runtime_error&) {
            slot->face = nullptr;
        }
        font.face = slot;
    }
    // The slot does not carry its type, so this cast relies on nothing but a FaceSlot ever being
    // stored there.
    return static_cast<FaceSlot*>(font.face.get())->face.get();
}

FontChain::FontChain(const engine::Font* own, unsigned style) : m_style(style & 3) {
    if (own) m_own = faceOf(*own);
    // The face that draws code points no face in the chain has.
    m_first = m_own ? m_own : (m_style & kBold) ? &Font::bold() : &Font::regular();
}

const Glyph& FontChain::glyph(std::uint32_t cp, int px) const {
    if (m_own && m_own->has(cp)) return m_own->glyph(cp, px, m_style);
    Font& latin = (m_style & kBold) ? Font::bold() : Font::regular();
    // The bold face is already bold, so only the slant is synthesised; passing the bold bit on
    // would thicken it twice.
    const unsigned latinStyle = m_style & kItalic;
    if (latin.has(cp)) return latin.glyph(cp, px, latinStyle);
    if (Font* c = Font::cjk(); c && c->has(cp)) return c->glyph(cp, px, m_style);
    // No face has the code point, so the first face supplies its missing-glyph shape. The style
    // follows the same rule as above: no added weight when that face is the Latin one.
    return m_first->glyph(cp, px, m_first == &latin ? latinStyle : m_style);
}

// Counts the cache shared by all fonts, not the glyphs of one chain.
std::size_t FontChain::cachedGlyphs() { return glyphCache().size(); }

}  // namespace rh::render
