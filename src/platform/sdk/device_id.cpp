/*
 * Turns a machine-id text into an id by hashing, with random bytes as the last source.
 * deviceUniqueIdentifier passes the first line of each file to appSpecificId, and an empty result
 * sends it on to the next source.
 */
#include "platform/sdk/device_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "platform/engine/hex.h"

namespace rh::sdk {

namespace {

// This app's id, the data the machine id is applied to.
constexpr unsigned char kAppId[16] = {0x5e, 0x1f, 0x0a, 0x93, 0x27, 0xc4, 0x4b, 0x8d,
                                      0xa1, 0x36, 0x7e, 0x02, 0xd9, 0x58, 0xbf, 0x61};

std::string hex(const unsigned char* p, size_t n) { return engine::toHex(p, n); }

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string appSpecificId(const std::string& machineId) {
    // Trailing whitespace is dropped before the length check, so a line ending in a carriage
    // return still counts as 32 characters.
    std::string id = machineId;
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    if (id.size() != 32) return {};
    unsigned char key[16];
    for (size_t i = 0; i < 16; ++i) {
        int hi = nibble(id[2 * i]), lo = nibble(id[2 * i + 1]);
        if (hi < 0 || lo < 0) return {};
        // Two digits make one byte: "a7" gives 10 << 4 | 7 = 167.
        key[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key, sizeof key, kAppId, sizeof kAppId, mac, &len) || len < 16) return {};
    return hex(mac, 16);
}

std::string deviceUniqueIdentifier() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string line;
        if (in && std::getline(in, line)) {
            std::string id = appSpecificId(line);
            if (!id.empty()) return id;
        }
    }
    unsigned char random[16];
    // Throwing here keeps an unfilled buffer from being returned as an id.
    if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random source for a device id");
    return hex(random, sizeof random);
}

}  // namespace rh::sdk
