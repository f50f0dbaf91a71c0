// The start-up chain from the version gate to Init, against a real server: the order of the status texts
// with and without catalog changes, the label-file retries, the label operations and the measuring.
#include "boot/catalog_refresh.h"
#include "boot/package_download.h"
#include "boot_fixture.h"

namespace rh::boot::test {
namespace {

using Statuses = std::vector<std::string>;

const char* kScriptedUpdate = R"(
Main:ClearAllUpdateLabel()
for label in string.gmatch(Main.PreDownloadLabel, "[^*]+") do Main:AddUpdateLabel(label) end
Main:GetDownloadSize(function(size)
  measured = size
  if size < 1 then Main:UpdateEnd() return end
  Main:DownloadPackage(function(h) started = h:IsValid() end, function(h)
    finished = h.Status
    total = h:GetDownloadStatus().TotalBytes
    if h.Status == 1 then Main:UpdateEnd() else Main:UpdateFailEnd(nil) end
  end)
end)
)";

class ChainTest : public BootTest {
protected:
    // Runs a fresh root (and content system on the same cache) until the entry script ran.
    void runToEntry() {
        if (root) engine::Object::DestroyImmediate(root);
        root.reset();
        main.reset();
        content = makeContent();
        statuses.clear();
        buildRoot();
        ASSERT_TRUE(stepUntil([&] { return seen("UIRoot") && main->status().empty(); })) << lastStatus();
    }
    std::string lastStatus() const { return statuses.empty() ? "(none)" : statuses.back(); }
    std::vector<std::string> superresVersions() { return content->cache().versions("superres"); }
};

TEST_F(ChainTest, FirstStartFetchesTheUpdateScreenWithTheBuiltInScreen) {
    runToEntry();
    EXPECT_EQ(statuses, (Statuses{"GetMinimumVersion", "Start", "InitializeAsync", "CheckCatalog", "CheckCatalogEnd",
                                  "InitializeAsyncEnd", "GetDown", "StartDown", "GetDownloadSize",
                                  "ShowResourcesUpdate", "UpdateEnd", "SuperRes", "UIRoot", ""}));
    EXPECT_EQ(main->PreDownloadLabel, "SuperRes");
    EXPECT_EQ(eval<int>("entryRan"), 1);
    EXPECT_EQ(eval<int>("updateRan or 0"), 0);
    EXPECT_EQ(main->AllUpdateLabel, (std::vector<std::string>{"SuperRes"}));  // the screen replaced the list
    EXPECT_EQ(superresVersions().size(), 1u);
    EXPECT_EQ(slider->value(), 1.0f);
    EXPECT_EQ(versionText->text(), "v1.2.0");
}

TEST_F(ChainTest, ScriptedScreenRunsWhenItsContentIsCachedAndANewerSiteIsSwept) {
    SiteContent site;
    site.updateLabels = "GameUpdateRes*SuperRes";
    site.updateScript = kScriptedUpdate;
    publish(site);
    runToEntry();  // the built-in screen fetches both labels
    ASSERT_TRUE(seen("ShowResourcesUpdate"));
    const auto firstVersions = superresVersions();
    ASSERT_EQ(firstVersions.size(), 1u);

    // Same site again: no catalog change, the update screen's content is cached.
    runToEntry();
    EXPECT_EQ(statuses, (Statuses{"GetMinimumVersion", "Start", "InitializeAsync", "CheckCatalog", "CheckCatalogEnd",
                                  "InitializeAsyncEnd", "GetDown", "StartDown", "GetDownloadSize", "ShowUpdate",
                                  "UpdateEnd", "SuperRes", "UIRoot", ""}));
    EXPECT_EQ(eval<int>("measured"), 0);
    EXPECT_TRUE(eval<bool>("GameUpdateObj ~= nil"));
    EXPECT_FALSE(screen->gameObject().activeSelf());  // the built-in screen is hidden

    // A newer site: the catalog changes, the script measures and downloads, the old version is swept.
    site.superData = noise(5000, 2);
    publish(site);
    runToEntry();
    EXPECT_EQ(statuses, (Statuses{"GetMinimumVersion", "Start", "InitializeAsync", "CheckCatalog", "CheckCatalogEnd",
                                  "UpdateCatalogs", "InitializeAsyncEnd", "GetDown", "StartDown", "GetDownloadSize",
                                  "ShowUpdate", "UpdateEnd", "SuperRes", "UIRoot", ""}));
    EXPECT_GT(eval<int>("measured"), 0);
    EXPECT_TRUE(eval<bool>("started"));
    EXPECT_EQ(eval<int>("finished"), 1);
    EXPECT_EQ(eval<int>("total"), eval<int>("measured"));
    const auto now = superresVersions();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], firstVersions[0]);
    EXPECT_EQ(eval<int>("entryRan"), 1);
}

TEST_F(ChainTest, LabelFileRetriesUntilItIsServed) {
    server->fault("/UpdateLable.txt", HttpServer::Mode::Error500, 2);
    runToEntry();
    EXPECT_EQ(server->requests("/UpdateLable.txt"), 3);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "GetDown"), 3);
    EXPECT_EQ(logCount("error: Error: "), 2);
    step(5);
    EXPECT_EQ(server->requests("/UpdateLable.txt"), 3);
}

