// Sections: shared state and the Disconnect guard - network threads (connect, receive, send) - NetWork
// (singleton, Connect, Send, Disconnect, frame step, destruction).
#include "net/network.h"

#include <atomic>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "net/concurrent_queue.h"
#include "net/event_queue.h"
#include "net/frame.h"
#include "net/tcp_socket.h"
#include "net/time_stamp.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/time.h"

namespace rh::net {

using engine::Log;
// The frames waiting for the send thread, with the bytes they hold (their contents and headers).
struct SendQueue {
    ConcurrentQueue<std::shared_ptr<DataPackage>> frames;
    std::atomic<std::size_t> bytes{0};
    static std::size_t sizeOf(const DataPackage& p) { return p.Content().size() + kHeaderSize; }
};

// ---- shared state and the Disconnect guard ------------------------------------------------------------------

// What the main thread and both network threads share. The threads hold it by shared_ptr, so it outlives a
// destroyed NetWork until they have ended. `mutex` guards every field; the queues have their own locks.
namespace {
// A line of a network thread joins the log on the main thread (at the next frame), in the order posted,
// instead of going to stderr on its own: a server that keeps refusing is then told once on stderr (by the
// command line's connect-failure report) and its lines stay in the log with the rest.
void logOnMain(engine::LogLevel level, std::string text) {
    if (Log::isMainThread()) return Log::Write(level, text);
    engine::detail::postToMain([level, text = std::move(text)] { Log::Write(level, text); });
}
}  // namespace

struct NetWork::Shared {
    std::mutex mutex;
    std::shared_ptr<TcpSocket> client;  // the current session's socket; null when idle
    bool isConnecting = false;          // Connect .. connect success or failure
    bool isOpen = false;                // connect success .. Disconnect (covers the Open window)
    bool isConnectState = false;        // Connected delivered .. Disconnect
    std::size_t receiveQueueBytes = NetWork::kReceiveQueueBytes;  // the bound of the next session's queue
    std::shared_ptr<EventQueue> recMsg = std::make_shared<EventQueue>(receiveQueueBytes);
    std::shared_ptr<SendQueue> sendQueue = std::make_shared<SendQueue>();

    int liveThreads = 0;
    std::condition_variable threadEnded;

    std::shared_ptr<SessionSource> replay;  // the replayed session's source; null for a socket session
    bool replayOpen = false;                // replay: Connected given .. Disconnected or Disconnect

    // The guard and the session end. `session` null: whatever session is current (a script or the frame
    // loop calling Disconnect). Non-null: only that session; a network thread of a session that has already
    // ended, or been replaced by a newer Connect, must not end the newer one.
    void disconnect(const TcpSocket* session, bool msg) {
        bool live = false;
        {
            std::lock_guard lock(mutex);
            if (replay && !session) {
                live = isConnecting || replayOpen;
                if (live && msg) recMsg->push(RecMsg(EventType::Disconnected, nullptr, 0));
                isConnecting = replayOpen = isConnectState = false;
                if (live) replay->endSession();
                replay.reset();
            } else if (!client) {
                return;
            }
            if (session && client.get() != session) return;
            if (client) live = isConnectState || isConnecting || isOpen;
            if (live && client) {
                isConnectState = false;
                isOpen = false;
                if (msg) recMsg->push(RecMsg(EventType::Disconnected, nullptr, 0));
                // Closing wakes the receive loop, blocked in a read or waiting for room in the event queue,
                // and ends the send loop at its next wake.
                recMsg->close();
                client->close();
                isConnecting = false;
                sendQueue = std::make_shared<SendQueue>();  // unsent frames are dropped
                client.reset();
            }
        }
        // Logged outside the lock: a log listener may run script code that calls back into NetWork.
        logOnMain(engine::LogLevel::Info, live ? "Disconnect:True" : "Disconnect:False");
    }

