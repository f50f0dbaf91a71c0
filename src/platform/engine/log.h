// Log: the engine's log at three levels (info, warning, error), with a main-thread message event. The host
// itself logs info and errors only; warnings come from scripts (CS.Engine.Debug.LogWarning).
//
// Every message goes to the stdout sink when it is on ("warning: " / "error: " before those levels). Listeners (the
// main-thread log-message event) are called on the main thread only: a message logged on any other
// thread goes to stderr and to nobody else, because listeners run script code. The main thread is the
// thread that started the process, until the first Player (or setMainThread) names another one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rh::engine {

enum class LogLevel { Info, Warning, Error };

class Log {
public:
    using Listener = std::function<void(LogLevel, const std::string& message, const std::string& stackTrace)>;

    static void Info(std::string_view message);
    static void Info(const std::string& message);  // handed to listeners as it is, without a copy
    static void Info(const char* message);
    static void Warning(std::string_view message, std::string_view stackTrace = {});
    static void Error(std::string_view message);
    static void Error(std::string_view message, std::string_view stackTrace);
    static void Write(LogLevel level, std::string_view message, std::string_view stackTrace = {});

    // Registers a listener; returns its id (> 0). A listener removed while a message is being delivered
    // is not called for the rest of that delivery. A message logged by a listener reaches the sinks but
    // not the listeners again (no recursion).
    static int addListener(Listener fn);
    static void removeListener(int id);

    static void setStdout(bool on);
    static bool stdoutEnabled();
    // Replaces the stdout sink's writing of main-thread lines (a command line that shortens what it shows);
    // nullptr restores the plain writer. Listeners still get every message.
    using Sink = std::function<void(LogLevel, std::string_view message)>;
    static void setStdoutSink(Sink sink);

    // Names the calling thread as the main thread.
    static void setMainThread();
    static bool isMainThread();

private:
    static void deliver(LogLevel level, std::string_view message, std::string_view stackTrace, const std::string* owned);
};

}  // namespace rh::engine
