// Span loops for rectangles, scaled blits, triangles and glyph coverage.
//
// Sections: frame buffer - pixel arithmetic - rectangles and blits - triangles - coverage - quads and lists.
#include "platform/render/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rh::render {

using engine::Color;
using engine::DrawVertex;
using engine::Texture2D;

// ---------------------------------------------------------------------------------------- frame buffer
namespace {
// n pixels of one value, a row of them first, then that row copied (memcpy is the fastest store there is).
void fillPixels(std::uint8_t* p, std::size_t n, std::uint32_t px) {
    // The first block of up to 1024 pixels is the source for all later copies, so source and
    // target never overlap. For n = 2500 the blocks are 1024, 1024 and 452; for n = 0 nothing is
    // written.
    const std::size_t first = std::min<std::size_t>(n, 1024);
    for (std::size_t i = 0; i < first; ++i) std::memcpy(p + i * 4, &px, 4);
    for (std::size_t done = first; done < n;) {
        const std::size_t k = std::min(first, n - done);
        std::memcpy(p + done * 4, p, k * 4);
        done += k;
    }
}
}  // namespace

void FrameBuffer::resize(int w, int h) {
    // A side of at least 1 keeps the buffer from being empty when the screen size is 0 or
    // negative.
    width = std::max(w, 1);
    height = std::max(h, 1);
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

void FrameBuffer::clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Red sits in the lowest byte, so on a little-endian machine the bytes in memory run red,
    // green, blue, alpha.
    const std::uint32_t px = static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
                             (static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) << 24);
    fillPixels(pixels.data(), pixels.size() / 4, px);
}

Clip Clip::intersect(const Clip& o) const {
    // Areas that do not meet give an end before its start, so callers test empty() before they use
    // the widths.
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

// ------------------------------------------------------------------------------------ pixel arithmetic
namespace {

// x * y / 255, rounded, for 0 <= x, y <= 255.
inline std::uint32_t mul(std::uint32_t x, std::uint32_t y) {
    // Replaces a division by 255 with shifts. For 200 and 100, t is 20128, t >> 8 is 78, and 20206
    // >> 8 is 78, the rounded value of 78.43.
    std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

inline std::uint8_t to8(float v) { return static_cast<std::uint8_t>(std::lround(engine::Mathf::Clamp01(v) * 255.0f)); }

inline std::uint32_t luminance(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // The weights add up to 65536, so white stays 255 and a gray input keeps its value; 32768
    // rounds to nearest.
    return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;  // 0.299, 0.587, 0.114 in 1/65536
}

// The source colour premultiplied and packed in two lanes each (red and blue, green and alpha), so that
// one multiply serves two channels; every lane stays below 2^16, so the rounding is exactly mul()'s.
struct Src {
    // ia is 255 minus alpha, the share of the destination that remains.
    std::uint32_t rb, ga, ia;
};

inline std::uint32_t mulLanes(std::uint32_t lanes, std::uint32_t k) {
    // Adds 128 to both lanes at once. The masks then remove the bits that the shift moves from the
    // upper lane into the lower one.
    std::uint32_t t = lanes * k + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

inline Src source(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // Alpha goes into its lane unmultiplied, so an opaque destination stays opaque: with a = 100,
    // 255 * 155 / 255 + 100 is 255.
    return {mulLanes(r | (b << 16), a), mulLanes(g, a) | (a << 16), 255 - a};
}

inline void blendSrc(std::uint8_t* d, const Src& s) {
    std::uint32_t dst;
    std::memcpy(&dst, d, 4);
    // A lane sum cannot pass 255: the products are largest for channels of 255, where they are a
    // and 255 - a. So nothing carries into the neighbouring channel.
    const std::uint32_t out =
        (mulLanes(dst & 0x00FF00FFu, s.ia) + s.rb) | ((mulLanes((dst >> 8) & 0x00FF00FFu, s.ia) + s.ga) << 8);
    std::memcpy(d, &out, 4);
}

inline void blend(std::uint8_t* d, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    if (a == 0) return;
    // Full alpha replaces the pixel without reading it, and gives the same result as the blend.
    if (a == 255) {
        const std::uint32_t out = r | (g << 8) | (b << 16) | 0xFF000000u;
        std::memcpy(d, &out, 4);
        return;
    }
    blendSrc(d, source(r, g, b, a));
}

// A texel through a tint (and the gray shader), blended onto d.
template <bool Plain>
inline void shade(std::uint8_t* d, const std::uint8_t* t, const Tint& k) {
    // Plain leaves out the tint arithmetic, so it is only right for an opaque white tint, which
    // blit checks before choosing it.
    if constexpr (Plain) {
        if (t[3] == 255) {
            std::memcpy(d, t, 3);
            d[3] = 255;
        } else {
            blend(d, t[0], t[1], t[2], t[3]);
        }
    } else {
        std::uint32_t r = mul(t[0], k.r), g = mul(t[1], k.g), b = mul(t[2], k.b);
        const std::uint32_t a = mul(t[3], k.a);
        // The luminance is taken after tinting, so the tint's colour affects the brightness of the
        // result.
        if (k.gray) r = g = b = luminance(r, g, b);
        blend(d, r, g, b, a);
    }
}

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A row of n source texels (straight alpha, RGBA8) through the tint, blended onto n pixels at d. With
// SSE2 four pixels go at a time through the same exact products as blend() (which covers a == 0 and
// a == 255 too, so runs that are wholly transparent or wholly opaque may skip the arithmetic); the
// gray shader and the tail go one by one.
void blendSpan(std::uint8_t* d, const std::uint8_t* s, int n, const Tint& k) {
    const bool plain = k.opaqueWhite();
    int i = 0;
#if defined(__SSE2__)
    if (!k.gray) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i half = _mm_set1_epi16(128);
        const __m128i full = _mm_set1_epi16(255);
        const __m128i alpha255 = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
        const __m128i tint = _mm_set_epi16(k.a, k.b, k.g, k.r, k.a, k.b, k.g, k.r);
        auto mulE = [&](__m128i x, __m128i y) {  // mul() on eight 16-bit lanes
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), half);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        auto two = [&](__m128i src, __m128i dst) {  // two pixels, a channel a lane
            if (!plain) src = mulE(src, tint);
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
            return _mm_add_epi16(mulE(src, _mm_or_si128(a, alpha255)), mulE(dst, _mm_sub_epi16(full, a)));
        };
        for (; i + 4 <= n; i += 4, s += 16, d += 16) {
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i alpha = _mm_and_si128(src, alphaBits);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
            if (plain && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBits)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), src);
                continue;
            }
            const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            const __m128i out = _mm_packus_epi16(two(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero)),
                                                 two(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        }
    }
#endif
    if (plain)
        for (; i < n; ++i, s += 4, d += 4) shade<true>(d, s, k);
    else
        for (; i < n; ++i, s += 4, d += 4) shade<false>(d, s, k);
}

