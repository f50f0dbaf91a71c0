// NetWork: the client side of the game-server session, a component and a process-wide singleton.
//
// One TCP session at a time carries length-prefixed frames (net/frame.h) both ways. A connect thread
// connects and then becomes the receive loop; a send thread writes queued frames. Everything that reaches
// scripts goes through the event queue and is delivered by Update on the main thread, in the order it arose.
// The queue is bounded in bytes: a server that floods is held back by TCP, and one frame's drain delivers
// only what had arrived when it began (event_queue.h).
//
// The three handlers are std::function slots so that the session logic needs no script bridge: the script
// binding (network_bind.cpp) fills them with callables that hold the script functions, and tests fill them
// with lambdas. A slot owns what it holds; replacing or clearing it releases the previous handler.
//
// Session end, and the Open window: between the connect success and the frame loop's delivery of the
// Connected event neither "connecting" nor "established" is true. Disconnect also counts that window (the
// session is open from connect success until Disconnect), so a read failure or a script Disconnect in it
// still closes the socket and, with msg true, queues the Disconnected event. Every session whose Connected
// event is delivered therefore also delivers exactly one Disconnected (unless ended by Disconnect(false) or
// replaced by a new Connect), and its socket is closed once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/data_package.h"
#include "net/rec_msg.h"
#include "platform/engine/component.h"

namespace rh::net {

class EventQueue;

// Where a replayed session's events come from, in place of a socket: the events that belong to a frame.
class SessionSource {
public:
    virtual ~SessionSource() = default;
    // The events to hand to the scripts in `frame` (Time.frameCount), in order; each is given once.
    virtual std::vector<RecMsg> take(long long frame) = 0;
    // The scripts ended the session (Disconnect): the rest of its events, up to its Disconnected, are dropped.
    virtual void endSession() = 0;
};

class NetWork : public engine::Component {
public:
    using DataPackage = net::DataPackage;
    using RecMsg = net::RecMsg;
    using EventType = net::EventType;

    using ConnectedHandler = std::function<void()>;
    using MsgHandler = std::function<void(const std::shared_ptr<DataPackage>&)>;
    using DisconnectedHandler = std::function<void(int32_t errorCode)>;

    static constexpr int kSocketTimeoutMs = 120'000;
    // The bound of the event queue (event_queue.h): room for a few of the largest frames.
    static constexpr std::size_t kReceiveQueueBytes = std::size_t{16} << 20;
    // The bound of the frames waiting to be sent: past it the session ends with a Disconnected event.
    static constexpr std::size_t kSendQueueBytes = std::size_t{16} << 20;
    static constexpr float kDefaultHeartDuration = 1.0f;
    static constexpr float kDefaultCheckHeartDuration = 10.0f;

    NetWork();
    ~NetWork() override;
    const char* typeName() const override { return "NetWork"; }

    // The singleton: a "NetWorkManager" scene object, kept across scene changes, created on first use
    // (and again after the previous one was destroyed). Needs a running Player.
    static std::shared_ptr<NetWork> Instance();

    bool IsConnected() const;   // a session socket exists and reports connected
    bool IsConnecting() const;  // from Connect until the socket connect has succeeded or failed

    const ConnectedHandler& OnConnected() const { return m_onConnected; }
    const MsgHandler& OnMsgRec() const { return m_onMsgRec; }
    const DisconnectedHandler& OnDisconnected() const { return m_onDisconnected; }
    void setOnConnected(ConnectedHandler h) { m_onConnected = std::move(h); }
    void setOnMsgRec(MsgHandler h) { m_onMsgRec = std::move(h); }
    void setOnDisconnected(DisconnectedHandler h) { m_onDisconnected = std::move(h); }

    // Starts a session unless one is connected or connecting; returns at once. `ip` is an address or a name.
    void Connect(const std::string& ip, int32_t port);
    // Queues a frame when connected; otherwise drops it silently. A frame that would take the frames
    // waiting to be sent past kSendQueueBytes (the server stopped reading) ends the session instead, with
    // an error line and a Disconnected event.
    void Send(int32_t id, std::string data);
    // Ends the session; msg true queues a Disconnected event. Callable from any thread.
    void Disconnect(bool msg);
    int64_t GetTimeStamp() const;

    void SetHeartDuration(float duration) { m_heartDuration = duration; }
    void StartHeart() { m_startHeart = true; }
    void StopHeart() { m_startHeart = false; }
    void SetCheckHeartDuration(float checkDuration) { m_checkHeartDuration = checkDuration; }

    // Takes the oldest queued event into `out`; false when the queue is empty.
    bool GetNextMessage(RecMsg& out);

    // The event queue's bound for the sessions that Connect starts from now on (kReceiveQueueBytes).
    void setReceiveQueueBytes(std::size_t bytes);
    // What waits in the current event queue, for the host and tests.
    std::size_t queuedEvents() const;
    std::size_t queuedBytes() const;

    // Waits until every network thread this component started has ended, at most `timeout`; true when
    // they have. Disconnect makes them end promptly (a name lookup in progress is the only slow part).
    bool waitForThreads(std::chrono::milliseconds timeout) const;

    // Heartbeat state, for the host and tests.
    bool heartStarted() const { return m_startHeart; }
    float heartDuration() const { return m_heartDuration; }
    float checkHeartDuration() const { return m_checkHeartDuration; }

    void Update() override;
    void OnDestroy() override;

    // Sees every event as the frame loop delivers it to the handlers (connected, each received frame,
    // disconnected), before the handler runs: how a run is recorded. nullptr removes it. Main thread only.
    using DeliveryObserver = std::function<void(const RecMsg&)>;
    static void setDeliveryObserver(DeliveryObserver observer);

    // Told of every failed connect attempt: the address ("127.0.0.1:5000") and the reason. Called on the
    // connect thread, so it must be safe to call from any thread. nullptr removes it.
    using ConnectFailureObserver = std::function<void(const std::string& address, const std::string& reason)>;
    static void setConnectFailureObserver(ConnectFailureObserver observer);

    // Replay: while a source is set, Connect opens no socket. The session is connecting until the source
    // gives its Connected event and connected until its Disconnected (or Disconnect); frames sent meanwhile
    // are dropped, as the source already holds the answers. Scripts see the same calls and events as with a
    // live server. nullptr returns to sockets for the sessions started from then on.
    static void setReplaySource(std::shared_ptr<SessionSource> source);

    struct Shared;  // the state shared with the network threads (network.cpp)

private:
    void deliver(const RecMsg& msg);
    std::shared_ptr<EventQueue> eventQueue() const;

    std::shared_ptr<Shared> m_shared;
    ConnectedHandler m_onConnected;
    MsgHandler m_onMsgRec;
    DisconnectedHandler m_onDisconnected;
    // Heartbeat clocks: main thread only.
    float m_heartDuration = kDefaultHeartDuration;
    float m_curHeartDuration = 0;
    bool m_startHeart = false;
    float m_checkHeartDuration = kDefaultCheckHeartDuration;
    float m_curCheckHeartDuration = 0;
};

}  // namespace rh::net
