/*
 * Parses small catalogs from JSON text and checks what they answer to lookups and how they fail.
 * parse() turns each bundle into a location of its own, and the assets in that bundle point to it
 * as a dependency; locate() then finds locations by key or label, optionally narrowed to one type.
 * The failure tests expect a CatalogError whose text starts with the name passed as third
 * argument, followed by the place of the mistake.
 */
#include "platform/content/catalog.h"

#include <gtest/gtest.h>

namespace rh::content {
namespace {

// Both have the form of a SHA-256 in lower-case hex, 64 digits, which parse() requires. They
// differ so that a test can tell which bundle a hash came from.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// The hashes are spliced in by closing and reopening the raw string, so the JSON quotes around
// them belong to the neighbouring pieces. Only the last location has a "key"; the others are found
// under their id.
std::string twoBundleCatalog() {
    return R"({"catalogId": "cat1",
      "bundles": [
        {"name": "init", "file": "init_1.bundle", "sha256": ")" +
           kHashA + R"(", "size": 10},
        {"name": "super", "file": "super_2.bundle", "sha256": ")" +
           kHashB + R"(", "size": 20}],
      "locations": [
        {"id": "Assets/Init/Root.prefab", "type": "Template", "bundle": "init", "labels": ["Initialize"]},
        {"id": "Assets/Games/SuperRes/Lua/A.lua", "type": "DataAsset", "bundle": "super", "labels": ["SuperRes", "Lua"]},
        {"id": "Assets/Games/SuperRes/Img/b.png", "key": "b-image", "type": "Texture", "bundle": "super", "labels": ["SuperRes"]}]})";
}

// Follows one asset from its key to its bundle, which carries what a download needs: URL, bundle
// name and hash.
TEST(Catalog, ParsesBundlesLocationsAndDependencies) {
    auto cat = Catalog::parse(twoBundleCatalog(), "http://host/content/");
    EXPECT_EQ(cat.id(), "cat1");
    ASSERT_EQ(cat.bundles().size(), 2u);
    EXPECT_EQ(cat.bundles()[1].size, 20u);

    auto img = cat.locate("b-image");
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0]->internalId, "Assets/Games/SuperRes/Img/b.png");
    EXPECT_EQ(img[0]->resourceType, ResourceType::Texture);
    ASSERT_EQ(img[0]->dependencies.size(), 1u);
    const auto& dep = img[0]->dependencies[0];
    EXPECT_EQ(dep->resourceType, ResourceType::Bundle);
    // The URL is the base, one '/' and the bundle's file name, not its name.
    EXPECT_EQ(dep->internalId, "http://host/content/super_2.bundle");  // trailing '/' of the base dropped
    ASSERT_TRUE(dep->bundleRequest);
    EXPECT_EQ(dep->bundleRequest->bundleName, "super");
    EXPECT_EQ(dep->bundleRequest->hash, kHashB);
    // The dependency is the very location the bundle's own key answers.
    EXPECT_EQ(cat.locate("super").at(0), dep);
}

TEST(Catalog, LocatesKeysAndLabelsByType) {
    auto cat = Catalog::parse(twoBundleCatalog(), "file:///c");
    struct Case {
        std::string key;
        std::optional<ResourceType> type;
        std::vector<std::string> ids;
    };
    // Matches come back in catalog order. No type means any type, and a key that is unknown or has
    // nothing of the wanted type gives an empty list, not an error.
    const std::vector<Case> cases = {
        {"SuperRes", std::nullopt, {"Assets/Games/SuperRes/Lua/A.lua", "Assets/Games/SuperRes/Img/b.png"}},
        {"SuperRes", ResourceType::DataAsset, {"Assets/Games/SuperRes/Lua/A.lua"}},
        {"SuperRes", ResourceType::AudioClip, {}},
        {"Lua", std::nullopt, {"Assets/Games/SuperRes/Lua/A.lua"}},
        {"Assets/Init/Root.prefab", ResourceType::Template, {"Assets/Init/Root.prefab"}},
        {"Assets/Games/SuperRes/Img/b.png", std::nullopt, {}},  // the primary key is "b-image"
        {"init", ResourceType::Bundle, {"file:///c/init_1.bundle"}},
        {"nothing", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& loc : cat.locate(c.key, c.type)) got.push_back(loc->internalId);
        EXPECT_EQ(got, c.ids) << c.key;
    }
    // Each location adds its key and then its labels, and a label is listed only where it first
    // appears: SuperRes comes after A.lua and is not repeated after b-image. The bundle names
    // follow at the end.
    const std::vector<std::string> keys = {"Assets/Init/Root.prefab",
                                           "Initialize",
                                           "Assets/Games/SuperRes/Lua/A.lua",
                                           "SuperRes",
                                           "Lua",
                                           "b-image",
                                           "init",
                                           "super"};
    EXPECT_EQ(cat.keys(), keys);
}