// Float to pixel index with a bound that keeps absurd coordinates from overflowing.
inline int edge(float v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is caught
    // here too and never reaches the integer cast.
    if (!(v > -1e7f)) return -10000000;
    if (!(v < 1e7f)) return 10000000;
    // Gives the first pixel whose centre is at or past v: 2.5 gives 2 and 2.6 gives 3. Starts are
    // inclusive and ends exclusive, so shapes that share an edge neither overlap nor leave a gap.
    return static_cast<int>(std::ceil(v - 0.5f));
}

}  // namespace

Tint Tint::of(Color c, bool gray) { return {to8(c.r), to8(c.g), to8(c.b), to8(c.a), gray}; }

namespace {
// The gray flag comes from the tint alone, since a vertex colour has none.
Tint times(Tint t, Color c) {
    return {static_cast<std::uint8_t>(mul(t.r, to8(c.r))), static_cast<std::uint8_t>(mul(t.g, to8(c.g))),
            static_cast<std::uint8_t>(mul(t.b, to8(c.b))), static_cast<std::uint8_t>(mul(t.a, to8(c.a))), t.gray};
}
}  // namespace

// ------------------------------------------------------------------------------ rectangles and blits
Clip Raster::cover(float x0, float y0, float x1, float y1, const Clip& clip) const {
    // Corners may come in any order.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const float h = static_cast<float>(m_fb.height);
    // Screen y grows upwards while rows count downwards, so top and bottom change places: with a
    // height of 100, y from 10 to 30 becomes rows 70 to 90.
    Clip c{edge(x0), edge(h - y1), edge(x1), edge(h - y0)};
    return c.intersect(clip);
}

void Raster::fillRect(const Clip& clip, float x0, float y0, float x1, float y1, Tint t) {
    const Clip c = cover(x0, y0, x1, y1, clip);
    if (c.empty() || t.a == 0) return;
    std::uint32_t r = t.r, g = t.g, b = t.b;
    // The colour is the same for the whole rectangle, so gray is worked out once and not per
    // pixel.
    if (t.gray) r = g = b = luminance(r, g, b);
    const std::size_t n = static_cast<std::size_t>(c.x1 - c.x0);
    if (t.a == 255) {  // opaque: one row of stores, then copies of it
        const std::uint32_t px = r | (g << 8) | (b << 16) | (0xFFu << 24);
        const std::uint8_t* first = m_fb.row(c.y0) + c.x0 * 4;
        fillPixels(m_fb.row(c.y0) + c.x0 * 4, n, px);
        for (int y = c.y0 + 1; y < c.y1; ++y) std::memcpy(m_fb.row(y) + c.x0 * 4, first, n * 4);
        return;
    }
    // Two pixels at a time: four 16-bit lanes of a 64-bit word, the same arithmetic as blendSrc.
    const Src src = source(r, g, b, t.a);
    // A lane reaches at most 255 * 255 + 128 = 65153, and 65407 after the shifted part is added,
    // so it stays within its 16 bits and does not disturb the next.
    constexpr std::uint64_t kMask = 0x00FF00FF00FF00FFull, kHalf = 0x0080008000800080ull;
    const std::uint64_t rb2 = src.rb | (static_cast<std::uint64_t>(src.rb) << 32);
    const std::uint64_t ga2 = src.ga | (static_cast<std::uint64_t>(src.ga) << 32);
    auto lanes = [&](std::uint64_t l) {
        const std::uint64_t m = l * src.ia + kHalf;
        return ((m + ((m >> 8) & kMask)) >> 8) & kMask;
    };
    for (int y = c.y0; y < c.y1; ++y) {
        std::uint8_t* d = m_fb.row(y) + c.x0 * 4;
        std::size_t x = 0;
        for (; x + 2 <= n; x += 2, d += 8) {
            std::uint64_t v;
            std::memcpy(&v, d, 8);
            const std::uint64_t out = (lanes(v & kMask) + rb2) | ((lanes((v >> 8) & kMask) + ga2) << 8);
            std::memcpy(d, &out, 8);
        }
        // An odd width leaves one pixel, and d already points at it.
        if (x < n) blendSrc(d, src);
    }
}

