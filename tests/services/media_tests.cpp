// Web images with the disk cache (against a local HTTP server) and screenshots.
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/engine/screen.h"
#include "platform/engine/texture.h"
#include "services/services.h"
#include "tests/platform/content/http_server.h"
#include "tests/support/jpeg.h"
#include "tests/services/services_fixture.h"

namespace rh::testing {
namespace {

namespace fs = std::filesystem;

// Encodes a w by h image with all four channels of every pixel set to shade. Tests tell images
// apart by their size, which is what fetch returns.
std::string png(int w, int h, uint8_t shade) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, shade);
    auto bytes = engine::encodePngRgba(px.data(), w, h, w * 4, true);
    return std::string(bytes.begin(), bytes.end());
}

class WebTextureTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        server.server().Get("/img.png", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content(image, "image/png");
        });
        server.server().Get("/x.png", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content(image, "image/png");
        });
        for (const char* name : {"huge_16384.png", "over_budget_4097.png"}) {
            std::ifstream in(std::string(RH_SOURCE_DIR "/tests/fixtures/hostile/") + name, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            server.server().Get(std::string("/") + name, [bytes](const httplib::Request&, httplib::Response& res) {
                res.set_content(bytes, "image/png");
            });
        }
        server.server().Get("/huge.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string((32u << 20) + 1, 'x'), "image/png");
        });
        setImage(png(2, 1, 10));
    }
    void TearDown() override {
        main->servicesState->web.reset();  // closes its kept-alive connection before the server stops
        ServicesTest::TearDown();
    }
    void setImage(std::string bytes) {
        std::lock_guard lock(mutex);
        image = std::move(bytes);
    }
    // Requests the image and steps frames until it is delivered or an error is logged; the size delivered
    // ("WxH"), or "none".
    std::string fetch(const std::string& url, bool save) {
        size_t logBefore = log.size();
        run("got = 'none' Main:GetWebTexture('" + url +
            "', function(s) got = s.texture.width .. 'x' .. s.texture.height .."
            " (s.rect.width == s.texture.width and s.pivot.x == 0.5 and '' or ' bad sprite') end, " +
            std::string(save ? "true" : "false") + ")");
        for (int i = 0; i < 5000; ++i) {
            step();
            if (eval<std::string>("got") != "none") break;
            bool failed = false;
            for (size_t k = logBefore; k < log.size(); ++k) failed = failed || log[k].rfind("error: ", 0) == 0;
            if (failed) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return eval<std::string>("got");
    }

    content::test::HttpServer server;
    std::mutex mutex;
    std::string image;
};

TEST_F(WebTextureTest, WithoutSaveNothingTouchesTheDiskOrThePreferences) {
    std::string url = server.url("/img.png");
    EXPECT_EQ(fetch(url, false), "2x1");
    EXPECT_FALSE(engine::Prefs::HasKey(url + "Size"));
    EXPECT_FALSE(fs::exists(services::webCachePath(url)));
}

// The delivered sprite belongs to the script that keeps it: it stays usable across frames and collections.
// An explicit nil for the optional Save flag means the default (no save).
TEST_F(WebTextureTest, KeptSpriteOutlivesTheDelivery) {
    std::string url = server.url("/img.png");
    ASSERT_EQ(run("kept = nil Main:GetWebTexture('" + url + "', function(s) kept = s end, nil)"), "");
    for (int i = 0; i < 5000 && eval<bool>("kept == nil"); ++i) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    step(3);
    ASSERT_EQ(run("collectgarbage() collectgarbage()"), "");
    step(2);
    EXPECT_EQ(run("assert(not IsNull(kept) and not IsNull(kept.texture))"
                  " assert(kept.texture.width == 2 and kept.rect.height == 1)"),
              "");
    EXPECT_FALSE(engine::Prefs::HasKey(url + "Size"));
}

