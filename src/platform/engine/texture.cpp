// Texture pixels, PNG decoding/encoding through libpng's simplified API, JPEG decoding through libjpeg-turbo.
#include "platform/engine/texture.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <stdexcept>

namespace rh::engine {

namespace {
// Turns PNG and JPEG bytes into RGBA8 textures and writes pixels back out as PNG. Decoding starts
// at the leading signature bytes, checks the header's dimensions against the limits, then
// allocates and fills a pixel buffer that is moved into a new Texture2D. Pixel reads and writes
// share that buffer, which holds width * height * 4 bytes with the top row first, so they flip y.
// Decoders report failure by throwing, while LoadImage turns those runtime errors into false and
// swaps in the new pixels only after a complete decode.
std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); }

// Both constructors depend on this check: past it, width and height are positive, so their casts
// to size_t keep the value and the byte count has an upper bound.
void checkSize(int w, int h) {
    if (w < 1 || h < 1 || w > Texture2D::kMaxSize || h > Texture2D::kMaxSize)
        throw std::invalid_argument("texture size " + std::to_string(w) + "x" + std::to_string(h) + " outside 1.." +
                                    std::to_string(Texture2D::kMaxSize));
}
}  // namespace

Texture2D::Texture2D(std::string name, int width, int height, std::vector<std::uint8_t> rgba)
    : Object(std::move(name)), m_width(width), m_height(height), m_pixels(std::move(rgba)) {
    // The size is checked before the product below, since a negative width cast to size_t would
    // become a huge number.
    checkSize(width, height);
    if (m_pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::invalid_argument("texture pixels do not match its size");
}

Texture2D::Texture2D(int width, int height) : Object("Texture2D"), m_width(width), m_height(height) {
    // Must come before the assign, so that a bad size throws without allocating pixel memory.
    checkSize(width, height);
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

// Flips y to find the stored row. In an 8 x 4 texture, (2, 0) is in row 4 - 1 - 0 = 3, so its
// bytes start at (3 * 8 + 2) * 4 = 104.
Color Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return Color::clear();
    const std::size_t row = static_cast<std::size_t>(m_height - 1 - y);
    const std::uint8_t* p = &m_pixels[(row * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Uses the same bounds and row flip as GetPixel, so the two address the same texel. Channels are
// clamped to 0..1 and rounded to bytes: 0.5 is stored as 128 and reads back as about 0.502.
void Texture2D::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    const std::size_t row = static_cast<std::size_t>(m_height - 1 - y);
    std::uint8_t* p = &m_pixels[(row * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) * 4];
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = toByte(c.a);
}

std::shared_ptr<Texture2D> Texture2D::decodePng(const std::vector<std::uint8_t>& png, std::string name,
                                                std::uint64_t maxPixels) {
    png_image image;
    // libpng's simplified API expects a zeroed structure with only the version set before reading
    // begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(std::string("not a PNG image: ") + image.message);
    // Refuse absurd dimensions before allocating for them.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSize || image.height > kMaxSize) {
        // Between begin_read and finish_read the image owns libpng's read state, so each early
        // exit has to free it before throwing.
        png_image_free(&image);
        throw std::runtime_error("PNG image of unsupported size");
    }
    // Widening one factor first makes the product 64-bit, and a budget of 0 turns the test off.
    if (maxPixels > 0 && std::uint64_t(image.width) * image.height > maxPixels) {
        const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
        png_image_free(&image);
        throw std::runtime_error("PNG image of " + size + " pixels is above the budget of " +
                                 std::to_string(maxPixels) + " pixels");
    }
    image.format = PNG_FORMAT_RGBA;
    // With both sides at most 16384, this is at most 16384 * 16384 * 4 = 1,073,741,824 bytes,
    // which fits the 32-bit arithmetic of the macro.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, which is the layout Texture2D
    // stores.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot decode PNG image: " + why);
    }
    return std::make_shared<Texture2D>(std::move(name), static_cast<int>(image.width), static_cast<int>(image.height),
                                       std::move(pixels));
}

namespace {

// Extends libjpeg's error manager with the jump target and message text. `mgr` must stay the first
// member, because jpegFail casts the library's pointer to it back to the whole structure.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires error_exit not to return. The message is formatted before the jump, while the
// decompressor's error state is still at hand.
void jpegFail(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}  // warnings about damaged but readable data are not errors

// Decodes into `pixels` (RGBA8, top row first). libjpeg reports errors by a long jump back here, so this
// function holds no object with a destructor of its own between setjmp and the library calls; the
// vector belongs to the caller. On failure returns false with `why` filled in.
bool decodeJpegInto(const std::uint8_t* data, std::size_t size, int maxSize, std::uint64_t maxPixels,
                    std::vector<std::uint8_t>& pixels, int& width, int& height, char (&why)[JMSG_LENGTH_MAX]) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The error manager is installed before jpeg_create_decompress, which can itself report an
    // error. jpeg_std_error fills in the defaults, so the two overrides have to follow it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    err.message[0] = 0;
    // setjmp returns 0 on the first pass; a nonzero return means jpegFail jumped here from one of
    // the library calls below.
    if (setjmp(err.jump)) {
        std::memcpy(why, err.message, sizeof why);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The header alone supplies these dimensions, so oversized images are turned away before the
    // pixel buffer is resized.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > static_cast<unsigned>(maxSize) ||
        cinfo.image_height > static_cast<unsigned>(maxSize)) {
        std::snprintf(why, sizeof why, "JPEG image of unsupported size");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (maxPixels > 0 && std::uint64_t(cinfo.image_width) * cinfo.image_height > maxPixels) {
        std::snprintf(why, sizeof why, "JPEG image of %u x %u pixels is above the budget of %llu pixels",
                      cinfo.image_width, cinfo.image_height, static_cast<unsigned long long>(maxPixels));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // libjpeg can convert YCCK to CMYK but neither of them to RGB, so four-ink images are fetched
    // as CMYK and converted after decoding. The other colour spaces come out directly as RGBA with
    // opaque alpha. Both outputs take four bytes a pixel, so one stride serves either.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // The output dimensions are valid only after jpeg_start_decompress.
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    pixels.resize(stride * static_cast<std::size_t>(height));
    // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
    // on each pass.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (cmyk) {
        // Adobe's CMYK JPEGs store inverted inks: each channel times black is already the colour.
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const unsigned k = pixels[i + 3];
            // Adding 127 before the division rounds to nearest. A channel of 200 with black at 128
            // gives (25600 + 127) / 255 = 100. The last byte is read as black first and then
            // overwritten with opaque alpha.
            for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * k + 127) / 255);
            pixels[i + 3] = 255;
        }
    }
    return true;
}

