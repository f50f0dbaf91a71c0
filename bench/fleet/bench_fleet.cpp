// A simulated fleet against one nginx: N devices (1000), each a `reelhost run` process with its own data
// folder that goes through the whole start-up chain (Entry, version gate, update labels, catalog, download)
// to the entry script, start spread evenly over 60 s. At 30 s the server stops for 60 s, then returns
// while the devices retry. Reported:
//   - requests per second at the server during the normal start-up (nginx's access log), by kind;
//   - during the outage, the requests devices make, per device per minute by kind, and the busiest second
//     against the outage's average (goal: at most 3x, no synchronised spikes);
//   - the recovery: how long after the server returned 99 % of the devices had reached the entry script.
//
// While the server is down its port is held by a listener of this program that reads each request line
// and closes the connection unanswered, so the devices fail at once (as against a refused connection)
// and their attempts can be counted by kind.
//
// Settings (environment): RH_FLEET_DEVICES (1000), RH_FLEET_SCALE (1: the times above; 0.25 runs the
// same shape in a quarter of the time, with the host's own retry rules unscaled), RH_FLEET_SEED=same
// (every device with the host's default retry seed instead of one of its own), RH_BENCH_SMOKE=1 (six
// devices, scale 0.08).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/report.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

fs::path executableDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Runs a program to its end; its stdout, or an exception naming it.
std::string runTool(const std::vector<std::string>& args) {
    std::string cmd;
    for (const auto& a : args) cmd += "'" + a + "' ";
    FILE* p = ::popen((cmd + "2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + args[0]);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error(args[0] + " failed: " + out);
    return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& outFile) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// What a request asks for, by the path's file.
std::string kindOf(const std::string& path) {
    if (path.find("MinimumVersion.txt") != std::string::npos) return "version";
    if (path.find("UpdateLable.txt") != std::string::npos) return "labels";
    if (path.find("catalog.") != std::string::npos) return "catalog";
    if (path.find(".bundle") != std::string::npos) return "bundle";
    return "other";
}

struct Request {
    double time;
    std::string kind;
};

// nginx on a loopback port with a configuration of its own, stopped and started again by the bench.
class Nginx {
public:
    Nginx(fs::path run, fs::path site) : m_run(std::move(run)), m_site(std::move(site)) {
        fs::create_directories(m_run / "tmp");
    }
    ~Nginx() { stop(); }

    // Starts on a free port (tried at random) or on the port it had.
    void start() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (m_fixed) {
                if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the port frees up
            } else {
                std::random_device rd;
                m_port = 20000 + static_cast<int>(rd() % 40000);
            }
            writeConfig();
            m_pid = spawn({"/usr/sbin/nginx", "-p", m_run.string(), "-c", (m_run / "nginx.conf").string(), "-e",
                           (m_run / "error.log").string(), "-g", "daemon off;"},
                          (m_run / "nginx.out").string());
            if (waitListening()) {
                m_fixed = true;
                return;
            }
            stop();
        }
        throw std::runtime_error("nginx did not start (see " + (m_run / "error.log").string() + ")");
    }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    int port() const { return m_port; }

    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::ifstream in(m_run / "access.log");
        double t = 0;
        std::string uri;
        int status = 0;
        while (in >> t >> uri >> status) out.push_back({t, kindOf(uri)});
        return out;
    }

private:
    void writeConfig() {
        std::ofstream c(m_run / "nginx.conf");
        c << "worker_processes 2;\npid " << (m_run / "nginx.pid").string() << ";\n"
          << "events { worker_connections 4096; }\nhttp {\n"
          << "  log_format fleet '$msec $request_uri $status';\n"
          << "  access_log " << (m_run / "access.log").string() << " fleet;\n"
          << "  client_body_temp_path " << (m_run / "tmp/body").string() << ";\n"
          << "  proxy_temp_path " << (m_run / "tmp/proxy").string() << ";\n"
          << "  fastcgi_temp_path " << (m_run / "tmp/fastcgi").string() << ";\n"
          << "  uwsgi_temp_path " << (m_run / "tmp/uwsgi").string() << ";\n"
          << "  scgi_temp_path " << (m_run / "tmp/scgi").string() << ";\n"
          << "  types { text/plain txt hash; application/json json; application/octet-stream bundle sig; }\n"
          << "  gzip on; gzip_types text/plain application/json; gzip_min_length 1;\n"
          << "  server { listen 127.0.0.1:" << m_port << " ; root " << m_site.string() << "; }\n}\n";
    }
    bool waitListening() {
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return false;
            }
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path m_run, m_site;
    int m_port = 0;
    bool m_fixed = false;
    pid_t m_pid = 0;
};

