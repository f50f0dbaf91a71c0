// How the start-up chain joins Main, and the content-host requests.
#include "boot/boot.h"

#include "boot/catalog_refresh.h"
#include "boot/version_gate.h"
#include "platform/engine/dispatch.h"

namespace rh::boot {

script::Main::BootState& bootState(script::Main& main) {
    if (!main.bootState) main.bootState = std::make_shared<script::Main::BootState>();
    return *main.bootState;
}

// The generator lives in the boot state, so successive waits draw on one sequence that starts from
// retrySeed, not on a restarted one.
float backOffSeconds(script::Main& main, int failures) {
    auto& state = bootState(main);
    if (!state.retryRandom) state.retryRandom.emplace(state.options.retrySeed);
    return backOffSeconds(failures, *state.retryRandom);
}

// Call before the first request or retry: the web client and the retry generator are each built
// once from these options, and later options don't reach them. The two hooks are only stored here.
void install(script::Main& main, BootOptions options) {
    bootState(main).options = options;
    main.startVersionGate = [](script::Main& m) { m.StartRoutine(GetMinimumVersion(m)); };
    main.startContent = [](script::Main& m) { refreshCatalogs(m); };
}

// `path` must bring its own leading slash: "host//" with "/UpdateLable.txt" gives
// "host/UpdateLable.txt".
std::string hostUrl(const script::Main& main, std::string_view path) {
    std::string base = main.contentHost;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(path);
}

engine::Op<std::string> getText(script::Main& main, const std::string& url) {
    auto& state = bootState(main);
    if (!state.web) {
        state.web = std::make_unique<content::Downloader>(
            [](std::function<void()> fn) { engine::detail::postToMain(std::move(fn)); }, state.options.web);
    }
    auto op = engine::Op<std::string>::Make();
    // The callback's copy of `op` shares its state with the one returned below, which is how the
    // caller gets the outcome.
    state.web->fetch({url, {}, 0}, [op](content::DownloadResult r) mutable {
        if (r.ok) {
            op.Succeed(std::move(r.body));
        } else {
            op.Fail(r.error.empty() ? "request failed" : r.error);
        }
    });
    return op;
}

}  // namespace rh::boot
