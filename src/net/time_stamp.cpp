#include "net/time_stamp.h"

#include <cfenv>
#include <cmath>
#include <ctime>

namespace rh::net {

int64_t localTimeStamp(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    // The offset in force at that instant (floor to whole seconds so that negative instants work too).
    const time_t whole = static_cast<time_t>(micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000));
    tm local{};
    localtime_r(&whole, &local);
    const double seconds = static_cast<double>(micros) / 1e6 + static_cast<double>(local.tm_gmtoff);
    // std::nearbyint rounds in the current mode, which is to-nearest-even unless someone changed it.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(seconds);
    if (saved != FE_TONEAREST) std::fesetround(saved);
    return static_cast<int64_t>(rounded);
}

}  // namespace rh::net
