/*
 * Turns a run's input and session events into lines of text and back again. SessionRecorder's
 * hooks write a line as each event happens; load() parses such lines into events ordered by frame,
 * which RecordedSession hands out as session messages and InputReplay injects as input. The two
 * replaying classes each walk forward through their events with a cursor of their own and never go
 * back. SessionRecorder and InputReplay both set the filter of engine::Input and set it to null
 * when destroyed, so their lifetimes must not overlap.
 */
#include "app/session_record.h"

#include <algorithm>
#include <cinttypes>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "net/frame.h"
#include "net/network.h"
#include "platform/engine/hex.h"
#include "platform/engine/time.h"

namespace rh::app {

namespace {

// Begins with '#', so load() passes over it as a comment.
constexpr const char* kHeader = "# reelhost session record 1";

std::string hex(const std::string& bytes) { return engine::toHex(bytes); }

// Takes "-" as no bytes, because an empty field could not be read back with >>. An odd number of
// digits or a character that is not a hex digit gives false, and out may then hold the bytes
// decoded so far. Example: "4a" gives 4 * 16 + 10 = 74, the letter J.
bool unhex(const std::string& text, std::string& out) {
    if (text == "-") {
        out.clear();
        return true;
    }
    if (text.size() % 2) return false;
    out.clear();
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Nine significant digits are enough for a float to come back from the text with exactly the same
// value; 0.1f is written as 0.100000001.
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------------------

namespace {
// The most content bytes load() accepts, for text events as well as net frames. It is compared
// with half the number of hex digits, as two digits make one byte.
constexpr std::size_t kMaxRecordedContent =
    static_cast<std::size_t>(net::kMaxFrameLength) - static_cast<std::size_t>(net::kMinFrameLength);
}  // namespace

// Each line is parsed into a fresh event, and ok turns false at the first field that does not fit.
// One bad line throws, so a caller never gets part of a record.
SessionRecord SessionRecord::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    SessionRecord r;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        // Skipped lines have already been counted, so the number in an error message matches the
        // one an editor shows.
        if (text.empty() || text[0] == '#') continue;
        std::istringstream ls(text);
        RecordedEvent e;
        std::string kind, extra;
        bool ok = static_cast<bool>(ls >> e.frame >> kind) && e.frame >= 0;
        if (ok && kind == "seed") {
            std::uint64_t seed = 0;
            // Read into 64 bits so that a value too large for the seed is noticed instead of cut:
            // 4294967295 passes, 4294967296 is refused. With several seed lines the last one
            // counts.
            ok = static_cast<bool>(ls >> seed) && seed <= UINT32_MAX;
            if (ok) r.seed = static_cast<std::uint32_t>(seed);
        } else if (ok && kind == "pointer") {
            int down = 0;
            e.kind = RecordedEvent::Kind::Pointer;
            e.input.pointer = true;
            e.input.key = static_cast<int>(engine::KeyCode::Mouse0);
            ok = static_cast<bool>(ls >> e.input.x >> e.input.y >> down) && (down == 0 || down == 1);
            e.input.down = down == 1;
        } else if (ok && kind == "text") {
            std::string content;
            e.kind = RecordedEvent::Kind::Text;
            // The size is checked before decoding. Empty text, "-" included, is refused: the
            // recorder writes a text event only when its text is not empty.
            ok = static_cast<bool>(ls >> content) && content.size() / 2 <= kMaxRecordedContent &&
                 unhex(content, e.input.text) && !e.input.text.empty();
        } else if (ok && kind == "key") {
            int down = 0;
            e.kind = RecordedEvent::Kind::Key;
            ok = static_cast<bool>(ls >> e.input.key >> down) && (down == 0 || down == 1);
            e.input.down = down == 1;
        } else if (ok && kind == "net") {
            std::string what;
            ok = static_cast<bool>(ls >> what);
            if (ok && what == "connect") {
                e.kind = RecordedEvent::Kind::NetConnect;
            } else if (ok && what == "frame") {
                std::string content;
                e.kind = RecordedEvent::Kind::NetFrame;
                // The live session refuses frames above its size limit; so does the replay (checked on the
                // text first, so an oversized line is never decoded).
                ok = static_cast<bool>(ls >> e.id >> e.time >> content) &&
                     content.size() / 2 <= kMaxRecordedContent && unhex(content, e.content);
            } else if (ok && what == "disconnect") {
                e.kind = RecordedEvent::Kind::NetDisconnect;
                ok = static_cast<bool>(ls >> e.id);
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
        // A field left over after a complete event is an error too, so "0 seed 5 6" is refused.
        if (!ok || (ls >> extra)) throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": not an event: " + text);
        // A seed line only sets r.seed; its frame number is not kept.
        if (kind != "seed") r.events.push_back(std::move(e));
    }
    // Both replaying cursors stop at the first event of a later frame, so they need this order.
    // The sort is stable to keep the file's order within a frame: a key pressed and released in
    // the same frame must not be swapped.
    std::stable_sort(r.events.begin(), r.events.end(),
                     [](const RecordedEvent& a, const RecordedEvent& b) { return a.frame < b.frame; });
    return r;
}

std::size_t SessionRecord::count(RecordedEvent::Kind kind) const {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [kind](const RecordedEvent& e) { return e.kind == kind; }));
}

// ---- recording --------------------------------------------------------------------------------------------

