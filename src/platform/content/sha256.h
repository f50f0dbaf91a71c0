#pragma once
// SHA-256 digests (OpenSSL EVP), written as lower-case hex: the form catalogs use for bundles and for
// catalog.hash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rh::content {

// Incremental digest, so a download can be hashed while it streams to disk.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // Finishes the digest; the object then starts over empty.
    std::string finishHex();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

std::string sha256Hex(const void* data, std::size_t size);
std::string sha256Hex(std::string_view bytes);
// Digest of a whole file; nullopt when it cannot be read.
std::optional<std::string> sha256FileHex(const std::filesystem::path& file);

// True for exactly 64 lower-case hex digits.
bool isSha256Hex(std::string_view text);

}  // namespace rh::content
