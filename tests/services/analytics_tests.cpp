// Analytics: the start order, the values-text parser and the events scripts send.
#include <fstream>

#include "services/sdk_util.h"
#include "tests/services/services_fixture.h"

namespace rh::testing {
namespace {

using V = std::vector<std::string>;
using Pairs = sdk::EventValues;

// Returns the file's lines without their newlines. A file that can't be opened gives an empty
// vector, because the first getline already fails.
std::vector<std::string> jsonLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(ValuesText, PairsSplitAtBarAndComma) {
    struct Case {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"a,1|b,2", {{"a", "1"}, {"b", "2"}}},
        {"a,1,extra|b", {{"a", "1"}}},
        {"a,1|", {{"a", "1"}}},
        {"a,1||b,2", {{"a", "1"}, {"b", "2"}}},
        {"", {}},
        {"|", {}},
        {",", {{"", ""}}},
        {"k,", {{"k", ""}}},
        {"nocomma", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(services::SDKUtil::parseValues(c.text), c.pairs) << c.text;
    EXPECT_THROW(services::SDKUtil::parseValues("a,1|a,2"), std::runtime_error);

    // Many pairs: every one is kept in order, and a duplicate far down is still found.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "k" + std::to_string(i) + "," + std::to_string(i) + "|";
    const auto pairs = services::SDKUtil::parseValues(many);
    ASSERT_EQ(pairs.size(), 200000u);
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"k199999", "199999"}));
    try {
        services::SDKUtil::parseValues(many + "k17,x");
        ADD_FAILURE() << "the duplicate key was not found";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("'k17'"), std::string::npos) << e.what();
    }
}

using AnalyticsTest = ServicesTest;

TEST_F(AnalyticsTest, StartOrderThenScriptEvents) {
    // GameStart ran the set-up with the template's keys (empty on the default root).
    auto lines = jsonLines(dataDir / "analytics.jsonl");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"call":"debug","on":false})");
    EXPECT_EQ(lines[1], R"({"call":"init","devKey":"","appId":""})");
    EXPECT_EQ(lines[2], R"({"call":"start"})");
    EXPECT_EQ(lines.size(), 3u);  // "Open" goes through SendAnalyticsEventValues, which sends nothing
    EXPECT_TRUE(eval<bool>("CS.SDKUtil.LuaState ~= nil"));
    // One handle per environment, whichever getter hands it out.
    EXPECT_TRUE(eval<bool>("CS.SDKUtil.LuaState == Main.LuaState and Main.LuaState == Main.LuaState"));

    expectOutcomes(lua(), {{"CS.SDKUtil.AppFlyerEvent('win', 'coins,50|level,3')", ""},
                           {"CS.SDKUtil.AppFlyerEvent('empty')", ""},
                           {"CS.SDKUtil.AppFlyerEvent('')", ""},
                           {"CS.SDKUtil.AppFlyerEvent(nil, 'a,1')", ""},
                           {"CS.SDKUtil.AppFlyerEvent('twice', 'a,1|a,2')", "already added"},
                           {"CS.Analytics.SendEvent(CS.Analytics.EventName.LevelAchieved, {level = '4'})", ""},
                           {"Main:SendAnalyticsEventValues('Shop', {item = 'sword'})", ""},
                           {"assert(CS.SDKUtil() ~= nil and CS.MaxSDKMgr() ~= nil)", ""}});
    lines = jsonLines(dataDir / "analytics.jsonl");
    EXPECT_EQ(V(lines.begin() + 3, lines.end()),
              (V{R"({"call":"event","name":"win","values":{"coins":"50","level":"3"}})",
                 R"({"call":"event","name":"empty","values":{}})",
                 R"({"call":"event","name":"level_achieved","values":{"level":"4"}})"}));
}

TEST_F(AnalyticsTest, TheTemplateKeysAndDebugSwitchReachTheSdk) {
    // Drops the lines of the first GameStart, so the comparison below sees just those of the
    // second.
    std::filesystem::remove(dataDir / "analytics.jsonl");
    main->devKey = "dev-key-1";
    main->appID = "app.id";
    main->isDebug = true;
    main->GameStart();
    auto lines = jsonLines(dataDir / "analytics.jsonl");
    EXPECT_EQ(lines, (V{R"({"call":"debug","on":true})", R"({"call":"init","devKey":"dev-key-1","appId":"app.id"})",
                        R"({"call":"start"})"}));
    EXPECT_EQ(eval<std::string>("CS.SDKUtil.appKey").size(), 8u);
}

}  // namespace
}  // namespace rh::testing
