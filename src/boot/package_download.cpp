// DownloadPackage and the sweep (C, D), the scripted update screen (E), ShowResourcesUpdate (F),
// UpdateEnd (G) and UpdateFailEnd (H).
#include "boot/package_download.h"

#include <algorithm>
#include <set>

#include "boot/boot.h"
#include "boot/update_game.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/lua/bind.h"
#include "script/content_ops.h"
#include "script/data_asset.h"
#include "script/main.h"

namespace rh::boot {

using engine::Log;
using engine::OpStatus;

namespace {
const char* kGameUpdateRes = "GameUpdateRes";
const char* kUpdateScript = "Assets/Games/GameUpdateRes/GameUpdate/GameUpdate.lua";

std::shared_ptr<UpdateGame> builtInScreen(script::Main& main) {
    return std::dynamic_pointer_cast<UpdateGame>(main.ResourcesUpdate.lock());
}
}  // namespace

LocationList bundleLocationsOf(const LocationList& locations) {
    LocationList out;
    std::set<const content::Location*> seen;
    auto add = [&](const std::shared_ptr<const content::Location>& loc) {
        if (loc && loc->isBundle() && seen.insert(loc.get()).second) out.push_back(loc);
    };
    for (const auto& loc : locations) {
        add(loc);
        for (const auto& dep : loc->dependencies) add(dep);
    }
    return out;
}

// ---- C: DownloadPackage ----------------------------------------------------------------------------------

void DownloadPackage(script::Main& main, lua::Function downloadCallback, lua::Function downloadEndCallback,
                     HandleCallback csCallback, HandleCallback csEndCallback) {
    Log::Info("DownloadPackage------------------AllUpdateLabel Count(" + std::to_string(main.AllUpdateLabel.size()) +
              ")");
    if (main.AllUpdateLabel.empty() || !main.content) {
        if (!main.content) Log::Error("DownloadPackage: no content system");
        content::DownloadHandle empty;
        if (csEndCallback) csEndCallback(empty);
        lua::Function end = std::move(downloadEndCallback);
        downloadCallback.Release();  // not called
        end.call(empty);
        end.Release();
        return;
    }

    auto& state = bootState(main);
    const std::uint64_t id = state.nextDownload++;
    auto call = std::make_shared<PackageDownload>();
    call->endCallback = std::move(downloadEndCallback);
    call->csEndCallback = std::move(csEndCallback);
    call->keyList = collectLabelLocations(main.AllUpdateLabel, main.Alllocations);
    for (const auto& bundle : bundleLocationsOf(call->keyList)) {
        const std::string& name = bundle->bundleRequest->bundleName;
        Log::Info(name + " " + std::to_string(main.content->cache().versions(name).size()));
    }
    state.downloads[id] = call;
    call->handle = main.content->downloadDependencies(call->keyList);

    // The completion holds the call weakly: Main's state owns it until the download finished.
    std::weak_ptr<PackageDownload> weak = call;
    engine::Ref<script::Main> self = main.ref();
    content::DownloadHandle handle = call->handle;
    if (csCallback) csCallback(handle);
    {
        lua::Function started = std::move(downloadCallback);
        started.call(handle);
        started.Release();
    }
    if (!handle.valid()) {  // a start callback released the download: it never completes
        bootState(main).downloads.erase(id);
        return;
    }
    handle.Completed([weak, self, id](engine::Op<void>&) {
        auto call = weak.lock();
        script::Main* m = self.get();
        if (!call || !m) return;
        m->bootState->downloads.erase(id);  // `call` keeps it for the rest of this completion
        content::DownloadHandle finished = call->handle;
        // The outcome is the one the download finished with, read before any callback can release it.
        const bool ok = finished.valid() && finished.status() == OpStatus::Succeeded;
        if (m->bootState->downloadEnded) m->bootState->downloadEnded(finished.downloadStatus(), ok);
        if (call->csEndCallback) call->csEndCallback(finished);
        lua::Function end = std::move(call->endCallback);
        end.call(finished);
        end.Release();
        finished.Release();
        if (ok) sweepSupersededVersions(*m, *call);
    });
}

// ---- D: the sweep ----------------------------------------------------------------------------------------

void sweepSupersededVersions(script::Main& main, const PackageDownload& call) {
    if (!main.content) return;
    auto& cache = main.content->cache();
    for (const auto& bundle : bundleLocationsOf(call.keyList)) {
        const std::string& name = bundle->bundleRequest->bundleName;
        const auto now = cache.versions(name);
        Log::Info(name + " " + std::to_string(now.size()));
        // Every version other than the catalog's is superseded, whichever attempt fetched the catalog's:
        // a retry finds the versions an earlier failed attempt cached already, so counting versions before
        // and after would leave the old ones on disk for good.
        const std::string& current = bundle->bundleRequest->hash;
        if (std::find(now.begin(), now.end(), current) == now.end()) continue;
        for (const auto& hash : now)
            if (hash != current) cache.removeVersion(name, hash);
    }
}

// ---- E: the scripted update screen -----------------------------------------------------------------------

engine::Routine ShowUpdate(script::Main& main, std::shared_ptr<engine::GameObject> obj) {
    main.LuaResourcesUpdate = obj;
    if (main.LuaState()) main.LuaState()->setGlobal("GameUpdateObj", obj);
    Log::Info("加载 GameUpdateRes Lua..");

    auto answer =
        main.content ? main.content->locations(kGameUpdateRes) : script::failedOp<std::vector<content::LocationPtr>>();
    co_await answer;
    std::vector<content::LocationPtr> kept;
    if (script::ok(answer)) {
        std::set<std::string> seen;
        for (const auto& loc : answer.result()) {
            if (loc->resourceType == content::ResourceType::DataAsset && seen.insert(loc->internalId).second) {
                kept.push_back(loc);
            }
        }
    } else {
        Log::Error("ShowUpdate: no locations for GameUpdateRes: " + answer.error());
    }
    engine::Ref<script::Main> self = main.ref();
    for (const auto& loc : kept) {
        ++main._loadTotalCount;
        auto load = main.content->loadAsset(loc);
        load.Completed([self, key = loc->primaryKey](engine::Op<content::ContentSystem::ObjectPtr>& op) {
            script::Main* m = self.get();
            if (!m) return;
            if (auto asset = script::succeeded<script::DataAsset>(op)) {
                m->LoadLua(std::make_shared<script::Bytes>(*asset->Data()), key);
            }
            op.Release();
            --m->_loadTotalCount;
        });
    }
    while (main._loadTotalCount > 0) co_await engine::NextFrame{};
    answer.Release();
    main.DoLua(kUpdateScript);
}

// ---- F, G: the built-in screen and the end of the update -------------------------------------------------

void ShowResourcesUpdate(script::Main& main) {
    if (auto screen = builtInScreen(main)) {
        screen->StartDownLoad(main);
    } else {
        Log::Error("ShowResourcesUpdate: Main has no built-in update screen");
    }
}

void UpdateEnd(script::Main& main) {
    main.setStatus("UpdateEnd");
    Log::Info("UpdateEnd----------------------------");
    main.StartRoutine(main.Init());
}

// ---- H: UpdateFailEnd ------------------------------------------------------------------------------------

void UpdateFailEnd(script::Main& main, lua::Function callback) {
    main.setStatus("UpdateFailCheckCatalog");
    auto check = main.content ? main.content->checkForCatalogUpdates()
                              : engine::Op<std::vector<std::string>>::Failed("no content system");
    engine::Ref<script::Main> self = main.ref();
    // Step 4, after the re-check (and the update, when there was one).
    auto finish = [self, callback]() mutable {
        script::Main* m = self.get();
        if (!m) return;
        if (callback) {
            lua::Function cb = std::move(callback);
            cb.call();
            cb.Release();
        } else {
            // The scripted screen hid the built-in one (it deactivated its object); an inactive screen
            // would neither follow the download nor be able to start over after a failure.
            if (auto screen = m->ResourcesUpdate.lock()) screen->gameObject().SetActive(true);
            ShowResourcesUpdate(*m);
        }
    };
    check.Completed([self, finish](engine::Op<std::vector<std::string>>& op) mutable {
        script::Main* m = self.get();
        if (!m) return;
        const auto ids = script::ok(op) ? op.result() : std::vector<std::string>{};
        for (const auto& id : ids) Log::Info(id);
        if (!ids.empty()) {
            m->setStatus("UpdateFailUpdateCatalogs");
            auto update = m->content->updateCatalogs(ids);
            update.Completed([finish](engine::Op<std::vector<std::string>>& u) mutable {
                u.Release();
                finish();
            });
        } else {
            finish();
        }
        op.Release();
    });
}

}  // namespace rh::boot
