// How the start-up chain joins Main, and the content-host requests.
#include "boot/boot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "boot/catalog_refresh.h"
#include "boot/version_gate.h"
#include "platform/content/sha256.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"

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

namespace {

namespace fs = std::filesystem;

// The last answer of a content-host text with its validators, kept in the data folder so that the next
// start can ask "changed since?" and a 304 costs the server a header. File: ETag line, Last-Modified
// line, then the body.
struct KeptText {
    std::string etag, lastModified, body;
};

fs::path keptTextPath(const std::string& url) {
    try {
        return fs::path(engine::Application::persistentDataPath()) / "content-host" /
               (content::sha256Hex(url) + ".txt");
    } catch (const std::exception&) {
        return {};  // no data folder: every request is a plain one
    }
}

std::optional<KeptText> readKeptText(const fs::path& file) {
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    KeptText kept;
    if (!in || !std::getline(in, kept.etag) || !std::getline(in, kept.lastModified)) return std::nullopt;
    std::ostringstream rest;
    rest << in.rdbuf();
    kept.body = rest.str();
    if (kept.etag.empty() && kept.lastModified.empty()) return std::nullopt;
    return kept;
}

void writeKeptText(const fs::path& file, const KeptText& kept) {
    if (file.empty()) return;
    std::error_code ec;
    if (kept.etag.empty() && kept.lastModified.empty()) {
        fs::remove(file, ec);  // nothing to ask with next time
        return;
    }
    fs::create_directories(file.parent_path(), ec);
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << kept.etag << '\n' << kept.lastModified << '\n' << kept.body;
        if (!out) return;
    }
    fs::rename(tmp, file, ec);
}

constexpr std::uint64_t kMaxTextBytes = 64u << 10;

bool isHttp(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

engine::Op<std::string> getText(script::Main& main, const std::string& url) {
    auto& state = bootState(main);
    if (!state.web) {
        state.web = std::make_unique<content::Downloader>(
            [](std::function<void()> fn) { engine::detail::postToMain(std::move(fn)); }, state.options.web);
    }
    auto op = engine::Op<std::string>::Make();
    content::DownloadRequest request;
    request.url = url;
    request.maxBytes = kMaxTextBytes;  // a version or label file is a line or two: an endless one fails
    const fs::path keptFile = isHttp(url) ? keptTextPath(url) : fs::path();
    auto kept = std::make_shared<std::optional<KeptText>>(readKeptText(keptFile));
    if (*kept) {
        request.ifNoneMatch = (*kept)->etag;
        request.ifModifiedSince = (*kept)->lastModified;
    }
    state.web->fetch(std::move(request), [op, kept, keptFile](content::DownloadResult r) mutable {
        if (!r.ok) return op.Fail(r.error.empty() ? "request failed" : r.error);
        if (r.notModified) {
            if (*kept) return op.Succeed((*kept)->body);
            return op.Fail("the server answered 304 to a request that named no earlier answer");
        }
        if (!keptFile.empty()) writeKeptText(keptFile, {r.etag, r.lastModified, r.body});
        op.Succeed(std::move(r.body));
    });
    return op;
}

}  // namespace rh::boot