    // Starts a detached background thread counted in liveThreads. Called with `mutex` held.
    template <class F>
    void startThread(const std::shared_ptr<Shared>& self, F body) {
        ++liveThreads;
        try {
            std::thread([self, body = std::optional<F>(std::move(body))]() mutable {
                (*body)();
                // What the body holds (the socket among it) goes before the thread counts as ended. Destroyed
                // here, not left to the thread object: moving a body whose captures are const only copies it.
                body.reset();
                std::lock_guard lock(self->mutex);
                --self->liveThreads;
                self->threadEnded.notify_all();
            }).detach();
        } catch (...) {
            --liveThreads;
            throw;
        }
    }
};

// ---- network threads ----------------------------------------------------------------------------------------

namespace {

// Read errors of a session that the app's own end cut short are not failures (nothing runs at app end).
void logError(const std::string& text) {
    if (!engine::Application::isEnding()) Log::Error(text);
}

// The send loop: one frame per 1 ms wake, written as four separate writes (length, id, time, content) on a
// no-delay socket so that small frames leave at once. Any failure ends it silently; it never ends the
// session itself: closing the socket makes the receive loop's read fail, and that loop ends the session.
void sendThreadFunc(std::shared_ptr<TcpSocket> client, std::shared_ptr<SendQueue> queue) {
    while (client->connected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::optional<std::shared_ptr<DataPackage>> next = queue->frames.tryPop();
        if (!next) continue;
        const DataPackage& p = **next;
        queue->bytes.fetch_sub(SendQueue::sizeOf(p), std::memory_order_relaxed);
        uint8_t length[4], id[4], time[8];
        putInt32(length, static_cast<int32_t>(static_cast<uint32_t>(p.Content().size() + kMinFrameLength)));
        putInt32(id, p.Id());
        putInt64(time, p.Time());
        const auto* content = reinterpret_cast<const uint8_t*>(p.Content().data());
        if (!client->write(length) || !client->write(id) || !client->write(time) ||
            !client->write(std::span(content, p.Content().size())))
            break;
    }
    client->close();
}

// The receive loop: frames until the first failure, which ends the session with a Disconnected event.
// Its Connected event is already queued (see connectThreadFunc).
void receiveThreadFunc(const std::shared_ptr<NetWork::Shared>& shared, const std::shared_ptr<TcpSocket>& client,
                       const std::shared_ptr<EventQueue>& events) {
    for (;;) {
        FrameResult r = readFrame(*client, logError);
        if (r.status == FrameStatus::Ok) {
            // Waits while the queue is full, so that TCP holds a flooding server back. A refused push means
            // the session was ended meanwhile: nothing more is read.
            if (events->pushWaiting(
                    RecMsg(EventType::Receive,
                           std::make_shared<DataPackage>(r.frame.id, r.frame.time, std::move(r.frame.content)), 0)))
                continue;
            break;
        }
        if (engine::Application::isEnding()) {
            // the app's end closed the socket under the read
        } else if (r.status == FrameStatus::LengthUnreadable) {
            Log::Error("无效长度");
        } else if (r.status == FrameStatus::BadLength) {
            Log::Info("无效数据:" + std::to_string(r.length));
        } else {
            Log::Error("无法读出对应长度数据");
        }
        shared->disconnect(client.get(), true);
        break;
    }
    client->close();
}

// The observer of failed connects (any thread).
struct ConnectFailures {
    std::mutex mutex;
    NetWork::ConnectFailureObserver observer;
};
ConnectFailures& connectFailures() {
    static ConnectFailures f;
    return f;
}
void reportConnectFailure(const std::string& ip, int32_t port, const std::string& reason) {
    std::lock_guard lock(connectFailures().mutex);
    if (connectFailures().observer) connectFailures().observer(ip + ":" + std::to_string(port), reason);
}

// The connect thread: connects, starts the send thread, then becomes the receive loop.
void connectThreadFunc(const std::shared_ptr<NetWork::Shared>& shared, const std::shared_ptr<TcpSocket>& client,
                       const std::string& ip, int32_t port) {
    std::string error;
    if (!client->connect(ip, port, error)) {
        logOnMain(engine::LogLevel::Error, "ConnectThreadFunc------------------------" + error);
        reportConnectFailure(ip, port, error);
        shared->disconnect(client.get(), true);  // still connecting: queues Disconnected, so scripts hear of it
        return;
    }
    std::shared_ptr<EventQueue> events;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->client != client) {  // Disconnect ran while we were connecting: nothing to start
            client->close();
            return;
        }
        shared->isConnecting = false;
        shared->isOpen = true;
        try {
            shared->startThread(shared, [client, queue = shared->sendQueue] { sendThreadFunc(client, queue); });
            // Queued under the same lock that opened the session: a Disconnect on another thread can only
            // come after it, so its Disconnected event never overtakes this Connected.
            events = shared->recMsg;
            events->push(RecMsg(EventType::Connected, nullptr, 0));
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!events) {
        logOnMain(engine::LogLevel::Error, "ConnectThreadFunc------------------------" + error);
        shared->disconnect(client.get(), true);
        return;
    }
    receiveThreadFunc(shared, client, events);
}

// Default decimal text of a float, shortest form that reads back the same ("10", "2.5", "0.1").
std::string floatText(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

engine::Ref<NetWork> s_instance;

}  // namespace

// ---- NetWork --------------------------------------------------------------------------------------------------

NetWork::NetWork() : m_shared(std::make_shared<Shared>()) {}

NetWork::~NetWork() {
    // A NetWork dropped without OnDestroy (never awoken) still owns its session.
    Disconnect(false);
    // Give the threads a moment to leave so that none outlives the process's own shutdown; they hold the
    // shared state, so one that is slower (a name lookup) is harmless.
    waitForThreads(std::chrono::milliseconds(250));
}

std::shared_ptr<NetWork> NetWork::Instance() {
    if (auto live = s_instance.lock()) return live;
    auto go = engine::GameObject::Create("NetWorkManager");
    auto net = go->AddComponent<NetWork>();
    go->DontDestroyOnLoad();
    s_instance = net;
    return net;
}

namespace {
std::shared_ptr<SessionSource> g_replaySource;
}  // namespace

void NetWork::setReplaySource(std::shared_ptr<SessionSource> source) { g_replaySource = std::move(source); }

bool NetWork::IsConnected() const {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->replay) return m_shared->replayOpen;
    return m_shared->client && m_shared->client->connected();
}

