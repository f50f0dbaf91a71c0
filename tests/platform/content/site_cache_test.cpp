// The cache folder of a content site: one spelling per site, a folder per site, no secrets in its name.
#include <gtest/gtest.h>

#include "platform/content/site_cache.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;

TEST(SiteCache, EachSiteHasOneSpelling) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string url, normal;
    };
    const std::vector<Case> cases = {
        {"HTTP://Example.COM:80/games/Slots/", "http://example.com/games/Slots"},
        {"https://example.com:443/x//", "https://example.com/x"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"http://example.com", "http://example.com"},
        {"http://example.com/x?v=2#top", "http://example.com/x?v=2"},
        {"http://user:secret@Example.com/x", "http://user:secret@example.com/x"},
        {"file:///tmp/a/../site/", "file:///tmp/site"},
        {"file://localhost/tmp/site", "file:///tmp/site"},
        {"FILE:///tmp/./site", "file:///tmp/site"},
        {"/tmp/site/", "file:///tmp/site"},
        {"relative/site", "file://" + (fs::path(cwd) / "relative/site").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(content::normalisedSiteUrl(c.url), c.normal) << c.url;
}

TEST(SiteCache, SitesGetTheirOwnFoldersAndSpellingsOfOneSiteShareOne) {
    const fs::path root = "/data/content";
    const auto demo = content::siteCacheDir(root, "file:///work/build/demo-site");
    EXPECT_EQ(demo.parent_path(), root / "sites");
    EXPECT_EQ(demo.filename().string().rfind("work-build-demo-site-", 0), 0u) << demo;
    EXPECT_EQ(content::siteCacheDir(root, "/work/build/demo-site/"), demo);
    EXPECT_EQ(content::siteCacheDir(root, "file://localhost/work/build//demo-site"), demo);

    // Different sites, also ones whose readable parts are the same.
    const std::vector<std::string> others = {"file:///work/mygame-site", "file:///work/build/demo-site2",
                                             "http://work/build/demo-site", "https://work/build/demo-site",
                                             "file:///work/build-demo-site"};
    for (const auto& url : others) EXPECT_NE(content::siteCacheDir(root, url), demo) << url;
    EXPECT_NE(content::siteCacheDir(root, "file:///work/build/demo.site"), content::siteCacheDir(root, "file:///work/build/demo_site"));

    // A password is part of what keeps sites apart, never part of a folder name.
    const auto withUser = content::siteCacheDir(root, "https://ann:hunter2@cdn.example.com/game");
    EXPECT_EQ(withUser.filename().string().find("hunter2"), std::string::npos) << withUser;
    EXPECT_EQ(withUser.filename().string().find("ann"), std::string::npos) << withUser;
    EXPECT_NE(withUser, content::siteCacheDir(root, "https://cdn.example.com/game"));

    // A very long URL still gives a folder name of a sensible length.
    const auto longName = content::siteCacheDir(root, "https://example.com/" + std::string(500, 'a'));
    EXPECT_LE(longName.filename().string().size(), 70u);
}

}  // namespace
}  // namespace rh::testing
