// Throughput of a package download through the content layer against libcurl's easy interface: 64 MB in
// 16 bundles served by a local HTTP server. The content layer downloads every bundle the label needs
// (hashing as the bytes arrive, writing a temporary file, verifying and promoting it into the cache); the
// peer fetches the same 16 files one after another with one easy handle, writing each to a file. Each run
// starts from an empty cache. The figure is the ratio of the two throughputs (goal: at least 0.9).
#include <curl/curl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/report.h"
#include "pack.h"
#include "platform/content/content_system.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const int kBundles = rh::bench::sized(16, 2);
const std::size_t kBundleBytes = rh::bench::sized<std::size_t>(4u << 20, 64u << 10);  // 16 x 4 MiB = 64 MiB
const int kRuns = rh::bench::runs(5);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 16 bundles of incompressible bytes, one label over all of them.
void makeSite(const fs::path& src, const fs::path& out) {
    std::mt19937_64 rng(42);
    std::string manifest = R"({"bundles": [)";
    for (int i = 0; i < kBundles; ++i) {
        std::string data(kBundleBytes, '\0');
        for (std::size_t j = 0; j < data.size(); j += 8) {
            const auto v = rng();
            std::memcpy(&data[j], &v, 8);
        }
        const std::string dir = "Assets/Bench/B" + std::to_string(i);
        writeFile(src / dir / "blob.bytes", data);
        manifest += std::string(i ? "," : "") + R"({"name": "b)" + std::to_string(i) +
                    R"(", "labels": ["Bench"], "paths": [")" + dir + R"("]})";
    }
    manifest += "]}";
    writeFile(src / "reelpack.json", manifest);
    rh::reelpack::pack(src, out);
}

size_t toFile(char* data, size_t size, size_t n, void* user) {
    return std::fwrite(data, size, n, static_cast<std::FILE*>(user)) * size;
}

// Bytes per second of the peer: one easy handle, the files one after another.
double curlRun(const std::string& base, const std::vector<std::string>& files, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    CURL* curl = curl_easy_init();
    std::uint64_t bytes = 0;
    const auto start = Clock::now();
    for (const auto& f : files) {
        std::FILE* out = std::fopen((dir / f).c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, (base + "/" + f).c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "curl failed on %s\n", f.c_str());
        std::fclose(out);
        curl_off_t got = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &got);
        bytes += static_cast<std::uint64_t>(got);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(curl);
    return static_cast<double>(bytes) / seconds;
}

// Bytes per second through the content layer, from an empty cache.
double contentRun(rh::engine::Player& player, const std::string& base, const fs::path& cache) {
    fs::remove_all(cache);
    // The bench site is packed unsigned: what is measured is the transfer, not the catalog check.
    rh::content::ContentOptions options;
    options.remoteUrl = base;
    options.cacheDir = cache;
    options.allowUnsigned = true;
    rh::content::ContentSystem content(options);
    auto init = content.initialize();
    while (!init.isDone()) player.Step(0.0f);
    if (init.status() != rh::engine::OpStatus::Succeeded) {
        std::fprintf(stderr, "bench_download: the content system did not initialise: %s\n", init.error().c_str());
        std::exit(1);
    }
    const auto start = Clock::now();
    auto handle = content.downloadDependencies(std::vector<std::string>{"Bench"});
    while (!handle.isDone()) {
        player.Step(0.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a frame loop, not a spin
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (handle.status() != rh::engine::OpStatus::Succeeded) {
        std::fprintf(stderr, "bench_download: the download failed: %s\n", handle.error().c_str());
        std::exit(1);  // a failed run is no measure: the smoke run fails on it
    }
    return static_cast<double>(handle.downloadStatus().downloadedBytes) / seconds;
}

}  // namespace

int main() {
    rh::engine::Log::setStdout(false);
    const fs::path root = fs::temp_directory_path() / ("rh_bench_download_" + std::to_string(::getpid()));
    makeSite(root / "src", root / "site");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(root / "site"))
        if (e.path().extension() == ".bundle") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());

    httplib::Server server;
    server.set_mount_point("/", (root / "site").string());
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    rh::engine::Player player;
    std::vector<double> ours, peer;
    for (int i = 0; i < kRuns; ++i) {
        peer.push_back(curlRun(base, files, root / "peer"));
        ours.push_back(contentRun(player, base, root / "cache"));
    }
    const double a = median(ours), b = median(peer);
    rh::bench::figure("download", "64 MiB package against libcurl, throughput", a / 1e6, b / 1e6, "MB/s", 0.9,
                      rh::bench::Better::Higher);

    server.stop();
    serving.join();
    curl_global_cleanup();
    fs::remove_all(root);
    return rh::bench::finish();
}
