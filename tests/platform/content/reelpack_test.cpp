#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "pack.h"
#include "platform/content/bundle_archive.h"
#include "platform/content/catalog.h"
#include "platform/content/sha256.h"
#include "platform/content/signature.h"
#include "test_util.h"

namespace rh::content {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Yields four packed assets (one prefab, two Lua scripts and b.txt) and two site files.
// unlisted.lua lies beside listed files but under no listed path, so it must not be packed. The
// labels Initialize and SuperRes and the EntryPoint.lua script are what keeps the pack free of
// warnings.
void writeSource(const fs::path& src) {
    writeFile(src / "reelpack.json", R"({"bundles": [
        {"name": "init", "labels": ["Initialize"], "paths": ["Assets/Init"]},
        {"name": "super", "labels": ["SuperRes", "Scripts"], "paths": ["Assets/Games/SuperRes/Lua", "Assets/Games/SuperRes/b.txt"]}],
      "site": "site"})");
    writeFile(src / "Assets/Init/Root.prefab", R"({"root": {"name": "Root"}})");
    writeFile(src / "Assets/Games/SuperRes/Lua/EntryPoint.lua", "print('entry')");
    writeFile(src / "Assets/Games/SuperRes/Lua/sub/Mod.lua", "return {}");
    writeFile(src / "Assets/Games/SuperRes/b.txt", "bee");
    writeFile(src / "Assets/Games/SuperRes/unlisted.lua", "-- not in any bundle");
    writeFile(src / "site/MinimumVersion.txt", "1.0.0");
    writeFile(src / "site/deep/x.txt", "x");
}

// Maps each file's path relative to dir to its content. Relative keys make two output folders
// comparable, and the map's ordering removes any influence of the order in which the folder is
// walked. Empty folders do not show up.
std::map<std::string, std::string> folderBytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().lexically_relative(dir).generic_string()] = test::readFile(e.path());
    return out;
}

TEST(Reelpack, PacksCatalogBundlesAndSite) {
    TempDir dir;
    writeSource(dir / "src");
    auto summary = reelpack::pack(dir / "src", dir / "out");
    EXPECT_EQ(summary.assetCount, 4u);
    EXPECT_EQ(summary.siteFileCount, 2u);

    const std::string catalogBytes = test::readFile(dir / "out/catalog.json");
    // The hash file holds just the hex digest of the catalog's exact bytes, without a line break.
    EXPECT_EQ(test::readFile(dir / "out/catalog.hash"), sha256Hex(catalogBytes));
    EXPECT_EQ(test::readFile(dir / "out/MinimumVersion.txt"), "1.0.0");
    // Site files land at the top of the output without the "site" folder name, but keep their
    // subfolders.
    EXPECT_EQ(test::readFile(dir / "out/deep/x.txt"), "x");

    // The catalog is parsed with the output folder's URL as its base, the way a client would read
    // a published pack.
    auto cat = Catalog::parse(catalogBytes, test::fileUrl(dir / "out"));
    std::vector<std::string> ids;
    // A label finds all the assets of its bundle; the comparison below also fixes their order.
    for (const auto& loc : cat.locate("SuperRes")) ids.push_back(loc->internalId);
    EXPECT_EQ(ids, (std::vector<std::string>{"Assets/Games/SuperRes/Lua/EntryPoint.lua",
                                             "Assets/Games/SuperRes/Lua/sub/Mod.lua", "Assets/Games/SuperRes/b.txt"}));
    auto root = cat.locate("Initialize");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0]->resourceType, ResourceType::Template);
    EXPECT_EQ(root[0]->primaryKey, "Assets/Init/Root.prefab");

    // Bundle files are named by content and hold the assets under their internal ids.
    for (const auto& b : cat.bundles()) {
        // The name carries the first 16 of the digest's 64 hex digits, while the catalog entry
        // keeps the full digest for checking the file.
        EXPECT_EQ(b.file, b.name + "_" + b.sha256.substr(0, 16) + ".bundle");
        const std::string bytes = test::readFile(dir / "out" / b.file);
        EXPECT_EQ(bytes.size(), b.size);
        EXPECT_EQ(sha256Hex(bytes), b.sha256);
    }
    auto superBundle = cat.bundle("super");
    auto bytes = test::readFile(dir / "out" / superBundle->file);
    auto archive = BundleArchive::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entries(),
              (std::vector<std::string>{"Assets/Games/SuperRes/Lua/EntryPoint.lua",
                                        "Assets/Games/SuperRes/Lua/sub/Mod.lua", "Assets/Games/SuperRes/b.txt"}));
    auto entry = archive->read("Assets/Games/SuperRes/Lua/EntryPoint.lua");
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::string(entry->begin(), entry->end()), "print('entry')");
    EXPECT_FALSE(archive->read("Assets/Games/SuperRes/unlisted.lua"));
}

