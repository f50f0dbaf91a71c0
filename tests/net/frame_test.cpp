// The frame codec and its reader, over in-memory streams cut into arbitrary reads.
#include "net/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rh::net {
namespace {

// A byte stream served in pieces of at most `chunk` bytes; optionally fails with an error at the end.
class MemorySource : public ByteSource {
public:
    MemorySource(std::vector<uint8_t> bytes, size_t chunk, std::string errorAtEnd = {})
        : m_bytes(std::move(bytes)), m_chunk(chunk), m_error(std::move(errorAtEnd)) {}
    // Each call hands out the smallest of the caller's buffer, the chunk limit and what is left,
    // so a reader must loop until it has enough. With chunk 4, a 12-byte request on a full stream
    // takes three calls. The position moves only by what was copied, so unread bytes wait for the
    // next call.
    ReadResult read(std::span<uint8_t> into) override {
        ++reads;
        // Once the bytes run out, every further call gives the same answer: 0 for a plain end, or
        // -1 with the message when an error text was given.
        if (m_pos == m_bytes.size()) return m_error.empty() ? ReadResult{0, {}} : ReadResult{-1, m_error};
        const size_t n = std::min({into.size(), m_chunk, m_bytes.size() - m_pos});
        std::memcpy(into.data(), m_bytes.data() + m_pos, n);
        m_pos += n;
        return {static_cast<long>(n), {}};
    }
    // Counts every call, including those that return the end or the error.
    int reads = 0;

private:
    std::vector<uint8_t> m_bytes;
    // Must be above zero: a zero chunk would make read() return 0 with bytes still left, which
    // looks like the end of the stream.
    size_t m_chunk;
    std::string m_error;
    size_t m_pos = 0;
};

// Builds a length prefix followed by `extra` zero bytes, enough to stand in for a body when only
// the length matters.
std::vector<uint8_t> lengthOnly(int32_t length, size_t extra = 0) {
    std::vector<uint8_t> b(4 + extra, 0);
    putInt32(b.data(), length);
    return b;
}

struct Logged {
    std::vector<std::string> lines;
    ErrorLog sink() {
        // The callback keeps a pointer to this object, so the Logged must outlive it and stay in
        // place.
        return [this](const std::string& s) { lines.push_back(s); };
    }
};

TEST(FrameCodec, HeaderIsLittleEndianLengthIdTime) {
    const auto bytes = encodeFrame(0x01020304, 0x1112131415161718LL, "ab");
    // The length leaves out its own 4 bytes: 4 for the id, 8 for the time and 2 for "ab" make 14,
    // in a frame of 18 bytes.
    const std::vector<uint8_t> want = {14,   0,    0,    0,    4,    3,    2,    1,   0x18,
                                       0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 'a', 'b'};
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(getInt32(bytes.data() + 4), 0x01020304);
    EXPECT_EQ(getInt64(bytes.data() + 8), 0x1112131415161718LL);
}

TEST(FrameCodec, NegativeValuesAreTwosComplement) {
    const auto bytes = encodeFrame(-2, -3, {});
    EXPECT_EQ(getInt32(bytes.data() + 4), -2);
    EXPECT_EQ(getInt64(bytes.data() + 8), -3);
    // Byte 4 is the lowest byte of the id and byte 15 the highest of the time, so these pin both
    // byte order and sign extension.
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[15], 0xFF);
}

