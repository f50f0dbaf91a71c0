// The pure rules of the start-up chain: the version comparison, the label match, the scaler weight, the
// size text and the splitting of the two content-host files.
#include <gtest/gtest.h>

#include "boot/catalog_refresh.h"
#include "boot/package_download.h"
#include "boot/retry.h"
#include "boot/update_game.h"
#include "boot/version_gate.h"
#include "platform/content/catalog.h"

namespace rh::boot {
namespace {

// The waits between content-host attempts: none after the first failure, then 0.5 s doubling to 30 s,
// each within 20 % either way; one seed gives one sequence.
TEST(RetryRule, BackOffDoublesToThirtySecondsWithJitter) {
    RetryRandom random(7);
    EXPECT_EQ(backOffSeconds(1, random), 0.0f);
    const float bases[] = {0.5f, 1, 2, 4, 8, 16, 30, 30, 30};
    for (int i = 0; i < 9; ++i) {
        const float wait = backOffSeconds(i + 2, random);
        EXPECT_GE(wait, bases[i] * 0.8f) << "after " << i + 2 << " failures";
        EXPECT_LE(wait, bases[i] * 1.2f) << "after " << i + 2 << " failures";
    }
    const float far = backOffSeconds(1'000'000, random);
    EXPECT_GE(far, 24.0f);
    EXPECT_LE(far, 36.0f);

    auto sequence = [](std::uint32_t seed) {
        RetryRandom r(seed);
        std::vector<float> out;
        for (int f = 1; f < 12; ++f) out.push_back(backOffSeconds(f, r));
        out.push_back(jittered(3.0f, r));
        return out;
    };
    EXPECT_EQ(sequence(5), sequence(5));
    EXPECT_NE(sequence(5), sequence(6));

    // The variation spreads over the whole band, not just a part of it.
    float lo = 2, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        const float f = jittered(1.0f, random);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_GE(lo, 0.8f);
    EXPECT_LT(lo, 0.81f);
    EXPECT_LE(hi, 1.2f);
    EXPECT_GT(hi, 1.19f);
}

TEST(VersionRule, WorkedExamplesAndEdgeCases) {
    using O = VersionOutcome;
    struct Case {
        const char* minimum;
        const char* app;
        O outcome;
    } cases[] = {
        {"1.2.0", "1.2.5", O::GameStart},   // parts 0 and 1 equal, part 2 not compared
        {"1.3.0", "1.2.9", O::Dialog},      // part 1 smaller
        {"2.0.0", "10.0.0", O::GameStart},  // numbers, not text
        {"1.2.0", "1", O::Dialog},          // the app has no part 1
        {"5", "0.1", O::GameStart},         // nothing compared
        {"5", "", O::GameStart},
        {"1.2.3", "1.2.0", O::GameStart},  // the last minimum part is never compared
        {"1.10.0", "1.9.0", O::Dialog},    // 9 < 10
        {"1.2.0", "1.2", O::GameStart},    // both compared parts equal
        {"1.2.0", "0.9.9", O::Dialog},     // part 0 decides
        {"1.2.0", "2.0", O::GameStart},
        {"1.2.0.0", "1.2", O::Dialog},       // part 2 compared, the app lacks it
        {"1.2.0", "1.2.0\n", O::GameStart},  // line end of a version, not compared
        {"1.x.0", "1.2.0", O::Malformed},    // a compared part that is not a number
        {"1..0", "1.2.0", O::Malformed},
        {"1.2.0", "1.beta", O::Malformed},
        {"1.nan.0", "1.2.0", O::Malformed},  // not a number, though the float reader takes it
        {"1.inf.0", "1.2.0", O::Malformed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.minimum, c.app).outcome, c.outcome) << c.minimum << " vs app " << c.app;
    }
}

TEST(SplitAll, KeepsEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitAll("1.0*https://s/a\n", '*'), (V{"1.0", "https://s/a\n"}));
    EXPECT_EQ(splitAll("SuperRes*", '*'), (V{"SuperRes", ""}));
    EXPECT_EQ(splitAll("", '*'), (V{""}));
    EXPECT_EQ(splitAll("a**b", '*'), (V{"a", "", "b"}));
}

