#pragma once
// A catalog signing key for the tests, made once per test program in a temporary folder (never a key
// kept in the source tree).

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/content/signature.h"

namespace rh::test {

struct SigningKey {
    std::filesystem::path file;  // the PEM private key, for reelpack
    std::string publicHex;       // for ContentOptions::catalogPublicKey
};

inline const SigningKey& signingKey() {
    static const SigningKey key = [] {
        std::random_device rd;
        const auto dir = std::filesystem::temp_directory_path() / ("rh_key_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        SigningKey k;
        k.file = dir / "catalog-key.pem";
        std::string why;
        auto pub = content::generateEd25519Key(k.file, &why);
        if (!pub) throw std::runtime_error(why);
        k.publicHex = *pub;
        return k;
    }();
    return key;
}

}  // namespace rh::test
