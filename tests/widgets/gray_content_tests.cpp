// Graying from a script over real content: the gray material comes from the content item
// "Assets/Games/CommonRes/Shader/Gray.mat" through Main's content system, and a panel is grayed once it has
// loaded and restored afterwards.
#include "tests/script/site_fixture.h"
#include "widgets/visual_helpers.h"

namespace rh::widgets::testing {
namespace {

class GrayContentTest : public rh::testing::SiteHostTest {
protected:
    void SetUp() override {
        SiteHostTest::SetUp();
        VisualUtil::_gray() = nullptr;
        VisualUtil::AllGrayObjectMaterial().clear();
        files["Assets/Games/CommonRes/Shader/Gray.mat"] = R"({"shader": "gray"})";
        bundles = {{"commonres", {"CommonRes"}, {"Assets/Games/CommonRes"}}};
    }
    void TearDown() override {
        VisualUtil::_gray() = nullptr;
        VisualUtil::AllGrayObjectMaterial().clear();
        SiteHostTest::TearDown();
    }
};

TEST_F(GrayContentTest, AScriptGraysAPanelOnceTheMaterialLoadsAndRestoresIt) {
    startSite();
    ASSERT_EQ(run(R"(
        panel = CS.Engine.GameObject("Panel", CS.Engine.RectTransform, CS.Engine.UI.Image)
        own = CS.Engine.Material("default")
        panel:GetComponent(CS.Engine.UI.Image).material = own
        CS.Util.GrayObject(panel)
        CS.Util.LoadGrayData(function() loaded = true end))"),
              "");
    ASSERT_TRUE(stepUntilLua("loaded == true"));
    ASSERT_TRUE(stepUntilLua("panel:GetComponent(CS.Engine.UI.Image).material ~= own"));
    ASSERT_TRUE(VisualUtil::_gray());
    EXPECT_TRUE(VisualUtil::_gray()->isGray());
    EXPECT_EQ(VisualUtil::AllGrayObjectMaterial().size(), 1u);
    EXPECT_EQ(run("CS.Util.UnGrayObject(panel) assert(panel:GetComponent(CS.Engine.UI.Image).material == own)"), "");
}

}  // namespace
}  // namespace rh::widgets::testing
