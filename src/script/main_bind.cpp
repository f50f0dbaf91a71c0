// Main as scripts see it (the global "Main").
#include "script/main_bind.h"

#include "platform/lua/bind.h"
#include "script/main.h"

namespace rh::script {

namespace {
// What scripts get for Main.LuaState: a handle on the environment (it does not keep it alive).
struct LuaEnvHandle {
    std::weak_ptr<lua::State> env;
};

auto component(engine::Ref<engine::Component> MainFields::*field) {
    return [field](const Main& m) { return (m.*field).lock(); };
}
auto setComponent(engine::Ref<engine::Component> MainFields::*field) {
    return [field](Main& m, std::shared_ptr<engine::Component> c) { m.*field = c; };
}
}  // namespace

void bindMain(lua::State& s) {
    lua::Class<LuaEnvHandle>(s, "Lua.Env").readonly("MemoryKB", [](const LuaEnvHandle& h) {
        auto e = h.env.lock();
        return e ? e->memoryKB() : 0.0;
    });

    lua::Class<Main>(s, "Main")
        .base<engine::Component>()
        .method("AddTask", &Main::AddTask)
        .method("AddUpdate", &Main::AddUpdate)
        .method("ClearTask", &Main::ClearTask)
        .method("DoLua", &Main::DoLua)
        .method("ExistLua", &Main::ExistLua)
        .method("LoadLua", &Main::LoadLua)
        .method("LoginApple", &Main::LoginApple)
        .method("NextTask", &Main::NextTask)
        .method("LoadLuaFromLabel", &Main::LoadLuaFromLabel)
        .method("LoadLuaFromKey", &Main::LoadLuaFromKey)
        .method("LoadProtoFromLabel", &Main::LoadProtoFromLabel)
        .method("LoadAudio", &Main::LoadAudio)
        .method("LoadAudioFromLabel", &Main::LoadAudioFromLabel)
        .method("LoadAtlas", &Main::LoadAtlas)
        .method("LoadSpriteAsset", &Main::LoadSpriteAsset)
        .method("LoadObject", &Main::LoadObject)
        .method("ReleaseLoadHandle", static_cast<void (Main::*)(int64_t)>(&Main::ReleaseLoadHandle))
        .method("ReleaseLoadHandle", static_cast<void (Main::*)()>(&Main::ReleaseLoadHandle))
        .method("Instantiate", &Main::Instantiate)
        .method("ReleaseInstance", &Main::ReleaseInstance)
        .method("UnloadUnusedAssets", &Main::UnloadUnusedAssets)
        .field("AppDownLoadAddress", &Main::AppDownLoadAddress)
        .property("Canvas", component(&Main::Canvas), setComponent(&Main::Canvas))
        .property(
            "DownGame", [](const Main& m) { return m.DownGame.lock(); },
            [](Main& m, std::shared_ptr<engine::GameObject> g) { m.DownGame = g; })
        .property("LogText", component(&Main::LogText), setComponent(&Main::LogText))
        .readonly("LuaState", [](const Main& m) { return std::make_shared<LuaEnvHandle>(LuaEnvHandle{m.LuaState()}); })
        .field("MinimumVersion", &Main::MinimumVersion)
        .field("PreDownloadLabel", &Main::PreDownloadLabel)
        .property("ResourcesUpdate", component(&Main::ResourcesUpdate), setComponent(&Main::ResourcesUpdate))
        .property("Timer", component(&Main::Timer), setComponent(&Main::Timer))
        .property("UIAudio", component(&Main::UIAudio), setComponent(&Main::UIAudio))
        .property("UICamera", component(&Main::UICamera), setComponent(&Main::UICamera))
        .property("UIEffectAudio", component(&Main::UIEffectAudio), setComponent(&Main::UIEffectAudio))
        .property("UILog", component(&Main::UILog), setComponent(&Main::UILog))
        .field("appID", &Main::appID)
        .property("canvasscaler", component(&Main::canvasscaler), setComponent(&Main::canvasscaler))
        .field("devKey", &Main::devKey)
        .field("isDebug", &Main::isDebug);
}

}  // namespace rh::script
