/*
 * Turns WAV, PNG and JSON bytes into clips, textures and atlases, and checks both the decoded
 * values and the refusals. Bad input has to surface as std::runtime_error; the WAV and nesting
 * tests also look for a fragment of the message, so a refusal for some other reason does not pass.
 * Atlases go through their factory in two steps: dependencies() names the texture the JSON asks
 * for, then create() receives that texture in an AssetDependencies under the same id. The tests
 * share no state.
 */
#include "platform/content/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "content_fixture.h"

namespace rh::content {
namespace {

// Copies by the string's size, so the zero bytes inside WAV headers survive.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Assets, WavLengthComesFromTheHeader) {
    struct Case {
        int channels, rate, bits, frames;
        bool extraChunk;
        float length;
    };
    // The length is frames divided by rate, whatever the channels and bits: 11025 frames at 22050
    // Hz give 0.5 s. A data chunk of 0 frames is a valid clip of length 0.
    const std::vector<Case> cases = {
        {1, 8000, 8, 4000, false, 0.5f},
        {2, 44100, 16, 44100, false, 1.0f},
        {2, 22050, 16, 11025, true, 0.5f},  // an odd chunk before the data, padded to even size
        {1, 48000, 16, 0, false, 0.0f},
    };
    for (const auto& c : cases) {
        auto clip =
            AudioClip::decodeWav(bytesOf(test::makeWav(c.channels, c.rate, c.bits, c.frames, c.extraChunk)), "clip");
        EXPECT_FLOAT_EQ(clip->length(), c.length) << c.channels << "ch " << c.rate;
        EXPECT_EQ(clip->channels(), c.channels);
        EXPECT_EQ(clip->frequency(), c.rate);
        // samples() counts frames, not single values: the third case holds 11025 frames in two
        // channels and must answer 11025, not 22050.
        EXPECT_EQ(clip->samples(), c.frames);
    }
}

TEST(Assets, MalformedWavIsRejected) {
    const std::string good = test::makeWav(1, 8000, 16, 100);
    // The data chunk still announces 200 bytes (100 frames of 2 bytes), but only 190 are left.
    std::string truncated = good.substr(0, good.size() - 10);
    std::string notPcm = good;
    // Byte 20 is the low byte of the format tag: 12 bytes of RIFF/WAVE header and 8 of chunk
    // header come before it.
    notPcm[20] = 2;  // ADPCM
    // The explicit 12 is needed because the literal contains zero bytes; without it the string
    // would end after the fifth character.
    const std::string noFmt("RIFF\x04\0\0\0WAVE", 12);
    for (const auto& [bytes, what] :
         std::vector<std::pair<std::string, std::string>>{{"RIFX", "not a RIFF/WAVE file"},
                                                          {truncated, "runs past the end"},
                                                          {notPcm, "is not PCM or float"},
                                                          {noFmt, "without a data chunk"}}) {
        try {
            AudioClip::decodeWav(bytesOf(bytes), "x");
            // Reached only when decodeWav accepted the bytes, so a missing exception fails the
            // test too.
            ADD_FAILURE() << what;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
        }
    }
}

// Headers whose fields disagree would make the mixer read past the samples: refused at load.
TEST(Assets, InconsistentWavHeadersAreRejected) {
    std::ifstream in(RH_SOURCE_DIR "/tests/fixtures/hostile/block_align_1.wav", std::ios::binary);
    const Bytes hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fixture that could not be opened reads as empty and stops here, before put16 writes at
    // fixed offsets up to byte 35.
    ASSERT_GT(hostile.size(), 44u);
    struct Case {
        const char* what;
        int channels, bits, blockAlign, tag;
        // A consistent block is channels * bits / 8 bytes. Two channels of 16 bits need 4 but the
        // second case states 1; one channel of 16 bits needs 2 but the last states 4. The other
        // two patched cases have a matching or rounded-up block and fail on the bit depth.
        const char* error;
    } cases[] = {{"the fixture", -1, -1, -1, -1, "inconsistent"},
                 {"16 bits, block 1", 2, 16, 1, 1, "inconsistent"},
                 {"12 bits", 1, 12, 2, 1, "12 bits"},
                 {"float of 16 bits", 1, 16, 2, 3, "16 bits"},
                 {"block too large", 1, 16, 4, 1, "inconsistent"}};
    for (auto c : cases) {
        Bytes b = hostile;
        // Writes v as two little-endian bytes, the byte order of WAV header fields.
        auto put16 = [&b](size_t at, int v) {
            b[at] = static_cast<std::uint8_t>(v & 0xff);
            b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        // The -1 case leaves the fixture's own header as it is on disk.
        if (c.channels >= 0) {
            put16(20, c.tag);
            put16(22, c.channels);
            put16(32, c.blockAlign);
            put16(34, c.bits);
        }
        try {
            AudioClip::decodeWav(b, "x");
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // A clip built directly from such fields reads silence past its data instead of memory.
    AudioClip clip("direct", {2, 8000, 32, 1, false}, Bytes(16, 0x7f));
    for (int frame = 0; frame < clip.samples(); ++frame)
        for (int ch = 0; ch < 2; ++ch) EXPECT_TRUE(std::isfinite(clip.sample(frame, ch)));
    // The filler bytes are nonzero, so an exact 0 shows that the value did not come from the data;
    // being finite would not prove that.
    EXPECT_EQ(clip.sample(clip.samples() - 1, 1), 0.0f);
}

TEST(Assets, PngDecodesToRgbaWithBottomUpPixelAccess) {
    auto tex = Texture2D::decodePng(bytesOf(test::makePng(5, 3)), "t");
    EXPECT_EQ(tex->width(), 5);
    EXPECT_EQ(tex->height(), 3);
    ASSERT_EQ(tex->pixels().size(), 5u * 3u * 4u);
    // Row 0 of the file is the top row; GetPixel counts y from the bottom.
    EXPECT_EQ(tex->GetPixel(4, 2), engine::Color(4 / 255.0f, 0, 7 / 255.0f, 1));
    // y 0 is the last row of the file, so green is 2 in a picture of height 3. makePng stores x in
    // red and y in green, which makes a flipped or swapped axis show up.
    EXPECT_EQ(tex->GetPixel(1, 0), engine::Color(1 / 255.0f, 2 / 255.0f, 7 / 255.0f, 1));
    // x 5 is one past the last column: the answer is a clear colour, not an exception.
    EXPECT_EQ(tex->GetPixel(5, 0), engine::Color::clear());
    EXPECT_THROW(Texture2D::decodePng(bytesOf("\x89PNG but not really"), "bad"), std::runtime_error);
}

TEST(Assets, AtlasSpritesAreCutFromTheirTexture) {
    auto factories = AssetFactories::withDefaults();
    const auto* atlasFactory = factories.find(ResourceType::SpriteAtlas);
    ASSERT_NE(atlasFactory, nullptr);
    Location loc;
    loc.internalId = "Assets/UI/icons.spriteatlas";
    const std::string json = R"({"texture": "Assets/UI/icons.png",
        "sprites": [{"name": "coin", "rect": [0, 0, 2, 2]}, {"name": "gem", "rect": [2, 0, 3, 3], "pivot": [0, 0]}]})";
    // The id returned here must equal the one given to deps.add below, since create() looks the
    // texture up by it.
    EXPECT_EQ(atlasFactory->dependencies(bytesOf(json), loc), std::vector<std::string>{"Assets/UI/icons.png"});

    AssetDependencies deps;
    auto tex = Texture2D::decodePng(bytesOf(test::makePng(5, 3)), "icons");
    deps.add("Assets/UI/icons.png", tex);
    auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(atlasFactory->create(bytesOf(json), loc, deps));
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->name(), "icons");
    EXPECT_EQ(atlas->spriteCount(), 2);
    auto gem = atlas->GetSprite("gem");
    ASSERT_TRUE(gem);
    EXPECT_EQ(gem->texture(), tex);
    // The gem touches the texture's right and top edges exactly (2 + 3 = 5 wide, 3 high), so the
    // bounds check has to allow equality.
    EXPECT_EQ(gem->rect(), engine::Rect(2, 0, 3, 3));
    EXPECT_EQ(gem->pivot(), engine::Vector2(0, 0));
    EXPECT_FALSE(atlas->GetSprite("ruby"));

    // One pixel too wide: 6 against a texture of width 5.
    const std::string outside =
        R"({"texture": "Assets/UI/icons.png", "sprites": [{"name": "big", "rect": [0, 0, 6, 1]}]})";
    EXPECT_THROW(atlasFactory->create(bytesOf(outside), loc, deps), std::runtime_error);
    // The id is present but holds a Material, so finding an entry is not enough; its type has to
    // fit as well.
    AssetDependencies wrong;
    wrong.add("Assets/UI/icons.png", std::make_shared<Material>("m", "default", engine::Color::white()));
    EXPECT_THROW(atlasFactory->create(bytesOf(json), loc, wrong), std::runtime_error);
}

// Material, atlas and sprite-set files nested 100,000 deep are refused while parsing.
TEST(Assets, DeeplyNestedJsonIsRefused) {
    auto factories = AssetFactories::withDefaults();
    Location loc;
    loc.internalId = "Assets/UI/deep";
    // The brackets are balanced, so depth is what the parser has to object to, not a syntax error.
    const std::string deep = R"({"texture": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    for (ResourceType type : {ResourceType::Material, ResourceType::SpriteAtlas, ResourceType::SpriteAsset}) {
        SCOPED_TRACE(std::string(resourceTypeName(type)));
        const auto* f = factories.find(type);
        ASSERT_NE(f, nullptr);
        try {
            // dependencies may be unset for a type. Either call may be the one that throws, as
            // both parse the same JSON.
            if (f->dependencies) f->dependencies(bytesOf(deep), loc);
            // The dependencies are empty, so the message check below also rules out a refusal over
            // a missing texture.
            f->create(bytesOf(deep), loc, AssetDependencies{});
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("nesting deeper than"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace rh::content
