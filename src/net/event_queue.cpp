/*
 * Events enter through append, which numbers them and adds their cost to the byte total, and leave
 * through takeFront, which subtracts that same stored cost. A drain calls beginDrain once, then
 * popForDrain with the returned number until it yields nothing. One mutex guards the items, the
 * total and the numbering.
 */
#include "net/event_queue.h"

#include <algorithm>

namespace rh::net {

std::size_t EventQueue::costOf(const RecMsg& msg) {
    constexpr std::size_t kEventShare = 64;
    return kEventShare + (msg.Package() ? msg.Package()->Content().size() : 0);
}

void EventQueue::append(RecMsg&& msg, std::size_t cost) {
    m_items.push_back({std::move(msg), ++m_lastSeq, cost});
    m_bytes += cost;
    if (std::this_thread::get_id() == m_consumer) m_lastConsumerSeq = m_lastSeq;
}

bool EventQueue::pushWaiting(RecMsg msg) {
    const std::size_t cost = costOf(msg);
    std::unique_lock lock(m_mutex);
    // With a bound of 1000 and 900 bytes queued, 100 bytes of content cost 164 and wait until the
    // total falls to 836.
    m_room.wait(lock, [&] { return m_closed || m_items.empty() || m_bytes + cost <= m_maxBytes; });
    if (m_closed) return false;
    append(std::move(msg), cost);
    return true;
}

void EventQueue::push(RecMsg msg) {
    const std::size_t cost = costOf(msg);
    std::lock_guard lock(m_mutex);
    append(std::move(msg), cost);
}

void EventQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_room.notify_all();
}

std::uint64_t EventQueue::beginDrain() {
    std::lock_guard lock(m_mutex);
    m_consumer = std::this_thread::get_id();
    return m_lastSeq;
}

RecMsg EventQueue::takeFront() {
    Item& front = m_items.front();
    RecMsg out = std::move(front.msg);
    m_bytes -= front.cost;
    m_items.pop_front();
    m_room.notify_all();
    return out;
}

std::optional<RecMsg> EventQueue::popForDrain(std::uint64_t limit) {
    std::lock_guard lock(m_mutex);
    // With limit 5, a handler that queues event 8 raises the bound to 8, so 6 and 7 go out before
    // it.
    if (m_items.empty() || m_items.front().seq > std::max(limit, m_lastConsumerSeq)) return std::nullopt;
    return takeFront();
}

std::optional<RecMsg> EventQueue::tryPop() {
    std::lock_guard lock(m_mutex);
    if (m_items.empty()) return std::nullopt;
    return takeFront();
}

std::size_t EventQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::size_t EventQueue::bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

}  // namespace rh::net
