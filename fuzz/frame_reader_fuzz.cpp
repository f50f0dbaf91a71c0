// libFuzzer target for the frame reader (net/frame.h), the one parser of bytes that arrive from the game
// server. The first input byte shapes how the stream is cut into reads (and whether a read fails with an
// error); the rest is the stream. Every accepted frame must re-encode to exactly the bytes it was read from,
// and every refusal must be the one the bytes call for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "net/frame.h"

namespace {

class ChoppedSource : public rh::net::ByteSource {
public:
    ChoppedSource(const uint8_t* data, size_t size, uint8_t shape) : m_data(data), m_size(size), m_shape(shape) {}

    rh::net::ReadResult read(std::span<uint8_t> into) override {
        if (into.empty()) std::abort();  // the reader must never ask for nothing
        ++m_reads;
        // Bit 7: fail the 5th read with a stream error, as a reset connection would.
        if ((m_shape & 0x80) && m_reads == 5) return {-1, "Connection reset by peer"};
        if (m_pos == m_size) return {0, {}};
        const size_t chunk = (m_shape & 0x7f) == 0 ? into.size() : (m_shape & 0x7f);
        const size_t n = std::min({into.size(), chunk, m_size - m_pos});
        std::memcpy(into.data(), m_data + m_pos, n);
        m_pos += n;
        return {static_cast<long>(n), {}};
    }

    size_t pos() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    uint8_t m_shape;
    size_t m_pos = 0;
    int m_reads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;
    ChoppedSource source(stream, streamSize, data[0]);
    int errorsLogged = 0;
    const rh::net::ErrorLog log = [&](const std::string& text) {
        if (text.empty()) std::abort();
        ++errorsLogged;
    };
    for (;;) {
        const size_t start = source.pos();
        rh::net::FrameResult r = rh::net::readFrame(source, log);
        if (r.status == rh::net::FrameStatus::Ok) {
            if (r.length < rh::net::kMinFrameLength || r.length > rh::net::kMaxFrameLength) std::abort();
            if (r.frame.content.size() != static_cast<size_t>(r.length - rh::net::kMinFrameLength)) std::abort();
            const auto again = rh::net::encodeFrame(r.frame.id, r.frame.time, r.frame.content);
            if (source.pos() - start != again.size()) std::abort();
            if (std::memcmp(again.data(), stream + start, again.size()) != 0) std::abort();
            continue;
        }
        if (r.status == rh::net::FrameStatus::BadLength) {
            if (r.length >= rh::net::kMinFrameLength && r.length <= rh::net::kMaxFrameLength) std::abort();
            if (source.pos() - start != 4) std::abort();
        } else if (errorsLogged == 0) {
            std::abort();  // a failed read-exactly always says so
        }
        break;
    }
    return 0;
}
