// reelhost: the command line.
//
//   reelhost run [--content URL] [--host URL] [--data DIR] [--seconds S] [--frames N] [--app-version V]
//   reelhost exec FILE [--frames N] [--dt S] [--realtime] [--data DIR]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/exec.h"
#include "app/run.h"
#include "platform/engine/log.h"

namespace {

const char* kUsage =
    "usage: reelhost run [--content URL] [--host URL] [--data DIR] [--seconds S] [--frames N] [--app-version V]\n"
    "       reelhost exec FILE [--frames N] [--dt S] [--realtime] [--data DIR]\n"
    "  run    start the game from Entry on the content at URL (default: the built demo site); --host is the\n"
    "         content host (default: the content URL); stop after S seconds or N frames\n"
    "  exec   run a Lua script on the default root object, then step N frames (default 60)\n"
    "         of S seconds each (default 1/60); --realtime paces the frames to the wall clock\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

bool number(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == 0;
}

int run(const std::vector<std::string>& args) {
    rh::app::RunOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        double v = 0;
        if (a == "--content" && hasValue) {
            o.contentUrl = args[++i];
        } else if (a == "--host" && hasValue) {
            o.hostUrl = args[++i];
        } else if (a == "--data" && hasValue) {
            o.dataDir = args[++i];
        } else if (a == "--app-version" && hasValue) {
            o.appVersion = args[++i];
        } else if (a == "--seconds" && hasValue && number(args[++i], v) && v >= 0) {
            o.seconds = v;
        } else if (a == "--frames" && hasValue && number(args[++i], v) && v >= 0) {
            o.frames = static_cast<int>(v);
        } else {
            return usage();
        }
    }
    return rh::app::runGame(o);
}

int exec(const std::vector<std::string>& args) {
    rh::app::ExecOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](double& out) { return i + 1 < args.size() && number(args[++i], out); };
        double v = 0;
        if (a == "--frames") {
            if (!value(v) || v < 0) return usage();
            o.frames = static_cast<int>(v);
        } else if (a == "--dt") {
            if (!value(v) || v <= 0) return usage();
            o.dt = v;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--data") {
            if (i + 1 >= args.size()) return usage();
            o.dataDir = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return usage();
        }
    }
    if (o.file.empty()) return usage();
    return rh::app::runExec(o);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    rh::engine::Log::setStdout(true);
    std::string cmd = args.front();
    args.erase(args.begin());
    if (cmd == "run") return run(args);
    if (cmd == "exec") return exec(args);
    return usage();
}