SessionRecorder::SessionRecorder(const std::string& path, std::uint32_t seed) {
    // Opened before the hooks are installed: the destructor does not run when a constructor
    // throws, so hooks set earlier would stay behind, pointing at a dead object. An existing file
    // is emptied.
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) throw std::runtime_error("cannot write " + path);
    line(kHeader);
    line("0 seed " + std::to_string(seed));
    engine::Input::setFilter([this](const engine::InputEvent& e) {
        // An injection now takes effect at the next frame's input step.
        const std::string frame = std::to_string(engine::Time::frameCount() + 1);
        // Text is tested first: an event with any text is written as a text line, whatever its
        // other fields hold.
        if (!e.text.empty()) {
            line(frame + " text " + hex(e.text));
        } else if (e.pointer) {
            line(frame + " pointer " + number(e.x) + " " + number(e.y) + (e.down ? " 1" : " 0"));
        } else {
            line(frame + " key " + std::to_string(e.key) + (e.down ? " 1" : " 0"));
        }
        // Lets the event through; recording only listens.
        return true;
    });
    net::NetWork::setDeliveryObserver([this](const net::RecMsg& m) {
        // No + 1 here, unlike for input: a delivered message belongs to the frame that is running
        // now.
        const std::string frame = std::to_string(engine::Time::frameCount());
        switch (m.Event()) {
            case net::EventType::Connected:
                line(frame + " net connect");
                break;
            case net::EventType::Disconnected:
                line(frame + " net disconnect " + std::to_string(m.ErrorCode()));
                break;
            case net::EventType::Receive:
                // A Receive message without a package leaves no line. Empty content is written as
                // "-" so that load() still finds a third field.
                if (const auto& p = m.Package())
                    line(frame + " net frame " + std::to_string(p->Id()) + " " + std::to_string(p->Time()) + " " +
                         (p->Content().empty() ? std::string("-") : hex(p->Content())));
                break;
        }
    });
}

// The hooks write through m_file, so they are removed before it is closed.
SessionRecorder::~SessionRecorder() {
    engine::Input::setFilter(nullptr);
    net::NetWork::setDeliveryObserver(nullptr);
    std::fclose(m_file);
}

void SessionRecorder::line(const std::string& text) {
    std::fputs(text.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);  // a run that is killed keeps what it recorded
}

// ---- replaying --------------------------------------------------------------------------------------------

RecordedSession::RecordedSession(const SessionRecord& record) {
    // Leaving out the input events here lets take() treat each stored event as a session event and
    // makes remaining() count those alone.
    for (const RecordedEvent& e : record.events)
        if (e.kind != RecordedEvent::Kind::Pointer && e.kind != RecordedEvent::Kind::Key &&
            e.kind != RecordedEvent::Kind::Text)
            m_events.push_back(e);
}

// Returns the events up to and including the given frame, each of them once. Comparing with <=
// also picks up events of frames that were never asked for. With events at frames 3, 5, 5 and 9,
// take(5) after take(3) returns the two of frame 5 and leaves one remaining.
std::vector<net::RecMsg> RecordedSession::take(long long frame) {
    std::vector<net::RecMsg> out;
    for (; m_next < m_events.size() && m_events[m_next].frame <= frame; ++m_next) {
        const RecordedEvent& e = m_events[m_next];
        switch (e.kind) {
            case RecordedEvent::Kind::NetConnect:
                out.emplace_back(net::EventType::Connected, nullptr, 0);
                break;
            case RecordedEvent::Kind::NetDisconnect:
                out.emplace_back(net::EventType::Disconnected, nullptr, e.id);
                break;
            // Only NetFrame gets here, as the constructor kept no input events.
            default:
                out.emplace_back(net::EventType::Receive, std::make_shared<net::DataPackage>(e.id, e.time, e.content), 0);
                break;
        }
    }
    return out;
}

// Drops what is left of the current session, its disconnect included, so that the next take() goes
// on with what was recorded after it. Without a further disconnect the cursor ends up behind the
// last event and nothing more is delivered.
void RecordedSession::endSession() {
    while (m_next < m_events.size() && m_events[m_next].kind != RecordedEvent::Kind::NetDisconnect) ++m_next;
    if (m_next < m_events.size()) ++m_next;
}

InputReplay::InputReplay(SessionRecord record) : m_record(std::move(record)) {
    // The filter passes an event only while beforeFrame() is injecting, which is how replayed
    // input is told from all other input.
    engine::Input::setFilter([this](const engine::InputEvent&) { return m_injecting; });
}

InputReplay::~InputReplay() { engine::Input::setFilter(nullptr); }

void InputReplay::beforeFrame() {
    // The same numbering as the recorder's: input injected between frames belongs to the next one.
    const long long frame = engine::Time::frameCount() + 1;
    auto& events = m_record.events;
    m_injecting = true;
    for (; m_next < events.size() && events[m_next].frame <= frame; ++m_next) {
        const RecordedEvent& e = events[m_next];
        if (e.kind == RecordedEvent::Kind::Pointer) {
            engine::Input::InjectPointer(e.input.x, e.input.y, e.input.down);
        } else if (e.kind == RecordedEvent::Kind::Key) {
            engine::Input::InjectKey(static_cast<engine::KeyCode>(e.input.key), e.input.down);
        } else if (e.kind == RecordedEvent::Kind::Text) {
            engine::Input::InjectText(e.input.text);
        } else {
            // Session events are RecordedSession's part. The cursor still moves past them, but
            // they do not count as injected.
            continue;
        }
        ++m_injected;
    }
    m_injecting = false;
}

}  // namespace rh::app