TEST_F(WebTextureTest, StoredCopyIsDeliveredAfterEveryDownload) {
    std::string url = server.url("/img.png");
    EXPECT_EQ(fetch(url, true), "2x1");
    EXPECT_EQ(engine::Prefs::GetString(url + "Size"), "2*1");
    std::string file = services::webCachePath(url);
    // The path is the data folder, the URL with its double slash reduced to one, and an added
    // ".png". The substr keeps the port and the rest of the URL, so the name ends in
    // "img.png.png".
    EXPECT_EQ(file, dataDir.string() + "/http:/127.0.0.1:" + url.substr(url.rfind(':') + 1) + ".png");
    ASSERT_TRUE(fs::exists(file));
    setImage(png(3, 3, 200));
    int before = server.requests();
    EXPECT_EQ(fetch(url, true), "2x1");  // the stored image, not the changed remote one
    // The image is downloaded even though the stored copy is what gets delivered.
    EXPECT_EQ(server.requests(), before + 1);
    // Without save the stored 2x1 copy is not consulted, and the new remote image arrives.
    EXPECT_EQ(fetch(url, false), "3x3");
}

// A web image is very often a JPEG: it is delivered like a PNG, and its stored copy (a PNG) serves later calls.
TEST_F(WebTextureTest, JpegImagesAreDeliveredAndStored) {
    const auto jpeg = makeJpeg(5, 4, [](int x, int y, std::uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = uint8_t(x * 40 + y); });
    setImage(std::string(jpeg.begin(), jpeg.end()));
    std::string url = server.url("/x.png");
    EXPECT_EQ(fetch(url, false), "5x4");
    EXPECT_EQ(fetch(url, true), "5x4");
    setImage(png(1, 1, 0));
    EXPECT_EQ(fetch(url, true), "5x4");  // the stored copy
    // Scripts decode bytes into a texture of their own.
    const auto bytes = makeJpeg(7, 3, [](int, int, std::uint8_t* rgb) { rgb[0] = 255, rgb[1] = rgb[2] = 0; });
    lua().setGlobal("photo", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(run(R"(
        local t = CS.Engine.Texture2D(2, 2)
        assert(t:LoadImage(photo) == true and t.width == 7 and t.height == 3)
        local c = t:GetPixel(3, 1)
        assert(c.r > 0.9 and c.g < 0.1 and c.a == 1)
        assert(t:LoadImage('not an image') == false and t.width == 7))"),
              "");
}

TEST_F(WebTextureTest, AFailedRequestCallsNothingAndSkipsTheCache) {
    std::string url = server.url("/img.png");
    EXPECT_EQ(fetch(url, true), "2x1");
    EXPECT_EQ(fetch(server.url("/missing.png"), true), "none");
    bool logged404 = false;
    for (const auto& l : log)
        logged404 = logged404 || (l.rfind("error: ", 0) == 0 && l.find("404") != std::string::npos);
    EXPECT_TRUE(logged404);
    EXPECT_EQ(lua().liveFunctions().size(), 0u);  // the callback was released without a call
}

TEST_F(WebTextureTest, AnUnusableCachedCopyFallsBackToTheDownloadAndIsStoredAgain) {
    std::string url = server.url("/img.png");
    const std::string file = services::webCachePath(url);
    fetch(url, true);
    setImage(png(3, 3, 50));
    // Sizes are stored with '*' between the numbers, so this one can't be read although the PNG on
    // disk is still intact.
    engine::Prefs::SetString(url + "Size", "3x3");  // malformed
    EXPECT_EQ(fetch(url, true), "3x3");
    EXPECT_EQ(engine::Prefs::GetString(url + "Size"), "3*3");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next fetch. The size entry is well formed by now, which leaves the file itself as the cause.
    std::ofstream(file, std::ios::trunc) << "not a png";  // unreadable as an image
    setImage(png(4, 1, 50));
    EXPECT_EQ(fetch(url, true), "4x1");
    EXPECT_EQ(fetch(url, true), "4x1");  // stored again, and read back
    int errors = 0;
    for (const auto& l : log) errors += l.rfind("error: GetWebTexture: cached copy", 0) == 0;
    // One error for the malformed size and one for the unreadable file. The server still sends 4x1
    // on the last fetch, so the absence of a third error is what shows that the stored copy was
    // read back.
    EXPECT_EQ(errors, 2);
}

TEST_F(WebTextureTest, ACacheFileThatCannotBeWrittenIsLoggedAfterTheDelivery) {
    std::string url = server.url("/img.png");
    fs::create_directories(services::webCachePath(url));  // a folder where the file would go
    EXPECT_EQ(fetch(url, true), "2x1");
    EXPECT_EQ(engine::Prefs::GetString(url + "Size"), "2*1");  // stored before the file
    bool logged = false;
    for (const auto& l : log) logged = logged || l.rfind("error: GetWebTexture: cannot write", 0) == 0;
    EXPECT_TRUE(logged);
    setImage(png(3, 1, 9));
    EXPECT_EQ(fetch(url, true), "3x1");  // no file: the downloaded image
}

TEST_F(WebTextureTest, APathLeavingTheDataFolderIsNeverCachedAndBodiesAreCapped) {
    std::string url = server.url("/a/../../../../x.png");
    // Below the data folder the URL goes three levels down (http:, the host, a) and then four up,
    // ending in the parent folder. No cache path is given, and the fetch below delivers the image
    // without storing it.
    EXPECT_EQ(services::webCachePath(url), "");
    EXPECT_EQ(fetch(url, true), "2x1");
    EXPECT_FALSE(engine::Prefs::HasKey(url + "Size"));
    EXPECT_FALSE(fs::exists(dataDir.parent_path() / "x.png.png"));
    // One level down and one up stays inside the data folder, so ".." alone does not rule out
    // caching.
    EXPECT_NE(services::webCachePath(server.url("/a/../b.png")), "");

    EXPECT_EQ(fetch(server.url("/huge.png"), false), "none");
}

// Small files that name huge images are refused by the web images' pixel budget before decoding; content
// textures keep the engine's limit.
TEST_F(WebTextureTest, ImagesAboveThePixelBudgetAreRefused) {
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {{"/huge_16384.png", "16384 x 16384 pixels is above the budget"},
                 {"/over_budget_4097.png", "4097 x 4096 pixels is above the budget"}};
    for (auto c : cases) {
        log.clear();
        EXPECT_EQ(fetch(server.url(c.path), true), "none") << c.path;
        const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind("error: GetWebTexture", 0) == 0 && l.find(c.error) != std::string::npos;
        });
        EXPECT_TRUE(logged) << c.path;
        EXPECT_FALSE(engine::Prefs::HasKey(server.url(c.path) + "Size"));
    }
    EXPECT_EQ(lua().liveFunctions().size(), 0u);
    EXPECT_EQ(fetch(server.url("/img.png"), false), "2x1");
    std::ifstream in(RH_SOURCE_DIR "/tests/fixtures/hostile/over_budget_4097.png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(engine::Texture2D::decodePng(bytes, "content")->width(), 4097);  // no budget for content
}

