// The rasteriser: straight-alpha drawing of rectangles, scaled texture rectangles, textured triangles and
// glyph coverage into an RGBA8 frame buffer.
//
// Coordinates are screen pixels with y up from the bottom edge (as the engine's screen space is); rows of
// the buffer are stored top row first (as PNG files are). A pixel is covered when its centre lies inside
// the shape (left and bottom edges inclusive), so shapes that share an edge never both draw a pixel.
// Textures are sampled by their filter mode: Point takes the nearest texel, Bilinear (and Trilinear)
// weighs the four nearest texels of the pixel centre (on straight colours, as a GPU samples such a
// texture). A blit never reads outside its source rectangle; triangles read outside 0..1 by the texture's
// wrap mode. Every draw takes a clip rectangle in buffer pixels.
//
// Blending: out.rgb = src.rgb * a + dst.rgb * (1 - a), out.a = a + dst.a * (1 - a), with a the source
// alpha; all products are exact 8-bit rounded ones. A tint multiplies each texel (channel * tint / 255);
// gray replaces the tinted colour by its luminance (0.299 r + 0.587 g + 0.114 b).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/renderer.h"
#include "platform/engine/texture.h"

namespace rh::render {

struct FrameBuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, top row first

    FrameBuffer() = default;
    FrameBuffer(int w, int h) { resize(w, h); }
    void resize(int w, int h);
    void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    std::uint8_t* row(int y) {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    }
};

// A half-open rectangle of buffer pixels (x0 <= x < x1, y0 <= row < y1; rows count down from the top).
struct Clip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    Clip intersect(const Clip& o) const;
};

struct Tint {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    bool gray = false;
    static Tint of(engine::Color c, bool gray = false);
    bool opaqueWhite() const { return r == 255 && g == 255 && b == 255 && a == 255 && !gray; }
};

class Raster {
public:
    explicit Raster(FrameBuffer& fb) : m_fb(fb) {}
    FrameBuffer& buffer() { return m_fb; }
    Clip full() const { return {0, 0, m_fb.width, m_fb.height}; }
    // The pixels a screen rectangle (y up) covers, clipped.
    Clip cover(float x0, float y0, float x1, float y1, const Clip& clip) const;

    void fillRect(const Clip& clip, float x0, float y0, float x1, float y1, Tint tint);
    // Texels [u0, u1) x [v0, v1) of `tex` (texel units, v up from the bottom row; u0 > u1 mirrors) scaled
    // onto the screen rectangle (x0, y0)-(x1, y1).
    void blit(const Clip& clip, float x0, float y0, float x1, float y1, const engine::Texture2D& tex, float u0,
              float v0, float u1, float v1, Tint tint);
    // Triangles of `vertices` (screen positions, normalised texture coordinates, colours) by index triples;
    // `tint` multiplies every vertex colour. A null texture fills with the vertex colours.
    void triangles(const Clip& clip, const engine::DrawVertex* vertices, const std::uint32_t* indices,
                   std::size_t indexCount, const engine::Texture2D* tex, Tint tint);
    // A coverage bitmap (one byte a pixel, `pitch` bytes a row, top row first) whose top-left pixel lands
    // on buffer pixel (x, row), in the tint's colour.
    void coverage(const Clip& clip, int x, int row, const std::uint8_t* alpha, int w, int h, int pitch, Tint tint);
    // The same bitmap mapped onto the screen by an affine map: its top-left corner at screen point `corner`
    // (y up), one bitmap column to the right moves by `right`, one row down by `down` (screen pixels).
    // Coverage is sampled bilinearly at each covered pixel's centre.
    void coverageAffine(const Clip& clip, engine::Vector2 corner, engine::Vector2 right, engine::Vector2 down,
                        const std::uint8_t* alpha, int w, int h, int pitch, Tint tint);

private:
    FrameBuffer& m_fb;
};

// Draws a quad (corners counter-clockwise from the bottom left) through the fastest path that fits:
// an axis-aligned quad with an axis-aligned texture rectangle is a scaled blit, anything else two triangles.
void drawQuad(Raster& r, const Clip& clip, const engine::DrawVertex v[4], const engine::Texture2D* tex, Tint tint);
// Draws a draw list's batches, taking quads through drawQuad. `toScreen` maps each vertex position first.
template <class ToScreen>
void drawList(Raster& r, const Clip& clip, const engine::DrawList& list, Tint tint, ToScreen&& toScreen);

}  // namespace rh::render

#include "platform/render/raster_inl.h"
