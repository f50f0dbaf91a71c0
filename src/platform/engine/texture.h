// Texture2D: an RGBA8 image in memory, the pixels that sprites, materials and the renderer read.
//
// Rows are stored top row first (as PNG files hold them); the script-facing pixel calls count y up from
// the bottom row, as texture space does. SetPixel writes at once; Apply bumps `version()`, which is how the
// renderer knows that anything derived from the pixels must be rebuilt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace rh::engine {

// How a texture is sampled between texels (Trilinear samples as Bilinear: there are no mipmaps), and what
// coordinates outside 0..1 read (Repeat tiles, Clamp takes the edge texel, Mirror tiles reflected,
// MirrorOnce reflects once and then clamps).
enum class FilterMode : int { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode : int { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

class Texture2D : public Object {
public:
    // Largest width or height accepted from a file or a script (bounds the allocation).
    static constexpr int kMaxSize = 16384;

    // `rgba` holds width * height * 4 bytes, top row first. Throws std::invalid_argument for sizes outside
    // 1..kMaxSize or a pixel buffer of the wrong length.
    Texture2D(std::string name, int width, int height, std::vector<std::uint8_t> rgba);
    // A transparent black texture.
    Texture2D(int width, int height);
    const char* typeName() const override { return "Texture2D"; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<std::uint8_t>& pixels() const { return m_pixels; }  // RGBA8, top row first
    std::uint8_t* data() { return m_pixels.data(); }
    const std::uint8_t* data() const { return m_pixels.data(); }

    // y counts up from the bottom row. Outside the texture GetPixel answers clear and SetPixel does nothing.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);
    void Apply() { ++m_version; }
    // Bilinear for every texture, from content or made by a script, as textures usually start; Clamp, so a
    // sprite's edge never blends with the opposite edge.
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;
    std::uint32_t version() const { return m_version; }

    // `maxPixels` (0: none) is a budget of width x height below the engine's limit, checked on the image's
    // header before any pixel memory is taken (for images from outside, such as the web's).
    // Throws std::runtime_error for bytes that are not a PNG or are too large.
    static std::shared_ptr<Texture2D> decodePng(const std::vector<std::uint8_t>& png, std::string name,
                                                std::uint64_t maxPixels = 0);
    // Throws std::runtime_error for bytes that are not a baseline or progressive JPEG (grayscale, YCbCr,
    // RGB, CMYK or YCCK) or are too large. JPEG pixels are opaque.
    static std::shared_ptr<Texture2D> decodeJpeg(const std::vector<std::uint8_t>& jpeg, std::string name,
                                                 std::uint64_t maxPixels = 0);
    // A PNG or a JPEG, told apart by their signatures. Throws std::runtime_error for anything else.
    static std::shared_ptr<Texture2D> decodeImage(const std::vector<std::uint8_t>& bytes, std::string name,
                                                  std::uint64_t maxPixels = 0);
    // Replaces the size and pixels by those of a PNG or JPEG image and applies them; false (the texture
    // left as it was) for bytes that are neither or cannot be decoded.
    bool LoadImage(const std::vector<std::uint8_t>& bytes);
    // The texture as PNG bytes (RGBA, or RGB when `withAlpha` is false). Throws std::runtime_error.
    std::vector<std::uint8_t> encodePng(bool withAlpha = true) const;

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
    std::uint32_t m_version = 0;
};

// Encodes `width` x `height` RGBA8 pixels (top row first, `stride` bytes a row) as PNG; RGB drops alpha.
std::vector<std::uint8_t> encodePngRgba(const std::uint8_t* rgba, int width, int height, int stride, bool withAlpha);

}  // namespace rh::engine
