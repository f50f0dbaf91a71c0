// Pixel rules of the rasteriser: coverage of edges, blending arithmetic, clipping, tint and gray, blits
// that stay inside their source rectangle, and triangles that share an edge.
#include "platform/render/raster.h"

#include <gtest/gtest.h>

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
