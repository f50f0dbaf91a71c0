/*
 * Checks that toHex writes two lower-case digits for each byte, keeps leading zeros and embedded
 * zero bytes, and returns an empty string for empty input.
 */
#include "platform/engine/hex.h"

#include <gtest/gtest.h>

namespace rh::engine {
namespace {

TEST(HexTest, EveryByteBecomesTwoLowerCaseDigitsInOrder) {
    const unsigned char bytes[] = {0x00, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xff};
    EXPECT_EQ(toHex(bytes, sizeof bytes), "000f107f80abff");
    EXPECT_EQ(toHex(std::string_view("\x01\xfe", 2)), "01fe");
    EXPECT_EQ(toHex(std::string_view()), "");
}

}  // namespace
}  // namespace rh::engine
