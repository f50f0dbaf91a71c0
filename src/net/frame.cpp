/*
 * Converts between messages and a stream of little-endian frames: a length, an id, a time, then
 * the content. The length counts everything after its own four bytes. encodeHeader feeds
 * appendFrame, which encodeFrame wraps for a single frame. readFrame goes the other way, pulling
 * bytes through readExactly and reporting failure in the result's status.
 */
#include "net/frame.h"

#include <cstring>

namespace rh::net {

void putInt32(uint8_t* out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // Shifting the unsigned value fixes the byte order whatever the host's is: 258 becomes 2, 1,
    // 0, 0.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}

void putInt64(uint8_t* out, int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t getInt32(const uint8_t* in) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

int64_t getInt64(const uint8_t* in) {
    uint64_t u = 0;
    // Each byte is widened before the shift, since a promoted int cannot be shifted by 32 bits or
    // more.
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<int64_t>(u);
}

void encodeHeader(uint8_t (&out)[kHeaderSize], int32_t id, int64_t time, size_t contentSize) {
    // Two's complement wrap on absurd sizes is what the int32 field can carry; senders are not bounded.
    putInt32(out, static_cast<int32_t>(static_cast<uint32_t>(contentSize + kMinFrameLength)));
    putInt32(out + 4, id);
    putInt64(out + 8, time);
}

void appendFrame(std::vector<uint8_t>& out, int32_t id, int64_t time, std::string_view content) {
    uint8_t header[kHeaderSize];
    encodeHeader(header, id, time, content.size());
    out.insert(out.end(), header, header + kHeaderSize);
    const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
    out.insert(out.end(), bytes, bytes + content.size());
}

std::vector<uint8_t> encodeFrame(int32_t id, int64_t time, std::string_view content) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + content.size());
    appendFrame(out, id, time, content);
    return out;
}

bool readExactly(ByteSource& source, std::span<uint8_t> into, const ErrorLog& logError) {
    size_t offset = 0;
    while (offset < into.size()) {
        ReadResult r = source.read(into.subspan(offset));
        // A negative count logs the source's error and then becomes zero, so it also takes the
        // general failure path below: two log calls, against one for a plain zero.
        if (r.count < 0) {
            logError(r.error);
            r.count = 0;
        }
        if (r.count == 0) {
            logError(kReadExactlyFailed);
            return false;
        }
        offset += static_cast<size_t>(r.count);
    }
    return true;
}

FrameResult readFrame(ByteSource& source, const ErrorLog& logError) {
    FrameResult result;
    uint8_t lengthBytes[4];
    if (!readExactly(source, lengthBytes, logError)) {
        result.status = FrameStatus::LengthUnreadable;
        return result;
    }
    result.length = getInt32(lengthBytes);
    // Checked before the body is allocated, so a negative length never reaches the cast to size_t,
    // where it would turn huge. The minimum also keeps the subtraction for the content size from
    // wrapping.
    if (result.length < kMinFrameLength || result.length > kMaxFrameLength) {
        result.status = FrameStatus::BadLength;
        return result;
    }
    // One exact-size body buffer, then one copy of the content out of it.
    std::vector<uint8_t> body(static_cast<size_t>(result.length));
    if (!readExactly(source, body, logError)) {
        result.status = FrameStatus::BodyUnreadable;
        return result;
    }
    result.frame.id = getInt32(body.data());
    result.frame.time = getInt64(body.data() + 4);
    // A body of exactly the minimum length gives empty content.
    result.frame.content.assign(reinterpret_cast<const char*>(body.data()) + kMinFrameLength,
                                body.size() - kMinFrameLength);
    return result;
}

}  // namespace rh::net
