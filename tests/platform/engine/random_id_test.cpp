/*
 * Checks that idFromRandom builds a 64-bit id from the first eight random bytes and that randomId
 * stays in the same range.
 */
#include "platform/engine/random_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace rh::engine {
namespace {

TEST(RandomId, IsAVersion4UuidPrefix) {
    uint8_t zeros[16] = {};
    uint8_t ones[16];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    EXPECT_EQ(idFromRandom(zeros), 0x4000000000000000LL);
    EXPECT_EQ(idFromRandom(ones), 0x4FFFFFFFFFFFFFFFLL);
    // The low byte comes first, and 0xA8 ends up on top, where 4 replaces its high half: 0x48. The
    // ninth byte has no effect.
    uint8_t mixed[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xA8, 0xFF};
    EXPECT_EQ(idFromRandom(mixed), 0x4807060504030201LL);
    for (int i = 0; i < 1000; ++i) {
        int64_t id = randomId();
        ASSERT_GE(id, 0x4000000000000000LL);
        ASSERT_LE(id, 0x4FFFFFFFFFFFFFFFLL);
    }
    EXPECT_NE(randomId(), randomId());
}

}  // namespace
}  // namespace rh::engine
