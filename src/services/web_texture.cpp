// Main.GetWebTexture: an image from a URL as a sprite, with an optional copy on disk.
//
// The download always happens; with Save, a copy stored earlier (file and size preference) is delivered in
// place of the downloaded image. A cached copy that cannot be used (unreadable file, malformed size
// preference, bytes that are not a PNG) is logged and the downloaded image is delivered and stored again.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/engine/prefs.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"
#include "platform/lua/call.h"
#include "services/services.h"

namespace rh::services {

namespace fs = std::filesystem;
using engine::Log;

namespace {

// Larger bodies fail the request: a web image is never this big, and memory is not the server's to fill.
constexpr std::uint64_t kMaxImageBytes = 32u << 20;
// A small compressed file can name a huge image (260 KB of PNG for 16384 x 16384, 1 GiB of pixels): web
// images get a budget of 4096 x 4096 pixels, checked before decoding. Content textures keep the engine's.
constexpr std::uint64_t kMaxImagePixels = 4096ull * 4096ull;
constexpr long kImageTimeoutSeconds = 30;

content::Downloader& web(script::Main& main) {
    auto& state = servicesState(main);
    if (!state.web) {
        // Its own workers (content downloads never wait behind images), and a total time-out, so a host
        // that trickles bytes cannot hold a worker for good.
        content::DownloaderOptions options;
        options.totalSeconds = kImageTimeoutSeconds;
        state.web = std::make_unique<content::Downloader>(
            [](std::function<void()> fn) { engine::detail::postToMain(std::move(fn)); }, options);
    }
    return *state.web;
}

// "W*H" as two positive 32-bit integers; false for anything else.
bool parseSize(const std::string& text, int& w, int& h) {
    auto star = text.find('*');
    if (star == std::string::npos) return false;
    auto num = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 10) return false;
        long long v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v <= 0 || v > 0x7fffffff) return false;
        out = static_cast<int>(v);
        return true;
    };
    std::string rest = text.substr(star + 1);
    return num(text.substr(0, star), w) && num(rest.substr(0, rest.find('*')), h);
}

std::shared_ptr<engine::Texture2D> readCached(const std::string& file, const std::string& sizeKey) {
    int w = 0, h = 0;
    const std::string pref = engine::Prefs::GetString(sizeKey);
    if (!parseSize(pref, w, h)) throw std::runtime_error("malformed size preference '" + pref + "'");
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxImageBytes) throw std::runtime_error("cannot read " + file);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("cannot read " + file);
    }
    return engine::Texture2D::decodeImage(bytes, "", kMaxImagePixels);
}

void deliver(const std::shared_ptr<engine::Texture2D>& texture, lua::Function& func) {
    auto sprite = engine::Sprite::ofTexture(texture);
    lua::Function f = std::move(func);
    f.call(sprite);
    f.Release();
}

void store(const std::string& file, const std::string& sizeKey, const engine::Texture2D& texture) {
    engine::Prefs::SetString(sizeKey, std::to_string(texture.width()) + "*" + std::to_string(texture.height()));
    engine::Prefs::Save();
    std::vector<uint8_t> png = texture.encodePng(true);
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);  // the URL's own steps, inside the data folder
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())) ||
        !out.flush()) {
        throw std::runtime_error("cannot write " + file + ": " + std::strerror(errno));
    }
}

engine::Routine webTexture(script::Main& main, std::string url, lua::Function func, bool Save) {
    // The body moves into the routine's own result; the operation only says that it is there.
    auto received = std::make_shared<content::DownloadResult>();
    auto request = engine::Op<engine::Unit>::Make();
    web(main).fetch({url, {}, kMaxImageBytes}, [received, request](content::DownloadResult r) mutable {
        *received = std::move(r);
        request.Succeed({});
    });
    co_await request;
    request.Release();
    const content::DownloadResult& result = *received;
    if (!result.ok) {
        Log::Error(result.error);
        func.Release();
        co_return;
    }
    const std::string file = Save ? webCachePath(url) : std::string();
    const std::string sizeKey = url + "Size";
    std::error_code ec;
    if (!file.empty() && fs::is_regular_file(file, ec) && engine::Prefs::HasKey(sizeKey)) {
        std::shared_ptr<engine::Texture2D> cached;
        try {
            cached = readCached(file, sizeKey);
        } catch (const std::exception& e) {
            Log::Error("GetWebTexture: cached copy of " + url + " not used: " + e.what());
        }
        if (cached) {
            deliver(cached, func);
            co_return;
        }
    }
    std::shared_ptr<engine::Texture2D> texture;
    try {
        texture = engine::Texture2D::decodeImage(std::vector<uint8_t>(result.body.begin(), result.body.end()), "",
                                                 kMaxImagePixels);
    } catch (const std::exception& e) {
        Log::Error("GetWebTexture: " + url + ": " + e.what());
        func.Release();
        co_return;
    }
    deliver(texture, func);
    if (!file.empty()) {
        try {
            store(file, sizeKey, *texture);
        } catch (const std::exception& e) {
            Log::Error(std::string("GetWebTexture: ") + e.what());
        }
    }
}

}  // namespace

std::string dataFolderFile(const std::string& relative) {
    if (relative.find('\0') != std::string::npos) return {};
    fs::path base = fs::path(engine::Application::persistentDataPath()).lexically_normal();
    if (base.filename().empty()) base = base.parent_path();
    std::string file = base.string() + "/" + relative;
    fs::path inside = fs::path(file).lexically_normal().lexically_relative(base);
    if (inside.empty() || inside == "." || *inside.begin() == "..") return {};
    return file;
}

std::string webCachePath(const std::string& url) {
    std::string file = dataFolderFile(url + ".png");
    return file.empty() ? file : fs::path(file).lexically_normal().string();
}

void GetWebTexture(script::Main& main, const std::string& url, lua::Function func, bool Save) {
    main.StartRoutine(webTexture(main, url, std::move(func), Save));
}

}  // namespace rh::services
