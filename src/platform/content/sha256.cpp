/*
 * Computes SHA-256 through an OpenSSL digest context that is ready for input from construction on.
 * Data goes in through update in pieces of any size and finishHex closes the digest. The one-shot
 * and file helpers run the same sequence on a local object, so how the data is split does not
 * change the result.
 */
#include "platform/content/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <stdexcept>

namespace rh::content {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
    m_impl->ctx = EVP_MD_CTX_new();
    if (!m_impl->ctx || EVP_DigestInit_ex(m_impl->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256: cannot initialise digest");
}

Sha256::~Sha256() { EVP_MD_CTX_free(m_impl->ctx); }

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0) EVP_DigestUpdate(m_impl->ctx, data, size);
}

std::string Sha256::finishHex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_impl->ctx, md.data(), &len);
    // A finalised context takes no more data until it is initialised again.
    EVP_DigestInit_ex(m_impl->ctx, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: byte 0xAF splits into 10 and 15 and is written "af".
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 15]);
    }
    return out;
}

std::string sha256Hex(const void* data, std::size_t size) {
    Sha256 h;
    h.update(data, size);
    return h.finishHex();
}

std::string sha256Hex(std::string_view bytes) { return sha256Hex(bytes.data(), bytes.size()); }

std::optional<std::string> sha256FileHex(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 h;
    std::array<char, 64 * 1024> buf{};
    while (in) {
        in.read(buf.data(), buf.size());
        // Hashes gcount bytes, not the buffer size, since the last read may be short: 70,000 bytes
        // arrive as 65,536 and then 4,464.
        h.update(buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    // A normal end of file also sets the fail flag, so only bad() marks a read error here.
    if (in.bad()) return std::nullopt;
    return h.finishHex();
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace rh::content