TEST(Catalog, MalformedCatalogNamesFileAndPlace) {
    // One valid bundle, reused so that the location cases get past the bundle checks and fail only
    // on their own mistake. Used twice in one list, it gives the duplicate, reported at the second
    // one, bundles[1].
    const std::string b = R"({"name": "x", "file": "x.bundle", "sha256": ")" + kHashA + R"(", "size": 1})";
    struct Case {
        std::string json;
        std::string expected;
    };
    // Indexes in the expected place count from 0. The size -1 case pins only the place, while size
    // 0 also pins the reason, because the shorter text is a prefix of both.
    const std::vector<Case> cases = {
        {"{\"bundles\": [", "remote.json: offset"},
        {"[]", "remote.json: top level: expected an object"},
        {R"({"locations": []})", "remote.json: top level: missing \"bundles\""},
        {R"({"bundles": [{"name": "../up", "file": "f", "sha256": ")" + kHashA + R"(", "size": 1}], "locations": []})",
         "remote.json: bundles[0].name: invalid bundle name '../up'"},
        {R"({"bundles": [{"name": "x", "file": "a/b", "sha256": ")" + kHashA + R"(", "size": 1}], "locations": []})",
         "remote.json: bundles[0].file: invalid file name 'a/b'"},
        {R"({"bundles": [{"name": "x", "file": "f", "sha256": "ABC", "size": 1}], "locations": []})",
         "remote.json: bundles[0].sha256"},
        {R"({"bundles": [{"name": "x", "file": "f", "sha256": ")" + kHashA + R"(", "size": -1}], "locations": []})",
         "remote.json: bundles[0].size"},
        {R"({"bundles": [{"name": "x", "file": "f", "sha256": ")" + kHashA + R"(", "size": 0}], "locations": []})",
         "remote.json: bundles[0].size: a bundle of size 0"},
        {R"({"bundles": [)" + b + R"(], "locations": [{"id": "a", "type": "Sound", "bundle": "x"}]})",
         "remote.json: locations[0].type: unknown resource type 'Sound'"},
        {R"({"bundles": [)" + b + R"(], "locations": [{"id": "a", "type": "Texture", "bundle": "y"}]})",
         "remote.json: locations[0].bundle: unknown bundle 'y'"},
        {R"({"bundles": [)" + b + R"(], "locations": [{"id": "a", "type": "Texture", "bundle": "x", "labels": [1]}]})",
         "remote.json: locations[0].labels[0]: expected a string"},
        {R"({"bundles": [)" + b + "," + b + R"(], "locations": []})", "remote.json: bundles[1].name: duplicate bundle"},
    };
    for (const auto& c : cases) {
        try {
            Catalog::parse(c.json, "file:///x", "remote.json");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const CatalogError& e) {
            // rfind with position 0 can match only at the very start, so this is a prefix test;
            // the rest of the message is free to change.
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
        }
    }
}

// Nesting is bounded while parsing, so a hostile catalog is a clear error instead of a stack overflow.
TEST(Catalog, DeepNestingIsAnErrorNamingTheFile) {
    // The first text never closes its brackets, so the depth limit has to strike before the parser
    // reaches the end and reports a syntax error. The second is balanced. The third has both
    // required members and only 600 levels below "locations", which holds the limit to about that
    // depth or less.
    for (const std::string& json : {std::string(2'000'000, '['), std::string(100'000, '[') + std::string(100'000, ']'),
                                    R"({"bundles": [], "locations": )" + std::string(600, '[') + std::string(600, ']') +
                                        "}"}) {
        try {
            Catalog::parse(json, "file:///site", "remote/catalog.json");
            ADD_FAILURE() << "accepted";
        } catch (const CatalogError& e) {
            // The name is used whole, folder included, in front of the message.
            EXPECT_EQ(std::string(e.what()).rfind("remote/catalog.json: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("nesting deeper than"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace rh::content
