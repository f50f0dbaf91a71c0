// A locked FIFO with several producers and one consumer that never waits: the network threads push, the
// frame loop or the send thread polls with tryPop.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

namespace rh::net {

template <class T>
class ConcurrentQueue {
public:
    void push(T value) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(value));
    }

    // The oldest item, or nothing when the queue is empty.
    std::optional<T> tryPop() {
        std::lock_guard lock(m_mutex);
        if (m_items.empty()) return std::nullopt;
        std::optional<T> out(std::move(m_items.front()));
        m_items.pop_front();
        return out;
    }

    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<T> m_items;
};

}  // namespace rh::net
