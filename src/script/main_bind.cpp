// Main as scripts see it (the global "Main").
#include "script/main_bind.h"

#include "platform/lua/bind.h"
#include "script/lua_env.h"
#include "script/main.h"

namespace rh::script {

void bindMain(lua::State& s) {
    lua::Class<LuaEnvHandle>(s, "Lua.Env").readonly("MemoryKB", [](const LuaEnvHandle& h) {
        auto e = h.env.lock();
        return e ? e->memoryKB() : 0.0;
    });

    // A constructed Main stands alone: on no scene object it never starts and has no environment. On a
    // scene object a second Main would start a second environment, so scripts cannot add one.
    lua::Class<Main> main(s, "Main");
    main.info()->makeComponent = []() -> std::shared_ptr<engine::Component> {
        throw lua::BindError("a scene object cannot take a Main: the host runs one Main and one script environment");
    };
    main.base<engine::Component>()
        .constructor<>()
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
        .fields(Main::fields())
        // A Main made by a script has no environment: a handle naming none.
        .readonly("LuaState", [](const Main& m) {
            return m.LuaState() ? handleOf(m.LuaState()) : std::make_shared<LuaEnvHandle>();
        });
}

}  // namespace rh::script