namespace {
// Point sampling, a row at a time: a texture at its own size reads a contiguous run of its row; any
// other scale (or a mirror) gathers the row's texels through the column table first.
void blitPoint(FrameBuffer& fb, const Clip& c, const Texture2D& tex, const int* cols, float v0, float dv, float y0,
               int tyMin, int tyMax, const Tint& k) {
    const float h = static_cast<float>(fb.height);
    const int tw = tex.width(), th = tex.height();
    const std::uint8_t* texels = tex.data();
    const int n = c.x1 - c.x0;
    bool run = true;
    for (int i = 1; i < n && run; ++i) run = cols[i] == cols[0] + 4 * i;
    thread_local std::vector<std::uint8_t> span;
    if (!run) span.resize(static_cast<std::size_t>(n) * 4);
    for (int y = c.y0; y < c.y1; ++y) {
        const float sy = h - (static_cast<float>(y) + 0.5f);
        const int ty = std::clamp(static_cast<int>(std::floor(v0 + (sy - y0) * dv)), tyMin, tyMax);
        const std::uint8_t* srow = texels + static_cast<std::size_t>(th - 1 - ty) * static_cast<std::size_t>(tw) * 4;
        const std::uint8_t* s = srow + cols[0];
        if (!run) {
            for (int i = 0; i < n; ++i) std::memcpy(span.data() + i * 4, srow + cols[i], 4);
            s = span.data();
        }
        blendSpan(fb.row(y) + c.x0 * 4, s, n, k);
    }
}
}  // namespace

namespace {

// Whether sampling at `first`, `first + step`, ... (texel units) always lands on texel centres, where a
// bilinear sample is the texel itself: a texture drawn at its own size on whole pixels.
bool texelAligned(float first, float step) {
    if (std::fabs(std::fabs(step) - 1.0f) > 1e-4f) return false;
    const float f = first - 0.5f;
    return std::fabs(f - std::round(f)) < 1.0f / 512;
}

// One axis of a bilinear blit: the two texels a pixel reads (byte or row offsets) and the weight of the
// second (0..256), clamped to the source rectangle so that atlas neighbours never bleed in.
struct Tap {
    int a, b, w;
};

Tap tap(float t, int lo, int hi) {
    const float s = t - 0.5f;
    const float f = std::floor(s);
    int i = static_cast<int>(f);
    int w = static_cast<int>((s - f) * 256.0f + 0.5f);
    if (i < lo) return {lo, lo, 0};
    if (i >= hi) return {hi, hi, 0};
    if (w >= 256) {
        ++i;
        w = 0;
    }
    return {i, std::min(i + 1, hi), w};
}

// Two 8-bit channels a lane apart (0x00AA00BB) blended by w of 256: each lane stays below 2^16.
inline std::uint32_t lerpLanes(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    return ((a * (256 - w) + b * w + 0x00800080u) >> 8) & 0x00FF00FFu;
}

// The four texels around a sample point (top row r0, bottom row r1, as memory holds them) weighed by
// their distances: wx towards the b column, wy towards row r1.
inline std::uint32_t bilinearPacked(const std::uint8_t* r0a, const std::uint8_t* r0b, const std::uint8_t* r1a,
                                    const std::uint8_t* r1b, std::uint32_t wx, std::uint32_t wy) {
    std::uint32_t p00, p10, p01, p11;
    std::memcpy(&p00, r0a, 4);
    std::memcpy(&p10, r0b, 4);
    std::memcpy(&p01, r1a, 4);
    std::memcpy(&p11, r1b, 4);
#if defined(__SSE2__)
    // The same sums eight 16-bit channels at a time: rows first, then columns.
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(p10), static_cast<int>(p00)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(p11), static_cast<int>(p01)), zero);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i v = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - wy))),
                                    _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(wy)))),
                      half),
        8);
    const short a = static_cast<short>(256 - wx), b = static_cast<short>(wx);
    const __m128i m = _mm_mullo_epi16(v, _mm_set_epi16(b, b, b, b, a, a, a, a));
    const __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), half), 8);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(h, zero)));
