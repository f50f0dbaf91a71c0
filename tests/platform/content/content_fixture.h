#pragma once
// Fixture pieces for the engine-side content tests: a Player to step, sample assets (PNG, WAV), a
// stand-in for the host's DataAsset, and packing of a source folder with reelpack.

#include <png.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "pack.h"
#include "platform/content/content_system.h"
#include "platform/engine/player.h"
#include "test_util.h"

namespace rh::content::test {

// What the host's DataAsset is to the content layer: an object with the item's bytes.
class TestData : public engine::Object {
public:
    TestData(std::string name, Bytes bytes) : engine::Object(std::move(name)), bytes(std::move(bytes)) {}
    std::string text() const { return {bytes.begin(), bytes.end()}; }
    Bytes bytes;
};

inline void registerTestData(AssetFactories& f) {
    f.set(ResourceType::DataAsset,
          {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
               return std::static_pointer_cast<engine::Object>(std::make_shared<TestData>(assetNameOf(l), b));
           }});
}

// A w x h RGBA PNG whose pixel (x, y) (top row first) is (x, y, 7, 255).
inline std::string makePng(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A PCM WAVE file; `extraChunk` adds an odd-sized chunk before the data to exercise padding.
inline std::string makeWav(int channels, int rate, int bits, int frames, bool extraChunk = false) {
    auto le = [](std::string& s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const int blockAlign = channels * bits / 8;
    std::string fmt, body;
    le(fmt, 1, 2);
    le(fmt, static_cast<std::uint32_t>(channels), 2);
    le(fmt, static_cast<std::uint32_t>(rate), 4);
    le(fmt, static_cast<std::uint32_t>(rate * blockAlign), 4);
    le(fmt, static_cast<std::uint32_t>(blockAlign), 2);
    le(fmt, static_cast<std::uint32_t>(bits), 2);
    std::string out = "RIFF";
    std::string rest = "WAVEfmt ";
    le(rest, 16, 4);
    rest += fmt;
    if (extraChunk) {
        rest += "LIST";
        le(rest, 3, 4);
        rest += std::string("abc") + '\0';  // 3 bytes and one pad byte
    }
    rest += "data";
    le(rest, static_cast<std::uint32_t>(frames * blockAlign), 4);
    rest += std::string(static_cast<std::size_t>(frames * blockAlign), '\x10');
    le(out, static_cast<std::uint32_t>(rest.size()), 4);
    return out + rest;
}

// Runs frames until `done` holds (transfers finish on worker threads; completions run in Step).
inline bool stepUntil(engine::Player& player, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        player.Step(1.0f / 60.0f);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace rh::content::test
