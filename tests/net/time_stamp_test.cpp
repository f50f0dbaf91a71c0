// The frame time stamp: local wall-clock seconds, rounded half to even.
#include "net/time_stamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace rh::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Sets TZ for one test and restores it after.
class ZoneGuard {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the environment. tzset makes the C library pick up the new zone.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        // A TZ that was unset is removed again, since an empty TZ is not the same as none.
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

system_clock::time_point at(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(TimeStamp, CarriesTheLocalUtcOffset) {
    {
        ZoneGuard zone("UTC0");
        EXPECT_EQ(localTimeStamp(at(1'700'000'000'000)), 1'700'000'000);
    }
    {
        ZoneGuard zone("RHT-3");  // POSIX notation: three hours east of UTC
        EXPECT_EQ(localTimeStamp(at(1'700'000'000'000)), 1'700'000'000 + 3 * 3600);
    }
    {
        // POSIX counts offsets west of UTC as positive, so +5:30 puts local time 19,800 seconds
        // behind.
        ZoneGuard zone("RHW+5:30");
        EXPECT_EQ(localTimeStamp(at(1'700'000'000'000)), 1'700'000'000 - 5 * 3600 - 1800);
    }
}

TEST(TimeStamp, RoundsHalfToEven) {
    ZoneGuard zone("UTC0");
    struct Case {
        int64_t ms;
        int64_t want;
    };
    // The ties decide the rule: 1,000,000,001.5 goes up to the even 1,000,000,002, and
    // 1,000,000,002.5 goes down to the same second, where rounding half up would give
    // 1,000,000,003.
    const Case cases[] = {{1'000'000'000'499, 1'000'000'000},
                          {1'000'000'000'500, 1'000'000'000},
                          {1'000'000'001'500, 1'000'000'002},
                          {1'000'000'000'501, 1'000'000'001},
                          {1'000'000'002'500, 1'000'000'002}};
    for (const Case& c : cases) EXPECT_EQ(localTimeStamp(at(c.ms)), c.want) << c.ms;
}

}  // namespace
}  // namespace rh::net
