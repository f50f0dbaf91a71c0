// Application: version, data path, URL opening without a shell, quit, reachability override.
#include "platform/engine/application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/engine/player.h"
#include "recorder.h"

namespace rh::engine {
namespace {

namespace fs = std::filesystem;

// Application's settings are static and outlive the test, so version, frame rate and reachability
// are put back after being changed; otherwise later tests in the same process would see them.
TEST(Application, VersionPlatformAndSettings) {
    EXPECT_FALSE(Application::version().empty());
    std::string original = Application::version();
    Application::setVersion("2.3.4");
    EXPECT_EQ(Application::version(), "2.3.4");
    Application::setVersion(original);
    EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(Application::isEditor());
    EXPECT_EQ(Application::targetFrameRate(), -1);
    Application::setTargetFrameRate(60);
    EXPECT_EQ(Application::targetFrameRate(), 60);
    Application::setTargetFrameRate(-1);
    Application::setSleepTimeout(SleepTimeout::NeverSleep);
    EXPECT_EQ(Application::sleepTimeout(), -1);
    Application::setInternetReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::NotReachable);
    Application::resetInternetReachability();
}

TEST(Application, PersistentDataPathIsCreated) {
    // The process id keeps concurrent runs apart. Several levels are missing at once, so the
    // setter has to create parents as well as the last directory.
    fs::path dir = fs::temp_directory_path() / ("rh_app_" + std::to_string(::getpid())) / "deep" / "er";
    // The added trailing slash must be gone when the path is read back.
    Application::setPersistentDataPath(dir.string() + "/");
    EXPECT_EQ(Application::persistentDataPath(), dir.string());
    EXPECT_TRUE(fs::is_directory(dir));
    // Two parents up from "deep/er" is the rh_app_ directory, so the whole tree is removed.
    fs::remove_all(dir.parent_path().parent_path());
}

TEST(Application, OpenUrlGoesToTheOpenerAsOneArgument) {
    test::LogCapture logs;
    std::vector<std::string> opened;
    // The lambda holds a reference to the local vector, so the opener has to be reset before this
    // test returns.
    Application::setUrlOpener([&](const std::string& u) { opened.push_back(u); });
    const std::string hostile = "https://example.com/?q=$(touch /tmp/x);rm -rf ~ `id` | cat";
    Application::OpenURL(hostile);
    EXPECT_EQ(opened, (std::vector<std::string>{hostile}));  // unchanged: nothing interprets it
    EXPECT_EQ(Application::lastOpenedUrl(), hostile);
    // One empty text, two that a program could read as options because of the leading dash, and
    // one with a line break. Each must log one error, reach no opener and leave lastOpenedUrl
    // alone.
    for (const char* refused : {"", "--help", "-x", "https://a/\nb"}) {
        SCOPED_TRACE(refused);
        Application::OpenURL(refused);
    }
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(logs.errors(), 4);
    EXPECT_EQ(Application::lastOpenedUrl(), hostile);
    Application::setUrlOpener(nullptr);
}

TEST(Application, DefaultOpenerSpawnsWithoutAShell) {
    // A fake xdg-open first on PATH records its arguments; shell syntax in the URL must arrive verbatim
    // as a single argument, and the marker file it names must never be created.
    fs::path bin = fs::temp_directory_path() / ("rh_open_" + std::to_string(::getpid()));
    fs::create_directories(bin);
    fs::path out = bin / "args.txt", marker = bin / "pwned";
    {
        std::ofstream s(bin / "xdg-open");
        // The script prints each argument in brackets on its own line. It writes to a .part file
        // and renames it, so the polling loop below cannot find a half-written result.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out.string() << ".part'\nmv '"
          << out.string() << ".part' '" << out.string() << "'\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    // Copied into a string because the setenv that follows may invalidate the pointer from getenv.
    std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);

    // A shell would split this at the space, the semicolon and the ampersand, and would run touch
    // on the marker.
    const std::string url = "https://example.com/a b;touch " + marker.string() + "&x=$(touch " + marker.string() + ")";
    Application::OpenURL(url);
    ::setenv("PATH", saved.c_str(), 1);

    // The opener runs as a separate process, so wait up to 200 x 10 ms = 2 s. On a timeout the
    // content stays empty and the comparison below fails.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(out);
    std::string content((std::istreambuf_iterator<char>(f)), {});
    // A URL split into two arguments would show up as two bracketed lines.
    EXPECT_EQ(content, "[" + url + "]\n");
    EXPECT_FALSE(fs::exists(marker));
    fs::remove_all(bin);
}

TEST(Application, QuitSetsThePlayersFlag) {
    Player player;
    EXPECT_FALSE(player.quitRequested());
    // Quit takes no player, yet the request must show up on the one constructed above.
    Application::Quit();
    EXPECT_TRUE(player.quitRequested());
}

}  // namespace
}  // namespace rh::engine
