// The start-up chain between Main's first frame and Init: how it joins Main, its state, and the plain web
// requests it makes to the content host (the version file and the update-label file).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "boot/retry.h"
#include "platform/content/content_system.h"
#include "platform/content/downloader.h"
#include "platform/engine/op.h"
#include "script/main.h"

namespace rh::content {
class ComponentRegistry;
}
namespace rh::lua {
class State;
}

namespace rh::boot {

struct PackageDownload;

struct BootOptions {
    content::DownloaderOptions web{.workers = 1};  // the content-host requests: one at a time, time-outs
    std::uint32_t retrySeed = kDefaultRetrySeed;   // seeds the variation of the retry waits
};

// Joins the chain into Main's start: the version gate before GameStart, and the catalog refresh, update
// labels and update screens between GameStart and Init. Main.contentHost names the content host.
void install(script::Main& main, BootOptions options = {});

// The content host's address of `path` ("/MinimumVersion.txt"): the base address without a trailing '/'.
std::string hostUrl(const script::Main& main, std::string_view path);

// GET of a small text over http, https or file. Succeeds with the body; an HTTP error status or a network
// error fails it with libcurl's text. Completes on the main thread.
engine::Op<std::string> getText(script::Main& main, const std::string& url);

// Script surface of the chain (Main's boot operations, UpdateGame, the download handle) and the template
// components of the start-up screen (UpdateGame, DownGameButtons).
void bindBoot(lua::State& state);
void registerTemplateTypes(content::ComponentRegistry& registry);

}  // namespace rh::boot

namespace rh::script {

// Main's start-up state that is not a field scripts see. Owned by Main, so the web client and the
// bookkeeping of running downloads end with it.
struct Main::BootState {
    boot::BootOptions options;
    std::unique_ptr<content::Downloader> web;  // created on the first request
    // Running DownloadPackage calls by id. Completions hold only weak references, so a download that
    // never finishes does not keep itself alive.
    std::map<std::uint64_t, std::shared_ptr<boot::PackageDownload>> downloads;
    std::uint64_t nextDownload = 1;
    std::optional<boot::RetryRandom> retryRandom;  // seeded from options.retrySeed at the first retry
    // Told when a DownloadPackage download finished, with its final status (the headless progress report).
    std::function<void(const content::DownloadStatus&, bool ok)> downloadEnded;
};

}  // namespace rh::script

namespace rh::boot {
// Main's BootState, created on first use (a Main that install() never saw still measures and downloads).
script::Main::BootState& bootState(script::Main& main);
// The wait before the next content-host request after `failures` failures in a row (see retry.h).
float backOffSeconds(script::Main& main, int failures);
}  // namespace rh::boot