#else
    constexpr std::uint32_t M = 0x00FF00FFu;
    const std::uint32_t rb = lerpLanes(lerpLanes(p00 & M, p10 & M, wx), lerpLanes(p01 & M, p11 & M, wx), wy);
    const std::uint32_t ga = lerpLanes(lerpLanes((p00 >> 8) & M, (p10 >> 8) & M, wx),
                                       lerpLanes((p01 >> 8) & M, (p11 >> 8) & M, wx), wy);
    return rb | (ga << 8);
#endif
}

inline void bilinearTexel(const std::uint8_t* r0a, const std::uint8_t* r0b, const std::uint8_t* r1a,
                          const std::uint8_t* r1b, std::uint32_t wx, std::uint32_t wy, std::uint8_t* out) {
    const std::uint32_t p = bilinearPacked(r0a, r0b, r1a, r1b, wx, wy);
    std::memcpy(out, &p, 4);
}

// Two texture rows weighed by w of 256 towards `bottom`, texel by texel, into `out` (count texels): the
// vertical half of a bilinear sample, rounded to 8 bits as the full sample rounds it.
void lerpRows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t w, std::uint8_t* out, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
    // a * (256 - w) + b * w as a * 256 + (b - a) * w: the sum stays below 2^16, so wrapping lanes are exact.
    auto lerp = [&](__m128i a, __m128i b) {
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), wv)), half), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i * 4));
        const __m128i v = _mm_packus_epi16(lerp(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                           lerp(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
#endif
    constexpr std::uint32_t M = 0x00FF00FFu;
    for (; i < count; ++i) {
        const std::uint32_t a = load32(top + i * 4), b = load32(bottom + i * 4);
        const std::uint32_t v = lerpLanes(a & M, b & M, w) | (lerpLanes((a >> 8) & M, (b >> 8) & M, w) << 8);
        std::memcpy(out + i * 4, &v, 4);
    }
}

// The horizontal half: each destination column weighs its two texels of `row` (texel indices) by its
// weight, which `weights` also holds four times over in 16-bit lanes for the SIMD loop.
void lerpColumns(const std::uint8_t* row, const Tap* cols, const std::uint64_t* weights, std::uint8_t* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    auto lerp = [&](__m128i a, __m128i b, __m128i w) {
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), w)), half), 8);
    };
    auto at = [&](int t) { return static_cast<int>(load32(row + t * 4)); };
    for (; i + 4 <= n; i += 4) {
        const Tap* t = cols + i;
        const __m128i a = _mm_set_epi32(at(t[3].a), at(t[2].a), at(t[1].a), at(t[0].a));
        const __m128i b = _mm_set_epi32(at(t[3].b), at(t[2].b), at(t[1].b), at(t[0].b));
        const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
        const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i + 2));
        const __m128i v = _mm_packus_epi16(lerp(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w01),
                                           lerp(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
    }
#else
    (void)weights;
#endif
    constexpr std::uint32_t M = 0x00FF00FFu;
    for (; i < n; ++i) {
        const std::uint32_t a = load32(row + cols[i].a * 4), b = load32(row + cols[i].b * 4);
        const auto w = static_cast<std::uint32_t>(cols[i].w);
        const std::uint32_t v = lerpLanes(a & M, b & M, w) | (lerpLanes((a >> 8) & M, (b >> 8) & M, w) << 8);
        std::memcpy(out + i * 4, &v, 4);
    }
}

// A bilinear blit, separably: per destination row the two source rows are blended once (over the source
// rectangle's columns), then each column blends its two texels of that row; the row of samples is then
// blended onto the frame. The rounding is the same as one four-texel sample's (rows first, then columns).
void blitBilinear(FrameBuffer& fb, const Clip& c, const Texture2D& tex, float x0, float y0, float u0, float v0,
                  float du, float dv, int txMin, int txMax, int tyMin, int tyMax, const Tint& k) {
    const int n = c.x1 - c.x0;
    thread_local std::vector<Tap> cols;
    thread_local std::vector<std::uint64_t> weights;
    thread_local std::vector<std::uint8_t> vrow, span;
    cols.resize(static_cast<std::size_t>(n));
    weights.resize(static_cast<std::size_t>(n));
    for (int x = c.x0; x < c.x1; ++x) {
        const Tap t = tap(u0 + (static_cast<float>(x) + 0.5f - x0) * du, txMin, txMax);
        cols[static_cast<std::size_t>(x - c.x0)] = t;
        weights[static_cast<std::size_t>(x - c.x0)] = static_cast<std::uint64_t>(t.w) * 0x0001000100010001ull;
    }
    const float h = static_cast<float>(fb.height);
    const int tw = tex.width(), th = tex.height();
    const std::size_t rowBytes = static_cast<std::size_t>(tw) * 4;
    const std::uint8_t* texels = tex.data();
    vrow.resize(rowBytes);
    span.resize(static_cast<std::size_t>(n) * 4);
    const int first = txMin, count = txMax - txMin + 1;
    for (int y = c.y0; y < c.y1; ++y) {
        const Tap ty = tap(v0 + (h - (static_cast<float>(y) + 0.5f) - y0) * dv, tyMin, tyMax);
        // Texture rows are stored top row first; v counts up from the bottom row.
        const std::uint8_t* ra = texels + static_cast<std::size_t>(th - 1 - ty.a) * rowBytes;
        const std::uint8_t* rb = texels + static_cast<std::size_t>(th - 1 - ty.b) * rowBytes;
        const std::uint8_t* row = ra;
        if (ty.w != 0 && ra != rb) {
            lerpRows(ra + first * 4, rb + first * 4, static_cast<std::uint32_t>(ty.w), vrow.data() + first * 4, count);
            row = vrow.data();
        }
        lerpColumns(row, cols.data(), weights.data(), span.data(), n);
        blendSpan(fb.row(y) + c.x0 * 4, span.data(), n, k);
    }
}

}  // namespace