// Holds the port while the server is down: reads each request line, records it, closes unanswered.
class OutageListener {
public:
    explicit OutageListener(int port) {
        // Close-on-exec: the devices started meanwhile must not hold the port once the server is back.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 100 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::listen(m_fd, 1024);
        m_thread = std::thread([this] { serve(); });
    }
    ~OutageListener() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::vector<Request> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            const double t = now();
            std::string head;
            char buf[2048];
            pollfd q{c, POLLIN, 0};
            while (head.find("\r\n") == std::string::npos && ::poll(&q, 1, 200) > 0) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            linger l{1, 0};  // reset, as a server that is gone
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(c);
            std::istringstream line(head);
            std::string method, path;
            line >> method >> path;
            std::lock_guard lock(m_mutex);
            m_requests.push_back({t, kindOf(path)});
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

struct Device {
    double start = 0;   // wall time it was started
    double finish = 0;  // when its process ended (0: not yet)
    int status = -1;    // exit status
    pid_t pid = 0;
};

const char* kBench = "fleet";
const std::vector<std::string> kKinds = {"version", "labels", "catalog", "bundle"};

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    const bool smoke = rh::bench::smoke();
    const int devices = std::stoi(envOr("RH_FLEET_DEVICES", smoke ? "6" : "1000"));
    const double scale = std::stod(envOr("RH_FLEET_SCALE", smoke ? "0.08" : "1"));
    const double spread = 60 * scale, outageAt = 30 * scale, outageFor = 60 * scale;
    const bool sameSeed = envOr("RH_FLEET_SEED", "") == "same";
    const fs::path bin = executableDir();
    const std::string reelhost = (bin / "reelhost").string(), reelpack = (bin / "reelpack").string();
    if (!fs::exists("/usr/sbin/nginx")) {
        std::fprintf(stderr, "bench_fleet: nginx is not installed (scripts/install-deps installs it)\n");
        return 1;
    }

