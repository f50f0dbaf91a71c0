// The game server's frame format and the one reader that parses it, shared by NetWork, the game server
// tool, the tests and the fuzz target.
//
// A frame on the stream (all integers little-endian, two's complement):
//   int32 length   12 + content bytes; counts id, time and content, not itself
//   int32 id
//   int64 time     seconds (see localTimeStamp)
//   bytes content  length - 12 bytes
// Frames follow each other with no separator. A received frame is accepted only when its length lies in
// kMinFrameLength..kMaxFrameLength; frames we send are not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rh::net {

inline constexpr int32_t kMinFrameLength = 12;
inline constexpr int32_t kMaxFrameLength = 5'242'879;  // 0x4FFFFF, just below 5 MiB: caps the body allocation
inline constexpr size_t kHeaderSize = 16;              // length + id + time
inline constexpr int32_t kHeartbeatRequestId = 4000002;
inline constexpr int32_t kHeartbeatReplyId = 5800002;

struct Frame {
    int32_t id = 0;
    int64_t time = 0;
    std::string content;  // opaque bytes
};

// Little-endian field access.
void putInt32(uint8_t* out, int32_t v);
void putInt64(uint8_t* out, int64_t v);
int32_t getInt32(const uint8_t* in);
int64_t getInt64(const uint8_t* in);

// The 16 header bytes of a frame carrying `contentSize` bytes.
void encodeHeader(uint8_t (&out)[kHeaderSize], int32_t id, int64_t time, size_t contentSize);
// A whole frame: header followed by the content.
std::vector<uint8_t> encodeFrame(int32_t id, int64_t time, std::string_view content);
// Appends a whole frame to `out` (for writers that batch many frames into one write).
void appendFrame(std::vector<uint8_t>& out, int32_t id, int64_t time, std::string_view content);

// One read from a byte stream: count > 0 bytes were read; 0 is the end of the stream; < 0 is an error of the
// stream, described by `error`.
struct ReadResult {
    long count = 0;
    std::string error;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most into.size() (> 0) bytes; blocks until at least one byte, the end or an error.
    virtual ReadResult read(std::span<uint8_t> into) = 0;
};

using ErrorLog = std::function<void(const std::string&)>;

// The failure text logged when a read-exactly hits the end of the stream (or an error, logged before it).
inline constexpr const char* kReadExactlyFailed = "无效数据 ReadExactly";

// Fills `into` completely, asking the source for the bytes still missing each time. The end of the stream
// fails the operation after logging kReadExactlyFailed; a stream error is logged with its own message first
// and then treated as the end of the stream.
bool readExactly(ByteSource& source, std::span<uint8_t> into, const ErrorLog& logError);

enum class FrameStatus {
    Ok,
    LengthUnreadable,  // the 4 length bytes could not be read
    BadLength,         // the length lies outside kMinFrameLength..kMaxFrameLength (see FrameResult::length)
    BodyUnreadable,    // the length bytes of the body could not be read
};

struct FrameResult {
    FrameStatus status = FrameStatus::Ok;
    int32_t length = 0;  // the decoded length (when it could be read)
    Frame frame;         // valid when status is Ok
};

// Reads one frame: the length, its bounds, then exactly `length` bytes in one exact-size buffer.
FrameResult readFrame(ByteSource& source, const ErrorLog& logError);

}  // namespace rh::net
