/*
 * Handles catalog signing keys and signatures as raw byte strings, with OpenSSL doing the
 * cryptography. On the host side, parsePublicKeyHex turns configured hex into the 32 bytes that
 * verifyEd25519 takes. On the publishing side, signing and public key export load the PEM file
 * through readPrivateKey, and key generation ends with the same export. Failures come back as
 * nullopt or false, with the key file's path and a reason in the optional error string, which
 * stays untouched on success.
 */
#include "platform/content/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace rh::content {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// unique_ptr calls these deleters on every return path, so the early returns below need no cleanup
// of their own.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// Returns an empty pointer on failure, after filling error if the caller gave one.
Pkey readPrivateKey(const std::filesystem::path& keyFile, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = keyFile.string() + ": " + why;
        return Pkey();
    };
    std::FILE* f = std::fopen(keyFile.c_str(), "rb");
    if (!f) return fail("cannot read the key file");
    // With no callback and no passphrase given, OpenSSL's default for an encrypted key is to
    // prompt on the terminal.
    Pkey key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    if (!key) return fail("not a PEM private key");
    // PEM can hold other key types, such as RSA; the fixed 32 and 64 byte sizes used here hold for
    // Ed25519 alone.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail("not an Ed25519 key");
    return key;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The length check comes first: it makes the length even, so reading hex[i + 1] stays in range.
// The pair "a7" becomes 10 * 16 + 7 = 167, stored as one byte.
std::optional<std::string> parsePublicKeyHex(std::string_view hex) {
    if (hex.size() != 2 * kKeyBytes) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message) {
    if (publicKey.size() != kKeyBytes || signature.size() != kSignatureBytes) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    Ctx ctx(EVP_MD_CTX_new());
    // No digest is named, because Ed25519 does its own hashing and takes the whole message in one
    // call, not in pieces.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1 because OpenSSL also reports errors through other values, some of them
    // negative, which would count as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> signEd25519(const std::filesystem::path& keyFile, std::string_view message,
                                       std::string* error) {
    Pkey key = readPrivateKey(keyFile, error);
    if (!key) return std::nullopt;
    Ctx ctx(EVP_MD_CTX_new());
    std::string sig(kSignatureBytes, '\0');
    // In: the room in sig; out: the bytes written, checked below against the full signature size.
    std::size_t len = sig.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        len != kSignatureBytes) {
        if (error) *error = keyFile.string() + ": signing failed";
        return std::nullopt;
    }
    return sig;
}

// A key already at this path is deleted and replaced, so signatures made with it no longer match
// the public key returned here.
std::optional<std::string> generateEd25519Key(const std::filesystem::path& keyFile, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = keyFile.string() + ": " + why;
        return std::nullopt;
    };
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                               EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return fail("cannot make a key");
    // Takes ownership of the raw pointer at once, so the returns below free it.
    Pkey key(raw);
    // Created with owner-only permissions from the start, never readable by others even for a moment.
    std::error_code ec;
    // The result is ignored: if something is still there, O_EXCL makes the open fail. Reusing an
    // old file would keep its old permissions, since 0600 applies at creation.
    std::filesystem::remove(keyFile, ec);
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return fail("cannot create the key file");
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return fail("cannot create the key file");
    }
    const bool written = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose comes first so that it runs even after a failed write; it also flushes the buffer, so
    // a full disk may show up only here.
    if (std::fclose(f) != 0 || !written) return fail("cannot write the key file");
    // Reads the key back from disk, so success also means the file can be loaded again.
    return publicKeyHexOf(keyFile, error);
}

std::optional<std::string> publicKeyHexOf(const std::filesystem::path& keyFile, std::string* error) {
    Pkey key = readPrivateKey(keyFile, error);
    if (!key) return std::nullopt;
    unsigned char raw[kKeyBytes];
    std::size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &len) != 1 || len != kKeyBytes) {
        if (error) *error = keyFile.string() + ": no public key";
        return std::nullopt;
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : raw) {
        // High half first: 0xa7 gives 'a' then '7', the order parsePublicKeyHex expects.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

}  // namespace rh::content