// Packs the source twice with only a file time changed, then twice more after an edit, so equal
// input and changed input are both covered.
TEST(Reelpack, SameInputGivesSameBytes) {
    TempDir dir;
    writeSource(dir / "src");
    reelpack::pack(dir / "src", dir / "out1");
    // Different file times must not matter.
    fs::last_write_time(dir / "src/Assets/Games/SuperRes/b.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(50));
    reelpack::pack(dir / "src", dir / "out2");
    EXPECT_EQ(folderBytes(dir / "out1"), folderBytes(dir / "out2"));

    // A changed asset gives a new bundle file name and leaves the other bundle alone.
    writeFile(dir / "src/Assets/Games/SuperRes/b.txt", "bee2");
    auto s3 = reelpack::pack(dir / "src", dir / "out3");
    // Despite the folder's name, this pack is made after the edit, so it has to match out3 and not
    // out1.
    auto s1 = reelpack::pack(dir / "src", dir / "out1b");
    EXPECT_EQ(s3.bundleFiles, s1.bundleFiles);
    // out1 still holds the first pack, from before b.txt was changed.
    auto before = folderBytes(dir / "out1");
    EXPECT_TRUE(before.count(s3.bundleFiles[0]));   // "init" unchanged
    EXPECT_FALSE(before.count(s3.bundleFiles[1]));  // "super" is a new version
}

TEST(Reelpack, ErrorsNameTheCulprit) {
    struct Case {
        const char* what;
        std::string manifest;            // empty: no manifest at all
        std::vector<std::string> files;  // created under SRC
        std::string expected;            // part of the message
    };
    // Expected texts are parts of the message. In "bad json", 2:16 is line and column counted from
    // 1: the second of the two commas is the sixteenth character of the second line. In "two
    // bundles", a reaches d/ok.lua through its folder and b names the file itself, and the overlap
    // is still found. In "site clash", the site file would take the place of the generated
    // catalog.
    const std::vector<Case> cases = {
        {"no manifest", "", {}, "missing manifest"},
        {"bad json", "{\"bundles\": [\n  {\"name\": \"a\",,}", {}, "reelpack.json:2:16: "},
        {"unknown top key", R"({"bundles": [], "sites": "s"})", {}, "the top level: unknown key \"sites\""},
        {"unknown bundle key",
         R"({"bundles": [{"name": "a", "path": ["x"]}]})",
         {},
         "bundles[0]: unknown key \"path\" (known: \"name\", \"labels\", \"paths\")"},
        {"exclude not a list", R"({"bundles": [], "exclude": "*.psd"})", {}, "exclude: expected an array of strings"},
        {"no bundles", R"({"site": "s"})", {}, "reelpack.json: \"bundles\" must be an array"},
        {"bad name",
         R"({"bundles": [{"name": "a/b", "paths": []}]})",
         {},
         "bundles[0].name: invalid bundle name 'a/b'"},
        {"no paths", R"({"bundles": [{"name": "a"}]})", {}, "bundles[0]: missing \"paths\""},
        {"missing path",
         R"({"bundles": [{"name": "a", "paths": ["x.lua", "Nope/There"]}]})",
         {"x.lua"},
         "bundles[0].paths[1]: missing path 'Nope/There'"},
        {"escaping path", R"({"bundles": [{"name": "a", "paths": ["../etc"]}]})", {}, "path '../etc' must be relative"},
        {"unknown extension",
         R"({"bundles": [{"name": "a", "paths": ["d"]}]})",
         {"d/ok.lua", "d/readme.md"},
         "unknown extension '.md' of 'd/readme.md'"},
        {"two bundles",
         R"({"bundles": [{"name": "a", "paths": ["d"]}, {"name": "b", "paths": ["d/ok.lua"]}]})",
         {"d/ok.lua"},
         "'d/ok.lua' is listed in bundles 'a' and 'b'"},
        {"duplicate bundle",
         R"({"bundles": [{"name": "a", "paths": []}, {"name": "a", "paths": []}]})",
         {},
         "duplicate bundle 'a'"},
        {"missing site", R"({"bundles": [], "site": "web"})", {}, "site: missing folder 'web'"},
        {"site clash", R"({"bundles": [], "site": "web"})", {"web/catalog.json"}, "site file 'catalog.json'"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "src");
        if (!c.manifest.empty()) writeFile(dir / "src/reelpack.json", c.manifest);
        // The content does not matter, since these cases are about names and places.
        for (const auto& f : c.files) writeFile(dir / "src" / f, "x");
        try {
            reelpack::pack(dir / "src", dir / "out");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const reelpack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.what << ": " << e.what();
        }
        // A refused pack must not leave a catalog behind, since a catalog would make the folder
        // look complete.
        EXPECT_FALSE(fs::exists(dir / "out/catalog.json")) << c.what;
    }
}

TEST(Reelpack, LeavesOutDotFilesAndExcludedPatterns) {
    TempDir dir;
    writeFile(dir / "src/reelpack.json", R"({"bundles": [{"name": "a", "labels": ["Initialize", "SuperRes"], "paths": ["d"]}],
        "site": "web", "exclude": ["*.psd", "d/raw/*", "notes.txt"]})");
    for (const char* f : {"d/Lua/EntryPoint.lua", "d/.hidden.lua", "d/.git/config.txt", "d/art.psd", "d/raw/big.png",
                          "d/deep/raw/kept.txt", "d/notes.txt", "web/MinimumVersion.txt", "web/.DS_Store", "web/notes.txt"})
        writeFile(dir / "src" / f, "x");
    auto s = reelpack::pack(dir / "src", dir / "out");
    const std::string bytes = test::readFile(dir / "out" / s.bundleFiles.at(0));
    auto archive = BundleArchive::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_NE(archive, nullptr);
    std::vector<std::string> names = archive->entries();
    // Sorted because this test is about which files are packed, not their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d/Lua/EntryPoint.lua", "d/deep/raw/kept.txt"}));
    // Of the three web files only MinimumVersion.txt is left.
    EXPECT_EQ(s.siteFileCount, 1u);
    EXPECT_FALSE(fs::exists(dir / "out/.DS_Store"));
}

