// Main's native plugin bridge, device id and analytics set-up, and how the services join the start-up.
#include <lua.hpp>

#include "platform/content/object_template.h"
#include "platform/engine/log.h"
#include "platform/engine/prefs.h"
#include "platform/lua/call.h"
#include "platform/sdk/analytics.h"
#include "platform/sdk/device_id.h"
#include "script/evt_mgr.h"
#include "services/max_sdk_mgr.h"
#include "services/sdk_util.h"
#include "services/services.h"

namespace rh::services {

using engine::Log;

namespace {
constexpr const char* kPluginClass = "com.velmora.myplugin.MyPluginClass";
}  // namespace

script::Main::ServicesState& servicesState(script::Main& main) {
    if (!main.servicesState) main.servicesState = std::make_shared<script::Main::ServicesState>();
    return *main.servicesState;
}

void install(script::Main& main) {
    auto before = main.onEnvironment;
    main.onEnvironment = [before](script::Main& m) {
        if (before) before(m);
        m.StartRoutine(SDKInit(m, m.LuaState()));
    };
    main.createPlugin = [](script::Main& m) { createPlugin(m); };
}

void registerTemplateTypes(content::ComponentRegistry& registry) { registry.add<MaxSDKMgr>("MaxSDKMgr"); }

// ---- the native plugin bridge ----------------------------------------------------------------------------

void createPlugin(script::Main& main) {
    auto& state = servicesState(main);
    try {
        state.pluginObject = sdk::findNativeClass(kPluginClass)->CallStaticObject("GetInstance");
    } catch (const std::exception& e) {
        state.pluginObject.reset();
        Log::Error(std::string("native plugin: ") + e.what());
    }
    // The plugin addresses the object that carries Main; a Main that is gone receives nothing.
    engine::Ref<script::Main> weak = main.ref();
    sdk::setPluginReceiver([weak](const std::string& message) {
        if (auto m = weak.lock()) PluginCallBack(*m, message);
    });
}

namespace {
void callPlugin(script::Main& main, const char* method, const std::string& OrderInfo) {
    auto& plugin = servicesState(main).pluginObject;
    Log::Info(std::string(method) + "---" + OrderInfo + (plugin ? "False" : "True"));
    if (!plugin) throw std::runtime_error(std::string(method) + ": there is no native plugin object");
    plugin->Call(method, OrderInfo);
}
}  // namespace

void TestCall(script::Main& main, const std::string& OrderInfo) { callPlugin(main, "TestCall", OrderInfo); }

void GetBangsInfo(script::Main& main, const std::string& OrderInfo) { callPlugin(main, "GetBangsInfo", OrderInfo); }

void CopyString(script::Main& main, const std::string& OrderInfo) {
    Log::Info("CopyString---" + OrderInfo + (servicesState(main).pluginObject ? "False" : "True"));
}

std::vector<std::string> splitMessage(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find('@', start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

void PluginCallBack(script::Main& main, const std::string& text) {
    Log::Info("PluginCallBack---" + text);
    const auto& env = main.LuaState();
    if (!env) return;
    std::vector<std::string> parts = splitMessage(text);
    if (parts.empty()) return;
    std::string name = parts[0];
    script::sendToEvtMgr(*env, name, parts);
}

// The first id this app saw on the device stays, until the stored preferences are cleared. It is saved at
// once, so an app killed later in the run still finds the same id on its next start.
std::string GetDeviceID(script::Main&) {
    if (engine::Prefs::HasKey("DeviceID")) return engine::Prefs::GetString("DeviceID");
    std::string id = sdk::deviceUniqueIdentifier();
    engine::Prefs::SetString("DeviceID", id);
    engine::Prefs::Save();
    return id;
}

// ---- analytics -------------------------------------------------------------------------------------------

engine::Routine SDKInit(script::Main& main, std::shared_ptr<lua::State> LuaState) {
    SDKUtil::LuaState = LuaState;
    sdk::Analytics& a = sdk::analytics();
    a.SetDebug(main.isDebug);
    a.Init(main.devKey, main.appID);
    a.Start();
    SendAnalyticsEventValues(main, "Open", {{"Open", "1"}});
    LuaState.reset();  // the routine's frame must not keep the environment alive
    co_await engine::NextFrame{};
}

namespace {
// Holds its copy of the values for one frame; the event goes nowhere else.
engine::Routine CSendAnalyticsEventValues(std::string EventName, sdk::EventValues values) {
    co_await engine::NextFrame{};
    (void)EventName;
    (void)values;
}
}  // namespace

void SendAnalyticsEventValues(script::Main& main, const std::string& EventName, sdk::EventValues EventValues) {
    main.StartRoutine(CSendAnalyticsEventValues(EventName, std::move(EventValues)));
}

}  // namespace rh::services