bool NetWork::IsConnecting() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->isConnecting;
}

void NetWork::Connect(const std::string& ip, int32_t port) {
    Shared& s = *m_shared;
    std::lock_guard lock(s.mutex);
    if ((s.client && s.client->connected()) || s.isConnecting || s.replayOpen) return;
    if (g_replaySource) {
        s.recMsg->close();
        s.recMsg = std::make_shared<EventQueue>(s.receiveQueueBytes);
        s.replay = g_replaySource;
        s.isConnecting = true;
        return;
    }
    if (s.client) {
        // A session whose socket already failed but whose receive loop has not ended it yet: it is replaced,
        // so close its socket now instead of leaving it to that loop.
        s.client->close();
        s.client.reset();
        s.isOpen = false;
    }
    // Events and frames of an earlier session that were not taken yet are dropped with their queues (a
    // receive loop of that session still waiting for room gives up).
    s.recMsg->close();
    s.recMsg = std::make_shared<EventQueue>(s.receiveQueueBytes);
    s.sendQueue = std::make_shared<SendQueue>();
    auto client = std::make_shared<TcpSocket>();
    client->setTimeouts(kSocketTimeoutMs, kSocketTimeoutMs);
    client->setNoDelay(true);
    s.client = client;
    s.isConnecting = true;
    try {
        s.startThread(m_shared, [shared = m_shared, client, ip, port] { connectThreadFunc(shared, client, ip, port); });
    } catch (const std::exception& e) {
        // No thread to report the failure: report it the same way a failed connect would.
        s.client.reset();
        s.isConnecting = false;
        s.recMsg->push(RecMsg(EventType::Disconnected, nullptr, 0));
        Log::Error(std::string("ConnectThreadFunc------------------------") + e.what());
    }
}

void NetWork::Send(int32_t id, std::string data) {
    std::shared_ptr<SendQueue> queue;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->replay || !m_shared->client || !m_shared->client->connected()) return;
        queue = m_shared->sendQueue;
    }
    auto frame = std::make_shared<DataPackage>(id, GetTimeStamp(), std::move(data));
    const std::size_t size = SendQueue::sizeOf(*frame);
    // A peer that stops reading leaves the frames here (the send thread waits in its write): past the
    // bound the session fails, as it would once the send time-out ran out, instead of growing without end.
    if (queue->bytes.load(std::memory_order_relaxed) + size > kSendQueueBytes) {
        Log::Error("NetWork: more than " + std::to_string(kSendQueueBytes) +
                   " bytes wait to be sent; the server is not reading, the session ends");
        m_shared->disconnect(nullptr, true);
        return;
    }
    queue->bytes.fetch_add(size, std::memory_order_relaxed);
    queue->frames.push(std::move(frame));
}

void NetWork::Disconnect(bool msg) { m_shared->disconnect(nullptr, msg); }

int64_t NetWork::GetTimeStamp() const { return localTimeStamp(std::chrono::system_clock::now()); }

std::shared_ptr<EventQueue> NetWork::eventQueue() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->recMsg;
}

bool NetWork::GetNextMessage(RecMsg& out) {
    std::optional<RecMsg> next = eventQueue()->tryPop();
    if (!next) return false;
    out = std::move(*next);
    return true;
}

