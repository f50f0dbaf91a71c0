// Images from bytes: PNG and JPEG decoding, and Texture2D.LoadImage.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/engine/texture.h"
#include "tests/support/jpeg.h"

namespace rh::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth colours (JPEG keeps them within a few levels): red rises to the right, green down the rows.
void gradient(int x, int y, std::uint8_t* rgb) {
    rgb[0] = static_cast<std::uint8_t>(x * 8);
    rgb[1] = static_cast<std::uint8_t>(y * 8);
    rgb[2] = 128;
}

TEST(ImageTest, JpegsOfEveryCommonKindDecodeToOpaqueRgbaTopRowFirst) {
    struct Case {
        const char* what;
        bool gray, progressive;
        int w, h;
    } cases[] = {{"baseline colour", false, false, 32, 16},
                 {"progressive colour", false, true, 32, 16},
                 {"grayscale", true, false, 16, 24},
                 {"odd size", false, false, 17, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes jpeg = testing::makeJpeg(c.w, c.h, gradient, c.gray, c.progressive);
        for (auto decode : {&Texture2D::decodeJpeg, &Texture2D::decodeImage}) {
            auto tex = decode(jpeg, "photo", 0);
            // A pixel budget below the image's size refuses it before decoding; at its size it passes.
            EXPECT_THROW(decode(jpeg, "photo", uint64_t(c.w) * uint64_t(c.h) - 1), std::runtime_error);
            EXPECT_EQ(decode(jpeg, "photo", uint64_t(c.w) * uint64_t(c.h))->width(), c.w);
            ASSERT_EQ(tex->width(), c.w);
            ASSERT_EQ(tex->height(), c.h);
            EXPECT_EQ(tex->name(), "photo");
            int worst = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    std::uint8_t want[3];
                    gradient(x, y, want);
                    const std::uint8_t* p = tex->data() + (static_cast<std::size_t>(y) * c.w + x) * 4;
                    EXPECT_EQ(p[3], 255);
                    if (c.gray) {
                        EXPECT_EQ(p[0], p[1]);
                        EXPECT_EQ(p[1], p[2]);
                        worst = std::max(worst, std::abs(p[0] - want[0]));
                    } else {
                        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(p[k] - want[k]));
                    }
                }
            EXPECT_LE(worst, 12);  // lossy, but the picture is the one encoded, the right way up
        }
    }
}

TEST(ImageTest, BytesThatAreNoImageAreRefused) {
    Bytes jpeg = testing::makeJpeg(8, 8, gradient);
    Bytes header(jpeg.begin(), jpeg.begin() + 3);  // the signature and nothing more
    Bytes damaged = jpeg;
    for (std::size_t i = 4; i < 40 && i < damaged.size(); ++i) damaged[i] = 0x00;  // the header's markers gone
    for (const Bytes& bad : {Bytes{}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, header, damaged})
        EXPECT_THROW(Texture2D::decodeImage(bad, "x"), std::runtime_error);
    EXPECT_THROW(Texture2D::decodeJpeg(Texture2D(2, 2).encodePng(), "x"), std::runtime_error);
}

TEST(ImageTest, LoadImageResizesToTheDecodedImageOrLeavesTheTextureAsItWas) {
    Texture2D tex(2, 2);
    tex.SetPixel(0, 0, Color(1, 0, 0, 1));
    const auto v0 = tex.version();
    ASSERT_TRUE(tex.LoadImage(testing::makeJpeg(20, 10, gradient)));
    EXPECT_EQ(tex.width(), 20);
    EXPECT_EQ(tex.height(), 10);
    EXPECT_EQ(tex.pixels().size(), 20u * 10u * 4u);
    EXPECT_GT(tex.version(), v0);  // applied: what the renderer derived from the old pixels is rebuilt

    Texture2D small(3, 1);
    small.SetPixel(2, 0, Color(0, 0, 1, 1));
    ASSERT_TRUE(tex.LoadImage(small.encodePng()));
    EXPECT_EQ(tex.width(), 3);
    EXPECT_EQ(tex.GetPixel(2, 0), Color(0, 0, 1, 1));

    const auto v1 = tex.version();
    EXPECT_FALSE(tex.LoadImage(Bytes{'n', 'o', 'p', 'e'}));
    EXPECT_EQ(tex.width(), 3);
    EXPECT_EQ(tex.GetPixel(2, 0), Color(0, 0, 1, 1));
    EXPECT_EQ(tex.version(), v1);
}

}  // namespace
}  // namespace rh::engine
