// The start-up chain against a real HTTP server on 127.0.0.1: a site packed by reelpack (two bundles, the
// version and label files), a content system on the server, and a root object carrying Main with the
// start-up screen (canvas and scaler, the built-in update screen, the update-required dialog).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "boot/boot.h"
#include "boot/update_game.h"
#include "pack.h"
#include "platform/content/content_system.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/slider.h"
#include "platform/lua/bind.h"
#include "script/data_asset.h"
#include "script/main.h"
#include "surface/surface.h"
#include "tests/support/lua_run.h"
#include "tests/support/signing_key.h"
#include "platform/content/sha256.h"

namespace rh::boot::test {

using rh::testing::evalAs;
using rh::testing::runChunk;

namespace fs = std::filesystem;

// Creates missing parent folders first, since ofstream doesn't. Binary mode keeps the bytes
// unchanged, and truncation keeps the tail of a longer earlier file from surviving.
inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TempDir {
public:
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's folders.
    TempDir() {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("rh_boot_" + std::to_string(rd()) + "_" + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        // With an error code remove_all reports failure instead of throwing, and an exception
        // leaving a destructor would end the process. On failure the folder just stays behind.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    fs::path operator/(const std::string& rel) const { return m_path / rel; }

private:
    fs::path m_path;
};

// Serves a folder; a test can make any path answer an error, close early or stall, and every request is
// counted by path.
class HttpServer {
public:
    // WithValidators: serves the file with an ETag of its bytes and answers 304 to a request that names it.
    // Endless: a body without a length that never ends (stopped after 256 MiB, or when the client leaves).
    enum class Mode { Serve, Error500, NotFound, CloseEarly, Stall, WithValidators, Endless };

    explicit HttpServer(const fs::path& root) : m_root(root) {
        m_server.set_mount_point("/", root.string());
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            Mode mode;
            {
                std::lock_guard lock(m_mutex);
                ++m_counts[req.path];
                mode = Mode::Serve;
                auto it = m_faults.find(req.path);
                if (it != m_faults.end() && it->second.count != 0) {
                    mode = it->second.mode;
                    if (it->second.count > 0) --it->second.count;
                }
            }
            switch (mode) {
                case Mode::Serve:
                    return httplib::Server::HandlerResponse::Unhandled;
                case Mode::Error500:
                    res.status = 500;
                    res.set_content("down", "text/plain");
                    break;
                case Mode::NotFound:
                    res.status = 404;
                    break;
                case Mode::WithValidators: {
                    const std::string body = readFile(m_root / req.path.substr(1));
                    const std::string etag = "\"" + content::sha256Hex(body).substr(0, 16) + "\"";
                    res.set_header("ETag", etag);
                    if (req.get_header_value("If-None-Match") == etag) {
                        res.status = 304;
                        std::lock_guard lock(m_mutex);
                        ++m_notModified[req.path];
                    } else {
                        res.set_content(body, "text/plain");
                    }
                    break;
                }
                case Mode::CloseEarly:
                    // Announces 1000 bytes, sends 10, then drops the connection.
                    res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset > 0) return false;
                        sink.write("0123456789", 10);
                        return false;
                    });
                    break;
                case Mode::Endless:
                    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                        static const std::string chunk(64 << 10, '9');
                        return offset < (256u << 20) && sink.write(chunk.data(), chunk.size());
                    });
                    break;
                case Mode::Stall: {
                    std::unique_lock lock(m_mutex);
                    m_stalled = true;
                    m_cv.notify_all();
                    m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_release; });
                    m_stalled = false;
                    return httplib::Server::HandlerResponse::Unhandled;  // answers normally once released
                }
            }
            return httplib::Server::HandlerResponse::Handled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~HttpServer() {
        releaseStall();
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // The next `count` requests of `path` (-1: all of them) get `mode`.
    void fault(const std::string& path, Mode mode, int count = -1) {
        std::lock_guard lock(m_mutex);
        m_faults[path] = {mode, count};
    }
    int requests(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_counts[path];
    }
    int notModified(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_notModified[path];
    }
    bool stalled() {
        std::lock_guard lock(m_mutex);
        return m_stalled;
    }
    void releaseStall() {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_cv.notify_all();
    }

private:
    struct Fault {
        Mode mode;
        // Requests still to be hit; negative means no limit.
        int count;
    };
    fs::path m_root;
    httplib::Server m_server;
    int m_port = 0;
    std::map<std::string, int> m_notModified;
    std::thread m_thread;
    // Guards the counts, the faults and both stall flags, which the test thread and the server's
    // threads share.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::string, int> m_counts;
    std::map<std::string, Fault> m_faults;
    bool m_stalled = false;
    bool m_release = false;
};