    // Everything nginx reads under /tmp, readable by its unprivileged workers.
    char tmpl[] = "/tmp/rh-fleet-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path work = tmpl;
    ::chmod(work.c_str(), 0755);
    int rc = 0;
    try {
        runTool({reelhost, "new", (work / "game").string()});
        std::string pub = runTool({reelpack, "--make-key", (work / "key.pem").string()});
        while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
        runTool({reelpack, "--sign", (work / "key.pem").string(), (work / "game").string(), (work / "site").string()});
        for (auto& e : fs::recursive_directory_iterator(work / "site"))
            ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
        ::chmod((work / "site").c_str(), 0755);

        Nginx server(work / "nginx", work / "site");
        server.start();
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
        std::printf("fleet: %d devices over %.0f s against nginx at %s; outage from %.0f s for %.0f s\n", devices,
                    spread, url.c_str(), outageAt, outageFor);
        std::fflush(stdout);

        std::vector<Device> fleet(static_cast<std::size_t>(devices));
        std::mt19937 random(7);
        std::vector<double> offsets;
        for (int i = 0; i < devices; ++i) offsets.push_back(std::uniform_real_distribution<double>(0, spread)(random));
        std::sort(offsets.begin(), offsets.end());
        const double deviceLimit = outageFor + 120;  // seconds a device may take before it is called failed

        const double t0 = now();
        const double outageStart = t0 + outageAt, outageEnd = outageStart + outageFor;
        std::unique_ptr<OutageListener> outage;
        std::vector<Request> outageRequests;
        bool outageDone = false;
        int next = 0, running = 0, finished = 0;
        const double deadline = t0 + spread + outageFor + deviceLimit + 30;
        while (finished < devices && now() < deadline) {
            const double t = now();
            if (!outage && !outageDone && t >= outageStart) {
                server.stop();
                outage = std::make_unique<OutageListener>(server.port());
            }
            if (outage && t >= outageEnd) {
                outageRequests = outage->requests();
                outage.reset();
                server.start();
                outageDone = true;
            }
            while (next < devices && t0 + offsets[static_cast<std::size_t>(next)] <= t) {
                Device& d = fleet[static_cast<std::size_t>(next)];
                const fs::path data = work / "devices" / std::to_string(next);
                fs::create_directories(data);
                d.start = now();
                // Each device its own seed for the variation of its retry waits, as real devices differ
                // (or, to show what a shared seed does, the default one).
                d.pid = spawn({reelhost, "run", "--content", url, "--data", data.string(), "--catalog-key", pub,
                               "--stop-at-entry", "--seconds", std::to_string(deviceLimit), "--retry-seed",
                               sameSeed ? "1" : std::to_string(next + 1)},
                              (data / "out.txt").string());
                ++next;
                ++running;
            }
            int status = 0;
            pid_t done;
            while ((done = ::waitpid(-1, &status, WNOHANG)) > 0) {
                for (auto& d : fleet)
                    if (d.pid == done) {
                        d.finish = now();
                        d.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                        d.pid = 0;
                        --running;
                        ++finished;
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto& d : fleet)
            if (d.pid > 0) {
                ::kill(d.pid, SIGKILL);
                ::waitpid(d.pid, nullptr, 0);
            }
        server.stop();

        // ---- the figures
        const auto served = server.requests();
        int ok = 0;
        for (const auto& d : fleet) ok += d.status == 0;
        // Normal start-up: the server's requests before the outage.
        std::map<std::string, int> normalKinds;
        std::map<long, int> normalSeconds;
        int normal = 0;
        for (const auto& r : served)
            if (r.time >= t0 && r.time < outageStart) {
                ++normal;
                ++normalKinds[r.kind];
                ++normalSeconds[static_cast<long>(r.time - t0)];
            }
        int normalPeak = 0;
        for (const auto& [s, n] : normalSeconds) normalPeak = std::max(normalPeak, n);
        // The return: the server's requests in the ten seconds after it came back.
        std::vector<int> returnSeconds(10, 0);
        for (const auto& r : served)
            if (r.time >= outageEnd && r.time < outageEnd + 10) ++returnSeconds[static_cast<std::size_t>(r.time - outageEnd)];
        const int returnPeak = *std::max_element(returnSeconds.begin(), returnSeconds.end());
        // Outage: attempts per device per minute over the device-time spent waiting in it.
        double waitingSeconds = 0;
        for (const auto& d : fleet) {
            const double from = std::max(d.start, outageStart);
            const double to = std::min(d.finish > 0 ? d.finish : outageEnd, outageEnd);
            if (to > from) waitingSeconds += to - from;
        }
        std::map<std::string, int> outageKinds;
        std::vector<int> perSecond(static_cast<std::size_t>(std::max(1.0, std::ceil(outageFor))), 0);
        for (const auto& r : outageRequests) {
            ++outageKinds[r.kind];
            const auto s = static_cast<std::size_t>(std::max(0.0, r.time - outageStart));
            if (s < perSecond.size()) ++perSecond[s];
        }
        const double outageAverage = static_cast<double>(outageRequests.size()) / outageFor;
        const int outagePeak = perSecond.empty() ? 0 : *std::max_element(perSecond.begin(), perSecond.end());
        // Recovery: when 99 % of all devices had reached the entry script, counted from the server's return.
        std::vector<double> ends;
        for (const auto& d : fleet)
            if (d.status == 0) ends.push_back(d.finish);
        std::sort(ends.begin(), ends.end());
        const auto need = static_cast<std::size_t>(std::ceil(0.99 * devices));
        const double recovery99 = ends.size() >= need ? std::max(0.0, ends[need - 1] - outageEnd) : NAN;
        const double recovery50 = ends.empty() ? NAN : std::max(0.0, ends[ends.size() / 2] - outageEnd);

        std::printf("fleet: %d of %d devices reached the entry script\n", ok, devices);
        std::printf("fleet: normal start-up (0..%.0f s): %d requests, %.1f/s average, busiest second %d\n", outageAt,
                    normal, normal / outageAt, normalPeak);
        for (const auto& k : kKinds)
            std::printf("fleet:   %-8s %6d requests, %.2f per device started\n", k.c_str(), normalKinds[k],
                        static_cast<double>(normalKinds[k]) / std::max(1, static_cast<int>(std::ceil(devices * outageAt / spread))));
        std::printf("fleet: outage (%.0f s): %zu attempts, %.1f/s average, busiest second %d; %.0f device-seconds waiting\n",
                    outageFor, outageRequests.size(), outageAverage, outagePeak, waitingSeconds);
        for (const auto& k : kKinds)
            std::printf("fleet:   %-8s %6d attempts, %.2f per waiting device per minute\n", k.c_str(), outageKinds[k],
                        waitingSeconds > 0 ? outageKinds[k] / (waitingSeconds / 60) : 0.0);
        std::printf("fleet: recovery after the server returned: 50 %% at %.1f s, 99 %% at %.1f s\n", recovery50,
                    recovery99);
        std::printf("fleet: outage attempts per second:");
        for (int n : perSecond) std::printf(" %d", n);
        std::printf("\nfleet: server requests per second after its return:");
        for (int n : returnSeconds) std::printf(" %d", n);
        std::printf("\n");

        rh::bench::absolute(kBench, "devices that reached the entry script", 100.0 * ok / devices, "%", 100,
                            rh::bench::Better::Higher);
        rh::bench::info(kBench, "requests/s during the normal start-up", normal / outageAt, "req/s");
        rh::bench::info(kBench, "requests per device during the normal start-up",
                        static_cast<double>(normal) / std::max(1.0, std::ceil(devices * outageAt / spread)), "req");
        for (const auto& k : kKinds) {
            const std::string name = "outage attempts per waiting device per minute: " + k;
            rh::bench::info(kBench, name.c_str(), waitingSeconds > 0 ? outageKinds[k] / (waitingSeconds / 60) : 0.0,
                            "req/min");
        }
        if (outageAverage > 0)
            rh::bench::figure(kBench, "outage: busiest second against the average", outagePeak, outageAverage,
                              "req/s", 3);
        else
            rh::bench::absolute(kBench, "outage attempts", 0, "req", 0, rh::bench::Better::Higher);
        rh::bench::info(kBench, "recovery: 99 % at the entry script after the server returned", recovery99, "s");
        rh::bench::info(kBench, "recovery: busiest second at the server after its return", returnPeak, "req/s");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fleet: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    if (envOr("RH_FLEET_KEEP", "").empty()) fs::remove_all(work, ec);
    return rc != 0 ? rc : rh::bench::finish();
}
