// The log: sinks, listeners and the main-thread rule.
#include "platform/engine/log.h"

#include <algorithm>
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

struct ListenerEntry {
    int id;
    std::shared_ptr<Log::Listener> fn;
};
// Above zero while this thread is inside the listener loop of Write.
thread_local int t_delivering = 0;

std::mutex g_listenerMutex;
std::vector<ListenerEntry> g_listeners;
int g_nextListenerId = 1;
// Bumped by every change of the listener list: a delivery reuses its copy of the list while it holds,
// and skips the check that a listener is still registered.
std::atomic<uint64_t> g_listenersVersion{0};
// The main thread's copy of the list and the version it was taken at (a delivery never re-enters, so it
// is not replaced while a delivery walks it).
std::vector<ListenerEntry> g_snapshot;
uint64_t g_snapshotVersion = UINT64_MAX;
// Drops the copy (and the listeners it keeps alive) once it is out of date, when no delivery walks it.
void dropStaleSnapshot() {
    if (t_delivering == 0 && Log::isMainThread()) {
        g_snapshot.clear();
        g_snapshotVersion = UINT64_MAX;
    }
}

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
void Log::Info(const char* message) { Write(LogLevel::Info, message); }
void Log::Info(const std::string& message) { deliver(LogLevel::Info, message, {}, &message); }
void Log::Warning(std::string_view message, std::string_view stackTrace) {
    Write(LogLevel::Warning, message, stackTrace);
}
void Log::Error(std::string_view message) { Write(LogLevel::Error, message); }
void Log::Error(std::string_view message, std::string_view stackTrace) { Write(LogLevel::Error, message, stackTrace); }

void Log::Write(LogLevel level, std::string_view message, std::string_view stackTrace) {
    deliver(level, message, stackTrace, nullptr);
}

// `owned`, when given, is the message as a string already: listeners get it without a copy.
void Log::deliver(LogLevel level, std::string_view message, std::string_view stackTrace, const std::string* owned) {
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

    // Main thread only, and never re-entered (t_delivering): one kept copy of the list serves every
    // delivery until the list changes.
    uint64_t version = g_listenersVersion.load(std::memory_order_acquire);
    if (version != g_snapshotVersion) {
        std::lock_guard lock(g_listenerMutex);
        g_snapshot = g_listeners;
        g_snapshotVersion = version = g_listenersVersion.load(std::memory_order_relaxed);
    }
    if (g_snapshot.empty()) return;
    std::string copy;
    const std::string& msg = owned ? *owned : copy.assign(message);
    const std::string trace(stackTrace);
    ++t_delivering;
    for (auto& e : g_snapshot) {
        // a listener may have removed others (or itself) meanwhile
        if (g_listenersVersion.load(std::memory_order_acquire) != version && !stillRegistered(e.id)) continue;
        try {
            (*e.fn)(level, msg, trace);
        } catch (const std::exception& ex) {
            writeLine(stderr, LogLevel::Error, std::string("log listener failed: ") + ex.what());
        } catch (...) {
            writeLine(stderr, LogLevel::Error, "log listener failed");
        }
    }
    --t_delivering;
    if (g_listenersVersion.load(std::memory_order_acquire) != version) dropStaleSnapshot();
}

int Log::addListener(Listener fn) {
    std::lock_guard lock(g_listenerMutex);
    int id = g_nextListenerId++;
    g_listeners.push_back({id, std::make_shared<Listener>(std::move(fn))});
    g_listenersVersion.fetch_add(1, std::memory_order_release);
    return id;
}

void Log::removeListener(int id) {
    {
        std::lock_guard lock(g_listenerMutex);
        auto it = std::find_if(g_listeners.begin(), g_listeners.end(), [id](const ListenerEntry& e) { return e.id == id; });
        if (it == g_listeners.end()) return;
        g_listeners.erase(it);
        g_listenersVersion.fetch_add(1, std::memory_order_release);
    }
    dropStaleSnapshot();
}

void Log::setStdout(bool on) { g_stdout.store(on); }
bool Log::stdoutEnabled() { return g_stdout.load(); }
void Log::setMainThread() { g_mainThread.store(std::this_thread::get_id()); }
bool Log::isMainThread() { return g_mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

}  // namespace rh::engine
