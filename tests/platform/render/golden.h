// Golden images: a rendered frame compared with a PNG under tests/platform/render/golden within a small
// per-channel tolerance. RH_BLESS=1 in the environment writes the frame as the new golden image instead
// (scripts/bless-golden does that for every scene). A failed comparison writes <name>.actual.png and
// <name>.diff.png (differing pixels red over a dimmed copy) into the test's working directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/engine/texture.h"
#include "platform/render/raster.h"
#include "platform/render/screenshot.h"

namespace rh::render::testing {

inline std::string goldenPath(const std::string& name) { return std::string(RH_TEST_DIR) + "/golden/" + name + ".png"; }

// Largest per-channel difference allowed (font hinting and rounding may move a little).
constexpr int kTolerance = 8;

inline ::testing::AssertionResult matchesGolden(const FrameBuffer& frame, const std::string& name) {
    const std::string path = goldenPath(name);
    if (const char* bless = std::getenv("RH_BLESS"); bless && *bless == '1') {
        writePng(frame, path, true);
        return ::testing::AssertionSuccess() << "blessed " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        writePng(frame, name + ".actual.png", true);
        return ::testing::AssertionFailure() << "no golden image " << path << " (run scripts/bless-golden)";
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = engine::Texture2D::decodePng(bytes, name);
    if (golden->width() != frame.width || golden->height() != frame.height) {
        writePng(frame, name + ".actual.png", true);
        return ::testing::AssertionFailure() << name << ": size " << frame.width << "x" << frame.height
                                             << " against the golden " << golden->width() << "x" << golden->height();
    }
    FrameBuffer diff(frame.width, frame.height);
    int bad = 0, worst = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(frame.pixels[i + c]) - int(golden->pixels()[i + c])));
        worst = std::max(worst, d);
        const bool off = d > kTolerance;
        bad += off;
        for (int c = 0; c < 3; ++c) diff.pixels[i + c] = off ? (c == 0 ? 255 : 0) : frame.pixels[i + c] / 3;
        diff.pixels[i + 3] = 255;
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    writePng(frame, name + ".actual.png", true);
    writePng(diff, name + ".diff.png", true);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ by more than " << kTolerance
                                         << " (worst " << worst << "); wrote " << name << ".actual.png and " << name
                                         << ".diff.png in " << std::filesystem::current_path();
}

}  // namespace rh::render::testing
