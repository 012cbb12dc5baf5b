/*
 * Checks the arithmetic that sizes image buffers: each function hands its result back through an
 * out parameter and returns false when the result would wrap, pass the decoded limit or lack a
 * usable alignment.
 */
#include <gtest/gtest.h>

#include "codecs/common/CheckedSize.h"

namespace {

TEST(CheckedSizeTest, MultiplyAndAddRefuseWrapping) {
    uint64_t out = 0;
    EXPECT_TRUE(checked::Multiply(0, UINT64_MAX, out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(checked::Multiply(1ull << 32, (1ull << 32) - 1, out));
    EXPECT_FALSE(checked::Multiply(1ull << 32, 1ull << 32, out));
    EXPECT_TRUE(checked::Add(UINT64_MAX - 1, 1, out));
    EXPECT_FALSE(checked::Add(UINT64_MAX, 1, out));
}

TEST(CheckedSizeTest, RowBytesRoundsBitsThenAlignment) {
    struct Case {
        uint64_t width, bits, alignment, expected;
    };
    // Ten 4-bit pixels are 40 bits, so 5 bytes, which alignment 4 takes to 8.
    const Case cases[] = {
        {3, 1, 4, 4},  {2, 4, 4, 4}, {10, 4, 4, 8}, {3, 24, 4, 12},         {3, 24, 1, 9},
        {0, 24, 4, 0}, {1, 1, 1, 1}, {9, 1, 2, 2},  {65535, 32, 4, 262140},
    };
    for (const Case& c : cases) {
        uint64_t out = 0;
        ASSERT_TRUE(checked::RowBytes(c.width, c.bits, c.alignment, out));
        EXPECT_EQ(out, c.expected) << c.width << "x" << c.bits << " align " << c.alignment;
    }
    uint64_t out = 0;
    EXPECT_FALSE(checked::RowBytes(UINT64_MAX, 2, 4, out));
    EXPECT_FALSE(checked::RowBytes(1, 1, 0, out));
}

TEST(CheckedSizeTest, ImageBytesHonoursTheDecodedLimit) {
    uint64_t out = 0;
    EXPECT_TRUE(checked::ImageBytes(kMaxDecodedBytes, 1, out));
    EXPECT_FALSE(checked::ImageBytes(kMaxDecodedBytes, 2, out));
    // About 16 GiB, which fits 64 bits: the limit alone refuses it.
    EXPECT_FALSE(checked::ImageBytes(65535ull * 4, 65535, out));
    // This product wraps to 1, which would pass a limit applied to the wrapped value.
    EXPECT_FALSE(checked::ImageBytes(UINT64_MAX, UINT64_MAX, out));
}

}  // namespace