TEST_F(ChainTest, ScaleWeightFollowsTheAspect) {
    struct Case {
        int w, h;
        float weight;
    } cases[] = {{1920, 1080, 1.0f}, {1024, 768, 0.0f}};
    buildStartedRoot();
    main->ResourcesUpdate = {};  // the chain stops after choosing the screen
    for (const auto& c : cases) {
        engine::ui::Screen::SetResolution(c.w, c.h);
        scaler->matchWidthOrHeight = 0.5f;
        StartDownLable(*main);
        EXPECT_EQ(scaler->matchWidthOrHeight, c.weight) << c.w << "x" << c.h;
        EXPECT_EQ(main->AllUpdateLabel.back(), "GameUpdateRes");
    }
}

TEST_F(ChainTest, GetDownloadSizeAnswersMinusOneZeroOrTheBytesToFetch) {
    buildStartedRoot();
    ASSERT_EQ(run("sizes = {} function record(s) sizes[#sizes + 1] = s end"), "");
    const int refs = lua().liveRefs();
    // Empty list: -1 at once, before the call returns.
    ASSERT_EQ(run("Main:GetDownloadSize(record) immediate = sizes[1]"), "");
    EXPECT_EQ(eval<int>("immediate"), -1);
    std::int64_t host = 0;
    GetDownloadSize(*main, {}, [&](std::int64_t s) { host = s; });
    EXPECT_EQ(host, -1);
    // The host callback's place takes nil from scripts, or a function that is called first.
    ASSERT_EQ(run("Main:GetDownloadSize(record, nil) Main:GetDownloadSize(record, function(s) hostFirst = #sizes end)"),
              "");
    EXPECT_EQ(eval<int>("#sizes"), 3);
    EXPECT_EQ(eval<int>("hostFirst"), 2);
    ASSERT_EQ(run("sizes = {sizes[1]}"), "");  // the later answers follow the first one

    // Something to fetch, then nothing (a label that matches nothing).
    ASSERT_EQ(run("Main:AddUpdateLabel('SuperRes') Main:GetDownloadSize(record)"), "");
    ASSERT_TRUE(stepUntil([&] { return eval<int>("#sizes") == 2; }));
    EXPECT_EQ(eval<std::int64_t>("sizes[2]"),
              static_cast<std::int64_t>(content->locators().front()->bundle("superres")->size));
    ASSERT_EQ(run("Main:ClearAllUpdateLabel() Main:AddUpdateLabel('Nothing') Main:GetDownloadSize(record)"), "");
    ASSERT_TRUE(stepUntil([&] { return eval<int>("#sizes") == 3; }));
    EXPECT_EQ(eval<int>("sizes[3]"), 0);

    // A failed query counts as 0 (no content system to ask).
    main->content = nullptr;
    ASSERT_EQ(run("Main:GetDownloadSize(record)"), "");
    ASSERT_TRUE(stepUntil([&] { return eval<int>("#sizes") == 4; }));
    EXPECT_EQ(eval<int>("sizes[4]"), 0);
    // Every callback was released after its one call.
    EXPECT_EQ(lua().liveRefs(), refs);
}

TEST_F(ChainTest, UpdateLabelListKeepsDuplicatesAndUpdateCatLogTakesNil) {
    buildStartedRoot();
    ASSERT_EQ(run("Main:AddUpdateLabel('SuperRes') Main:AddUpdateLabel('SuperRes')"), "");
    EXPECT_EQ(main->AllUpdateLabel, (std::vector<std::string>{"SuperRes", "SuperRes"}));
    EXPECT_EQ(collectLabelLocations(main->AllUpdateLabel, main->Alllocations).size(),
              collectLabelLocations({"SuperRes"}, main->Alllocations).size());
    ASSERT_EQ(run("Main:ClearAllUpdateLabel()"), "");
    EXPECT_TRUE(main->AllUpdateLabel.empty());

    const int refs = lua().liveRefs();
    ASSERT_EQ(run("Main:UpdateCatLog(nil) Main:UpdateCatLog(function(ok) updated = ok end)"), "");
    ASSERT_TRUE(stepUntil([&] { return eval<bool>("updated ~= nil"); }));
    EXPECT_TRUE(eval<bool>("updated"));
    EXPECT_EQ(lua().liveRefs(), refs);
}

TEST_F(ChainTest, LabelBodyEndingWithStarAddsAnEmptyLabelThatMatchesEveryPath) {
    SiteContent site;
    site.updateLabels = "SuperRes*";
    publish(site);
    runToEntry();
    EXPECT_EQ(main->AllUpdateLabel, (std::vector<std::string>{"SuperRes", ""}));
    // The empty label's match text "/" selected the update screen's bundle too.
    EXPECT_EQ(content->cache().versions("gameupdate").size(), 1u);
}

TEST_F(ChainTest, TwoCurrentLabelsEndTheUpdateWithoutADownload) {
    SiteContent site;
    site.updateLabels = "GameUpdateRes*SuperRes";
    publish(site);
    runToEntry();
    log.clear();
    statuses.clear();
    // Same site, straight into the built-in screen: both labels are current, so it measures 0.
    engine::Object::DestroyImmediate(root);
    buildStartedRoot();
    main->PreDownloadLabel = "GameUpdateRes*SuperRes";
    screen->StartDownLoad(*main);
    ASSERT_TRUE(stepUntil([&] { return seen("UpdateEnd"); }));
    EXPECT_EQ(logCount("DownLoad----------------------------"), 0);
    EXPECT_TRUE(std::find(log.begin(), log.end(), "DownloadPackage------------------AllUpdateLabel Count(2)") ==
                log.end());
}

}  // namespace
}  // namespace rh::boot::test
