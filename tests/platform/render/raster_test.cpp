// Pixel rules of the rasteriser: coverage of edges, blending arithmetic, clipping, tint and gray, blits
// that stay inside their source rectangle, and triangles that share an edge.
#include "platform/render/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace rh::render {
namespace {

using engine::Color;
using engine::DrawVertex;
using engine::Texture2D;

const std::uint8_t* px(const FrameBuffer& f, int x, int row) { return f.row(row) + x * 4; }
std::vector<int> rgba(const FrameBuffer& f, int x, int row) {
    const auto* p = px(f, x, row);
    return {p[0], p[1], p[2], p[3]};
}
int covered(const FrameBuffer& f) {
    int n = 0;
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) n += (f.pixels[i] | f.pixels[i + 1] | f.pixels[i + 2]) != 0;
    return n;
}

TEST(RasterTest, RectanglesCoverPixelCentresAndAdjacentOnesNeverOverlap) {
    FrameBuffer f(10, 10);
    Raster r(f);
    // Two halves sharing the edge x = 4.5: each pixel is drawn exactly once (red channel counts).
    r.fillRect(r.full(), 1.2f, 0.0f, 4.5f, 10.0f, {100, 0, 0, 255});
    r.fillRect(r.full(), 4.5f, 0.0f, 8.49f, 10.0f, {200, 0, 0, 255});
    EXPECT_EQ(px(f, 0, 0)[0], 0);    // centre 0.5 < 1.2
    EXPECT_EQ(px(f, 1, 0)[0], 100);  // centre 1.5
    EXPECT_EQ(px(f, 4, 0)[0], 200);  // centre 4.5: the right-hand rectangle's left edge takes it
    EXPECT_EQ(px(f, 7, 0)[0], 200);
    EXPECT_EQ(px(f, 8, 0)[0], 0);  // centre 8.5 > 8.49
    // y is up: a rectangle at the bottom lands in the last rows.
    FrameBuffer g(4, 4);
    Raster rg(g);
    rg.fillRect(rg.full(), 0, 0, 4, 1, {255, 255, 255, 255});
    EXPECT_EQ(px(g, 0, 3)[0], 255);
    EXPECT_EQ(px(g, 0, 2)[0], 0);
}

TEST(RasterTest, StraightAlphaBlendingAndTintsAreExactEightBitProducts) {
    FrameBuffer f(1, 1);
    Raster r(f);
    f.clear(200, 100, 0, 255);
    r.fillRect(r.full(), 0, 0, 1, 1, {0, 0, 255, 128});
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{100, 50, 128, 255}));  // 200*127/255, 255*128/255
    FrameBuffer wide(3, 1);  // the two-pixel path and the odd pixel after it agree with the single one
    wide.clear(200, 100, 0, 255);
    Raster rw(wide);
    rw.fillRect(rw.full(), 0, 0, 3, 1, {0, 0, 255, 128});
    for (int x = 0; x < 3; ++x) EXPECT_EQ(rgba(wide, x, 0), (std::vector<int>{100, 50, 128, 255})) << x;
    f.clear(0, 0, 0, 0);
    r.fillRect(r.full(), 0, 0, 1, 1, {255, 0, 0, 64});
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{64, 0, 0, 64}));  // onto transparent: alpha adds
    r.fillRect(r.full(), 0, 0, 1, 1, {0, 0, 0, 0});
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{64, 0, 0, 64}));  // alpha 0 changes nothing

    // Gray: the luminance of the tinted colour.
    f.clear(0, 0, 0, 255);
    Tint gray{255, 255, 255, 255, true};
    r.fillRect(r.full(), 0, 0, 1, 1, Tint{255, 0, 0, 255, true});
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{76, 76, 76, 255}));
    Texture2D t(1, 1);
    t.SetPixel(0, 0, Color(0, 1, 0, 1));
    r.blit(r.full(), 0, 0, 1, 1, t, 0, 0, 1, 1, gray);
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{150, 150, 150, 255}));
    r.blit(r.full(), 0, 0, 1, 1, t, 0, 0, 1, 1, Tint{255, 128, 255, 255});
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{0, 128, 0, 255}));
}

