// DownloadPackage, the sweep, the built-in screen's restart after a failure, UpdateFailEnd.
#include "boot/package_download.h"
#include "boot_fixture.h"

namespace rh::boot::test {
namespace {

// A version directory the cache counts (a 64-hex-digit name).
std::string fakeHash(char digit) { return std::string(64, digit); }

class DownloadTest : public BootTest {
protected:
    void SetUp() override { buildStartedRoot(); }

    void addFakeVersion(const std::string& bundle, char digit) {
        writeFile(content->cache().root() / bundle / fakeHash(digit) / "old.bundle", "old");
    }
    std::string bundleFile(const std::string& name) {
        for (const auto& b : content->locators().front()->bundles())
            if (b.name == name) return "/" + b.file;
        return {};
    }
    // Runs DownloadPackage for the labels and waits for its end; returns whether it succeeded.
    bool download(std::vector<std::string> labels) {
        main->AllUpdateLabel = std::move(labels);
        bool done = false, ok = false;
        DownloadPackage(*main, {}, {}, {}, [&](content::DownloadHandle& h) {
            done = true;
            ok = h.valid() && h.status() == engine::OpStatus::Succeeded;
        });
        EXPECT_TRUE(stepUntil([&] { return done; }));
        return ok;
    }
};

TEST_F(DownloadTest, EmptyLabelListCallsOnlyTheEndCallbacksWithAnEmptyHandle) {
    const int refs = lua().liveRefs();
    ASSERT_EQ(run("Main:DownloadPackage(function(h) startedCalled = true end, function(h) endValid = h:IsValid() end)"),
              "");
    EXPECT_FALSE(eval<bool>("startedCalled == true"));
    EXPECT_TRUE(eval<bool>("endValid == false"));
    EXPECT_EQ(lua().liveRefs(), refs);  // both references released
    bool hostEnd = false;
    DownloadPackage(*main, {}, {}, {}, [&](content::DownloadHandle& h) { hostEnd = !h.valid(); });
    EXPECT_TRUE(hostEnd);
    EXPECT_TRUE(main->bootState->downloads.empty());
    // Scripts may pass nil for the two host callbacks; a function there runs before the script function.
    ASSERT_EQ(run("order = {} Main:DownloadPackage(nil, function() order[#order + 1] = 'end' end, nil, nil) "
                  "Main:DownloadPackage(nil, function() order[#order + 1] = 'script' end, nil, "
                  "function(h) order[#order + 1] = 'host' end)"),
              "");
    EXPECT_EQ(eval<std::string>("table.concat(order, ' ')"), "end host script");
    EXPECT_EQ(lua().liveRefs(), refs);  // the host callbacks' functions too were dropped after their call
}

TEST_F(DownloadTest, ScriptCallbacksSeeTheRunningAndTheFinishedDownload) {
    const int refs = lua().liveRefs();
    ASSERT_EQ(run("Main:AddUpdateLabel('SuperRes') "
                  "Main:DownloadPackage(function(h) atStart = h:IsValid() and not h.IsDone end, "
                  "function(h) st = h:GetDownloadStatus() endStatus = h.Status bytes = st.DownloadedBytes "
                  "totalBytes = st.TotalBytes end)"),
              "");
    EXPECT_TRUE(eval<bool>("atStart"));
    ASSERT_TRUE(stepUntil([&] { return eval<bool>("endStatus ~= nil"); }));
    EXPECT_EQ(eval<int>("endStatus"), 1);
    EXPECT_EQ(eval<std::int64_t>("totalBytes"),
              static_cast<std::int64_t>(content->locators().front()->bundle("superres")->size));
    EXPECT_EQ(eval<int>("bytes"), eval<int>("totalBytes"));
    EXPECT_EQ(lua().liveRefs(), refs);
    EXPECT_TRUE(main->bootState->downloads.empty());
}

TEST_F(DownloadTest, SweepDeletesTheOldVersionsOfABundleThatGainedOne) {
    addFakeVersion("superres", 'a');
    addFakeVersion("superres", 'b');
    addFakeVersion("gameupdate", 'c');
    ASSERT_TRUE(download({"SuperRes", "GameUpdateRes"}));
    // superres: two before, three after the download: both old ones go. gameupdate: one old plus one new.
    const auto superres = content->cache().versions("superres");
    ASSERT_EQ(superres.size(), 1u);
    EXPECT_NE(superres[0], fakeHash('a'));
    EXPECT_NE(superres[0], fakeHash('b'));
    EXPECT_EQ(content->cache().versions("gameupdate").size(), 1u);

    // Nothing new to fetch: a version other than the catalog's is still superseded; the catalog's stays.
    addFakeVersion("superres", 'd');
    ASSERT_TRUE(download({"SuperRes"}));
    EXPECT_EQ(content->cache().versions("superres"), superres);
}

// A download that succeeds only on its second attempt: the first attempt already cached one bundle's new
// version, which must not protect that bundle's old versions from the sweep after the success.
TEST_F(DownloadTest, SweepAfterADownloadThatSucceededOnARetry) {
    addFakeVersion("gameupdate", 'c');
    addFakeVersion("superres", 'a');
    server->fault(bundleFile("superres"), HttpServer::Mode::Error500, 1);
    ASSERT_FALSE(download({"GameUpdateRes", "SuperRes"}));
    ASSERT_EQ(content->cache().versions("gameupdate").size(), 2u);  // fetched before the other one failed
    ASSERT_TRUE(download({"GameUpdateRes", "SuperRes"}));
    for (const char* name : {"gameupdate", "superres"}) {
        SCOPED_TRACE(name);
        const auto versions = content->cache().versions(name);
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0], content->locators().front()->bundle(name)->sha256);
    }
}

