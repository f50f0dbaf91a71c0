/*
 * Drives the update screen through measuring, downloading and finishing. StartDownLoad fills the
 * label list and asks for the size; with nothing to fetch it goes straight to UpdateEnd, otherwise
 * DownLoad hands two callbacks to DownloadPackage. The first stores the handle that Update polls,
 * the second leads to onDownloadEnd, which ends the update or schedules StartDownLoad again.
 * StartDownLoad has to run first, because it sets mainobj, without which DownLoad does nothing.
 */
#include "boot/update_game.h"

#include "boot/catalog_refresh.h"
#include "boot/package_download.h"
#include "boot/version_gate.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/slider.h"
#include "script/main.h"

namespace rh::boot {

using engine::Log;

std::string sizeText(std::uint64_t downloaded, std::uint64_t total) {
    constexpr std::uint64_t kKiB = 1024, kMiB = 1048576;
    // The total alone picks the unit, so it stays the same while the download grows: 524288 of
    // 1572864 bytes reads "0M/1M", not 512K.
    if (total / kMiB == 0) {
        return std::to_string(downloaded / kKiB) + "K/" + std::to_string(total / kKiB) + "k";
    }
    return std::to_string(downloaded / kMiB) + "M/" + std::to_string(total / kMiB) + "M";
}

UpdateGame::~UpdateGame() = default;

void UpdateGame::OnDestroy() { CallBack.Release(); }

void UpdateGame::setProgress(float value, const std::string& text) {
    if (auto bar = Progress.lock()) bar->setValue(value);
    if (auto label = ProgressText.lock()) label->setText(text);
}

// I: the screen (re)starts: labels from the update-label file, then the size decides.
void UpdateGame::StartDownLoad(script::Main& main) {
    if (auto label = VersionText.lock()) label->setText("v" + engine::Application::version());
    mainobj = main.ref();
    Log::Info("StartDownLoad----------------------------");
    if (auto page = DownloadPage.lock()) page->SetActive(true);
    setProgress(0.0f, "Inspection Update");

    ClearAllUpdateLabel(main);
    // Runs again on each restart, hence the clearing before it. splitAll keeps empty pieces, so
    // "a*" also passes an empty label on.
    for (const auto& label : splitAll(main.PreDownloadLabel, '*')) AddUpdateLabel(main, label);

    engine::Ref<UpdateGame> self = std::static_pointer_cast<UpdateGame>(shared_from_this());
    GetDownloadSize(main, {}, [self](std::int64_t size) {
        UpdateGame* screen = self.get();
        if (!screen) return;
        if (size < 1) {
            if (script::Main* m = screen->mainobj.get()) UpdateEnd(*m);
        } else {
            screen->DownLoad();
        }
    });
}

// J: downloads with the host callbacks only.
void UpdateGame::DownLoad() {
    Log::Info("DownLoad----------------------------");
    script::Main* main = mainobj.get();
    if (!main) return;
    engine::Ref<UpdateGame> self = std::static_pointer_cast<UpdateGame>(shared_from_this());
    DownloadPackage(
        *main, {}, {},
        [self](content::DownloadHandle& handle) {
            if (UpdateGame* screen = self.get()) screen->Downloadhandle = handle;
        },
        [self](content::DownloadHandle& handle) {
            if (UpdateGame* screen = self.get()) screen->onDownloadEnd(handle);
        });
}

// K: success shows both numbers as the total and ends the update; failure starts over after a second.
void UpdateGame::onDownloadEnd(content::DownloadHandle& handle) {
    // An empty handle counts as a failure too; DownloadPackage passes one when the label list is
    // empty or there is no content system.
    if (!handle.valid() || handle.status() != engine::OpStatus::Succeeded) {
        StartRoutine(restartLater(mainobj));
        return;
    }
    const std::uint64_t total = handle.downloadStatus().totalBytes;
    setProgress(1.0f, sizeText(total, total));
    if (script::Main* main = mainobj.get()) UpdateEnd(*main);
}

// `main` is taken by value so that the routine holds its own reference across the wait.
engine::Routine UpdateGame::restartLater(engine::Ref<script::Main> main) {
    co_await engine::WaitSeconds{kRestartSeconds};
    if (script::Main* m = main.get()) StartDownLoad(*m);
}

// L: the bar and the size text follow the running download.
void UpdateGame::Update() {
    // Leaves the bar alone once the download is done, so the final text from onDownloadEnd is not
    // overwritten.
    if (!Downloadhandle.valid() || Downloadhandle.isDone()) return;
    const content::DownloadStatus status = Downloadhandle.downloadStatus();
    setProgress(status.percent(), sizeText(status.downloadedBytes, status.totalBytes));
}

}  // namespace rh::boot