TEST(RasterTest, BlitsScaleMirrorAndStayInsideTheirSourceRectangle) {
    Texture2D t(4, 1);  // red, green, blue, white from the left
    t.filterMode = engine::FilterMode::Point;
    const Color cs[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i) t.SetPixel(i, 0, cs[i]);
    FrameBuffer f(8, 1);
    Raster r(f);
    r.blit(r.full(), 0, 0, 8, 1, t, 1, 0, 3, 1, {});  // green and blue only, each twice as wide
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(rgba(f, 3, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(rgba(f, 4, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(rgba(f, 7, 0), (std::vector<int>{0, 0, 255, 255}));  // never the white neighbour
    r.blit(r.full(), 0, 0, 8, 1, t, 4, 0, 0, 1, {});               // mirrored
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(rgba(f, 7, 0), (std::vector<int>{255, 0, 0, 255}));
    // Clipped to the middle: the outside stays.
    f.clear(0, 0, 0, 255);
    r.blit(Clip{2, 0, 4, 1}, 0, 0, 8, 1, t, 0, 0, 4, 1, {});
    EXPECT_EQ(covered(f), 2);
    EXPECT_EQ(rgba(f, 2, 0), (std::vector<int>{0, 255, 0, 255}));
}

TEST(RasterTest, TrianglesSharingAnEdgeDrawEachPixelOnceAndInterpolateUvs) {
    FrameBuffer f(16, 16);
    Raster r(f);
    const DrawVertex v[4] = {{{1, 1}, {0, 0}, Color(0.2f, 0, 0, 1)},
                             {{15, 2}, {1, 0}, Color(0.2f, 0, 0, 1)},
                             {{14, 15}, {1, 1}, Color(0.2f, 0, 0, 1)},
                             {{2, 13}, {0, 1}, Color(0.2f, 0, 0, 1)}};
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    // Drawn twice, a pixel would not be 51 (the colour is opaque, so only coverage counts).
    r.triangles(r.full(), v, idx, 6, nullptr, {});
    int inside = 0;
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
        EXPECT_TRUE(f.pixels[i] == 0 || f.pixels[i] == 51) << i;
        inside += f.pixels[i] == 51;
    }
    EXPECT_NEAR(inside, 13 * 13, 20);  // about the quad's area

    Texture2D t(2, 2);  // left column black, right white
    t.filterMode = engine::FilterMode::Point;
    t.SetPixel(1, 0, Color::white());
    t.SetPixel(1, 1, Color::white());
    t.SetPixel(0, 0, Color::black());
    t.SetPixel(0, 1, Color::black());
    FrameBuffer g(8, 8);
    Raster rg(g);
    const DrawVertex w[3] = {
        {{0, 0}, {0, 0}, Color::white()}, {{8, 0}, {1, 0}, Color::white()}, {{0, 8}, {0, 1}, Color::white()}};
    const std::uint32_t tri[3] = {0, 1, 2};
    rg.triangles(rg.full(), w, tri, 3, &t, {});
    EXPECT_EQ(rgba(g, 1, 7)[0], 0);    // u < 0.5
    EXPECT_EQ(rgba(g, 5, 7)[0], 255);  // u > 0.5
    EXPECT_EQ(rgba(g, 7, 0)[3], 0);    // outside the triangle
}

TEST(RasterTest, BilinearBlitsBlendNeighboursInsideTheSourceAndKeepTexelsAtTheirOwnSize) {
    Texture2D t(4, 1);  // red, black, white, blue: the middle two are the source
    const Color cs[4] = {{1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) t.SetPixel(i, 0, cs[i]);
    ASSERT_EQ(t.filterMode, engine::FilterMode::Bilinear);  // the default
    FrameBuffer f(16, 1);
    Raster r(f);
    r.blit(r.full(), 0, 0, 16, 1, t, 1, 0, 3, 1, {});
    // A ramp from black to white, with no red or blue from outside the source.
    int previous = -1, steps = 0;
    for (int x = 0; x < 16; ++x) {
        const auto p = rgba(f, x, 0);
        EXPECT_EQ(p[0], p[1]) << x;
        EXPECT_EQ(p[1], p[2]) << x;
        EXPECT_GE(p[0], previous) << x;
        steps += p[0] > previous;
        previous = p[0];
    }
    EXPECT_EQ(rgba(f, 0, 0)[0], 0);
    EXPECT_EQ(rgba(f, 15, 0)[0], 255);
    EXPECT_GT(steps, 6);  // smooth, not two flat halves
    // At its own size on whole pixels a texture reads exactly as with Point.
    FrameBuffer a(4, 1), b(4, 1);
    Raster ra(a), rb(b);
    ra.blit(ra.full(), 0, 0, 4, 1, t, 0, 0, 4, 1, {});
    t.filterMode = engine::FilterMode::Point;
    rb.blit(rb.full(), 0, 0, 4, 1, t, 0, 0, 4, 1, {});
    EXPECT_EQ(a.pixels, b.pixels);
}

// Scaled blits work a row at a time, several pixels at once; every pixel must still be exactly the
// one-texel-at-a-time definition: taps in 1/256, rows weighed first, then columns, then tint, gray and an
// exact 8-bit blend. Random texels (with wholly clear and wholly opaque runs) onto a random background.
namespace blitref {
std::uint32_t mul(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}
struct Tap {
    int a, b, w;
};
Tap tap(float t, int lo, int hi) {
    const float s = t - 0.5f, f = std::floor(s);
    int i = static_cast<int>(f), w = static_cast<int>((s - f) * 256.0f + 0.5f);
    if (i < lo) return {lo, lo, 0};
    if (i >= hi) return {hi, hi, 0};
    if (w >= 256) ++i, w = 0;
    return {i, std::min(i + 1, hi), w};
}
void blendOne(std::uint8_t* d, const std::uint32_t s[4], Tint k) {
    std::uint32_t c[3] = {mul(s[0], k.r), mul(s[1], k.g), mul(s[2], k.b)};
    const std::uint32_t a = mul(s[3], k.a);
    if (k.gray) c[0] = c[1] = c[2] = (19595 * c[0] + 38470 * c[1] + 7471 * c[2] + 32768) >> 16;
    for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>(mul(c[i], a) + mul(d[i], 255 - a));
    d[3] = static_cast<std::uint8_t>(a + mul(d[3], 255 - a));
}
}  // namespace blitref

TEST(RasterTest, ScaledAndMirroredBlitsMatchTheOneTexelDefinitionEverywhere) {
    using namespace blitref;
    std::uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFF; };
    Texture2D t(29, 13);
    for (int i = 0; i < 29 * 13; ++i) {
        const int run = (i / 6) % 4;  // clear, opaque, soft, soft
        for (int c = 0; c < 3; ++c) t.data()[i * 4 + c] = static_cast<std::uint8_t>(next());
        t.data()[i * 4 + 3] = static_cast<std::uint8_t>(run == 0 ? 0 : run == 1 ? 255 : next());
    }
    const int W = 61, H = 37;
    FrameBuffer background(W, H);
    for (auto& b : background.pixels) b = static_cast<std::uint8_t>(next());
    const Tint tints[] = {{}, {200, 120, 255, 180, false}, {255, 255, 255, 255, true}, {90, 255, 30, 255, true}};
    struct Case {
        float x0, y0, x1, y1, u0, v0, u1, v1;
        bool bilinear;
    };
    const Case cases[] = {
        {1.3f, 2.2f, 58.7f, 35.1f, 2, 1, 27, 12, true},   // magnified, source inside the texture
        {0, 0, 43.5f, 19.5f, 0, 0, 29, 13, true},         // 1.5 times
        {3, 1, 17, 9, 0, 0, 29, 13, true},                // minified
        {0, 0, 61, 37, 29, 0, 0, 13, false},              // mirrored, point: gathered columns
        {4, 3, 33, 16, 0, 0, 29, 13, false},              // own size, point: contiguous runs
    };
    for (const Case& cs : cases)
        for (const Tint& k : tints) {
            t.filterMode = cs.bilinear ? engine::FilterMode::Bilinear : engine::FilterMode::Point;
            FrameBuffer got = background, want = background;
            Raster r(got);
            r.blit(r.full(), cs.x0, cs.y0, cs.x1, cs.y1, t, cs.u0, cs.v0, cs.u1, cs.v1, k);
            // The reference, pixel by pixel (the cases keep x0 < x1 and y0 < y1 on screen).
            const Clip c = r.cover(cs.x0, cs.y0, cs.x1, cs.y1, r.full());
            ASSERT_FALSE(c.empty());
            const float du = (cs.u1 - cs.u0) / (cs.x1 - cs.x0), dv = (cs.v1 - cs.v0) / (cs.y1 - cs.y0);
            const int txMin = static_cast<int>(std::floor(std::min(cs.u0, cs.u1) + 1e-3f));
            const int txMax = static_cast<int>(std::ceil(std::max(cs.u0, cs.u1) - 1e-3f)) - 1;
            const int tyMin = static_cast<int>(std::floor(cs.v0 + 1e-3f));
            const int tyMax = static_cast<int>(std::ceil(cs.v1 - 1e-3f)) - 1;
            auto texel = [&](int x, int y, int ch) -> std::uint32_t { return t.data()[((12 - y) * 29 + x) * 4 + ch]; };
            for (int y = c.y0; y < c.y1; ++y)
                for (int x = c.x0; x < c.x1; ++x) {
                    const float u = cs.u0 + (static_cast<float>(x) + 0.5f - cs.x0) * du;
                    const float v = cs.v0 + (static_cast<float>(H) - (static_cast<float>(y) + 0.5f) - cs.y0) * dv;
                    std::uint32_t s[4];
                    if (cs.bilinear) {
                        const Tap tx = tap(u, txMin, txMax), ty = tap(v, tyMin, tyMax);
                        auto lerp = [](std::uint32_t a, std::uint32_t b, int w) {
                            return (a * static_cast<std::uint32_t>(256 - w) + b * static_cast<std::uint32_t>(w) + 128) >> 8;
                        };
                        for (int ch = 0; ch < 4; ++ch)
                            s[ch] = lerp(lerp(texel(tx.a, ty.a, ch), texel(tx.a, ty.b, ch), ty.w),
                                         lerp(texel(tx.b, ty.a, ch), texel(tx.b, ty.b, ch), ty.w), tx.w);
                    } else {
                        const int ix = std::clamp(static_cast<int>(std::floor(u)), txMin, txMax);
                        const int iy = std::clamp(static_cast<int>(std::floor(v)), tyMin, tyMax);
                        for (int ch = 0; ch < 4; ++ch) s[ch] = texel(ix, iy, ch);
                    }
                    blendOne(want.row(y) + x * 4, s, k);
                }
            int wrong = 0;
            for (std::size_t i = 0; i < got.pixels.size(); ++i) wrong += got.pixels[i] != want.pixels[i];
            EXPECT_EQ(wrong, 0) << "case " << (&cs - cases) << " tint " << (&k - tints);
        }
}

TEST(RasterTest, TrianglesReadOutsideTheTextureByItsWrapMode) {
    Texture2D t(2, 1);  // black, white
    t.filterMode = engine::FilterMode::Point;
    t.SetPixel(0, 0, Color::black());
    t.SetPixel(1, 0, Color::white());
    // u from -1 to 2 over 12 pixels: two pixels per texel, texels -2 .. 3.
    const DrawVertex v[4] = {{{0, 0}, {-1, 0}, Color::white()},
                             {{12, 0}, {2, 0}, Color::white()},
                             {{12, 1}, {2, 1}, Color::white()},
                             {{0, 1}, {-1, 1}, Color::white()}};
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    struct Case {
        engine::TextureWrapMode mode;
        const char* want;  // B black, W white, per texel -2 .. 3
    } cases[] = {{engine::TextureWrapMode::Repeat, "BWBWBW"},
                 {engine::TextureWrapMode::Clamp, "BBBWWW"},
                 {engine::TextureWrapMode::Mirror, "WBBWWB"},
                 {engine::TextureWrapMode::MirrorOnce, "WBBWWW"}};
    for (const auto& c : cases) {
        t.wrapMode = c.mode;
        FrameBuffer f(12, 1);
        Raster r(f);
        r.triangles(r.full(), v, idx, 6, &t, {});
        std::string got;
        for (int x = 1; x < 12; x += 2) got += rgba(f, x, 0)[0] > 128 ? 'W' : 'B';
        EXPECT_EQ(got, c.want) << static_cast<int>(c.mode);
    }
}

TEST(RasterTest, BilinearTrianglesAtTheTexturesOwnSizeReadEachTexelExactly) {
    // Texel centres weigh nothing of their neighbours, inside the texture and at its edges alike; rows
    // of soft, clear and opaque texels through a tint and the span blend, as a point blit gives them.
    std::uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFF; };
    Texture2D t(32, 16);
    for (int i = 0; i < 32 * 16; ++i) {
        for (int c = 0; c < 3; ++c) t.data()[i * 4 + c] = static_cast<std::uint8_t>(next());
        t.data()[i * 4 + 3] = static_cast<std::uint8_t>((i / 5) % 3 == 0 ? 0 : (i / 5) % 3 == 1 ? 255 : next());
    }
    const DrawVertex v[4] = {{{0, 0}, {0, 0}, Color::white()},
                             {{32, 0}, {1, 0}, Color::white()},
                             {{32, 16}, {1, 1}, Color::white()},
                             {{0, 16}, {0, 1}, Color::white()}};
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    for (const Tint k : {Tint{}, Tint{210, 90, 255, 170, false}}) {
        FrameBuffer a(32, 16), b(32, 16);
        for (std::size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = b.pixels[i] = static_cast<std::uint8_t>(next());
        Raster ra(a), rb(b);
        t.filterMode = engine::FilterMode::Bilinear;
        ra.triangles(ra.full(), v, idx, 6, &t, k);
        t.filterMode = engine::FilterMode::Point;
        rb.blit(rb.full(), 0, 0, 32, 16, t, 0, 0, 32, 16, k);
        EXPECT_EQ(a.pixels, b.pixels);
    }
}

TEST(RasterTest, DrawQuadTakesTheBlitForAlignedQuadsAndTrianglesOtherwise) {
    Texture2D t(1, 1);
    t.SetPixel(0, 0, Color(0, 0, 1, 1));
    FrameBuffer a(8, 8), b(8, 8);
    Raster ra(a), rb(b);
    DrawVertex q[4] = {{{2, 2}, {0, 0}, Color::white()},
                       {{6, 2}, {1, 0}, Color::white()},
                       {{6, 6}, {1, 1}, Color::white()},
                       {{2, 6}, {0, 1}, Color::white()}};
    drawQuad(ra, ra.full(), q, &t, {});
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    rb.triangles(rb.full(), q, idx, 6, &t, {});
    EXPECT_EQ(a.pixels, b.pixels);  // both paths cover the same pixels
    int blue = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) blue += a.pixels[i + 2] == 255;
    EXPECT_EQ(blue, 16);
    EXPECT_EQ(covered(a), 16);
}

TEST(RasterTest, CoverageBlendsGlyphAlphaInTheTintColourInsideTheClip) {
    FrameBuffer f(4, 2);
    Raster r(f);
    const std::uint8_t cov[6] = {255, 128, 0, 255, 255, 255};
    r.coverage(Clip{0, 0, 2, 2}, 0, 0, cov, 3, 2, 3, {255, 0, 0, 255});
    EXPECT_EQ(rgba(f, 0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(f, 1, 0), (std::vector<int>{128, 0, 0, 128}));
    EXPECT_EQ(rgba(f, 2, 0)[3], 0);  // outside the clip
    EXPECT_EQ(rgba(f, 1, 1)[0], 255);
}

}  // namespace
}  // namespace rh::render