TEST(Reelpack, KeepsBundlesOfEarlierPacksAndWarnsOfWhatStartUpNeeds) {
    TempDir dir;
    writeSource(dir / "src");
    auto first = reelpack::pack(dir / "src", dir / "out");
    EXPECT_TRUE(first.earlierBundles.empty());
    // The streamed text is evaluated only when the expectation fails, so at(0) is not reached on
    // an empty list.
    EXPECT_TRUE(first.warnings.empty()) << first.warnings.at(0);
    writeFile(dir / "out/keep.txt", "not a bundle");

    // A changed script gives the bundle a new file name; the old file stays for devices that still have the
    // old catalog, and is listed.
    writeFile(dir / "src/Assets/Games/SuperRes/Lua/sub/Mod.lua", "return {changed = true}");
    auto second = reelpack::pack(dir / "src", dir / "out");
    // Only the old super bundle is listed: init did not change, so its file belongs to the current
    // pack too, and keep.txt is not a bundle.
    ASSERT_EQ(second.earlierBundles, std::vector<std::string>{first.bundleFiles[1]});
    EXPECT_NE(second.bundleFiles[1], first.bundleFiles[1]);
    EXPECT_TRUE(fs::exists(dir / "out" / first.bundleFiles[1]));
    EXPECT_TRUE(fs::exists(dir / "out" / second.bundleFiles[1]));
    EXPECT_TRUE(fs::exists(dir / "out/keep.txt"));

    TempDir bare;
    // This pack is valid but lacks both labels and the entry script, giving three warnings in that
    // order and no error.
    writeFile(bare / "src/reelpack.json", R"({"bundles": [{"name": "a", "labels": ["Other"], "paths": ["x.lua"]}]})");
    writeFile(bare / "src/x.lua", "");
    auto s = reelpack::pack(bare / "src", bare / "out");
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(s.warnings.size(), 3u);
    EXPECT_NE(s.warnings[0].find("\"Initialize\""), std::string::npos);
    EXPECT_NE(s.warnings[1].find("\"SuperRes\""), std::string::npos);
    EXPECT_NE(s.warnings[2].find("Assets/Games/SuperRes/Lua/EntryPoint.lua"), std::string::npos);
}

TEST(Reelpack, CommandLineReportsErrorsWithExitCode) {
    TempDir dir;
    fs::create_directories(dir / "src");
    writeFile(dir / "src/reelpack.json", R"({"bundles": [{"name": "a", "paths": ["gone"]}]})");
    const std::string tool = RH_REELPACK_BIN;
    const std::string log = (dir / "err.txt").string();
    int rc = std::system((tool + " " + (dir / "src").string() + " " + (dir / "out").string() + " 2>" + log).c_str());
    EXPECT_NE(rc, 0);
    // Told at its line and column in reelpack.json, as the content's problems are.
    EXPECT_EQ(test::readFile(log), (dir / "src/reelpack.json").string() + ":1:38: bundles[0].paths[0]: missing path 'gone'\n");

    writeSource(dir / "ok");
    rc = std::system((tool + " " + (dir / "ok").string() + " " + (dir / "out").string() + " >/dev/null").c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(dir / "out/catalog.hash"));

    const std::string version = (dir / "version.txt").string();
    EXPECT_EQ(std::system((tool + " --version >" + version).c_str()), 0);
    EXPECT_EQ(test::readFile(version).rfind("reelpack ", 0), 0u) << test::readFile(version);
}

