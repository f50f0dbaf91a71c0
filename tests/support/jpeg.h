// JPEG files made in tests: RGB or grayscale pixels encoded by libjpeg-turbo, baseline or progressive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace rh::testing {

// `pixel(x, y, rgb)` fills the colour of (x, y), y counting down from the top row.
inline std::vector<std::uint8_t> makeJpeg(int w, int h, const std::function<void(int, int, std::uint8_t*)>& pixel,
                                          bool gray = false, bool progressive = false, int quality = 95) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = gray ? 1 : 3;
    c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t rgb[3];
            pixel(x, y, rgb);
            if (gray)
                row[static_cast<std::size_t>(x)] = rgb[0];
            else
                for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(x) * 3 + k] = rgb[k];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace rh::testing