// Bytes that do not compress, so bundle sizes follow the data.
inline std::string noise(size_t n, unsigned seed) {
    std::string out(n, '\0');
    // Unsigned arithmetic wraps, so the same size and seed give the same bytes on each run, and
    // another seed gives other data.
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of such a generator repeat after few steps. The
        // remainder is 0 to 89, so the characters run from '!' (33) to 'z' (122), all printable.
        c = static_cast<char>('!' + (x >> 16) % 90);
    }
    return out;
}

// The test content: "GameUpdateRes" (the update screen and its script) and "SuperRes" (the entry script,
// `superBytes` bytes of data and the interface root), with the two content-host files.
struct SiteContent {
    // Lower than the 1.2.0 that BootTest sets as the application version.
    std::string minimumVersion = "1.0.0*https://store.example/app\n";
    // Several labels are separated by '*', as in "GameUpdateRes*SuperRes". A trailing '*' adds an
    // empty label.
    std::string updateLabels = "SuperRes";
    // Counts its runs in a global, so a test can tell whether the scripted screen ran at all, and
    // then ends the update.
    std::string updateScript = "updateRan = (updateRan or 0) + 1 Main:UpdateEnd()";
    std::string entryScript = "entryRan = (entryRan or 0) + 1";
    // Publishing other data here changes the superres bundle, which is how a test makes a newer
    // site.
    std::string superData = noise(3000, 1);
};

inline void writeSite(const fs::path& src, const SiteContent& c) {
    writeFile(src / "reelpack.json", R"({"bundles": [
        {"name": "gameupdate", "labels": ["GameUpdateRes"], "paths": ["Assets/Games/GameUpdateRes"]},
        {"name": "superres", "labels": ["SuperRes"], "paths": ["Assets/Games/SuperRes", "Assets/Games/CommonRes"]}],
        "site": "site"})");
    writeFile(src / "site/MinimumVersion.txt", c.minimumVersion);
    writeFile(src / "site/UpdateLable.txt", c.updateLabels);
    writeFile(src / "Assets/Games/GameUpdateRes/GameUpdate/GameUpdate.lua", c.updateScript);
    writeFile(src / "Assets/Games/GameUpdateRes/GameUpdate/UpdatePrefab.prefab",
              R"({"root": {"name": "UpdateScreen"}})");
    writeFile(src / "Assets/Games/SuperRes/Lua/EntryPoint.lua", c.entryScript);
    writeFile(src / "Assets/Games/SuperRes/Data/blob.txt", c.superData);
    writeFile(src / "Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab", R"({"root": {"name": "UIRoot"}})");
}

class BootTest : public ::testing::Test {
protected:
    BootTest() {
        engine::Log::setStdout(false);
        m_logId = engine::Log::addListener([this](engine::LogLevel level, const std::string& msg, const std::string&) {
            log.push_back((level == engine::LogLevel::Error ? "error: " : "") + msg);
        });
        // The version is global to the process, so the old value is kept for the destructor to put
        // back.
        m_savedVersion = engine::Application::version();
        engine::Application::setVersion("1.2.0");
        engine::ui::Screen::SetResolution(1280, 720);
        // Has to come before the server is created, since the server mounts dir/site and the
        // folder must exist by then.
        publish(SiteContent{});
        server = std::make_unique<HttpServer>(dir / "site");
    }
    // The root goes before the content system because Main holds a plain pointer to it. The server
    // is a member and so still runs during these steps.
    ~BootTest() override {
        if (root) engine::Object::DestroyImmediate(root);
        content.reset();
        engine::Log::removeListener(m_logId);
        engine::Application::setVersion(m_savedVersion);
    }

    // Packs the content into the served folder (again, for a newer site).
    void publish(const SiteContent& c) {
        std::error_code ec;
        fs::remove_all(dir / "src", ec);
        writeSite(dir / "src", c);
        reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    }

    std::unique_ptr<content::ContentSystem> makeContent() {
        content::ContentOptions o;
        o.remoteUrl = server->url();
        o.cacheDir = dir / "cache";
        o.catalogPublicKey = rh::test::signingKey().publicHex;
        auto cs = std::make_unique<content::ContentSystem>(std::move(o));
        script::registerContentTypes(*cs);
        return cs;
    }

