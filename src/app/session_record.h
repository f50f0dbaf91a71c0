// Recording a run's input and game-server traffic, and replaying its input.
//
// The record is text, one event a line, fields separated by single spaces:
//
//   # reelhost session record 1           the first line
//   0 seed N                               the run's random seed (the start-up retry waits' generator)
//   F pointer X Y DOWN                     a pointer move: screen pixels from the bottom-left, DOWN 0 or 1
//   F key CODE DOWN                        a key change: the engine's key code, DOWN 0 or 1
//   F net connect                          the game-server session's Connected event
//   F net frame ID TIME HEX                a frame the session delivered: id, time stamp, content as hex
//                                          ("-" for no content)
//   F net disconnect CODE                  the session's Disconnected event
//
// F is the frame the event belongs to (Time.frameCount during that frame): input takes effect at that
// frame's input step, session events are handed to the scripts in it. Lines starting with '#' are comments.
// Recording sees every injected input (scripts, tools, the window) and every event the session delivers;
// a lockstep run (--frames) replayed from its record gets the same input in the same frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "net/network.h"
#include "platform/engine/input.h"

namespace rh::app {

struct RecordedEvent {
    long long frame = 0;
    enum class Kind { Pointer, Key, Text, NetConnect, NetFrame, NetDisconnect } kind = Kind::Pointer;
    engine::InputEvent input;  // Pointer, Key, Text
    std::int32_t id = 0;       // NetFrame: frame id; NetDisconnect: error code
    std::int64_t time = 0;     // NetFrame
    std::string content;       // NetFrame: the bytes
};

struct SessionRecord {
    std::optional<std::uint32_t> seed;
    std::vector<RecordedEvent> events;  // in frame order

    // Throws std::runtime_error naming the line for a file that cannot be read or a line that is not an event.
    static SessionRecord load(const std::string& path);
    std::size_t count(RecordedEvent::Kind kind) const;
};

// Writes the record of the run while it lives (installs the input filter and the session's delivery
// observer; removes them when it goes).
class SessionRecorder {
public:
    // Throws std::runtime_error when the file cannot be created.
    SessionRecorder(const std::string& path, std::uint32_t seed);
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

private:
    void line(const std::string& text);
    std::FILE* m_file = nullptr;
};

// A record's game-server events as the session's source: Connect succeeds against the record, and each
// recorded event is handed to the scripts in its frame.
class RecordedSession : public net::SessionSource {
public:
    explicit RecordedSession(const SessionRecord& record);
    std::vector<net::RecMsg> take(long long frame) override;
    void endSession() override;
    std::size_t remaining() const { return m_events.size() - m_next; }

private:
    std::vector<RecordedEvent> m_events;  // the net events only
    std::size_t m_next = 0;
};

// Replays a record's input: before each frame, injects what belongs to it. While it lives it owns the
// input: every other injection (a script's, the window's) is dropped, as the record already holds it.
class InputReplay {
public:
    explicit InputReplay(SessionRecord record);
    ~InputReplay();
    InputReplay(const InputReplay&) = delete;
    InputReplay& operator=(const InputReplay&) = delete;

    // Call before each Step: injects the events of the frame about to run.
    void beforeFrame();
    std::size_t injected() const { return m_injected; }

private:
    SessionRecord m_record;
    std::size_t m_next = 0;
    std::size_t m_injected = 0;
    bool m_injecting = false;
};

}  // namespace rh::app
