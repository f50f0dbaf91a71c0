// Catalog refresh (A), the location list (B), the update-label file (C), the choice of update screen (D, E)
// and the measuring of the update label list (F).
#include "boot/catalog_refresh.h"

#include <set>

#include "boot/boot.h"
#include "boot/package_download.h"
#include "platform/content/content_system.h"
#include "platform/engine/log.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/lua/bind.h"
#include "script/content_ops.h"
#include "script/main.h"

namespace rh::boot {

using engine::Log;
using engine::OpStatus;

namespace {
const char* kLabelFile = "/UpdateLable.txt";
const char* kGameUpdateRes = "GameUpdateRes";
const char* kUpdatePrefab = "Assets/Games/GameUpdateRes/GameUpdate/UpdatePrefab.prefab";

// The ids a catalog check listed; a check that produced no list lists none.
std::vector<std::string> listedIds(const engine::Op<std::vector<std::string>>& check) {
    return script::ok(check) ? check.result() : std::vector<std::string>{};
}

void showBuiltInScreen(script::Main& main, bool active) {
    if (auto screen = main.ResourcesUpdate.lock()) screen->gameObject().SetActive(active);
}

// E: the answer of the size query of D.
void onUpdateScreenSize(script::Main& main, std::int64_t size) {
    if (size >= 1) {
        // The scripted screen's own content is missing: the built-in screen fetches it first.
        main.setStatus("ShowResourcesUpdate");
        Log::Info("ShowResourcesUpdate---------------------" + std::to_string(size));
        showBuiltInScreen(main, true);
        ShowResourcesUpdate(main);
        return;
    }
    main.setStatus("ShowUpdate");
    Log::Info("ShowUpdate---------------------" + std::to_string(size));
    auto canvas = main.Canvas.lock();
    auto made = main.content ? main.content->instantiate(kUpdatePrefab, canvas ? &canvas->transform() : nullptr, false)
                             : engine::Op<std::shared_ptr<engine::GameObject>>::Failed("no content system");
    made.Completed([self = main.ref()](engine::Op<std::shared_ptr<engine::GameObject>>& op) {
        script::Main* m = self.get();
        if (!m) return;
        if (script::ok(op) && op.result()) {
            Log::Info("GameUpdateRes UpdatePrefab ready");
            showBuiltInScreen(*m, false);
            m->StartRoutine(ShowUpdate(*m, op.result()));
        } else {
            Log::Info("ShowResourcesUpdate---------------------");
            showBuiltInScreen(*m, true);
            ShowResourcesUpdate(*m);
        }
        op.Release();  // the instance stays tracked by the content system
    });
}

}  // namespace

LocationList collectLabelLocations(const std::vector<std::string>& labels, const LocationList& locations) {
    LocationList out;
    std::set<std::string> seen;
    for (const auto& label : labels) {
        const std::string match = label + "/";
        for (const auto& loc : locations) {
            if (loc->internalId.find(match) != std::string::npos && seen.insert(loc->internalId).second) {
                out.push_back(loc);
            }
        }
    }
    return out;
}

float matchWeightFor(int width, int height) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    return aspect < 16.0f / 9.0f ? 0.0f : 1.0f;
}

// ---- A: catalog refresh ----------------------------------------------------------------------------------

void refreshCatalogs(script::Main& main) {
    if (!main.content) {
        Log::Error("the start-up chain has no content system");
        return;
    }
    auto init = main.content->initialize();
    init.Completed([self = main.ref()](engine::Op<void>& initOp) {
        script::Main* m = self.get();
        if (!m) return;
        // The outcome is not looked at: a failed step goes on as if nothing needed updating.
        m->setStatus("CheckCatalog");
        auto check = m->content->checkForCatalogUpdates();
        initOp.Release();
        check.Completed([self](engine::Op<std::vector<std::string>>& checkOp) {
            script::Main* m = self.get();
            if (!m) return;
            m->setStatus("CheckCatalogEnd");
            const auto ids = listedIds(checkOp);
            for (const auto& id : ids) Log::Info(id);
            if (!ids.empty()) {
                m->setStatus("UpdateCatalogs");
                auto update = m->content->updateCatalogs(ids);
                update.Completed([self](engine::Op<std::vector<std::string>>& updateOp) {
                    if (script::Main* m = self.get()) AddressablesInit(*m);
                    updateOp.Release();
                });
            } else {
                AddressablesInit(*m);
            }
            checkOp.Release();
        });
    });
}

