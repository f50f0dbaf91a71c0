// The device plugin stand-in and the device id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/player.h"
#include "platform/sdk/device_id.h"
#include "platform/sdk/device_plugin.h"

namespace rh::sdk {
namespace {

// Covers the two device-facing parts: a plugin found by class name, whose answers come back as
// text to one global receiver on the next frame, and an id derived from the machine id. The plugin
// test steps a player between a call and its answer; the id test uses plain functions and needs no
// player.
TEST(DevicePlugin, AnswersOnTheNextFrameThroughTheReceiver) {
    engine::Player player;
    std::vector<std::string> got;
    // The receiver refers to a local list, so it must be cleared before the test ends.
    setPluginReceiver([&](const std::string& m) { got.push_back(m); });
    auto plugin = findNativeClass("com.velmora.myplugin.MyPluginClass")->CallStaticObject("GetInstance");
    plugin->Call("TestCall", "order-1");
    plugin->Call("GetBangsInfo", "");
    EXPECT_TRUE(got.empty());
    player.Step(1.0f / 60);
    // An answer is the method name, '@' and the data; the empty argument leaves two '@' in a row.
    EXPECT_EQ(got, (std::vector<std::string>{"TestCall@order-1", "GetBangsInfo@@0@0@0@0"}));
    EXPECT_THROW(plugin->Call("CopyString", "x"), std::runtime_error);
    EXPECT_THROW(findNativeClass("com.velmora.myplugin.MyPluginClass")->CallStaticObject("Other"), std::runtime_error);
    EXPECT_THROW(findNativeClass("no.such.Class"), std::runtime_error);
    setPluginReceiver(nullptr);
    // Without a receiver the call still succeeds, but its answer goes nowhere.
    plugin->Call("TestCall", "dropped");
    player.Step(1.0f / 60);
    EXPECT_EQ(got.size(), 2u);
}

TEST(DeviceId, AnAppSpecificHashOfTheMachineId) {
    const std::string machine = "0123456789abcdef0123456789ABCDEF\n";
    std::string id = appSpecificId(machine);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The first input had capital letters and a final newline; neither may change the id.
    EXPECT_EQ(id, appSpecificId("0123456789abcdef0123456789abcdef"));  // stable, case of the input aside
    EXPECT_NE(id, "0123456789abcdef0123456789abcdef");
    EXPECT_NE(id, appSpecificId("1123456789abcdef0123456789abcdef"));
    EXPECT_EQ(appSpecificId("not a machine id"), "");
    // The right length, but the last character is not a hex digit, so the result is empty.
    EXPECT_EQ(appSpecificId("0123456789abcdef0123456789abcdeg"), "");
    // The value depends on the machine, so only its form is checked.
    std::string device = deviceUniqueIdentifier();
    EXPECT_EQ(device.size(), 32u);
    EXPECT_EQ(device.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace rh::sdk