// The length test comes first so that short input never reaches the 8-byte comparison.
bool isPng(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), kSig, 8) == 0;
}

// Matches the start-of-image marker FF D8 and the FF that opens the next marker.
bool isJpeg(const std::vector<std::uint8_t>& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

}  // namespace

std::shared_ptr<Texture2D> Texture2D::decodeJpeg(const std::vector<std::uint8_t>& jpeg, std::string name,
                                                 std::uint64_t maxPixels) {
    if (!isJpeg(jpeg)) throw std::runtime_error("not a JPEG image");
    // Buffer and message live in this frame because a long jump inside decodeJpegInto would skip
    // the destructors of objects created there. A failed decode may leave them partly filled, and
    // the throw discards them.
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    char why[JMSG_LENGTH_MAX] = {};
    if (!decodeJpegInto(jpeg.data(), jpeg.size(), kMaxSize, maxPixels, pixels, w, h, why))
        throw std::runtime_error(std::string("cannot decode JPEG image: ") + why);
    return std::make_shared<Texture2D>(std::move(name), w, h, std::move(pixels));
}

// Goes by content alone; the name only labels the texture and plays no part in choosing the
// decoder.
std::shared_ptr<Texture2D> Texture2D::decodeImage(const std::vector<std::uint8_t>& bytes, std::string name,
                                                  std::uint64_t maxPixels) {
    if (isJpeg(bytes)) return decodeJpeg(bytes, std::move(name), maxPixels);
    if (isPng(bytes)) return decodePng(bytes, std::move(name), maxPixels);
    throw std::runtime_error("not a PNG or JPEG image");
}

// Decodes into a separate texture first, so a failure leaves this one's pixels and version alone.
// No pixel budget is passed, so only kMaxSize limits the image. Exceptions other than
// runtime_error, such as a failed allocation, still reach the caller.
bool Texture2D::LoadImage(const std::vector<std::uint8_t>& bytes) {
    std::shared_ptr<Texture2D> decoded;
    try {
        decoded = decodeImage(bytes, name());
    } catch (const std::runtime_error&) {
        return false;
    }
    m_width = decoded->m_width;
    m_height = decoded->m_height;
    // Takes over the decoded buffer without copying; pointers obtained earlier from data() no
    // longer refer to this texture's pixels.
    m_pixels = std::move(decoded->m_pixels);
    Apply();
    return true;
}

// Works on any RGBA buffer, including one whose rows have padding, since source rows are found by
// `stride`. Without alpha, the pixels are first packed into a tight three-byte copy.
std::vector<std::uint8_t> encodePngRgba(const std::uint8_t* rgba, int width, int height, int stride, bool withAlpha) {
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* src = rgba;
    int srcStride = stride;
    if (!withAlpha) {
        // The simplified writer takes the format as stored, so alpha is dropped here.
        rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
            std::uint8_t* d = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
            for (int x = 0; x < width; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        src = rgb.data();
        srcStride = width * 3;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call has no output buffer and only computes the encoded size; the second writes
    // into a buffer of that size and updates `size` to the bytes written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, src, srcStride, nullptr))
        throw std::runtime_error(std::string("cannot encode PNG: ") + image.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, src, srcStride, nullptr))
        throw std::runtime_error(std::string("cannot encode PNG: ") + image.message);
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> Texture2D::encodePng(bool withAlpha) const {
    return encodePngRgba(m_pixels.data(), m_width, m_height, m_width * 4, withAlpha);
}

}  // namespace rh::engine