// ---- B: the location list --------------------------------------------------------------------------------

void AddressablesInit(script::Main& main) {
    main.setStatus("InitializeAsyncEnd");
    Log::Info("InitializeAsyncEnd: the content system is ready");
    main.Alllocations.clear();
    if (main.content) {
        // Every key of every locator; a location reached through several keys is listed that many times.
        for (const auto& locator : main.content->locators()) {
            for (const auto& key : locator->keys()) {
                auto found = locator->locate(key);
                main.Alllocations.insert(main.Alllocations.end(), found.begin(), found.end());
            }
        }
    }
    main.StartRoutine(GetDownLable(main));
}

// ---- C: the update-label file ----------------------------------------------------------------------------

engine::Routine GetDownLable(script::Main& main) {
    // Attempts in a loop, never one routine per attempt: the first retry at once, then backing off.
    for (int failures = 0;;) {
        main.setStatus("GetDown");
        const std::string url = hostUrl(main, kLabelFile);
        Log::Info("GetDownLable----------------------" + url);
        auto request = getText(main, url);
        co_await request;
        if (request.status() == OpStatus::Succeeded) {
            main.setStatus("StartDown");
            main.PreDownloadLabel = request.result();  // unchanged, no trimming
            Log::Info("StartDownLable----------------------" + main.PreDownloadLabel);
            StartDownLable(main);
            request.Release();
            co_return;
        }
        Log::Error("Error: " + request.error());
        request.Release();
        co_await waitUnscaledSeconds(backOffSeconds(main, ++failures));
    }
}

// ---- D: choosing the update screen -----------------------------------------------------------------------

void StartDownLable(script::Main& main) {
    if (auto scaler = std::dynamic_pointer_cast<engine::ui::CanvasScaler>(main.canvasscaler.lock())) {
        scaler->matchWidthOrHeight = matchWeightFor(engine::ui::Screen::width(), engine::ui::Screen::height());
    }
    main.setStatus("GetDownloadSize");
    main.AllUpdateLabel.push_back(kGameUpdateRes);
    engine::Ref<script::Main> self = main.ref();
    GetDownloadSize(main, {}, [self](std::int64_t size) {
        if (script::Main* m = self.get()) onUpdateScreenSize(*m, size);
    });
}

// ---- script-callable operations --------------------------------------------------------------------------

void AddUpdateLabel(script::Main& main, const std::string& label) { main.AllUpdateLabel.push_back(label); }

void ClearAllUpdateLabel(script::Main& main) { main.AllUpdateLabel.clear(); }

void UpdateCatLog(script::Main& main, lua::Function callback) {
    auto update = main.content ? main.content->updateCatalogs()
                               : engine::Op<std::vector<std::string>>::Failed("no content system");
    update.Completed([callback](engine::Op<std::vector<std::string>>& op) mutable {
        const bool ok = script::ok(op);
        lua::Function cb = std::move(callback);  // the only holder: released after the call, or by unwinding
        op.Release();
        cb.call(ok);
        cb.Release();
    });
}

// ---- F: measuring the update label list ------------------------------------------------------------------

void GetDownloadSize(script::Main& main, lua::Function callback, std::function<void(std::int64_t)> csCallback) {
    if (main.AllUpdateLabel.empty()) {
        if (csCallback) csCallback(-1);
        callback.call(static_cast<std::int64_t>(-1));
        callback.Release();
        return;
    }
    const LocationList locations = collectLabelLocations(main.AllUpdateLabel, main.Alllocations);
    auto query =
        main.content ? main.content->downloadSize(locations) : engine::Op<std::int64_t>::Failed("no content system");
    query.Completed([callback, csCallback](engine::Op<std::int64_t>& op) mutable {
        const std::int64_t size = script::ok(op) ? op.result() : 0;
        op.Release();
        lua::Function cb = std::move(callback);
        if (csCallback) csCallback(size);
        cb.call(size);
        cb.Release();
    });
}

}  // namespace rh::boot