    // The root object with Main and the start-up screen; Main starts with the next frame.
    void buildRoot(bool autoStart = true) {
        // Keeps a content system that the test has already put in place.
        if (!content) content = makeContent();
        root = engine::GameObject::Create("Root");
        auto canvasObject = engine::GameObject::Create("Canvas", true);
        canvasObject->transform().SetParent(&root->transform(), false);
        auto canvas = canvasObject->AddComponent<engine::ui::Canvas>();
        scaler = canvasObject->AddComponent<engine::ui::CanvasScaler>();
        // Halfway between the two weights the chain can choose, 0 and 1, so either choice shows as
        // a change.
        scaler->matchWidthOrHeight = 0.5f;

        auto screenObject = engine::GameObject::Create("UpdateGame", true);
        screenObject->transform().SetParent(&canvasObject->transform(), false);
        screen = screenObject->AddComponent<UpdateGame>();
        auto page = engine::GameObject::Create("DownloadPage", true);
        page->transform().SetParent(&screenObject->transform(), false);
        page->SetActive(false);
        auto bar = engine::GameObject::Create("Progress", true);
        bar->transform().SetParent(&page->transform(), false);
        slider = bar->AddComponent<engine::ui::Slider>();
        auto sizeLabel = engine::GameObject::Create("ProgressText", true);
        sizeLabel->transform().SetParent(&page->transform(), false);
        progressText = sizeLabel->AddComponent<engine::ui::Text>();
        auto versionLabel = engine::GameObject::Create("VersionText", true);
        versionLabel->transform().SetParent(&page->transform(), false);
        versionText = versionLabel->AddComponent<engine::ui::Text>();
        screen->DownloadPage = page;
        screen->Progress = slider;
        screen->ProgressText = progressText;
        screen->VersionText = versionText;

        dialog = engine::GameObject::Create("DownGame", true);
        dialog->transform().SetParent(&canvasObject->transform(), false);
        dialog->SetActive(false);

        // Main gets all its fields before AddComponent at the end, so it never runs half set up.
        main = std::make_shared<script::Main>();
        main->autoStart = autoStart;
        // Not an owning pointer: the fixture's content must outlive Main or be replaced together
        // with it.
        main->content = content.get();
        main->contentHost = server->url();
        main->Canvas = std::static_pointer_cast<engine::Component>(canvas);
        main->canvasscaler = std::static_pointer_cast<engine::Component>(scaler);
        main->ResourcesUpdate = std::static_pointer_cast<engine::Component>(screen);
        main->DownGame = dialog;
        // Keeps the texts in order, including the empty one that ends the chain, so tests can
        // compare the whole sequence.
        main->onStatus = [this](const std::string& s) { statuses.push_back(s); };
        main->registerSurface = surface::registerSurface;
        install(*main);
        root->AddComponent(main);
    }

    // A Main whose environment exists and whose content system is initialised, driven by hand.
    void buildStartedRoot() {
        // GameStart is called by hand because autoStart is off. Initialisation then needs frames
        // to finish, and the locations can be gathered only after it has succeeded.
        buildRoot(false);
        main->startContent = nullptr;  // the chain's steps are driven by the test
        main->GameStart();
        auto init = content->initialize();
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(stepUntil([&] { return init.isDone(); }));
        ASSERT_EQ(init.status(), engine::OpStatus::Succeeded) << init.error();
        AddressablesInitQuietly();
    }
    // The location list as B gathers it, without starting the label-file routine.
    void AddressablesInitQuietly() {
        // Without this a second call would append the same locations again.
        main->Alllocations.clear();
        for (const auto& locator : content->locators())
            for (const auto& key : locator->keys()) {
                // A location found under several keys is added once for each of them, so the list
                // can hold duplicates.
                auto found = locator->locate(key);
                main->Alllocations.insert(main->Alllocations.end(), found.begin(), found.end());
            }
    }

    // dt is simulated time: the frames run one after another without waiting.
    void step(int frames = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) player.Step(dt);
    }
    // The limit is real time, while dt is what the player is told. The condition is checked before
    // the first frame, so one that already holds costs no step.
    bool stepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                   float dt = 1.0f / 60.0f) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            player.Step(dt);
            // The short sleep leaves time for the server and download threads. done() can run
            // twice per round, so it should have no side effects.
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool seen(const std::string& status) const {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    // Counts lines that start with the prefix, so errors are found only with "error: " in front.
    int logCount(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Usable only once GameStart has created the Lua environment.
    lua::State& lua() { return *main->LuaState(); }
    // Tests compare the result with an empty string to check that the chunk ran without an error.
    std::string run(const std::string& code) { return runChunk(lua(), code); }
    template <class T>
    T eval(const std::string& expr) {
        return evalAs<T>(lua(), expr);
    }

    engine::Player player;
    // Members are destroyed in reverse order, so the content system and the server are gone before
    // this folder is deleted.
    TempDir dir;
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<content::ContentSystem> content;
    std::shared_ptr<engine::GameObject> root, dialog;
    // Shares ownership with the root object, so a test that rebuilds the root has to reset this as
    // well to let the old Main go.
    std::shared_ptr<script::Main> main;
    std::shared_ptr<UpdateGame> screen;
    std::shared_ptr<engine::ui::CanvasScaler> scaler;
    std::shared_ptr<engine::ui::Slider> slider;
    std::shared_ptr<engine::ui::Text> progressText, versionText;
    std::vector<std::string> statuses;
    std::vector<std::string> log;

private:
    int m_logId = 0;
    std::string m_savedVersion;
};

}  // namespace rh::boot::test
