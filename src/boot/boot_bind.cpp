// The start-up chain as scripts see it: Main's boot operations, UpdateGame, and the download handle that
// DownloadPackage passes to its callbacks (with its status: completion, bytes downloaded and total).
#include "boot/boot.h"
#include "boot/catalog_refresh.h"
#include "boot/package_download.h"
#include "boot/update_game.h"
#include "boot/version_gate.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/slider.h"
#include "platform/lua/bind.h"
#include "script/main.h"

namespace rh::boot {

using script::Main;

namespace {
// A script function passed where a host callback of the download handle is expected.
HandleCallback handleCallback(lua::Function f) {
    if (!f) return {};
    return [f = std::move(f)](content::DownloadHandle& handle) { f.call(handle); };
}
}  // namespace

void bindBoot(lua::State& s) {
    lua::Class<content::DownloadStatus>(s, "Content.DownloadStatus")
        .valueType()
        .readonly("TotalBytes",
                  [](const content::DownloadStatus& d) { return static_cast<std::int64_t>(d.totalBytes); })
        .readonly("DownloadedBytes",
                  [](const content::DownloadStatus& d) { return static_cast<std::int64_t>(d.downloadedBytes); })
        .readonly("IsDone", [](const content::DownloadStatus& d) { return d.isDone; })
        .readonly("Percent", [](const content::DownloadStatus& d) { return d.percent(); });

    // Status: 0 none (running, or released), 1 succeeded, 2 failed.
    lua::Class<content::DownloadHandle>(s, "Content.DownloadHandle")
        .method("IsValid", [](const content::DownloadHandle& h) { return h.valid(); })
        .method("GetDownloadStatus", [](const content::DownloadHandle& h) { return h.downloadStatus(); })
        .readonly("IsDone", [](const content::DownloadHandle& h) { return h.isDone(); })
        .readonly("Status", [](const content::DownloadHandle& h) { return static_cast<int>(h.status()); })
        .readonly("PercentComplete", [](const content::DownloadHandle& h) { return h.downloadStatus().percent(); })
        .readonly("Error", [](const content::DownloadHandle& h) { return h.error(); });

    lua::Class<Main>(s, "Main")
        .method("AddUpdateLabel", [](Main& m, const std::string& label) { AddUpdateLabel(m, label); })
        .method("ClearAllUpdateLabel", [](Main& m) { ClearAllUpdateLabel(m); })
        .method("DownGameCancelButton", [](Main& m) { DownGameCancelButton(m); })
        .method("DownGameConfirmButton", [](Main& m) { DownGameConfirmButton(m); })
        // The host callbacks after the script functions are optional too: scripts pass nil (or nothing),
        // and a function given there runs as the host callback, before the matching script function.
        .method(
            "DownloadPackage",
            [](Main& m, lua::Function started, lua::Function ended, lua::Function csStarted, lua::Function csEnded) {
                DownloadPackage(m, std::move(started), std::move(ended), handleCallback(std::move(csStarted)),
                                handleCallback(std::move(csEnded)));
            },
            lua::defaults(lua::Function(), lua::Function(), lua::Function(), lua::Function()))
        .method(
            "GetDownloadSize",
            [](Main& m, lua::Function callback, lua::Function csCallback) {
                std::function<void(std::int64_t)> cs;
                if (csCallback) cs = [f = std::move(csCallback)](std::int64_t size) { f.call(size); };
                GetDownloadSize(m, std::move(callback), std::move(cs));
            },
            lua::defaults(lua::Function(), lua::Function()))
        .method("StartDownLable", [](Main& m) { StartDownLable(m); })
        .method(
            "UpdateCatLog", [](Main& m, lua::Function callback) { UpdateCatLog(m, std::move(callback)); },
            lua::defaults(lua::Function()))
        .method("UpdateEnd", [](Main& m) { UpdateEnd(m); })
        .method(
            "UpdateFailEnd", [](Main& m, lua::Function callback) { UpdateFailEnd(m, std::move(callback)); },
            lua::defaults(lua::Function()));

    lua::Class<UpdateGame>(s, "UpdateGame")
        .base<engine::Component>()
        .constructor<>()
        .method("StartDownLoad", [](UpdateGame& u, Main& m) { u.StartDownLoad(m); })
        .fields(UpdateGame::fields());
}

}  // namespace rh::boot