TEST(SizeText, KilobytesBelowOneMebibyteElseMegabytes) {
    struct Case {
        std::uint64_t downloaded, total;
        const char* text;
    } cases[] = {
        {2000000, 5000000, "1M/4M"}, {1048575, 1048575, "1023K/1023k"},  // just below 1 MiB: K units
        {0, 1048575, "0K/1023k"},    {1048575, 1048576, "0M/1M"},        // 1 MiB: M units, not yet done
        {1048576, 1048576, "1M/1M"}, {0, 0, "0K/0k"},
        {512, 2048, "0K/2k"},
    };
    for (const auto& c : cases) EXPECT_EQ(sizeText(c.downloaded, c.total), c.text) << c.downloaded << "/" << c.total;
}

TEST(MatchWeight, HeightFromSixteenByNineOn) {
    struct Case {
        int w, h;
        float weight;
    } cases[] = {{1920, 1080, 1.0f}, {1280, 720, 1.0f},  {2340, 1080, 1.0f},
                 {1024, 768, 0.0f},  {1080, 1920, 0.0f}, {1919, 1080, 0.0f}};
    for (const auto& c : cases) EXPECT_EQ(matchWeightFor(c.w, c.h), c.weight) << c.w << "x" << c.h;
}

std::shared_ptr<content::Location> loc(const std::string& id, std::vector<content::LocationPtr> deps = {}) {
    auto l = std::make_shared<content::Location>();
    l->internalId = id;
    l->primaryKey = id;
    l->dependencies = std::move(deps);
    return l;
}

std::vector<std::string> ids(const LocationList& list) {
    std::vector<std::string> out;
    for (const auto& l : list) out.push_back(l->internalId);
    return out;
}

TEST(LabelMatch, OrderOfLabelsThenLocationsEachOnce) {
    const LocationList all = {loc("Assets/Games/SuperRes/a.lua"), loc("Assets/Games/GameUpdateRes/u.lua"),
                              loc("Assets/Games/SuperRes/a.lua"),  // reached through a second key
                              loc("Assets/Games/SuperResExtra/b.lua"), loc("nolabel")};
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(collectLabelLocations({"GameUpdateRes", "SuperRes"}, all)),
              (V{"Assets/Games/GameUpdateRes/u.lua", "Assets/Games/SuperRes/a.lua"}));
    // The same label twice: listed twice, collected once.
    EXPECT_EQ(ids(collectLabelLocations({"SuperRes", "SuperRes"}, all)), (V{"Assets/Games/SuperRes/a.lua"}));
    // Case-sensitive substring of label + "/".
    EXPECT_TRUE(collectLabelLocations({"superres"}, all).empty());
    // An empty label (a label file ending with '*') matches every internal id that holds a "/".
    EXPECT_EQ(collectLabelLocations({""}, all).size(), 3u);
    EXPECT_TRUE(collectLabelLocations({}, all).empty());
}

TEST(BundleLocations, EachBundleOnceInOrderOfFirstSight) {
    auto bundle = [](const std::string& id) {
        auto b = loc(id);
        b->resourceType = content::ResourceType::Bundle;
        b->bundleRequest = content::BundleRequest{id, "", "", 0};
        return b;
    };
    auto b1 = bundle("http://h/b1.bundle"), b2 = bundle("http://h/b2.bundle");
    const LocationList list = {loc("A/x", {b1}), loc("A/y", {b1, b2}), b2, b1};
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(bundleLocationsOf(list)), (V{"http://h/b1.bundle", "http://h/b2.bundle"}));
}

}  // namespace
}  // namespace rh::boot
