/*
 * Drives a BundleCache in a temporary folder through the life of a bundle: bytes are written to
 * partialPath(), install() verifies them against the size and SHA-256 in the BundleInfo and files
 * them under name and hash, and readVerified() checks them again when they are read. install()
 * answers with an error text that is empty on success, so the tests compare it with "". Each test
 * gets its own fixture object and so starts with its own folder and cache. Several versions of one
 * name can be installed side by side, told apart by hash.
 */
#include "platform/content/bundle_cache.h"

#include <gtest/gtest.h>

#include "platform/content/sha256.h"
#include "test_util.h"

namespace rh::content {
namespace {

using test::TempDir;

// The hash and size are computed from `bytes`, so the entry is true for exactly those bytes. Tests
// make a bad download by writing different bytes for the same entry.
BundleInfo infoFor(const std::string& name, const std::string& bytes) {
    return {name, name + ".bundle", sha256Hex(bytes), bytes.size()};
}

class BundleCacheTest : public ::testing::Test {
protected:
    // Must stay declared before cache, whose initializer uses it: members are built in declaration
    // order and destroyed in reverse.
    TempDir dir;
    BundleCache cache{dir / "cache"};

    // Installs `bytes` as `info` through a temporary file, the way a download does.
    std::string installBytes(const BundleInfo& info, const std::string& bytes) {
        auto tmp = cache.partialPath(info);
        test::writeFile(tmp, bytes);
        return cache.install(info, tmp);
    }
};

TEST_F(BundleCacheTest, InstallsVerifiedBundleUnderNameAndHash) {
    const std::string v1 = "version one";
    auto info = infoFor("super", v1);
    EXPECT_FALSE(cache.contains(info));
    ASSERT_EQ(installBytes(info, v1), "");
    EXPECT_TRUE(cache.contains(info));
    // The hash is a folder level of its own, which lets two versions with the same file name
    // coexist.
    EXPECT_EQ(cache.pathFor(info), dir / "cache" / "super" / info.sha256 / "super.bundle");
    EXPECT_EQ(test::readFile(cache.pathFor(info)), v1);
    auto read = cache.readVerified(info);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), v1);
}

TEST_F(BundleCacheTest, BadDownloadInstallsNothingAndKeepsEarlierVersions) {
    const std::string v1 = "version one", v2 = "version two!";
    auto old = infoFor("super", v1);
    ASSERT_EQ(installBytes(old, v1), "");
    auto fresh = infoFor("super", v2);

    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The entry expects 12 bytes. The first two cases have 5 and 13 and are refused on size; the
    // third has 12 with a zero in place of an o, so only the hash can tell it apart.
    const std::vector<Case> cases = {
        {"truncated", v2.substr(0, 5), "size 5 instead of 12"},
        {"too long", v2 + "x", "size 13 instead of 12"},
        {"same size, other bytes", "version tw0!", "SHA-256 does not match"},
    };
    for (const auto& c : cases) {
        auto tmp = cache.partialPath(fresh);
        test::writeFile(tmp, c.bytes);
        std::string err = cache.install(fresh, tmp);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
        // A refused file is deleted as well, so its bytes cannot be taken up again by a later
        // attempt.
        EXPECT_FALSE(std::filesystem::exists(tmp)) << c.what;
        EXPECT_FALSE(cache.contains(fresh)) << c.what;
        EXPECT_EQ(cache.versions("super"), std::vector<std::string>{old.sha256}) << c.what;
    }
    EXPECT_TRUE(cache.readVerified(old));
}

TEST_F(BundleCacheTest, TrustsStreamedDigestOnlyWhenItMatches) {
    const std::string v = "payload";
    auto info = infoFor("b", v);
    auto tmp = cache.partialPath(info);
    test::writeFile(tmp, v);
    // The file itself is right here; only the digest handed in differs from the entry's, and that
    // alone has to make install() fail.
    EXPECT_NE(cache.install(info, tmp, std::string(64, '0')), "");
    EXPECT_FALSE(cache.contains(info));
}

