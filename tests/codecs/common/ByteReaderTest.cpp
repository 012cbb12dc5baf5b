/*
 * Checks how a ByteReader moves through a byte buffer: sequential reads and skips share one
 * position, while the At forms take an offset of their own and work wherever that position stands.
 */
#include <gtest/gtest.h>

#include "codecs/common/ByteReader.h"

namespace {

TEST(ByteReaderTest, ReadsLittleEndianFields) {
    const uint8_t bytes[] = {0x42, 0x4D, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF};
    ByteReader reader(bytes, sizeof(bytes));
    uint8_t b = 0;
    uint16_t h = 0;
    uint32_t w = 0;
    int16_t s = 0;
    ASSERT_TRUE(reader.U8(b));
    EXPECT_EQ(b, 0x42);
    ASSERT_TRUE(reader.Skip(1));
    ASSERT_TRUE(reader.U16(h));
    EXPECT_EQ(h, 0x1234);
    ASSERT_TRUE(reader.U32(w));
    EXPECT_EQ(w, 0x12345678u);
    ASSERT_TRUE(reader.I16(s));
    EXPECT_EQ(s, -1);
    EXPECT_EQ(reader.Remaining(), 0u);
}

// A read that does not fit fails whole and leaves the position where it was.
TEST(ByteReaderTest, ShortReadsFailWithoutMoving) {
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader reader(bytes, sizeof(bytes));
    uint32_t w = 7;
    const uint8_t* view = nullptr;
    ASSERT_TRUE(reader.Skip(1));
    EXPECT_FALSE(reader.U32(w));
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(reader.Position(), 1u);
    EXPECT_FALSE(reader.Bytes(3, view));
    EXPECT_TRUE(reader.Bytes(2, view));
    EXPECT_EQ(view[1], 3);
    EXPECT_FALSE(reader.Seek(4));
    EXPECT_TRUE(reader.Seek(3));
    uint16_t h = 0;
    EXPECT_FALSE(reader.U16At(2, h));
    // SIZE_MAX + 2 wraps to 1, which would seem to fit in three bytes, so the bounds check cannot
    // rest on that sum.
    EXPECT_FALSE(reader.U16At(SIZE_MAX, h));
    // Seek(3) left the position at the end, yet bytes 1 and 2 can still be read by offset.
    EXPECT_TRUE(reader.U16At(1, h));
    EXPECT_EQ(h, 0x0302);
    EXPECT_FALSE(reader.BytesAt(1, SIZE_MAX, view));
}

TEST(ByteReaderTest, NullDataIsEmpty) {
    ByteReader reader(nullptr, 100);
    uint8_t b = 0;
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_FALSE(reader.U8(b));
}

}  // namespace
