// Platform services on Main: the native plugin bridge and device id, the analytics set-up, web images and
// screenshots (main_services.cpp, web_texture.cpp, screenshot.cpp), and how they join Main's start-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/content/downloader.h"
#include "platform/engine/routine.h"
#include "platform/lua/ref.h"
#include "platform/sdk/analytics.h"
#include "platform/sdk/device_plugin.h"
#include "script/main.h"

namespace rh::content {
class ComponentRegistry;
}

namespace rh::services {

// Joins Main's start-up: the analytics set-up with the new environment (after any receiver installed
// before), and the plugin object after the globals are published.
void install(script::Main& main);
// The component types object templates may carry (MaxSDKMgr).
void registerTemplateTypes(content::ComponentRegistry& registry);

// ---- the native plugin bridge and the device id (main_services.cpp)
void TestCall(script::Main& main, const std::string& OrderInfo);
void GetBangsInfo(script::Main& main, const std::string& OrderInfo);
void CopyString(script::Main& main, const std::string& OrderInfo);
std::string GetDeviceID(script::Main& main);
void PluginCallBack(script::Main& main, const std::string& text);
// Looks up the native plugin class, keeps its instance in the plugin handle and routes its messages to
// PluginCallBack of this Main. A platform without the class leaves the handle empty (logged).
void createPlugin(script::Main& main);
// The '@' split of a plugin message: every part, empty ones included.
std::vector<std::string> splitMessage(const std::string& text);

// ---- analytics (main_services.cpp)
engine::Routine SDKInit(script::Main& main, std::shared_ptr<lua::State> LuaState);
void SendAnalyticsEventValues(script::Main& main, const std::string& EventName, sdk::EventValues EventValues);

// ---- media (web_texture.cpp, screenshot.cpp)
void GetWebTexture(script::Main& main, const std::string& url, lua::Function func, bool Save);
std::string CapruerScreen(script::Main& main, const std::string& ScreenName);
// "<persistent data>/<relative>", or "" when that path, with its "." and ".." steps resolved, would lie
// outside the persistent-data directory (or holds a NUL character).
std::string dataFolderFile(const std::string& relative);
// The cache file of a URL (resolved), or "" when it would lie outside the persistent-data directory.
std::string webCachePath(const std::string& url);
// The screenshot file of a name, "<persistent data>/<name>.png"; throws std::runtime_error for a name whose
// path, with "." and ".." resolved, would leave the persistent-data directory.
std::string screenshotPath(const std::string& ScreenName);

}  // namespace rh::services

namespace rh::script {

// Main's service state, owned by Main so that the plugin handle and the web client end with it.
struct Main::ServicesState {
    std::shared_ptr<sdk::NativeObject> pluginObject;
    std::unique_ptr<content::Downloader> web;  // created on the first web image
};

}  // namespace rh::script

namespace rh::services {
script::Main::ServicesState& servicesState(script::Main& main);
}