TEST_F(BundleCacheTest, VersionsAndRemoval) {
    auto a = infoFor("super", "A"), b = infoFor("super", "BB"), other = infoFor("init", "C");
    ASSERT_EQ(installBytes(a, "A"), "");
    ASSERT_EQ(installBytes(b, "BB"), "");
    ASSERT_EQ(installBytes(other, "C"), "");
    auto expected = std::vector<std::string>{a.sha256, b.sha256};
    // versions() answers in ascending order of hash, which need not be the order of installation.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cache.versions("super"), expected);
    EXPECT_EQ(cache.versions("nothing"), std::vector<std::string>{});
    // Joined to the cache path, ".." would mean the parent folder, which holds the cache folder
    // itself; it must not be listed as a version.
    EXPECT_EQ(cache.versions(".."), std::vector<std::string>{});

    EXPECT_TRUE(cache.removeVersion("super", a.sha256));
    // Removing a version that is already gone answers false rather than failing in some other way.
    EXPECT_FALSE(cache.removeVersion("super", a.sha256));
    EXPECT_EQ(cache.versions("super"), std::vector<std::string>{b.sha256});
    EXPECT_TRUE(cache.contains(b));
    EXPECT_TRUE(cache.contains(other));
    EXPECT_FALSE(cache.removeVersion("..", b.sha256));
}

TEST_F(BundleCacheTest, TamperedCachedBundleIsDeletedOnRead) {
    const std::string v = "genuine bytes";
    auto info = infoFor("super", v);
    ASSERT_EQ(installBytes(info, v), "");
    // One letter changes case, so the length stays 13 and only hashing the content can notice.
    test::writeFile(cache.pathFor(info), "genuine bYtes");  // same size, so contains() still says yes
    EXPECT_TRUE(cache.contains(info));
    std::string err;
    EXPECT_FALSE(cache.readVerified(info, &err));
    EXPECT_NE(err.find("failed verification"), std::string::npos);
    // The failed read removed the file, so the cache no longer claims to have the bundle and a
    // fresh install is possible.
    EXPECT_FALSE(cache.contains(info));
    EXPECT_TRUE(cache.versions("super").empty());
}

TEST_F(BundleCacheTest, PartialDownloadsOutliveTheProcessUntilNoCatalogListsThem) {
    auto listed = infoFor("super", "the whole bundle");
    // Shares the name "super" with `listed` but has another hash, so keeping partials by name
    // alone would fail below.
    auto older = infoFor("super", "an older version");
    auto gone = infoFor("retired", "a bundle no catalog has");
    for (const auto& info : {listed, older, gone}) {
        auto p = cache.partialPath(info);
        EXPECT_NE(p.string().find(".partial"), std::string::npos);
        EXPECT_NE(p.filename().string().find(info.sha256), std::string::npos);  // named by the catalog's hash
        test::writeFile(p, "half a down");
        test::writeFile(p.string() + ".validator", "\"etag\"");
    }
    test::writeFile(dir / "cache/.partial/super.1234.1.part", "an older layout's leftover");
    // Nothing of a partial file is visible as a version, and a new start keeps them all.
    EXPECT_TRUE(cache.versions("super").empty());
    // A second cache object over the same folder stands in for a new process; its constructor must
    // not clear the partials.
    BundleCache reopened(dir / "cache");
    EXPECT_EQ(reopened.partialBytes(listed), 11u);
    EXPECT_EQ(reopened.partialBytes(gone), 11u);

    // The second entry has no partial file, which must do no harm. The partials of `older` and
    // `gone` go together with their .validator files.
    reopened.dropPartialsExcept({listed, infoFor("other", "x")});
    EXPECT_EQ(reopened.partialBytes(listed), 11u);
    EXPECT_TRUE(std::filesystem::exists(reopened.partialPath(listed).string() + ".validator"));
    for (const auto& info : {older, gone}) {
        EXPECT_EQ(reopened.partialBytes(info), 0u) << info.name;
        EXPECT_FALSE(std::filesystem::exists(reopened.partialPath(info).string() + ".validator")) << info.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "cache/.partial/super.1234.1.part"));
}

TEST_F(BundleCacheTest, UnsafeCatalogEntriesNeverTouchTheDisk) {
    // The hash and size are right for "x", so the name is the only reason left to refuse the
    // install.
    BundleInfo evil{"../../evil", "x.bundle", sha256Hex("x"), 1};
    // An empty path is the refusal here; callers have to check for it before writing.
    EXPECT_TRUE(cache.partialPath(evil).empty());
    auto tmp = dir / "cache/.partial/x.part";
    test::writeFile(tmp, "x");
    EXPECT_NE(cache.install(evil, tmp), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "evil"));
    EXPECT_FALSE(cache.contains(evil));
    EXPECT_TRUE(cache.pathFor(evil).empty());
}

}  // namespace
}  // namespace rh::content