using ScreenshotTest = ServicesTest;

TEST_F(ScreenshotTest, WritesTheScreenAsRgbPngAndReplacesAnOlderFile) {
    std::ofstream(dataDir / "shot.png") << "an older file";
    std::string path = eval<std::string>("Main:CapruerScreen('shot')");
    EXPECT_EQ(path, dataDir.string() + "/shot.png");
    EXPECT_EQ(eval<std::string>("Main:CapruerScreen('shot')"), path);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from taking this line for
    // a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tex = engine::Texture2D::decodePng(bytes, "");
    EXPECT_EQ(tex->width(), engine::Screen::width());
    EXPECT_EQ(tex->height(), engine::Screen::height());
    // Offset 25 follows the 8-byte signature, the chunk's length and type (4 + 4), width and
    // height (4 + 4) and the bit depth (1).
    EXPECT_EQ(bytes[25], 2);  // colour type 2: RGB, no alpha
}

TEST_F(ScreenshotTest, NamesLeavingTheDataFolderAndFailedWritesRaise) {
    // The folder must exist for "a/.." to resolve if the path reaches the file system as written.
    fs::create_directories(dataDir / "a");
    // What counts is where the path ends: "a/../../outside" goes one down and two up and is
    // refused, while "a/../inside" comes back to the data folder and is written. A missing folder
    // is not created, so that write raises.
    expectOutcomes(lua(), {{"Main:CapruerScreen('../outside')", "outside the data folder"},
                           {"Main:CapruerScreen('a/../../outside')", "outside the data folder"},
                           {"Main:CapruerScreen('a/../inside')", ""},
                           {"Main:CapruerScreen('no-such-dir/x')", "cannot write"}});
    EXPECT_FALSE(fs::exists(dataDir.parent_path() / "outside.png"));
    EXPECT_TRUE(fs::exists(dataDir / "inside.png"));
}

}  // namespace
}  // namespace rh::testing
