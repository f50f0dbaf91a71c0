// Two platform services against their plain peers, side by side in one run (medians of five runs):
//   md5file of a 64 MiB file against `openssl dgst -md5` of the same file (goal: ratio of speeds >= 0.95;
//   the peer's time includes starting its process, as a caller of it would pay);
//   GetWebTexture of 200 cached 256 x 256 images over loopback HTTP, one after another, frames stepped
//   as fast as they go, against a loop of libcurl (one easy handle) and libpng decoding the same images
//   (goal: time per image ratio <= 1.2).
#include <curl/curl.h>
#include <httplib.h>
#include <png.h>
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
#include "app/exec.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/texture.h"
#include "platform/lua/call.h"
#include "script/main.h"
#include "services/services.h"
#include "services/util_services.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const int kRuns = rh::bench::runs(5);
const int kImages = rh::bench::sized(200, 5);
const int kMiB = rh::bench::sized(64, 1);
constexpr int kSide = 256;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// ---- md5file

std::string opensslMd5(const fs::path& file) {
    std::string cmd = "openssl dgst -md5 -r '" + file.string() + "'";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    char out[256] = {0};
    if (!p || !std::fgets(out, sizeof out, p)) std::fprintf(stderr, "openssl failed\n");
    if (p) ::pclose(p);
    return std::string(out).substr(0, 32);
}

void md5Bench(const fs::path& root) {
    const fs::path file = root / "big.bin";
    {
        std::mt19937_64 rng(7);
        std::vector<uint64_t> block(1 << 17);
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < kMiB; ++i) {  // 64 x 1 MiB
            for (auto& v : block) v = rng();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    std::vector<double> ours, peer;
    std::string a, b;
    for (int i = 0; i < kRuns; ++i) {
        auto t = Clock::now();
        b = opensslMd5(file);
        peer.push_back(seconds(t));
        t = Clock::now();
        a = rh::services::UtilServices::md5file(file.string());
        ours.push_back(seconds(t));
    }
    if (a != b) std::fprintf(stderr, "digests differ: %s vs %s\n", a.c_str(), b.c_str());
    const double mb = kMiB;
    rh::bench::figure("services", "md5file of 64 MiB against openssl dgst, throughput", mb / median(ours),
                      mb / median(peer), "MiB/s", 0.95, rh::bench::Better::Higher);
}

// ---- GetWebTexture

std::string makePng(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::vector<uint8_t> px(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &px[(y * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(x + seed);
            p[1] = static_cast<uint8_t>(y * 2);
            p[2] = static_cast<uint8_t>(rng() & 0x3f);  // some noise, as photos have
            p[3] = 255;
        }
    }
    auto bytes = rh::engine::encodePngRgba(px.data(), kSide, kSide, kSide * 4, true);
    return std::string(bytes.begin(), bytes.end());
}

size_t toString(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Seconds per image of the peer: download with one easy handle, decode with libpng.
double plainRun(const std::vector<std::string>& urls) {
    CURL* curl = curl_easy_init();
    std::string body;
    std::vector<uint8_t> pixels;
    const auto start = Clock::now();
    for (const auto& url : urls) {
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toString);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "curl failed on %s\n", url.c_str());
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, body.data(), body.size())) std::fprintf(stderr, "bad PNG\n");
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    }
    const double s = seconds(start);
    curl_easy_cleanup(curl);
    return s / static_cast<double>(urls.size());
}

// Seconds per image through Main.GetWebTexture with Save: the download, then the stored copy decoded.
double webTextureRun(rh::engine::Player& player, rh::script::Main& main, const std::vector<std::string>& urls) {
    rh::lua::State& lua = *main.LuaState();
    lua.run("delivered = 0 onSprite = function(s) delivered = delivered + s.texture.width // 256 end", "=bench");
    auto count = [&] {
        lua_getglobal(lua.L(), "delivered");
        auto n = lua_tointeger(lua.L(), -1);
        lua_pop(lua.L(), 1);
        return n;
    };
    const auto start = Clock::now();
    lua_Integer want = 0;
    for (const auto& url : urls) {
        // A reference of its own for each call, as a script passes one: the call releases it when done.
        lua_getglobal(lua.L(), "onSprite");
        rh::lua::Function onSprite = rh::lua::Function::fromStack(lua.L(), -1);
        lua_pop(lua.L(), 1);
        rh::services::GetWebTexture(main, url, std::move(onSprite), true);
        ++want;
        while (count() < want) {
            player.Step(0.0f);
            std::this_thread::yield();  // leave the core to the transfer thread on a busy machine
        }
    }
    return seconds(start) / static_cast<double>(urls.size());
}

void webTextureBench(const fs::path& root) {
    std::vector<std::string> images;
    for (int i = 0; i < kImages; ++i) images.push_back(makePng(i));
    httplib::Server server;
    server.Get(R"(/img/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(images[static_cast<size_t>(std::stoi(req.matches[1]))], "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    std::vector<std::string> urls;
    for (int i = 0; i < kImages; ++i)
        urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/img/" + std::to_string(i) + ".png");

    rh::engine::Application::setPersistentDataPath((root / "data").string());
    double ours = 0, peer = 0;
    {
        rh::engine::Player player;
        auto main = rh::app::buildDefaultRoot();
        main->GameStart();
        webTextureRun(player, *main, urls);  // stores every image: the runs below read the cache
        std::vector<double> o, p;
        for (int i = 0; i < kRuns; ++i) {
            p.push_back(plainRun(urls));
            o.push_back(webTextureRun(player, *main, urls));
        }
        ours = median(o);
        peer = median(p);
        main->servicesState->web.reset();  // its kept-alive connection, before the server stops
    }
    server.stop();
    serving.join();
    rh::bench::figure("services", "GetWebTexture cached against libcurl+libpng, per image", ours * 1e3, peer * 1e3,
                      "ms", 1.2);
}

}  // namespace

int main() {
    rh::engine::Log::setStdout(std::getenv("RH_BENCH_LOG") != nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const fs::path root = fs::temp_directory_path() / ("rh_bench_services_" + std::to_string(::getpid()));
    fs::create_directories(root);
    md5Bench(root);
    webTextureBench(root);
    fs::remove_all(root);
    return rh::bench::finish();
}
