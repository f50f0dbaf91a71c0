// The event queue between the network threads and the frame loop: a locked FIFO of RecMsg, bounded in
// bytes for what the receive loop queues.
//
// Bound: the receive loop's push waits while the queued bytes would pass the bound (a frame always enters
// an empty queue), so a server that sends faster than the handlers run is held back by TCP itself: the
// loop stops reading, the socket's buffers fill, the server's writes block. Nothing is dropped. close()
// (the session ended) wakes a waiting push, which then drops its event and reports it.
//
// Drain: the frame loop delivers at most what had been queued when its drain began, so a flood cannot keep
// one frame from ending. Events that the draining thread itself queues during the drain (a handler calling
// Disconnect(true)) are still delivered in it, with everything queued before them, so the order stays.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "net/rec_msg.h"

namespace rh::net {

class EventQueue {
public:
    // The consumer is the thread that creates the queue until a drain names its own.
    explicit EventQueue(std::size_t maxBytes) : m_maxBytes(maxBytes), m_consumer(std::this_thread::get_id()) {}

    // The receive loop's push: waits for room. False when the queue was closed (the event is dropped).
    bool pushWaiting(RecMsg msg);
    // Every other event (Connected, Disconnected): never waits, also after close().
    void push(RecMsg msg);
    // The session ended: wakes a waiting pushWaiting and fails every later one.
    void close();

    // Starts a drain on the calling thread; the result bounds what popForDrain hands out.
    std::uint64_t beginDrain();
    // The oldest event if it was queued before the drain began (seq <= limit), or if the draining thread
    // queued something at or after it since.
    std::optional<RecMsg> popForDrain(std::uint64_t limit);
    // The oldest event, whenever it was queued.
    std::optional<RecMsg> tryPop();

    std::size_t size() const;
    std::size_t bytes() const;
    std::size_t maxBytes() const { return m_maxBytes; }

    // What an event counts against the bound: its content and a fixed share for the event itself, so that
    // a flood of empty frames is bounded too.
    static std::size_t costOf(const RecMsg& msg);

private:
    struct Item {
        RecMsg msg;
        std::uint64_t seq;
        std::size_t cost;
    };
    void append(RecMsg&& msg, std::size_t cost);  // with m_mutex held
    RecMsg takeFront();                           // with m_mutex held, queue not empty

    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Item> m_items;
    std::size_t m_bytes = 0;
    std::uint64_t m_lastSeq = 0;
    std::uint64_t m_lastConsumerSeq = 0;  // the newest event the consumer thread queued itself
    std::thread::id m_consumer;
    bool m_closed = false;
};

}  // namespace rh::net
