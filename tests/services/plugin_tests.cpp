// The native plugin bridge: the '@' split, delivery to EvtMgr.Send, the plugin calls and the device id.
#include "platform/sdk/device_id.h"
#include "services/services.h"
#include "tests/services/services_fixture.h"

namespace rh::testing {
namespace {

using V = std::vector<std::string>;

// A text with n '@' signs gives n + 1 parts: "a@b@" has two signs, so three parts with the last
// one empty, and "" gives one empty part rather than none.
TEST(MessageSplit, EveryAtSignSplitsAndEmptyPartsStay) {
    struct Case {
        const char* text;
        V parts;
    } cases[] = {
        {"Event@a@b", {"Event", "a", "b"}}, {"Event", {"Event"}}, {"", {""}},
        {"a@@b", {"a", "", "b"}},           {"@", {"", ""}},      {"a@b@", {"a", "b", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(services::splitMessage(c.text), c.parts) << c.text;
}

using PluginTest = ServicesTest;

TEST_F(PluginTest, MessagesReachEvtMgrSendWithTheNameAndEveryPart) {
    // The first part is the event name, and the argument list repeats it before the other parts.
    // "OnBangs@12@" is therefore recorded as the name, then OnBangs, 12 and an empty third
    // argument.
    services::PluginCallBack(*main, "OnBangs@12@");
    services::PluginCallBack(*main, "");
    // sent() also clears the record, so a later check in the same test sees just the calls made
    // after this one.
    EXPECT_EQ(sent(), (V{"OnBangs|OnBangs|12|", "|"}));
    EXPECT_TRUE(logged("PluginCallBack---OnBangs@12@"));
    // Missing pieces drop the message after logging it; an error in Send reaches the error log.
    run("EvtMgr = {}");
    services::PluginCallBack(*main, "x");
    run("EvtMgr = nil");
    services::PluginCallBack(*main, "y");
    EXPECT_TRUE(logged("PluginCallBack---y"));
    run("EvtMgr = {Send = function() error('boom') end}");
    EXPECT_THROW(services::PluginCallBack(*main, "z"), lua::ScriptError);
}

TEST_F(PluginTest, PluginCallsAnswerOnTheNextFrame) {
    run("Main:TestCall('order-7') Main:GetBangsInfo('b') Main:CopyString('c')");
    EXPECT_TRUE(logged("TestCall---order-7False"));
    EXPECT_TRUE(logged("GetBangsInfo---bFalse"));
    EXPECT_TRUE(logged("CopyString---cFalse"));
    // The calls have logged by now, but their answers wait for a frame, so nothing may arrive
    // before step(). CopyString sends no answer at all.
    EXPECT_TRUE(sent().empty());
    step();
    EXPECT_EQ(sent(), (V{"TestCall|TestCall|order-7", "GetBangsInfo|GetBangsInfo|b|0|0|0|0"}));
}

TEST_F(PluginTest, WithoutThePluginObjectTheCallsLogAndRaise) {
    // Dropping the object turns the logged suffix from False to True. The log line is written
    // before the call raises, and CopyString does not raise.
    main->servicesState->pluginObject.reset();
    expectOutcomes(lua(), {{"Main:TestCall('t')", "no native plugin object"},
                           {"Main:GetBangsInfo('g')", "no native plugin object"},
                           {"Main:CopyString('c')", ""}});
    EXPECT_TRUE(logged("TestCall---tTrue"));
    EXPECT_TRUE(logged("GetBangsInfo---gTrue"));
    EXPECT_TRUE(logged("CopyString---cTrue"));
}

TEST_F(PluginTest, TheDeviceIdIsStoredAtOnceAndKept) {
    std::string first = eval<std::string>("Main:GetDeviceID()");
    EXPECT_EQ(first.size(), 32u);
    if (std::filesystem::exists("/etc/machine-id")) {
        EXPECT_EQ(first, sdk::deviceUniqueIdentifier());
    }
    engine::Prefs::Reload();  // what a new run reads from the file
    EXPECT_EQ(engine::Prefs::GetString("DeviceID"), first);
    // A stored id wins over the machine's own, so a player keeps the id from an earlier run.
    engine::Prefs::SetString("DeviceID", "kept-from-before");
    EXPECT_EQ(eval<std::string>("Main:GetDeviceID()"), "kept-from-before");
}

}  // namespace
}  // namespace rh::testing
