/*
 * Checks CompressBmpRle8 in two ways: against byte sequences written out by hand, and against a
 * plain reference compressor run over pseudo-random rows. The hand-written cases pass through one
 * parameterised test, which lays the rows out with a pitch and a limit, compresses them and
 * compares both the return value and the bytes. Sources are given top row first while the codes
 * come out bottom row first, so the expected data is in reverse row order. A return of 0 means
 * that the codes did not fit the limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/bmp/BmpCodec.h"

namespace {

using Row = std::vector<uint8_t>;

struct CompressCase {
    const char* name;
    std::vector<Row> rows;          // top row first, all of one width
    std::vector<uint8_t> expected;  // empty: the data does not fit
};

// GoogleTest finds this through the argument's namespace, so it must stay beside CompressCase. A
// failing case then shows its name instead of a dump of its bytes.
void PrintTo(const CompressCase& c, std::ostream* os) { *os << c.name; }

Row Repeat(std::initializer_list<uint8_t> pattern, int times) {
    Row row;
    for (int i = 0; i < times; ++i) row.insert(row.end(), pattern);
    return row;
}

// The values 0 to 255 have no two equal neighbours, so they form one stretch longer than a group
// can count; 44 pixels of 9 follow.
Row Counting300() {
    Row row;
    for (int i = 0; i < 256; ++i) row.push_back(static_cast<uint8_t>(i));
    row.resize(300, 9);
    return row;
}

std::vector<uint8_t> Expected300() {
    std::vector<uint8_t> bytes = {0x00, 0xFF};
    for (int i = 0; i < 255; ++i) bytes.push_back(static_cast<uint8_t>(i));
    bytes.push_back(0x00);  // pad of the odd group
    // Pixel 255 is left over by the cap and stands alone before the nines, so it becomes a run of
    // 1 (01 FF). The 44 nines are 2C 09, then come end of line and end of bitmap.
    for (uint8_t b : {0x01, 0xFF, 0x2C, 0x09, 0x00, 0x00, 0x00, 0x01}) bytes.push_back(b);
    return bytes;
}

class CompressTable : public testing::TestWithParam<CompressCase> {};

// Pitch and limit as the encoder sets them; the destination is larger than
// the limit so that a write at or past it would show.
TEST_P(CompressTable, WritesTheCodesOrFailsAtTheLimit) {
    const CompressCase& c = GetParam();
    const int width = static_cast<int>(c.rows[0].size());
    const int height = static_cast<int>(c.rows.size());
    const int pitch = (width + 3) / 4 * 4;
    // The product is cut to a whole number: a row of 12 gives 15.96, so 15 bytes, and a 1 x 1
    // image with pitch 4 gives 5.32, so 5.
    const int limit = static_cast<int>(static_cast<double>(pitch) * height * 1.33);
    std::vector<uint8_t> source;
    for (const Row& row : c.rows) {
        source.insert(source.end(), row.begin(), row.end());
        source.resize(source.size() + (pitch - width), 0xA5);  // pad bytes are never read
    }
    std::vector<uint8_t> destination(static_cast<size_t>(limit) + 64, 0xEE);
    const int written = CompressBmpRle8(source.data(), width, height, pitch, destination.data(), limit);
    EXPECT_EQ(written, static_cast<int>(c.expected.size()));
    // When the data does not fit, the bytes below the limit are left unchecked; the return value
    // and the guard bytes above the limit still count.
    if (!c.expected.empty()) {
        EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + written), c.expected);
    }
    for (size_t i = static_cast<size_t>(limit); i < destination.size(); ++i) ASSERT_EQ(destination[i], 0xEE) << i;
}

// The names hold spaces, so they reach the output through PrintTo and not as test names. Sizes of
// the failing cases: in 4 x 2 each row takes 03 01 01 02 00 00, and two rows plus 00 01 make 14.
// In the short pairs each 1 2 3 3 takes 01 01 01 02 02 03, and three of them plus the four closing
// bytes make 22.
INSTANTIATE_TEST_SUITE_P(
    Examples, CompressTable,
    testing::Values(
        CompressCase{"Stretch cut back before a run becomes two runs of 1",
                     {{1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
                     {0x01, 0x01, 0x01, 0x02, 0x0A, 0x03, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{"Even absolute group then a run",
                     {{1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5}},
                     {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x08, 0x05, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{"Odd absolute group carries its pad byte",
                     {{1, 2, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
                     {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x09, 0x05, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{
            "Bottom row first", {Row(8, 5), Row(8, 6)}, {0x08, 0x06, 0x00, 0x00, 0x08, 0x05, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{"300 equal pixels split at 255", {Row(300, 7)}, {0xFF, 0x07, 0x2D, 0x07, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{"Absolute group capped at 255 pixels", {Counting300()}, Expected300()},
        CompressCase{"Pad bytes of a row are not read", {Row(5, 1)}, {0x05, 0x01, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{"Last pixel of a row is a run of 1",
                     {{4, 4, 4, 4, 4, 4, 4, 8}},
                     {0x07, 0x04, 0x01, 0x08, 0x00, 0x00, 0x00, 0x01}},
        CompressCase{"1 x 1 needs 6 bytes against a limit of 5", {{7}}, {}},
        CompressCase{"4 x 2 needs 14 bytes against a limit of 10", {{1, 1, 1, 2}, {3, 3, 3, 4}}, {}},
        CompressCase{"Short pairs need 22 bytes against a limit of 15", {Repeat({1, 2, 3, 3}, 3)}, {}}));

// The whole data may end exactly at the limit, not one byte past it.
TEST(BmpRle8CompressorTest, DataMayFillTheLimitExactly) {
    const Row row = {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};  // 10 bytes of codes
    std::vector<uint8_t> destination(16, 0xEE);
    EXPECT_EQ(CompressBmpRle8(row.data(), 12, 1, 12, destination.data(), 10), 10);
    // The first call wrote a code byte at index 9, so the buffer must be refilled before the check
    // that the second call leaves that byte alone.
    destination.assign(16, 0xEE);
    EXPECT_EQ(CompressBmpRle8(row.data(), 12, 1, 12, destination.data(), 9), 0);
    EXPECT_EQ(destination[9], 0xEE);
}

// One row's codes made one pixel at a time: runs end at the first unlike
// pixel, stretches before a pair of equal ones, both at 255.
void CompressOnePixelAtATime(const Row& row, std::vector<uint8_t>& out) {
    const size_t width = row.size();
    for (size_t x = 0; x < width;) {
        // A count is one byte, and a code stays within its row.
        const size_t limit = std::min<size_t>(255, width - x);
        size_t k = 1;
        // The limit test comes first because the last pixel of a row has no right neighbour to
        // read; it then counts as a stretch of 1.
        const bool run = limit > 1 && row[x + 1] == row[x];
        while (k < limit && (row[x + k] == row[x + k - 1]) == run) ++k;
        // The loop stopped on the second pixel of an equal pair, so the first one is handed back
        // to start the next run. For 1 2 3 3, k reaches 3 and drops to 2. A stretch ended by the
        // limit met no pair and keeps its length.
        if (!run && k < limit && k > 1) --k;
        if (run || k < 3) {
            for (size_t i = 0; i < (run ? 1 : k); ++i) out.insert(out.end(), {uint8_t(run ? k : 1), row[x + i]});
        } else {
            // A group needs at least 3 pixels, since 0 followed by 0, 1 or 2 means end of line,
            // end of bitmap or a delta.
            out.insert(out.end(), {0, uint8_t(k)});
            out.insert(out.end(), row.begin() + static_cast<long>(x), row.begin() + static_cast<long>(x + k));
            if (k % 2) out.push_back(0);
        }
        x += k;
    }
    out.insert(out.end(), {0, 0});
}

// Stretches of every length of one value or two alternating ones, so that
// code ends fall on every byte of the compressor's words, and long ones
// reach the 255 cap.
TEST(BmpRle8CompressorTest, CodeEndsAtEveryOffsetMatchOnePixelAtATime) {
    for (size_t width : {9u, 17u, 40u, 300u, 4000u}) {
        SCOPED_TRACE(width);
        const size_t height = 16;
        // Seeding with the width makes each width's rows the same on every run.
        uint32_t state = static_cast<uint32_t>(width);
        // The shift drops the low bits, which repeat after short periods in a generator of this
        // kind.
        auto next = [&state](uint32_t n) { return ((state = state * 1664525u + 1013904223u) >> 8) % n; };
        std::vector<Row> rows(height);
        for (Row& row : rows) {
            while (row.size() < width) {
                // About one stretch in 16 is 260 long, past the 255 cap; the others are 1 to 12.
                const size_t stretch = next(16) ? next(12) + 1 : 260;
                const bool alternate = next(2);
                const uint8_t v = static_cast<uint8_t>(5 + next(3));
                for (size_t k = 0; k < stretch && row.size() < width; ++k)
                    row.push_back(alternate && k % 2 ? v + 1 : v);
            }
        }
        Row source;
        std::vector<uint8_t> want;
        for (size_t r = 0; r < height; ++r) {
            source.insert(source.end(), rows[r].begin(), rows[r].end());
            // The source grows from the top row while the wanted codes grow from the bottom one.
            CompressOnePixelAtATime(rows[height - 1 - r], want);
        }
        want.insert(want.end(), {0, 1});
        std::vector<uint8_t> destination(want.size() + 64, 0xEE);
        const int written =
            CompressBmpRle8(source.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(width),
                            destination.data(), static_cast<int>(destination.size()));
        // This stops the test on a wrong count, because the next line uses it to slice the
        // destination.
        ASSERT_EQ(written, static_cast<int>(want.size()));
        EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + written), want);
    }
}

}  // namespace