TEST_F(DownloadTest, AFailedDownloadKeepsEveryVersion) {
    addFakeVersion("superres", 'a');
    server->fault(bundleFile("superres"), HttpServer::Mode::Error500);
    EXPECT_FALSE(download({"SuperRes"}));
    EXPECT_EQ(content->cache().versions("superres"), (std::vector<std::string>{fakeHash('a')}));
}

TEST_F(DownloadTest, BuiltInScreenStartsOverOneSecondAfterAFailure) {
    const std::string file = bundleFile("superres");
    server->fault(file, HttpServer::Mode::CloseEarly, 1);
    main->PreDownloadLabel = "SuperRes";
    screen->gameObject().SetActive(true);
    screen->StartDownLoad(*main);
    EXPECT_EQ(progressText->text(), "Inspection Update");
    EXPECT_TRUE(screen->DownloadPage.lock()->activeSelf());
    ASSERT_TRUE(stepUntil([&] { return server->requests(file) == 1 && !screen->Downloadhandle.valid(); }));
    EXPECT_EQ(logCount("StartDownLoad----"), 1);
    // Game time, not frames: 0.9 s later nothing has restarted, at 1 s the screen starts over.
    step(9, 0.1f);
    EXPECT_EQ(logCount("StartDownLoad----"), 1);
    step(2, 0.1f);
    EXPECT_EQ(logCount("StartDownLoad----"), 2);
    ASSERT_TRUE(stepUntil([&] { return seen("UpdateEnd"); }));
    // The second attempt resumes after the 10 bytes the first one kept; they are no part of the bundle,
    // so the check fails and the same attempt fetches the whole bundle.
    EXPECT_EQ(server->requests(file), 3);
    EXPECT_EQ(logCount("StartDownLoad----"), 2);
    EXPECT_EQ(slider->value(), 1.0f);
    const auto total = content->locators().front()->bundle("superres")->size;
    EXPECT_EQ(progressText->text(), sizeText(total, total));
}

TEST_F(DownloadTest, UpdateFailEndWithNilRestartsTheBuiltInScreenAfterTheCheck) {
    main->PreDownloadLabel = "SuperRes";
    ASSERT_EQ(run("Main:UpdateFailEnd(nil)"), "");
    EXPECT_EQ(main->status(), "UpdateFailCheckCatalog");
    ASSERT_TRUE(stepUntil([&] { return logCount("StartDownLoad----") == 1; }));
    EXPECT_FALSE(seen("UpdateFailUpdateCatalogs"));
    ASSERT_TRUE(stepUntil([&] { return seen("UpdateEnd"); }));
}

TEST_F(DownloadTest, UpdateFailEndWithNilShowsTheHiddenBuiltInScreenSoThatItCanStartOver) {
    // As after the scripted screen took over: the built-in screen's object is inactive.
    screen->gameObject().SetActive(false);
    const std::string file = bundleFile("superres");
    server->fault(file, HttpServer::Mode::CloseEarly, 1);
    main->PreDownloadLabel = "SuperRes";
    ASSERT_EQ(run("Main:UpdateFailEnd(nil)"), "");
    ASSERT_TRUE(stepUntil([&] { return logCount("StartDownLoad----") == 1; }));
    EXPECT_TRUE(screen->gameObject().activeInHierarchy());
    // The failed download starts the screen over after a second, and the second attempt ends the update.
    ASSERT_TRUE(stepUntil([&] { return server->requests(file) == 1 && !screen->Downloadhandle.valid(); }));
    step(11, 0.1f);
    EXPECT_EQ(logCount("StartDownLoad----"), 2);
    ASSERT_TRUE(stepUntil([&] { return seen("UpdateEnd"); }));
    EXPECT_EQ(logCount("error: "), 0);
}

TEST_F(DownloadTest, UpdateFailEndUpdatesChangedCatalogsThenCallsBack) {
    SiteContent site;
    site.superData = "changed";
    publish(site);
    const int refs = lua().liveRefs();
    ASSERT_EQ(run("Main:UpdateFailEnd(function(...) called = select('#', ...) end)"), "");
    ASSERT_TRUE(stepUntil([&] { return eval<bool>("called ~= nil"); }));
    EXPECT_EQ(eval<int>("called"), 0);
    EXPECT_EQ(statuses.back(), "UpdateFailUpdateCatalogs");
    EXPECT_EQ(logCount("StartDownLoad----"), 0);
    EXPECT_EQ(lua().liveRefs(), refs);
}

}  // namespace
}  // namespace rh::boot::test
