// The engine's one callback boundary. Every place where the engine calls code it does not own (component
// calls, routines, event handlers, completions, work posted to the main thread) goes through guarded(): an
// exception that escapes is logged as one error line and the engine goes on with its next callback.
#pragma once

#include <exception>
#include <utility>

namespace rh::engine {

// Logs an exception that reached the boundary: its text, or a fixed line for one that is no std::exception.
void logEscaped(std::exception_ptr e);

template <class F>
void guarded(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (...) {
        logEscaped(std::current_exception());
    }
}

}  // namespace rh::engine