void Raster::blit(const Clip& clip, float x0, float y0, float x1, float y1, const Texture2D& tex, float u0, float v0,
                  float u1, float v1, Tint t) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
        std::swap(v0, v1);
    }
    const Clip c = cover(x0, y0, x1, y1, clip);
    if (c.empty() || t.a == 0 || x1 - x0 <= 0 || y1 - y0 <= 0) return;
    const float du = (u1 - u0) / (x1 - x0), dv = (v1 - v0) / (y1 - y0);
    // Texels stay inside the source rectangle, so neighbours in an atlas never bleed in.
    const int txMin = std::max(0, static_cast<int>(std::floor(std::min(u0, u1) + 1e-3f)));
    const int txMax = std::min(tex.width() - 1, static_cast<int>(std::ceil(std::max(u0, u1) - 1e-3f)) - 1);
    const int tyMin = std::max(0, static_cast<int>(std::floor(std::min(v0, v1) + 1e-3f)));
    const int tyMax = std::min(tex.height() - 1, static_cast<int>(std::ceil(std::max(v0, v1) - 1e-3f)) - 1);
    if (txMax < txMin || tyMax < tyMin) return;
    thread_local std::vector<int> cols;
    cols.resize(static_cast<std::size_t>(c.x1 - c.x0));
    for (int x = c.x0; x < c.x1; ++x) {
        const float u = u0 + (static_cast<float>(x) + 0.5f - x0) * du;
        cols[static_cast<std::size_t>(x - c.x0)] = std::clamp(static_cast<int>(std::floor(u)), txMin, txMax) * 4;
    }
    // Bilinear, unless every pixel samples a texel centre (then it reads as the nearest texel does).
    const float firstU = u0 + (static_cast<float>(c.x0) + 0.5f - x0) * du;
    const float firstV = v0 + (static_cast<float>(m_fb.height) - (static_cast<float>(c.y0) + 0.5f) - y0) * dv;
    if (tex.filterMode != engine::FilterMode::Point && !(texelAligned(firstU, du) && texelAligned(firstV, dv))) {
        blitBilinear(m_fb, c, tex, x0, y0, u0, v0, du, dv, txMin, txMax, tyMin, tyMax, t);
        return;
    }
    blitPoint(m_fb, c, tex, cols.data(), v0, dv, y0, tyMin, tyMax, t);
}

