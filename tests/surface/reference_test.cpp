// The script reference page is what the bridge publishes, every member described: a member added without
// a description, or a page not written again after a change, fails here with what to do.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/state.h"
#include "surface/reference.h"
#include "surface/surface.h"

namespace rh::surface {
namespace {

const std::string kDescriptions = std::string(RH_TEST_DIR) + "/script_reference.tsv";
const std::string kPage = std::string(RH_SOURCE_DIR) + "/docs/script-reference.md";
const char* kHowTo =
    "\nDescribe it in tests/surface/script_reference.tsv (PATH<tab>MEMBER<tab>one line), then run "
    "`make script-reference`, which writes docs/script-reference.md again.";

class ReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setStdout(false);
        registerSurface(state);
        descriptions = readDescriptions(kDescriptions, &problems);
        ref = scriptReference(state, descriptions);
    }
    engine::Player player;
    lua::State state;
    std::vector<std::string> problems;
    Descriptions descriptions;
    Reference ref;
};

TEST_F(ReferenceTest, EveryPublishedMemberIsDescribed) {
    EXPECT_EQ(problems, std::vector<std::string>{});
    std::string undescribed;
    for (const auto& m : ref.missing) undescribed += "\n  " + m;
    EXPECT_EQ(undescribed, "") << "published with no description:" << undescribed << kHowTo;
    std::string unused;
    for (const auto& u : ref.unused) unused += "\n  " + u;
    EXPECT_EQ(unused, "") << "described but not published (a renamed member?):" << unused;
}

TEST_F(ReferenceTest, ThePageIsUpToDate) {
    std::ifstream in(kPage, std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    EXPECT_TRUE(page.str() == ref.page) << "docs/script-reference.md is stale: run `make script-reference`.";
    // What the page is made of: a class the bridge publishes, its members, their kinds.
    EXPECT_NE(ref.page.find("## Engine.GameObject\n"), std::string::npos);
    EXPECT_NE(ref.page.find("| `Instantiate` | method | "), std::string::npos);
    EXPECT_NE(ref.page.find("| `deltaTime` | property, read-only, static | "), std::string::npos);
}

// A description file line without its three parts is named with its line.
TEST(ReferenceFile, MalformedLinesAreNamed) {
    const std::string file = ::testing::TempDir() + "/descriptions.tsv";
    std::ofstream(file) << "# comment\nMain\tAddTask\tQueues a task.\nMain\tNoText\n\nMain\n";
    std::vector<std::string> problems;
    const auto d = readDescriptions(file, &problems);
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(d.at({"Main", "AddTask"}), "Queues a task.");
    EXPECT_EQ(problems, (std::vector<std::string>{file + ":3:1: expected PATH, MEMBER and a description, tab separated",
                                                  file + ":5:1: expected PATH, MEMBER and a description, tab separated"}));
}

}  // namespace
}  // namespace rh::surface
