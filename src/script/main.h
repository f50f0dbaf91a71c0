// Main: the central host component on the root object. It owns the one script environment, the script
// store and its module loader, the frame loop (frame function, per-frame functions, task queue) and the
// forwarding of app pause and resume.
//
// The start-up chain around it (version gate, content update, Init) and the other script-callable
// operations of Main live in the files of their subsystems and call into the members below.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/op.h"
#include "platform/lua/ref.h"
#include "script/callback_lists.h"

namespace rh::lua {
class State;
}
namespace rh::content {
class ContentSystem;
class Location;
}  // namespace rh::content
namespace rh::engine {
class Transform;
}

namespace rh::script {

using Bytes = std::vector<uint8_t>;

// The script store: content key -> bytes. Shared with the module loader, which may outlive Main in the
// environment's searcher list.
struct ScriptStore {
    std::unordered_map<std::string, std::shared_ptr<Bytes>> items;
    const std::shared_ptr<Bytes>* find(const std::string& key) const {
        auto it = items.find(key);
        return it == items.end() ? nullptr : &it->second;
    }
};

// Main's fields that the root object's template sets. Entry adds Main at run time, so the template carries
// them on a MainSettings component and Main takes them over when it wakes. Component fields refer to
// components; the subsystems that own those classes read them through their own accessors.
struct MainFields {
    engine::Ref<engine::GameObject> DownGame;
    engine::Ref<engine::Component> canvasscaler, ResourcesUpdate, UILog, UIAudio, UIEffectAudio, UICamera, Canvas,
        Timer, LogText;
    std::string devKey;
    std::string appID;
    bool isDebug = false;

    // Set by the root template (on MainSettings), read and written by scripts (on Main).
    static constexpr auto fields() {
        constexpr unsigned use = engine::kTemplate | engine::kScript;
        return engine::fields(RH_FIELD(MainFields, DownGame, use), RH_FIELD(MainFields, canvasscaler, use),
                              RH_FIELD(MainFields, ResourcesUpdate, use), RH_FIELD(MainFields, UILog, use),
                              RH_FIELD(MainFields, UIAudio, use), RH_FIELD(MainFields, UIEffectAudio, use),
                              RH_FIELD(MainFields, UICamera, use), RH_FIELD(MainFields, Canvas, use),
                              RH_FIELD(MainFields, Timer, use), RH_FIELD(MainFields, LogText, use),
                              RH_FIELD(MainFields, devKey, use), RH_FIELD(MainFields, appID, use),
                              RH_FIELD(MainFields, isDebug, use));
    }
};

class MainSettings : public engine::Component, public MainFields {
public:
    const char* typeName() const override { return "MainSettings"; }
};

class Main : public engine::Component, public MainFields {
public:
    Main();
    ~Main() override;
    const char* typeName() const override { return "Main"; }

    // ---- fields set by code ----
    std::string PreDownloadLabel;
    std::string MinimumVersion;
    std::string AppDownLoadAddress;
    engine::Ref<engine::GameObject> LuaResourcesUpdate;

    // Everything scripts see as fields of Main: the template's fields and those set by code.
    static constexpr auto fields() {
        using engine::kScript;
        return std::tuple_cat(MainFields::fields(), engine::fields(RH_FIELD(Main, PreDownloadLabel, kScript),
                                                                   RH_FIELD(Main, MinimumVersion, kScript),
                                                                   RH_FIELD(Main, AppDownLoadAddress, kScript)));
    }

    // A weak handle on this Main, for completions and routines that may outlive it.
    engine::Ref<Main> ref() { return std::static_pointer_cast<Main>(shared_from_this()); }

    // ---- the script environment ----
    const std::shared_ptr<lua::State>& LuaState() const { return m_lua; }

    // The status text of the start-up screen: shown on LogText and reported to the status listener.
    void setStatus(const std::string& text);
    const std::string& status() const { return m_status; }
    std::function<void(const std::string&)> onStatus;  // the headless runner prints status changes
    // How the start-up ended, for the runner's exit status: the entry script ran (or failed: `detail` says
    // why), or the app stopped at the update dialog.
    enum class StartOutcome { EntryRan, EntryFailed, UpdateDialog };
    std::function<void(StartOutcome, const std::string& detail)> onStartOutcome;

    // ---- script-visible operations ----
    void LoadLua(std::shared_ptr<Bytes> data, const std::string& path);
    bool ExistLua(const std::string& path) const;
    std::optional<std::vector<lua::Value>> DoLua(const std::string& path);
    void AddUpdate(lua::Function lf);
    void AddTask(lua::Function lua, bool autoStart);
    void NextTask();
    void ClearTask();
    void LoginApple(const lua::Function& lf);