// ------------------------------------------------------------------------------------------ triangles
namespace {

// A value that varies linearly over a triangle, such as a texture coordinate or a colour channel.
struct Plane {
    float a = 0, b = 0, c = 0;  // f(x, y) = a x + b y + c
    float at(float x, float y) const { return a * x + b * y + c; }
};

// Finds the plane through three corner values; inv is 1 over the determinant of the two edges from
// corner 0. For corners (0, 0), (10, 0), (0, 10) with values 0, 10, 0, a is 1 and b and c are 0.
Plane plane(float x0, float y0, float f0, float x1, float y1, float f1, float x2, float y2, float f2, float inv) {
    Plane p;
    p.a = ((f1 - f0) * (y2 - y0) - (f2 - f0) * (y1 - y0)) * inv;
    p.b = ((f2 - f0) * (x1 - x0) - (f1 - f0) * (x2 - x0)) * inv;
    p.c = f0 - p.a * x0 - p.b * y0;
    return p;
}

struct Texel {
    const std::uint8_t* data = nullptr;
    int w = 1, h = 1;
    bool bilinear = false;
    engine::TextureWrapMode wrap = engine::TextureWrapMode::Clamp;
};

// A texel index along one axis of n texels under the wrap mode.
inline int wrapIndex(int i, int n, engine::TextureWrapMode m) {
    using engine::TextureWrapMode;
    switch (m) {
        case TextureWrapMode::Repeat:
            i %= n;
            return i < 0 ? i + n : i;
        case TextureWrapMode::Mirror: {
            const int p = 2 * n;
            i %= p;
            if (i < 0) i += p;
            return i < n ? i : p - 1 - i;
        }
        case TextureWrapMode::MirrorOnce:
            if (i < 0) i = -1 - i;
            return std::min(i, n - 1);
        case TextureWrapMode::Clamp:
            break;
    }
    return std::clamp(i, 0, n - 1);
}

inline const std::uint8_t* texelAt(const Texel& t, int x, int y) {
    x = wrapIndex(x, t.w, t.wrap);
    y = wrapIndex(y, t.h, t.wrap);
    return t.data + (static_cast<std::size_t>(t.h - 1 - y) * static_cast<std::size_t>(t.w) + static_cast<std::size_t>(x)) * 4;
}

// floor() for floats already bounded well inside the int range.
inline int floorInt(float v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}

// The texture's colour at (u, v) in texel units (v up from the bottom row). Samples whose texels all lie
// inside the texture (nearly all) read them directly; the rest go through the wrap mode.
inline const std::uint8_t* sample(const Texel& t, float u, float v, std::uint8_t* scratch) {
    // Guard the float-to-int conversion against absurd coordinates.
    u = std::clamp(u, -1e8f, 1e8f);
    v = std::clamp(v, -1e8f, 1e8f);
    if (!t.bilinear) {
        const int iu = floorInt(u), iv = floorInt(v);
        if (static_cast<unsigned>(iu) < static_cast<unsigned>(t.w) && static_cast<unsigned>(iv) < static_cast<unsigned>(t.h))
            return t.data + (static_cast<std::size_t>(t.h - 1 - iv) * static_cast<std::size_t>(t.w) + static_cast<std::size_t>(iu)) * 4;
        return texelAt(t, iu, iv);
    }
    const float su = u - 0.5f, sv = v - 0.5f;
    const int iu = floorInt(su), iv = floorInt(sv);
    const auto wx = std::min(static_cast<std::uint32_t>((su - static_cast<float>(iu)) * 256.0f + 0.5f), 256u);
    const auto wy = std::min(static_cast<std::uint32_t>((sv - static_cast<float>(iv)) * 256.0f + 0.5f), 256u);
    // Rows: iv is the lower one (v counts up), iv + 1 the upper; the weight moves towards iv + 1.
    if (static_cast<unsigned>(iu) < static_cast<unsigned>(t.w - 1) && static_cast<unsigned>(iv) < static_cast<unsigned>(t.h - 1)) {
        const std::size_t stride = static_cast<std::size_t>(t.w) * 4;
        const std::uint8_t* lower = t.data + static_cast<std::size_t>(t.h - 1 - iv) * stride + static_cast<std::size_t>(iu) * 4;
        const std::uint8_t* upper = lower - stride;
        bilinearTexel(lower, lower + 4, upper, upper + 4, wx, wy, scratch);
        return scratch;
    }
    bilinearTexel(texelAt(t, iu, iv), texelAt(t, iu + 1, iv), texelAt(t, iu, iv + 1), texelAt(t, iu + 1, iv + 1), wx,
                  wy, scratch);
    return scratch;
}

constexpr std::uint8_t kWhite[4] = {255, 255, 255, 255};

template <bool Varying>
void triangle(FrameBuffer& fb, const Clip& clip, const DrawVertex* v[3], const Texel& tex, Tint tint) {
    const float fh = static_cast<float>(fb.height);
    float x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = v[i]->position.x;
        y[i] = fh - v[i]->position.y;
    }
    const float det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(std::fabs(det) > 1e-8f)) return;
    const float inv = 1.0f / det;
    auto pl = [&](auto get) {
        return plane(x[0], y[0], get(*v[0]), x[1], y[1], get(*v[1]), x[2], y[2], get(*v[2]), inv);
    };
    const float tw = static_cast<float>(tex.w), th = static_cast<float>(tex.h);
    const Plane pu = pl([&](const DrawVertex& d) { return d.uv.x * tw; });
    const Plane pv = pl([&](const DrawVertex& d) { return d.uv.y * th; });
    Plane pc[4];
    if constexpr (Varying) {
        pc[0] = pl([](const DrawVertex& d) { return engine::Mathf::Clamp01(d.color.r) * 255.0f; });
        pc[1] = pl([](const DrawVertex& d) { return engine::Mathf::Clamp01(d.color.g) * 255.0f; });
        pc[2] = pl([](const DrawVertex& d) { return engine::Mathf::Clamp01(d.color.b) * 255.0f; });
        pc[3] = pl([](const DrawVertex& d) { return engine::Mathf::Clamp01(d.color.a) * 255.0f; });
    }
    const int r0 = std::max(clip.y0, edge(std::min({y[0], y[1], y[2]})));
    const int r1 = std::min(clip.y1, edge(std::max({y[0], y[1], y[2]})));
    for (int r = r0; r < r1; ++r) {
        const float yc = static_cast<float>(r) + 0.5f;
        float xl = 1e30f, xr = -1e30f;
        for (int e = 0; e < 3; ++e) {
            const int a = e, b = (e + 1) % 3;
            const float ya = y[a], yb = y[b];
            if (ya == yb) continue;
            if (yc < std::min(ya, yb) || yc >= std::max(ya, yb)) continue;
            const float xi = x[a] + (yc - ya) * (x[b] - x[a]) / (yb - ya);
            xl = std::min(xl, xi);
            xr = std::max(xr, xi);
        }
        if (xl > xr) continue;
        const int c0 = std::max(clip.x0, edge(xl)), c1 = std::min(clip.x1, edge(xr));
        if (c0 >= c1) continue;
        const float xc = static_cast<float>(c0) + 0.5f;
        float u = pu.at(xc, yc), vv = pv.at(xc, yc);
        float cr = 0, cg = 0, cb = 0, ca = 0;
        if constexpr (Varying) {
            cr = pc[0].at(xc, yc);
            cg = pc[1].at(xc, yc);
            cb = pc[2].at(xc, yc);
            ca = pc[3].at(xc, yc);
        }
        std::uint8_t* d = fb.row(r) + c0 * 4;
        if constexpr (!Varying) {
            // One colour: the row's samples first, then blended as a span.
            thread_local std::vector<std::uint8_t> span;
            const int n = c1 - c0;
            span.resize(static_cast<std::size_t>(n) * 4);
            for (int i = 0; i < n; ++i) {
                std::uint8_t* out = span.data() + i * 4;
                const std::uint8_t* t = tex.data ? sample(tex, u, vv, out) : kWhite;
                if (t != out) std::memcpy(out, t, 4);
                u += pu.a;
                vv += pv.a;
            }
            blendSpan(d, span.data(), n, tint);
        } else {
            for (int c = c0; c < c1; ++c, d += 4) {
                const std::uint8_t* t = kWhite;
                std::uint8_t scratch[4];
                if (tex.data) t = sample(tex, u, vv, scratch);
                Tint k{static_cast<std::uint8_t>(mul(tint.r, static_cast<std::uint32_t>(std::clamp(cr, 0.f, 255.f)))),
                       static_cast<std::uint8_t>(mul(tint.g, static_cast<std::uint32_t>(std::clamp(cg, 0.f, 255.f)))),
                       static_cast<std::uint8_t>(mul(tint.b, static_cast<std::uint32_t>(std::clamp(cb, 0.f, 255.f)))),
                       static_cast<std::uint8_t>(mul(tint.a, static_cast<std::uint32_t>(std::clamp(ca, 0.f, 255.f)))),
                       tint.gray};
                shade<false>(d, t, k);
                cr += pc[0].a;
                cg += pc[1].a;
                cb += pc[2].a;
                ca += pc[3].a;
                u += pu.a;
                vv += pv.a;
            }
        }
    }
}

}  // namespace

