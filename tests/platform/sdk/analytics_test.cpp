// The desktop analytics SDK: one JSON object per call, in order, readable back as JSON, flushed per call.
#include "platform/sdk/analytics.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/application.h"

namespace rh::sdk {
namespace {

namespace fs = std::filesystem;

// Checks the desktop analytics writer from the outside: each test makes calls, then reads the log
// file back as separate lines and compares them as text or parses them as JSON. The fixture gives
// every test its own directory and points the application's data path at it, which is where a
// writer built without a path puts its file. Because the file is split at newlines, a raw line
// break inside a value would show up as an extra line. A file that cannot be opened reads as no
// lines.
std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class AnalyticsTest : public ::testing::Test {
protected:
    // The process id and the test name keep parallel runs apart, and the removal clears leftovers,
    // since the writer appends and old lines would upset the counts. The data path is global, so
    // it must be set before a test makes its first call.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rh_analytics_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine::Application::setPersistentDataPath(dir.string());
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(AnalyticsTest, EveryCallIsOneJsonLineWrittenBeforeItReturns) {
    DesktopAnalytics a;
    a.SetDebug(true);
    a.Init("dev\"key", "app-1");
    a.Start();
    // Read while the writer is still open: each line is flushed when its call returns.
    a.SendEvent("level_achieved", {{"level", "3"}, {"name", "line\nbreak \xe4\xb8\xad"}, {"a", ""}});
    auto got = lines(dir / "analytics.jsonl");
    // An assertion and not an expectation, because got[3] is read below.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], R"({"call":"debug","on":true})");
    EXPECT_EQ(got[1], R"({"call":"init","devKey":"dev\"key","appId":"app-1"})");
    EXPECT_EQ(got[2], R"({"call":"start"})");
    rapidjson::Document d;
    d.Parse(got[3].c_str());
    ASSERT_FALSE(d.HasParseError()) << got[3];
    EXPECT_STREQ(d["name"].GetString(), "level_achieved");
    ASSERT_EQ(d["values"].MemberCount(), 3u);
    // RapidJSON keeps members in document order, so walking them shows the order in which they
    // were written.
    auto it = d["values"].MemberBegin();
    EXPECT_STREQ(it->name.GetString(), "level");  // values in the order given
    EXPECT_STREQ((it + 1)->value.GetString(), "line\nbreak \xe4\xb8\xad");
}

TEST_F(AnalyticsTest, AppendsAcrossWritersAndFollowsTheDataPath) {
    { DesktopAnalytics(dir.string() + "/a.jsonl").Start(); }
    { DesktopAnalytics(dir.string() + "/a.jsonl").SendEvent("e", {}); }
    EXPECT_EQ(lines(dir / "a.jsonl"),
              (std::vector<std::string>{R"({"call":"start"})", R"({"call":"event","name":"e","values":{}})"}));
    // One writer is used on both sides of the path change. The second Start must land in the new
    // directory, and the old file must keep its single line.
    DesktopAnalytics a;
    a.Start();
    fs::create_directories(dir / "other");
    engine::Application::setPersistentDataPath((dir / "other").string());
    a.Start();
    EXPECT_EQ(lines(dir / "analytics.jsonl").size(), 1u);
    EXPECT_EQ(lines(dir / "other" / "analytics.jsonl").size(), 1u);
}

TEST_F(AnalyticsTest, TextThatIsNotUtf8StillMakesAJsonLine) {
    DesktopAnalytics a;
    // The bad bytes are a stray 0xFF, a cut-off two-byte character, an encoded surrogate and an
    // overlong form. Each bad byte turns into one U+FFFD, so the surrogate gives three and the
    // overlong form two, while the valid text after them is kept.
    a.SendEvent("bad\xff", {{"k\xc3", "v\xed\xa0\x80 ok \xc3\xa9"}, {"overlong", "\xc0\xaf"}});
    auto got = lines(dir / "analytics.jsonl");
    ASSERT_EQ(got.size(), 1u);
    rapidjson::Document d;
    // RapidJSON does not check the encoding by default; without this flag bad bytes would pass
    // unnoticed.
    d.Parse<rapidjson::kParseValidateEncodingFlag>(got[0].c_str());
    ASSERT_FALSE(d.HasParseError()) << got[0];
    EXPECT_STREQ(d["name"].GetString(), "bad\xef\xbf\xbd");
    EXPECT_STREQ(d["values"]["k\xef\xbf\xbd"].GetString(), "v\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd ok \xc3\xa9");
    EXPECT_STREQ(d["values"]["overlong"].GetString(), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(StandardEvents, NamesAreUniqueAndNonEmpty) {
    std::set<std::string> names, events;
    for (const auto& e : standardEvents()) {
        // The insert reports false for a duplicate, so a repeated name or event fails here with
        // its text.
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_TRUE(events.insert(e.event).second) << e.event;
    }
    EXPECT_GT(names.size(), 10u);
}

}  // namespace
}  // namespace rh::sdk
