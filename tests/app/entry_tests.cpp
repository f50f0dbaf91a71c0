// Entry: the bootstrap loader over a real packed site.
#include <gtest/gtest.h>

#include "boot/entry.h"
#include "platform/content/downloader.h"
#include "platform/engine/time.h"
#include "tests/script/site_fixture.h"

namespace rh::testing {
namespace {

class EntryTest : public SiteHostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        files["Assets/Init/Root.prefab"] = R"({"root": {"name": "Root", "rect": true,
            "components": [{"type": "MainSettings", "fields": {"appID": "from-template"}}]}})";
        bundles = {{"init", {"Initialize"}, {"Assets/Init"}}};
    }

    // Packs the site without starting a host on it (Entry starts everything itself).
    void packSite() {
        for (const auto& [path, bytes] : files) content::test::writeFile(dir / ("src/" + path), bytes);
        content::test::writeFile(
            dir / "src/reelpack.json",
            R"({"bundles": [{"name": "init", "labels": ["Initialize"], "paths": ["Assets/Init"]}]})");
        summary = reelpack::pack(dir / "src", dir / "site");
    }

    std::shared_ptr<boot::Entry> startEntry(content::ContentSystem& cs) {
        app::registerTemplateTypes(content::ComponentRegistry::global());
        script::registerContentTypes(cs);
        auto entry = std::make_shared<boot::Entry>();
        entry->_rootPrefab = "Assets/Init/Root.prefab";
        entry->content = &cs;
        entry->onMain = [this](script::Main& m) {
            m.autoStart = false;  // only the bootstrap is under test
            ++mains;
        };
        engine::GameObject::Create("Entry")->AddComponent(entry);
        return entry;
    }

    std::shared_ptr<script::Main> newMain() {
        for (auto& m : engine::GameObject::Find("Root(Clone)")->GetComponents<script::Main>()) return m;
        return nullptr;
    }

    int mains = 0;
};

TEST_F(EntryTest, DownloadsInitializeThenBuildsTheRootWithMain) {
    packSite();
    // Only an active object named "Root" is replaced: the fixture's own root, made inactive, stays.
    main->gameObject().SetActive(false);
    engine::Ref<engine::GameObject> inactiveRoot = main->gameObjectPtr();
    content::ContentSystem cs(content::test::fileUrl(dir / "site"), dir / "cache");
    startEntry(cs);
    ASSERT_TRUE(stepUntil([&] { return mains == 1; }));
    auto m = newMain();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->content, &cs);
    EXPECT_EQ(m->appID, "from-template");  // the template's fields, taken over from MainSettings
    step(5);
    EXPECT_EQ(mains, 1);
    EXPECT_TRUE(inactiveRoot);
}

TEST_F(EntryTest, CachedContentNeedsNoDownloadAndAnOldRootIsDestroyed) {
    packSite();
    {
        content::ContentSystem first(content::test::fileUrl(dir / "site"), dir / "cache");
        startEntry(first);
        ASSERT_TRUE(stepUntil([&] { return mains == 1; }));
        engine::Object::DestroyImmediate(engine::GameObject::Find("Root(Clone)"));
        engine::Object::DestroyImmediate(engine::GameObject::Find("Entry"));
    }
    // A second start on the same cache with the site gone: nothing to fetch, so it still comes up.
    std::filesystem::remove_all(dir / "site");
    auto oldRoot = engine::GameObject::Create("Root");
    engine::Ref<engine::GameObject> old = oldRoot;
    content::ContentSystem second(content::test::fileUrl(dir / "site"), dir / "cache");
    startEntry(second);
    ASSERT_TRUE(stepUntil([&] { return mains == 2; }, std::chrono::seconds(2)));
    step();
    EXPECT_FALSE(old);  // the active object named "Root" went when the new root arrived
}

TEST_F(EntryTest, FailureRetriesEveryThreeSecondsUntilTheContentIsThere) {
    content::ContentSystem cs(content::test::fileUrl(dir / "site"), dir / "cache");  // nothing there yet
    double start = engine::Time::timeAsDouble();
    startEntry(cs);
    // Let the first attempt fail for real (its catalog reads run on transfer threads) while little game
    // time passes: each frame first waits for the transfers in flight, however busy the machine is.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(content::Downloader::waitSettled(10));
        step(1, 0.001f);
    }
    EXPECT_EQ(mains, 0);
    packSite();
    const float dt = 0.1f;
    ASSERT_TRUE(stepUntil([&] {
        player.Step(dt);
        return mains == 1;
    }));
    // The retry came 3 s (within 20 %) of game time after the failure: not sooner, and not a retry later.
    double elapsed = engine::Time::timeAsDouble() - start;
    EXPECT_GE(elapsed, 2.4 - 1e-6);
    EXPECT_LE(elapsed, 3.6 + 0.5 + dt);
    for (int i = 0; i < 40; ++i) step(1, dt);
    EXPECT_EQ(mains, 1);  // built once
}

// Offline for many attempts: each retry runs in the same routine, so nothing piles up, and the waits vary
// within 20 % around 3 s, the same for the same seed.
TEST_F(EntryTest, OfflineRetriesLoopWithoutNesting) {
    content::ContentSystem cs(content::test::fileUrl(dir / "site"), dir / "cache");  // never published
    auto entry = startEntry(cs);
    int deepest = 0, depth = entry->routineDepth();
    double lastFailure = 0;
    std::vector<double> gaps;
    for (int frame = 0; frame < 400 && gaps.size() < 4; ++frame) {
        step(1, 0.1f);
        const int before = depth;
        depth = entry->routineDepth();
        deepest = std::max(deepest, depth);
        if (depth > before) {  // an attempt failed: its routine now awaits the wait
            const double now = engine::Time::timeAsDouble();
            if (lastFailure > 0) gaps.push_back(now - lastFailure);
            lastFailure = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the failing read runs on a thread
    }
    ASSERT_EQ(gaps.size(), 4u) << "the attempts did not fail as expected";
    EXPECT_LE(deepest, 2);  // Init and the wait it awaits
    for (double g : gaps) {
        EXPECT_GE(g, 2.4 - 1e-6);
        EXPECT_LE(g, 3.6 + 1.0);  // plus the frames the failing read takes
    }
    EXPECT_EQ(mains, 0);
}

}  // namespace
}  // namespace rh::testing