void Raster::triangles(const Clip& clip, const DrawVertex* vertices, const std::uint32_t* indices,
                       std::size_t indexCount, const Texture2D* tex, Tint tint) {
    if (clip.empty()) return;
    Texel tx;
    if (tex)
        tx = {tex->data(), tex->width(), tex->height(), tex->filterMode != engine::FilterMode::Point, tex->wrapMode};
    for (std::size_t i = 0; i + 2 < indexCount; i += 3) {
        const DrawVertex* v[3] = {&vertices[indices[i]], &vertices[indices[i + 1]], &vertices[indices[i + 2]]};
        if (v[0]->color == v[1]->color && v[1]->color == v[2]->color)
            triangle<false>(m_fb, clip, v, tx, times(tint, v[0]->color));
        else
            triangle<true>(m_fb, clip, v, tx, tint);
    }
}

// ------------------------------------------------------------------------------------------- coverage
void Raster::coverage(const Clip& clip, int x, int row, const std::uint8_t* alpha, int w, int h, int pitch, Tint t) {
    // The box is given in rows counted from the top, so unlike in cover() nothing is flipped.
    const Clip c = Clip{x, row, x + w, row + h}.intersect(clip);
    if (c.empty() || t.a == 0) return;
    std::uint32_t r = t.r, g = t.g, b = t.b;
    if (t.gray) r = g = b = luminance(r, g, b);
    for (int y = c.y0; y < c.y1; ++y) {
        // Skips the part of the bitmap that the clip cuts off: with x = -3 and a clip starting at
        // 0, reading starts at the fourth byte of the row.
        const std::uint8_t* s = alpha + static_cast<std::ptrdiff_t>(y - row) * pitch + (c.x0 - x);
        std::uint8_t* d = m_fb.row(y) + c.x0 * 4;
        // Coverage scales the tint's alpha: 128 with a tint alpha of 128 blends at 64. Zero
        // coverage is passed over early, before the multiplication.
        for (int i = c.x0; i < c.x1; ++i, d += 4, ++s)
            if (*s) blend(d, r, g, b, mul(*s, t.a));
    }
}

