// Application: facts about the app and the device, and the app-level requests (open a URL, quit).
#pragma once

#include <functional>
#include <string>

namespace rh::engine {

// The platforms by the numbers scripts know them by; this host reports LinuxPlayer.
enum class RuntimePlatform : int {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
    WebGLPlayer = 17,
};
enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

class Application {
public:
    // The build's RH_APP_VERSION ("1.0.0" when not set), unless overridden.
    static const std::string& version();
    static void setVersion(std::string v);
    static RuntimePlatform platform();
    static bool isEditor();
    static bool isMobilePlatform();

    // $XDG_DATA_HOME/reelhost, else $HOME/.local/share/reelhost, created on first use. Throws
    // std::runtime_error when neither variable names a usable directory.
    static const std::string& persistentDataPath();
    static void setPersistentDataPath(std::string path);  // created at once

    static int targetFrameRate();  // -1: not set
    static void setTargetFrameRate(int fps);
    static int sleepTimeout();  // SleepTimeout::NeverSleep or seconds
    static void setSleepTimeout(int v);

    // Reachable via the local network when an interface other than loopback is up with an address.
    static NetworkReachability internetReachability();
    // For tests: a fixed answer; reset with resetInternetReachability.
    static void setInternetReachability(NetworkReachability r);
    static void resetInternetReachability();

    // Hands the URL to the desktop opener (xdg-open) as a single argument, without a shell. Empty URLs,
    // URLs starting with '-' (they would read as options) and URLs with control characters are refused
    // with an error on the log. The last URL handed over is kept for tests.
    static void OpenURL(const std::string& url);
    static const std::string& lastOpenedUrl();
    // Replaces the opener (tests); an empty function restores xdg-open.
    static void setUrlOpener(std::function<void(const std::string&)> opener);

    // Asks the current Player to stop (Player::quitRequested).
    static void Quit();

    // The app is ending (the runner tears the scene down): nothing runs at app end, so what a teardown
    // breaks on its way (a session's read cut short) is not a failure to report. Safe from any thread.
    static void setEnding(bool ending);
    static bool isEnding();
};

}  // namespace rh::engine