// What the host would refuse stops the pack with one line per problem; --no-check packs it as it is.
TEST(Reelpack, CommandLineChecksTheContentFirst) {
    TempDir dir;
    writeSource(dir / "src");
    writeFile(dir / "src/Assets/Init/Root.prefab", "{\"root\": {\"name\": \"Root\",\n  \"components\": [{\"type\": \"Nope\"}]}}");
    writeFile(dir / "src/Assets/Games/SuperRes/Lua/sub/Mod.lua", "return {\n");
    const std::string tool = RH_REELPACK_BIN;
    const std::string log = (dir / "err.txt").string();
    const std::string src = (dir / "src").string();
    int rc = std::system((tool + " " + src + " " + (dir / "out").string() + " 2>" + log + " >/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string err = test::readFile(log);
    EXPECT_NE(err.find(src + "/Assets/Init/Root.prefab:2:27: root.components[0].type: unknown component type 'Nope' (known types: "),
              std::string::npos) << err;
    EXPECT_NE(err.find(src + "/Assets/Games/SuperRes/Lua/sub/Mod.lua:2:1: unexpected symbol near <eof>\n"), std::string::npos) << err;
    EXPECT_NE(err.find("reelpack: 2 problem(s) in the content; nothing written (--no-check packs without the check)\n"),
              std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "out"));

    rc = std::system((tool + " --no-check " + src + " " + (dir / "out").string() + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(dir / "out/catalog.hash"));
}

TEST(Reelpack, SignsTheCatalogAndRaisesItsSequenceWithEachPack) {
    TempDir dir;
    writeSource(dir / "src");
    const std::string tool = RH_REELPACK_BIN;
    // The command line makes the key and prints its public half.
    const std::string pubFile = (dir / "pub.txt").string();
    ASSERT_EQ(std::system((tool + " --make-key " + (dir / "key.pem").string() + " >" + pubFile).c_str()), 0);
    std::string pubHex = test::readFile(pubFile);
    while (!pubHex.empty() && pubHex.back() == '\n') pubHex.pop_back();
    const auto pub = parsePublicKeyHex(pubHex);
    ASSERT_TRUE(pub) << pubHex;
    EXPECT_EQ((fs::status(dir / "key.pem").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    struct Step {
        const char* what;
        fs::path key;  // empty: unsigned
        std::uint64_t sequence;
    };
    const std::vector<Step> steps = {
        {"a new site", dir / "key.pem", 1},
        {"packed again in place", dir / "key.pem", 2},
        {"unsigned: the old signature goes", {}, 3},
        {"signed again", dir / "key.pem", 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto summary = reelpack::pack(dir / "src", dir / "out", {.signingKey = step.key});
        const std::string json = test::readFile(dir / "out/catalog.json");
        EXPECT_EQ(summary.sequence, step.sequence);
        EXPECT_EQ(Catalog::parse(json, "file:///x").sequence(), step.sequence);
        EXPECT_EQ(fs::exists(dir / "out/catalog.sig"), !step.key.empty());
        if (!step.key.empty()) {
            const std::string sig = test::readFile(dir / "out/catalog.sig");
            EXPECT_EQ(sig.size(), 64u);
            EXPECT_TRUE(verifyEd25519(*pub, sig, json));
            EXPECT_FALSE(verifyEd25519(*pub, sig, json + " "));
        }
    }

    // A key that cannot sign fails the pack and leaves the site as it was.
    const std::string before = test::readFile(dir / "out/catalog.json");
    writeFile(dir / "bad.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    EXPECT_THROW(reelpack::pack(dir / "src", dir / "out", {.signingKey = dir / "bad.pem"}), reelpack::PackError);
    EXPECT_THROW(reelpack::pack(dir / "src", dir / "out", {.signingKey = dir / "absent.pem"}), reelpack::PackError);
    EXPECT_EQ(test::readFile(dir / "out/catalog.json"), before);
}

TEST(Reelpack, ARepackLeavesUnchangedSiteFilesAsTheyWere) {
    TempDir dir;
    writeSource(dir / "src");
    reelpack::pack(dir / "src", dir / "out");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const char* f : {"MinimumVersion.txt", "deep/x.txt"}) fs::last_write_time(dir / "out" / f, old);
    writeFile(dir / "src/site/deep/x.txt", "changed");
    auto summary = reelpack::pack(dir / "src", dir / "out");
    EXPECT_EQ(summary.siteFileCount, 2u);
    EXPECT_EQ(fs::last_write_time(dir / "out/MinimumVersion.txt"), old);  // its web validators stay
    EXPECT_NE(fs::last_write_time(dir / "out/deep/x.txt"), old);
    EXPECT_EQ(test::readFile(dir / "out/deep/x.txt"), "changed");
}

}  // namespace
}  // namespace rh::content