void NetWork::setReceiveQueueBytes(std::size_t bytes) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiveQueueBytes = bytes;
}

std::size_t NetWork::queuedEvents() const { return eventQueue()->size(); }
std::size_t NetWork::queuedBytes() const { return eventQueue()->bytes(); }

bool NetWork::waitForThreads(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->threadEnded.wait_for(lock, timeout, [this] { return m_shared->liveThreads == 0; });
}

void NetWork::Update() {
    // Heartbeat: a request every m_heartDuration, and the session is dropped when no reply has come for
    // m_checkHeartDuration. The frame that sends (or times out) does not add its delta.
    if (m_startHeart && IsConnected()) {
        const float dt = engine::Time::deltaTime();
        if (m_curHeartDuration < m_heartDuration) {
            m_curHeartDuration += dt;
        } else {
            Send(kHeartbeatRequestId, {});
            m_curHeartDuration = 0;
        }
        if (m_curCheckHeartDuration < m_checkHeartDuration) {
            m_curCheckHeartDuration += dt;
        } else {
            Log::Error("Heart------------------------------" + floatText(m_checkHeartDuration));
            Disconnect(true);
        }
    }
    // A replayed session: this frame's recorded events join the queue, as a receive loop's would.
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->replay && (m_shared->isConnecting || m_shared->replayOpen))
            for (RecMsg& m : m_shared->replay->take(engine::Time::frameCount())) m_shared->recMsg->push(std::move(m));
    }
    // Drain, in order, what was queued when the drain began, and what this thread queues meanwhile (see
    // event_queue.h). A handler may call Connect, which swaps the queue: nothing of the new queue was
    // there when the drain began, so only what this thread queues into it is delivered now.
    std::shared_ptr<EventQueue> queue = eventQueue();
    std::uint64_t limit = queue->beginDrain();
    for (;;) {
        if (auto current = eventQueue(); current != queue) {
            queue = std::move(current);
            queue->beginDrain();
            limit = 0;
        }
        std::optional<RecMsg> next = queue->popForDrain(limit);
        if (!next) break;
        deliver(*next);
    }
}

namespace {
NetWork::DeliveryObserver g_deliveryObserver;
}  // namespace

void NetWork::setDeliveryObserver(DeliveryObserver observer) { g_deliveryObserver = std::move(observer); }

void NetWork::setConnectFailureObserver(ConnectFailureObserver observer) {
    std::lock_guard lock(connectFailures().mutex);
    connectFailures().observer = std::move(observer);
}

void NetWork::deliver(const RecMsg& msg) {
    if (g_deliveryObserver) g_deliveryObserver(msg);
    // Handlers are copied before the call: a handler may replace its own slot while it runs.
    switch (msg.Event()) {
        case EventType::Disconnected: {
            {
                std::lock_guard lock(m_shared->mutex);
                if (m_shared->replay) {  // the recorded session ended
                    m_shared->replay.reset();
                    m_shared->isConnecting = m_shared->replayOpen = false;
                }
            }
            m_startHeart = false;
            m_curHeartDuration = 0;
            m_curCheckHeartDuration = 0;
            if (DisconnectedHandler h = m_onDisconnected) h(msg.ErrorCode());
            break;
        }
        case EventType::Receive: {
            if (!msg.Package()) break;
            if (msg.Package()->Id() == kHeartbeatReplyId) {
                m_curCheckHeartDuration = 0;  // only a heartbeat reply resets the reply clock
                break;
            }
            if (MsgHandler h = m_onMsgRec) h(msg.Package());
            break;
        }
        case EventType::Connected: {
            m_startHeart = true;
            {
                // Established only if the session is still open: a Connected event can trail a Disconnect that
                // ran in the Open window, and that session must not look established afterwards.
                std::lock_guard lock(m_shared->mutex);
                if (m_shared->replay) {
                    m_shared->isConnecting = false;
                    m_shared->replayOpen = m_shared->isConnectState = true;
                } else {
                    m_shared->isConnectState = m_shared->isOpen;
                }
            }
            if (ConnectedHandler h = m_onConnected) h();
            break;
        }
    }
}

void NetWork::OnDestroy() {
    m_onConnected = nullptr;
    m_onDisconnected = nullptr;
    m_onMsgRec = nullptr;
    Log::Info("OnDestroy------------------------------");
    Disconnect(true);  // the event it queues is never delivered
}

}  // namespace rh::net
