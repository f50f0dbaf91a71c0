// The main-thread work queue.
#include "platform/engine/dispatch.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/engine/boundary.h"

namespace rh::engine::detail {

namespace {
std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;
}  // namespace

void postToMain(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(fn));
}

void runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(g_mutex);
        batch.swap(g_queue);
    }
    for (auto& fn : batch) {
        guarded(fn);
    }
}

void dropPosted() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(g_mutex);
        dropped.swap(g_queue);
    }
    // Destroyed outside the lock: captured objects may post again from their destructors.
}

std::size_t postedCount() {
    std::lock_guard lock(g_mutex);
    return g_queue.size();
}

}  // namespace rh::engine::detail
