// Application facts and requests.
//
// Sections: version and platform - persistent data - frame rate and sleep - reachability - URLs - quit.
#include "platform/engine/application.h"

#include <atomic>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/engine/log.h"
#include "platform/engine/player.h"

#ifndef RH_APP_VERSION
// Used when the build does not define a version; setVersion can still replace it at run time.
#define RH_APP_VERSION "1.0.0"
#endif

// Passed to posix_spawnp so that the URL opener inherits this process's environment.
extern char** environ;

namespace rh::engine {

namespace {
// Taken around g_dataPath and g_reachabilityOverride; the other values declared here are accessed
// without it.
std::mutex g_mutex;
std::string g_version = RH_APP_VERSION;
std::string g_dataPath;
int g_targetFrameRate = -1;
int g_sleepTimeout = SleepTimeout::SystemSetting;
// While empty, reachability is worked out from the network interfaces.
std::optional<NetworkReachability> g_reachabilityOverride;
std::string g_lastUrl;
std::function<void(const std::string&)> g_opener;

// mkdir -p; true when the directory exists afterwards.
bool makeDirs(const std::string& path) {
    if (path.empty()) return false;
    // Creates each prefix in turn: "/a/b" makes "/a" and then "/a/b". Starting at 1 keeps the
    // leading slash from yielding an empty prefix.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file, so the final path is checked to be a
    // directory.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string defaultDataPath() {
    // Only absolute paths count, as the XDG rules say; a relative one is ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/reelhost";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/reelhost";
    // Also reached when the variables are set but hold relative paths.
    throw std::runtime_error("no persistent-data directory: neither XDG_DATA_HOME nor HOME is set");
}

void spawnOpener(const std::string& url) {
    // An argument vector, never a shell: the URL reaches xdg-open as one argument whatever it contains.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener gets an empty standard input instead of sharing this process's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so the message uses rc and not errno.
    if (rc != 0) {
        Log::Error(std::string("OpenURL: cannot start xdg-open: ") + std::strerror(rc));
        return;
    }
    // Waiting blocks until the opener exits, hence a thread of its own. It captures the pid by
    // value because it outlives this function.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();  // reaps the opener so that no zombie is left
}
}  // namespace

// ---------------------------------------------------------------------------- version and platform
const std::string& Application::version() { return g_version; }
void Application::setVersion(std::string v) { g_version = std::move(v); }
RuntimePlatform Application::platform() { return RuntimePlatform::LinuxPlayer; }
bool Application::isEditor() { return false; }
bool Application::isMobilePlatform() {
    return platform() == RuntimePlatform::Android || platform() == RuntimePlatform::IPhonePlayer;
}

// ----------------------------------------------------------------------------------- persistent data
const std::string& Application::persistentDataPath() {
    // The default is worked out on first use, under the lock. If no directory can be determined
    // the exception leaves g_dataPath empty, so the next call tries again.
    std::lock_guard lock(g_mutex);
    if (g_dataPath.empty()) {
        std::string p = defaultDataPath();
        if (!makeDirs(p)) Log::Error("cannot create the persistent-data directory " + p);
        // Kept even if the directory could not be created, so that error is logged once and not on
        // every call.
        g_dataPath = std::move(p);
    }
    return g_dataPath;
}

void Application::setPersistentDataPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The directory is made before the lock is taken, so disk work does not hold up readers. The
    // path is adopted even on failure. An empty path logs an error and makes the next read fall
    // back to the default.
    if (!makeDirs(path)) Log::Error("cannot create the persistent-data directory " + path);
    std::lock_guard lock(g_mutex);
    g_dataPath = std::move(path);
}

// ---------------------------------------------------------------------------- frame rate and sleep
int Application::targetFrameRate() { return g_targetFrameRate; }
// Zero and negative rates all become -1, so readers have a single value for no target.
void Application::setTargetFrameRate(int fps) { g_targetFrameRate = fps > 0 ? fps : -1; }
int Application::sleepTimeout() { return g_sleepTimeout; }
void Application::setSleepTimeout(int v) { g_sleepTimeout = v; }

// ------------------------------------------------------------------------------------- reachability
NetworkReachability Application::internetReachability() {
    {
        // The inner scope releases the lock before the interfaces are queried.
        std::lock_guard lock(g_mutex);
        if (g_reachabilityOverride) return *g_reachabilityOverride;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        // An interface may have no address, so that is tested before its family is read. Loopback
        // does not count, and the interface must be both up and running.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        int fam = a->ifa_addr->sa_family;
        up = fam == AF_INET || fam == AF_INET6;
    }
    ::freeifaddrs(list);
    // Judged by interface state alone, with no traffic sent; any kind of link is reported as local
    // area network.
    return up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

void Application::setInternetReachability(NetworkReachability r) {
    std::lock_guard lock(g_mutex);
    // Stays in force, bypassing the interface check, until resetInternetReachability is called.
    g_reachabilityOverride = r;
}

void Application::resetInternetReachability() {
    std::lock_guard lock(g_mutex);
    g_reachabilityOverride.reset();
}

// ---------------------------------------------------------------------------------------------- URLs
void Application::OpenURL(const std::string& url) {
    if (url.empty() || url[0] == '-') {
        Log::Error("OpenURL: refused an empty URL or one that reads as an option");
        return;
    }
    // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and
    // pass for control characters.
    for (unsigned char ch : url)
        if (ch < 0x20 || ch == 0x7f) {
            Log::Error("OpenURL: refused a URL with control characters");
            return;
        }
    // Recorded before opening, so lastOpenedUrl also reports a URL whose opener failed to start,
    // but not one refused above.
    g_lastUrl = url;
    if (g_opener)
        g_opener(url);
    else
        spawnOpener(url);
}

const std::string& Application::lastOpenedUrl() { return g_lastUrl; }
// Replaces xdg-open for later calls; an empty function brings it back.
void Application::setUrlOpener(std::function<void(const std::string&)> opener) { g_opener = std::move(opener); }

// ---------------------------------------------------------------------------------------------- quit
void Application::Quit() {
    // Only asks the current player to quit; without one the call does nothing.
    if (Player* p = Player::current()) p->requestQuit();
}

namespace {
// Atomic, so it can be set and read from different threads without g_mutex.
std::atomic<bool> g_ending{false};
}

void Application::setEnding(bool ending) { g_ending.store(ending); }
bool Application::isEnding() { return g_ending.load(); }

}  // namespace rh::engine
