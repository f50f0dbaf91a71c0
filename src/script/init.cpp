// Init: loads the script bundle into the store, instantiates the interface root and runs the entry script.
#include <set>

#include "platform/content/content_system.h"
#include "platform/engine/log.h"
#include "platform/engine/transform.h"
#include "platform/lua/bind.h"
#include "script/content_ops.h"
#include "script/data_asset.h"
#include "script/main.h"

namespace rh::script {

using engine::Log;

namespace {
const char* kSuperRes = "SuperRes";
const char* kUiRoot = "Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab";
// Looked up in the store by exact text, so it must equal the primary key the script's bytes were
// stored under.
const char* kEntryPoint = "Assets/Games/SuperRes/Lua/EntryPoint.lua";
}  // namespace

engine::Routine Main::Init() {
    registerModules();
    setStatus(kSuperRes);
    Log::Info("加载 SuperRes Lua..");

    auto answer = content ? content->locations(kSuperRes) : failedOp<std::vector<content::LocationPtr>>();
    co_await answer;

    // Script items only, one load per internal id (the first location wins).
    std::vector<content::LocationPtr> kept;
    if (answer.valid() && answer.status() == engine::OpStatus::Succeeded) {
        std::set<std::string> seen;
        for (const auto& loc : answer.result()) {
            // The type test comes first, so a location of another type never claims an id. Two
            // DataAsset locations sharing one id give a single load, stored under the first one's
            // key.
            if (loc->resourceType == content::ResourceType::DataAsset && seen.insert(loc->internalId).second) {
                kept.push_back(loc);
            }
        }
    }
    engine::Ref<Main> self = ref();
    for (const auto& loc : kept) {
        // Raised before the completion is attached, so a load that finishes at once still goes 0,
        // 1, 0 and not below zero.
        ++_loadTotalCount;
        auto load = content->loadAsset(loc->primaryKey, content::ResourceType::DataAsset);
        load.Completed([self, key = loc->primaryKey](engine::Op<content::ContentSystem::ObjectPtr>& op) {
            Main* m = self.get();
            if (!m) return;
            // The store gets its own copy of the bytes, independent of the asset whose load is
            // released next.
            if (auto asset = succeeded<DataAsset>(op)) m->LoadLua(std::make_shared<Bytes>(*asset->Data()), key);
            op.Release();
            // Lowered for failed loads too; otherwise one missing script would keep the wait below
            // from ending.
            --m->_loadTotalCount;
        });
    }
    answer.Release();
    while (_loadTotalCount > 0) co_await engine::NextFrame{};

    setStatus("UIRoot");
    Log::Info("初始化Main");
    auto canvas = Canvas.lock();
    engine::Transform* parent = canvas ? &canvas->transform() : nullptr;
    // A failed instantiation still reaches startScripts, which then publishes UIRoot as nil and
    // runs the entry script anyway.
    auto root =
        content ? content->instantiate(kUiRoot, parent, false) : failedOp<std::shared_ptr<engine::GameObject>>();
    root.Completed([self](engine::Op<std::shared_ptr<engine::GameObject>>& op) {
        if (Main* m = self.get()) m->startScripts(op);
    });
}

// Init after the interface root's instantiation. A script error in the entry script ends these steps
// (the completion boundary logs it), as for any host operation that calls a script.
void Main::startScripts(engine::Op<std::shared_ptr<engine::GameObject>>& op) {
    {
        std::shared_ptr<engine::GameObject> updateObj = LuaResourcesUpdate.lock();
        if (!updateObj) {
            if (auto screen = ResourcesUpdate.lock()) updateObj = screen->gameObjectPtr();
        }
        m_lua->setGlobal("Updateobj", updateObj);
        std::shared_ptr<engine::GameObject> uiRoot;
        if (op.valid() && op.status() == engine::OpStatus::Succeeded) uiRoot = op.result();
        logFailedInstance(kUiRoot, op);  // scripts then see UIRoot as nil
        m_lua->setGlobal("UIRoot", uiRoot);
    }
    auto outcome = [this](StartOutcome o, const std::string& detail) {
        if (onStartOutcome) onStartOutcome(o, detail);
    };
    try {
        if (!DoLua(kEntryPoint)) outcome(StartOutcome::EntryFailed, std::string(kEntryPoint) + " is not in the script store");
        readFrameFunction();
    } catch (const lua::ScriptError& e) {
        outcome(StartOutcome::EntryFailed, e.what());
        throw;
    }
    outcome(StartOutcome::EntryRan, {});
    Log::Info("SDKUtil.Init---------------------------------------");
    setStatus("");
}

}  // namespace rh::script
