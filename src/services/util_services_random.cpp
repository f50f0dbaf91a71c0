// UtilServices' ids and random numbers: version-4 UUIDs from the system's random source, and the script
// random ranges.
#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/engine/hex.h"
#include "services/util_services.h"

namespace rh::services {

namespace {
void randomBytes(unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random source: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(r);
    }
}
}  // namespace

std::string UtilServices::CreatUserID() {
    unsigned char b[16];
    randomBytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    std::string h = engine::toHex(b, sizeof b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}


namespace {
std::mt19937& engineRandom() {
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

int32_t toInt32(double v, const char* name) {
    double t = std::trunc(v);
    if (std::isnan(v) || t < -2147483648.0 || t > 2147483647.0) {
        throw std::invalid_argument(std::string("RandomInt: ") + name + " is not a 32-bit integer value");
    }
    return static_cast<int32_t>(t);
}

float toFloat(double v, const char* name) {
    if (std::isnan(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw std::invalid_argument(std::string("RandomFloat: ") + name + " is not a 32-bit float value");
    }
    return static_cast<float>(v);
}
}  // namespace

int32_t UtilServices::RandomInt(double para1, double para2) {
    int32_t min = toInt32(para1, "para1"), max = toInt32(para2, "para2");
    if (max <= min) return min;
    std::uniform_int_distribution<int64_t> d(min, static_cast<int64_t>(max) - 1);
    return static_cast<int32_t>(d(engineRandom()));
}

double UtilServices::RandomFloat(double para1, double para2) {
    float a = toFloat(para1, "para1"), b = toFloat(para2, "para2");
    // Both ends included: a fraction of 2^24 steps from 0 to 1 inclusive.
    double u = static_cast<double>(engineRandom()() >> 8) / static_cast<double>((1u << 24) - 1);
    // In double: the range of two far apart floats (-2e38 ... 2e38) does not fit a float; the result does.
    const double lo = static_cast<double>(a), hi = static_cast<double>(b);
    return static_cast<double>(static_cast<float>(lo + (hi - lo) * u));
}

}  // namespace rh::services