// -------------------------------------------------------------------------------------- quads and lists
void Raster::coverageAffine(const Clip& clip, engine::Vector2 corner, engine::Vector2 right, engine::Vector2 down,
                            const std::uint8_t* alpha, int w, int h, int pitch, Tint t) {
    const float det = right.x * down.y - right.y * down.x;
    if (t.a == 0 || w <= 0 || h <= 0 || std::fabs(det) < 1e-6f) return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const engine::Vector2 pts[4] = {corner, corner + right * fw, corner + down * fh, corner + right * fw + down * fh};
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const auto& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const Clip c = cover(std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1), clip);
    if (c.empty()) return;
    std::uint32_t r = t.r, g = t.g, b = t.b;
    if (t.gray) r = g = b = luminance(r, g, b);
    // Inverse of [right down]: screen offset -> bitmap (u, v), in texel units with texel centres at +0.5.
    const float iux = down.y / det, iuy = -down.x / det, ivx = -right.y / det, ivy = right.x / det;
    const float screenH = static_cast<float>(m_fb.height);
    auto at = [&](int u, int v) -> std::uint32_t {
        return u < 0 || v < 0 || u >= w || v >= h ? 0u : alpha[static_cast<std::ptrdiff_t>(v) * pitch + u];
    };
    for (int row = c.y0; row < c.y1; ++row) {
        const float sy = screenH - (static_cast<float>(row) + 0.5f) - corner.y;
        std::uint8_t* d = m_fb.row(row) + c.x0 * 4;
        for (int col = c.x0; col < c.x1; ++col, d += 4) {
            const float sx = static_cast<float>(col) + 0.5f - corner.x;
            const float u = iux * sx + iuy * sy - 0.5f, v = ivx * sx + ivy * sy - 0.5f;
            if (u <= -1 || v <= -1 || u >= fw || v >= fh) continue;
            const float fu = std::floor(u), fv = std::floor(v);
            const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
            const float au = u - fu, av = v - fv;
            const float top = static_cast<float>(at(iu, iv)) * (1 - au) + static_cast<float>(at(iu + 1, iv)) * au;
            const float bottom =
                static_cast<float>(at(iu, iv + 1)) * (1 - au) + static_cast<float>(at(iu + 1, iv + 1)) * au;
            const auto k = static_cast<std::uint32_t>(std::lround(top * (1 - av) + bottom * av));
            if (k) blend(d, r, g, b, mul(std::min(k, 255u), t.a));
        }
    }
}

namespace {
// The tolerance lets rectangles through whose corners differ only by rounding in the mapping.
inline bool same(float a, float b) { return std::fabs(a - b) < 1e-3f; }
}  // namespace

void drawQuad(Raster& r, const Clip& clip, const DrawVertex v[4], const Texture2D* tex, Tint tint) {
    // The fast paths need an upright rectangle, an upright texture range and one colour. A quad
    // turned by 90 degrees fails the first test, as corners 0 and 1 then share x and not y, and is
    // drawn as triangles.
    const bool aligned = same(v[0].position.y, v[1].position.y) && same(v[1].position.x, v[2].position.x) &&
                         same(v[2].position.y, v[3].position.y) && same(v[3].position.x, v[0].position.x) &&
                         same(v[0].uv.y, v[1].uv.y) && same(v[1].uv.x, v[2].uv.x) && same(v[2].uv.y, v[3].uv.y) &&
                         same(v[3].uv.x, v[0].uv.x) && v[0].color == v[1].color && v[1].color == v[2].color &&
                         v[2].color == v[3].color;
    if (aligned) {
        // Corners 0 and 2 are opposite and so describe the whole rectangle and its texel range.
        const Tint k = times(tint, v[0].color);
        if (!tex) {
            r.fillRect(clip, v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y, k);
        } else {
            const float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
            r.blit(clip, v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y, *tex, v[0].uv.x * tw,
                   v[0].uv.y * th, v[2].uv.x * tw, v[2].uv.y * th, k);
        }
        return;
    }
    // Both triangles share the diagonal from corner 0 to corner 2.
    static constexpr std::uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    r.triangles(clip, v, kQuad, 6, tex, tint);
}

// The list supplies indices and batches, while positions come from mapped, which must therefore
// hold a vertex for each index used. Batches are drawn in list order, so later ones cover earlier
// ones.
void drawListMapped(Raster& r, const Clip& clip, const engine::DrawList& list, std::vector<DrawVertex>& mapped,
                    Tint tint) {
    const auto& idx = list.indices();
    for (const auto& batch : list.batches()) {
        const std::uint32_t end = batch.firstIndex + batch.indexCount;
        for (std::uint32_t i = batch.firstIndex; i + 2 < end;) {
            const std::uint32_t b = idx[i];
            // Recognises two triangles that form a quad, such as 8, 9, 10, 8, 10, 11, and hands
            // them to drawQuad for its faster rectangle paths. The bounds are tested first, so the
            // pattern is not read past the batch and &mapped[b] has four vertices behind it.
            if (i + 5 < end && b + 3 < mapped.size() && idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b &&
                idx[i + 4] == b + 2 && idx[i + 5] == b + 3) {
                drawQuad(r, clip, &mapped[b], batch.texture, tint);
                i += 6;
            } else {
                // Advancing by a single triangle lets a quad that starts after it still be
                // recognised.
                r.triangles(clip, mapped.data(), &idx[i], 3, batch.texture, tint);
                i += 3;
            }
        }
    }
}

}  // namespace rh::render