// The same frames must come out whatever the cut of the stream into reads.
TEST(FrameReader, FramesSurviveAnyChunking) {
    std::vector<uint8_t> stream;
    // The explicit size 3 keeps the content that starts with a NUL byte, which a plain C string
    // would cut to nothing.
    const std::vector<std::string> contents = {"", "x", std::string(1000, 'q'), std::string("\0\1\2", 3)};
    for (size_t i = 0; i < contents.size(); ++i) appendFrame(stream, static_cast<int32_t>(i), 100 + i, contents[i]);
    // An empty frame takes 16 bytes and the "x" frame 17, so these sizes fall on and around frame
    // edges; the largest exceeds the whole stream.
    for (size_t chunk : {size_t(1), size_t(3), size_t(16), size_t(17), size_t(1 << 20)}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        MemorySource src(stream, chunk);
        Logged log;
        for (size_t i = 0; i < contents.size(); ++i) {
            // Only the source carries the position between calls, so reading even one byte past a
            // frame would spoil the next one.
            FrameResult r = readFrame(src, log.sink());
            ASSERT_EQ(r.status, FrameStatus::Ok);
            EXPECT_EQ(r.frame.id, static_cast<int32_t>(i));
            EXPECT_EQ(r.frame.time, static_cast<int64_t>(100 + i));
            EXPECT_EQ(r.frame.content, contents[i]);
        }
        EXPECT_EQ(readFrame(src, log.sink()).status, FrameStatus::LengthUnreadable);
        // The log is shared by all the calls, so a single line also proves that the four good
        // frames logged nothing.
        EXPECT_EQ(log.lines, std::vector<std::string>{kReadExactlyFailed});
    }
}

TEST(FrameReader, LengthBounds) {
    struct Case {
        int32_t length;
        FrameStatus want;
    };
    // The smallest valid length is 12, the id and time with empty content, and kMaxFrameLength
    // itself is still accepted.
    const Case cases[] = {
        {11, FrameStatus::BadLength},
        {12, FrameStatus::Ok},
        {0, FrameStatus::BadLength},
        {-1, FrameStatus::BadLength},
        {INT32_MIN, FrameStatus::BadLength},
        {kMaxFrameLength, FrameStatus::Ok},
        {kMaxFrameLength + 1, FrameStatus::BadLength},
        {INT32_MAX, FrameStatus::BadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        const size_t body = c.want == FrameStatus::Ok ? static_cast<size_t>(c.length) : 0;
        // The large chunk lets the 4 length bytes arrive in one read, which the read count below
        // depends on.
        MemorySource src(lengthOnly(c.length, body), 1 << 20);
        Logged log;
        FrameResult r = readFrame(src, log.sink());
        EXPECT_EQ(r.status, c.want);
        // The length is reported even when it is refused.
        EXPECT_EQ(r.length, c.length);
        if (c.want == FrameStatus::Ok) {
            EXPECT_EQ(r.frame.content.size(), static_cast<size_t>(c.length - 12));
        }
        // A refused length reads nothing beyond its own 4 bytes.
        if (c.want == FrameStatus::BadLength) {
            EXPECT_EQ(src.reads, 1);
        }
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST(FrameReader, TruncatedStreamsFailAtTheRightRead) {
    struct Case {
        std::vector<uint8_t> bytes;
        FrameStatus want;
    };
    auto whole = encodeFrame(1, 2, "hello");
    // The whole frame is 21 bytes with a length of 17. The cases stop before any byte, halfway
    // through the length, right after it, and with 16 of the 17 body bytes present.
    const Case cases[] = {
        {{}, FrameStatus::LengthUnreadable},
        {{12, 0}, FrameStatus::LengthUnreadable},
        {std::vector<uint8_t>(whole.begin(), whole.begin() + 4), FrameStatus::BodyUnreadable},
        {std::vector<uint8_t>(whole.begin(), whole.end() - 1), FrameStatus::BodyUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes");
        MemorySource src(c.bytes, 2);
        Logged log;
        EXPECT_EQ(readFrame(src, log.sink()).status, c.want);
        EXPECT_EQ(log.lines, std::vector<std::string>{kReadExactlyFailed});
    }
}

// A stream error is logged with its own message, then counts as the end of the stream.
TEST(FrameReader, StreamErrorIsLoggedThenTreatedAsEnd) {
    auto whole = encodeFrame(1, 2, "hello");
    // Ten bytes hold the full length and 6 of the 17 body bytes, so the error strikes inside the
    // body.
    MemorySource src(std::vector<uint8_t>(whole.begin(), whole.begin() + 10), 4, "Connection reset by peer");
    Logged log;
    EXPECT_EQ(readFrame(src, log.sink()).status, FrameStatus::BodyUnreadable);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Connection reset by peer", kReadExactlyFailed}));
}

}  // namespace
}  // namespace rh::net