    // Script and data loading (loaders.cpp).
    void LoadLuaFromLabel(const std::string& label, lua::Function callback);
    void LoadLuaFromKey(const std::string& key, lua::Function callback);
    void LoadProtoFromLabel(const std::string& label, lua::Function proto);

    // Asset handles (asset_handles.cpp): each load is kept under a load-handle id until released.
    int64_t LoadAudio(const std::string& key, lua::Function callback);
    int64_t LoadAudioFromLabel(const std::string& label, lua::Function callback);
    int64_t LoadAtlas(const std::string& key, lua::Function callback);
    int64_t LoadSpriteAsset(const std::string& key, lua::Function callback);
    int64_t LoadObject(const std::string& key, lua::Function callback);
    void ReleaseLoadHandle(int64_t id);
    void ReleaseLoadHandle();
    void Instantiate(const std::string& key, engine::Transform* parent, lua::Function callback);
    void ReleaseInstance(engine::GameObject* go);
    void UnloadUnusedAssets(lua::Function callback);

    // ---- host operations ----
    // The content system the loaders use (set by Entry or the runner; without one every load fails).
    content::ContentSystem* content = nullptr;
    // Loads the script bundle and runs the entry script (init.cpp); started by UpdateEnd.
    engine::Routine Init();

    // Creates the environment and publishes the globals (the start of the content chain follows it).
    void GameStart();
    // Registers the native modules and the custom module loader (Init steps 1 and 2).
    void registerModules();
    // Reads the global "SetDeltaTime" as the frame function (Init step 14); a script error raised by the read
    // (a raising __index on the global table) throws lua::ScriptError.
    void readFrameFunction();
    // Whether the engine's start call begins the start-up chain (the root template's Main does; a Main
    // built by `reelhost exec` is driven by hand).
    bool autoStart = true;
    // The script surface, registered into each new environment before anything else (the surface library
    // sits above this one, so whoever builds the Main hands it over; without one the environment has the
    // bridge's basics only).
    std::function<void(lua::State&)> registerSurface;
    // Where the other subsystems join the start-up: the version gate before GameStart; inside it, the
    // receivers of the new environment (log console, analytics) and the plugin object; after it, the
    // content system's initialisation.
    std::function<void(Main&)> startVersionGate;
    std::function<void(Main&)> onEnvironment;
    std::function<void(Main&)> createPlugin;
    std::function<void(Main&)> startContent;

    // The animator and audio waits' function references by the hash key of their animator or audio source
    // (src/anim owns the waits).
    CallbackLists MainLuaCallBack;

    // State that the loaders and the start-up chain share.
    std::unordered_map<int64_t, engine::AnyOp> _loadHandle;
    int _loadTotalCount = 0;
    ScriptStore& store() { return *_luas; }

    // ---- content update at start (src/boot owns this section) ----
    std::string contentHost;                                             // base address of the content host (a setting)
    std::vector<std::string> AllUpdateLabel;                             // the update labels
    std::vector<std::shared_ptr<const content::Location>> Alllocations;  // the location list
    // The start-up chain's own state (web client, running package downloads); defined in src/boot.
    struct BootState;
    std::shared_ptr<BootState> bootState;
    // The platform services' state (plugin handle, web client); defined in src/services.
    struct ServicesState;
    std::shared_ptr<ServicesState> servicesState;

    // Frame-loop state, readable for tests.
    bool taskStartFlag() const { return _isStart; }
    size_t taskCount() const { return _task.size(); }
    size_t updateFunctionCount() const { return _updateLuaFunc.size(); }
    bool hasFrameFunction() const { return _setDeltaTime.valid(); }

    // ---- engine calls ----
    void Awake() override;  // takes the template's fields from MainSettings on the same object
    void Start() override;
    void Update() override;
    void OnApplicationPause(bool isPaused) override;

private:
    void startScripts(engine::Op<std::shared_ptr<engine::GameObject>>& op);
    // Logs a failed instantiation of the template under `key` with its reason, once per template.
    void logFailedInstance(const std::string& key, const engine::Op<std::shared_ptr<engine::GameObject>>& op);

    std::shared_ptr<lua::State> m_lua;
    int m_collectorHook = 0;  // the frame loop's late hook that steps the collector
    std::shared_ptr<ScriptStore> _luas;
    lua::Function _setDeltaTime;
    std::vector<lua::Function> _updateLuaFunc;
    bool _isStart = false;
    std::deque<lua::Function> _task;
    std::string m_status;
    std::unordered_set<std::string> m_failedTemplates;  // templates whose failure has been logged
};

}  // namespace rh::script
