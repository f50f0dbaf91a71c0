// The log: sinks, listeners and the main-thread rule.
#include "platform/engine/log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace rh::engine {

namespace {

// Dynamic initialisation runs on the thread that starts the process, which is the main thread until
// someone says otherwise.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
std::atomic<bool> g_stdout{true};
// While set, it takes the place of writeLine on stdout; an empty function means the plain writer.
Log::Sink g_stdoutSink;  // main thread only

std::mutex g_writeMutex;  // keeps lines whole when threads write at once

// The callback sits behind a shared_ptr so that a copied entry keeps it alive even if the listener
// removes itself during its own call.
struct ListenerEntry {
    int id;
    std::shared_ptr<Log::Listener> fn;
};
std::mutex g_listenerMutex;
std::vector<ListenerEntry> g_listeners;
// Ids only count up, so a stale id in a delivery snapshot does not match a listener added later.
int g_nextListenerId = 1;

// Above zero while this thread is inside the listener loop of Write.
thread_local int t_delivering = 0;

void writeLine(std::FILE* f, LogLevel level, std::string_view message) {
    std::lock_guard lock(g_writeMutex);
    if (level == LogLevel::Error) std::fputs("error: ", f);
    if (level == LogLevel::Warning) std::fputs("warning: ", f);
    // Written by length, because a string_view need not end in a null character.
    std::fwrite(message.data(), 1, message.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

bool stillRegistered(int id) {
    std::lock_guard lock(g_listenerMutex);
    for (auto& e : g_listeners)
        if (e.id == id) return true;
    return false;
}

}  // namespace

void Log::setStdoutSink(Sink sink) { g_stdoutSink = std::move(sink); }

void Log::Info(std::string_view message) { Write(LogLevel::Info, message); }
void Log::Warning(std::string_view message, std::string_view stackTrace) {
    Write(LogLevel::Warning, message, stackTrace);
}
void Log::Error(std::string_view message) { Write(LogLevel::Error, message); }
void Log::Error(std::string_view message, std::string_view stackTrace) { Write(LogLevel::Error, message, stackTrace); }

void Log::Write(LogLevel level, std::string_view message, std::string_view stackTrace) {
    // Off the main thread the stdout switch and the custom sink are both bypassed, and the stack
    // trace is dropped.
    if (!isMainThread()) {
        writeLine(stderr, level, message);
        return;
    }
    if (g_stdout.load(std::memory_order_relaxed)) {
        if (g_stdoutSink)
            g_stdoutSink(level, message);
        else
            writeLine(stdout, level, message);
    }
    if (t_delivering > 0) return;  // logged by a listener: no second round

    // Listeners are called from a copy, without the mutex held, so one may add or remove listeners
    // without deadlocking. One added during a delivery first hears the next message.
    std::vector<ListenerEntry> snapshot;
    {
        std::lock_guard lock(g_listenerMutex);
        snapshot = g_listeners;
    }
    if (snapshot.empty()) return;
    const std::string msg(message), trace(stackTrace);
    ++t_delivering;
    for (auto& e : snapshot) {
        // Asked again before each call, since an earlier listener in this round may have removed
        // this one.
        if (!stillRegistered(e.id)) continue;
        // Catching here lets the remaining listeners run and makes sure the counter below comes
        // down again; a counter left above zero would silence all later deliveries. The failure
        // goes straight to stderr, not back through Write.
        try {
            (*e.fn)(level, msg, trace);
        } catch (const std::exception& ex) {
            writeLine(stderr, LogLevel::Error, std::string("log listener failed: ") + ex.what());
        } catch (...) {
            writeLine(stderr, LogLevel::Error, "log listener failed");
        }
    }
    --t_delivering;
}

int Log::addListener(Listener fn) {
    std::lock_guard lock(g_listenerMutex);
    int id = g_nextListenerId++;
    g_listeners.push_back({id, std::make_shared<Listener>(std::move(fn))});
    return id;
}

void Log::removeListener(int id) {
    std::lock_guard lock(g_listenerMutex);
    for (auto it = g_listeners.begin(); it != g_listeners.end(); ++it)
        if (it->id == id) {
            g_listeners.erase(it);
            return;
        }
}

void Log::setStdout(bool on) { g_stdout.store(on); }
bool Log::stdoutEnabled() { return g_stdout.load(); }
void Log::setMainThread() { g_mainThread.store(std::this_thread::get_id()); }
bool Log::isMainThread() { return g_mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

}  // namespace rh::engine
