/*
 * Runs the pixel kernels (pair fills, palette look-ups, grey conversion and opaque colour maps)
 * against results that plain loops or the portable form work out. Kernels that come in levels are
 * fetched for each level LevelsHere() gives, so the forms are held to the same expected bytes.
 * Outputs start as 0xEE, and the bytes a kernel may not touch must still hold that value
 * afterwards. Where a kernel may write more than it was asked for, the test checks the wanted
 * pixels and the bytes beyond the permitted stretch, and leaves those between them alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "codecs/common/PixelSpans.h"
#include "support/SimdLevels.h"

namespace {

using FillPairBlocksFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t);

// Gives each instantiation the one signature of FillPairBlocksFn, so that a table can hold them
// all.
template <size_t kBytes, size_t kFirst>
void FillPairBlocks(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    pixelspans::FillPairBlocksWith<kBytes, kFirst>(out, first, second, count);
}

// Each block size and first stretch the kernels take, with the least
// number of pixels it writes and the block it rounds up to.
struct BlocksForm {
    FillPairBlocksFn fill;
    // All three count pixels. A call writes the larger of least and count rounded up to block, and
    // overreach is how far past count a caller must leave room.
    size_t least, block, overreach;
};
template <size_t kBytes, size_t kFirst>
constexpr BlocksForm Form(size_t least) {
    // A pixel is 4 bytes, so a 32-byte block is 8 pixels.
    return {FillPairBlocks<kBytes, kFirst>, least, kBytes / 4, pixelspans::kBlocksOverreach<kBytes, kFirst>};
}
const BlocksForm kFillPairBlocksForms[] = {
    Form<8, 4>(4),    Form<8, 8>(8),  Form<16, 4>(4), Form<16, 8>(8),
    Form<16, 16>(16), Form<32, 4>(8), Form<32, 8>(8), Form<32, 16>(16),
};

// Repeatable bytes from a linear congruential generator. The top byte of the state is used because
// the low bits of such a generator repeat after short periods.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
}

// Lengths around each form's block sizes, with guard bytes after the span.
TEST(PixelSpansTest, FillPairAlternatesAndStopsAtCount) {
    // No byte value occurs twice in the two pixels, nor is any 0xEE, so swapped pixels, shifted
    // bytes and unwritten ones all show.
    const uint8_t first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
    for (simd::Level level : LevelsHere()) {
        const pixelspans::FillPairFn fill = pixelspans::FillPairForm(level);
        for (size_t count = 0; count <= 21; ++count) {
            std::vector<uint8_t> out(4 * count + 8, 0xEE);
            fill(out.data(), first, second, count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(&out[4 * i], i % 2 ? second : first, 4), 0) << count << " pixel " << i;
            for (size_t i = 4 * count; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << count;
        }
    }
}

// Free to write up to the room, never past it, whatever the two leave over.
TEST(PixelSpansTest, FillPairUpToStaysInsideTheRoom) {
    const uint8_t first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
    for (simd::Level level : LevelsHere()) {
        const pixelspans::FillPairUpToFn fill = pixelspans::FillPairUpToForm(level);
        for (size_t room = 0; room <= 13; ++room) {
            for (size_t count = 0; count <= room; ++count) {
                // With room 5 and count 3, pixels 0 to 2 must be right, pixels 3 and 4 may hold
                // anything, and bytes 20 to 27 must stay 0xEE.
                std::vector<uint8_t> out(4 * room + 8, 0xEE);
                fill(out.data(), first, second, count, room);
                for (size_t i = 0; i < count; ++i)
                    ASSERT_EQ(std::memcmp(&out[4 * i], i % 2 ? second : first, 4), 0) << count << " pixel " << i;
                for (size_t i = 4 * room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << count << " in " << room;
            }
        }
    }
}

TEST(PixelSpansTest, LookUpsTakeEachIndexInOrder) {
    pixelspans::Table table;
    for (int i = 0; i < 256; ++i) {
        // The first byte alone tells all 256 entries apart, and the other three follow the index
        // in different ways, so a wrong entry or a swapped channel shows.
        const uint8_t entry[4] = {uint8_t(i), uint8_t(~i), uint8_t(i * 7), uint8_t(i ^ 0x5A)};
        std::memcpy(table[i], entry, 4);
    }
    const std::vector<uint8_t> indices = Noise(35, 3);
    for (simd::Level level : LevelsHere()) {
        for (size_t count = 0; count <= indices.size(); ++count) {
            std::vector<uint8_t> bytes(4 * count + 4, 0xEE), nibbles(4 * count + 4, 0xEE);
            pixelspans::LookUpForm(level)(bytes.data(), indices.data(), count, table);
            pixelspans::LookUpNibbles(nibbles.data(), indices.data(), count, table);
            for (size_t i = 0; i < count; ++i) {
                // The high nibble comes first: index byte 0x3A gives entry 3, then entry 10.
                const uint8_t nibble = i % 2 ? indices[i / 2] & 0xF : indices[i / 2] >> 4;
                ASSERT_EQ(std::memcmp(&bytes[4 * i], table[indices[i]], 4), 0) << count << " pixel " << i;
                ASSERT_EQ(std::memcmp(&nibbles[4 * i], table[nibble], 4), 0) << count << " pixel " << i;
            }
            EXPECT_EQ(bytes[4 * count], 0xEE);
            EXPECT_EQ(nibbles[4 * count], 0xEE);
        }
    }
}

// The exact mean, rounded down, at every length up to past two vector
// blocks, with white pixels for the largest sum; in place as well.
TEST(PixelSpansTest, GreyIsTheMeanOfBlueGreenRed) {
    std::vector<uint8_t> bgr = Noise(3 * 300, 11);
    // Bytes 30 to 59 are pixels 10 to 19. Their sums reach 765, which does not fit 8 bits, so a
    // kernel has to widen before it adds.
    std::fill(bgr.begin() + 30, bgr.begin() + 60, 255);
    std::vector<uint8_t> want(300);
    for (size_t j = 0; j < want.size(); ++j)
        want[j] = static_cast<uint8_t>((bgr[3 * j] + bgr[3 * j + 1] + bgr[3 * j + 2]) / 3);
    for (simd::Level level : LevelsHere()) {
        const pixelspans::GreyFn grey = pixelspans::GreyForm(level);
        for (size_t n : {0, 1, 3, 4, 5, 15, 16, 17, 18, 33, 34, 35, 300}) {
            std::vector<uint8_t> out(n + 4, 0xEE);
            grey(bgr.data(), n, out.data());
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + n, out.begin())) << n;
            EXPECT_EQ(out[n], 0xEE) << n;
            // Grey j lands on a byte of source pixel j / 3. Storing 16 greys at once overwrites
            // pixels 0 to 5, so a kernel must have loaded those before it stores.
            std::vector<uint8_t> inPlace(bgr.begin(), bgr.begin() + 3 * n);
            grey(inPlace.data(), n, inPlace.data());
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + n, inPlace.begin())) << n;
        }
    }
}

// Whole blocks: the count alternating, and nothing written past count
// rounded up to four pixels, or the form's least.
TEST(PixelSpansTest, FillPairBlocksStayInsideTheirBlocks) {
    const uint8_t first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
    for (const auto& [fill, least, block, overreach] : kFillPairBlocksForms) {
        // Starts at 1, as these forms write their least number of pixels even for the smallest
        // count.
        for (size_t count = 1; count <= 37; ++count) {
            // For Form<32, 16>, count 3 gives 16, the least, and count 17 gives 24, three blocks
            // of 8.
            const size_t written = std::max<size_t>(least, (count + block - 1) / block * block);
            // The tightest case is a small count: one pixel with a least of 16 needs an overreach
            // of 15 or more.
            ASSERT_LE(written, count + overreach) << "the overreach the kernels allow for";
            std::vector<uint8_t> out(4 * written + 8, 0xEE);
            fill(out.data(), first, second, count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(&out[4 * i], i % 2 ? second : first, 4), 0) << count << " pixel " << i;
            for (size_t i = 4 * written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << count;
        }
    }
}

// Streaming look-ups give what the plain ones give, from every alignment of
// the output and at every length around the vector block.
TEST(PixelSpansTest, StreamingLookUpsMatchThePlainOnes) {
    pixelspans::Table table;
    for (int i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {uint8_t(i * 3), uint8_t(~i), uint8_t(i * 5), uint8_t(i ^ 0x33)};
        std::memcpy(table[i], entry, 4);
    }
    const std::vector<uint8_t> indices = Noise(70, 5);
    for (simd::Level level : LevelsHere()) {
        // The offset is in bytes. From an odd address no number of whole 4-byte pixels reaches a
        // vector boundary, so a form that streams only to aligned addresses needs another way for
        // such outputs.
        for (size_t offset = 0; offset < 32; ++offset) {
            for (size_t count = 0; count <= indices.size(); ++count) {
                // The 64 spare bytes take the largest offset, 31, and still leave 33 guard bytes.
                // Comparing whole buffers checks the guards on both sides of the span.
                std::vector<uint8_t> plain(4 * count + 64, 0xEE), streamed(4 * count + 64, 0xEE);
                pixelspans::LookUpPortable(plain.data() + offset, indices.data(), count, table);
                pixelspans::LookUpStreamingForm(level)(streamed.data() + offset, indices.data(), count, table);
                ASSERT_EQ(plain, streamed) << simd::LevelName(level) << " offset " << offset << " count " << count;
            }
        }
    }
}

// Rows of look-ups go where their steps say, either way up, and each row
// stops at its width.
TEST(PixelSpansTest, LookUpRowsPutEachRowInPlace) {
    pixelspans::Table table;
    for (int i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {uint8_t(i * 5), uint8_t(i ^ 0xA5), uint8_t(~i), uint8_t(i * 11)};
        std::memcpy(table[i], entry, 4);
    }
    for (simd::Level level : LevelsHere()) {
        for (size_t width : {1, 3, 4, 7, 8, 33}) {
            for (size_t rows : {1, 2, 5}) {
                for (bool bottomUp : {false, true}) {
                    // Both steps are wider than a row, so a kernel that ran rows together would
                    // read the wrong indices or write into the gaps.
                    const size_t stride = width + 3, pitch = 4 * width + 8;
                    const std::vector<uint8_t> indices = Noise(stride * rows, uint32_t(width * 7 + rows));
                    std::vector<uint8_t> out(pitch * rows, 0xEE), want(pitch * rows, 0xEE);
                    for (size_t r = 0; r < rows; ++r) {
                        const size_t at = (bottomUp ? rows - 1 - r : r) * pitch;
                        for (size_t x = 0; x < width; ++x)
                            std::memcpy(&want[at + 4 * x], table[indices[r * stride + x]], 4);
                    }
                    // Bottom up, the first row goes to the last place in memory and the step is
                    // negative: width 4 and two rows give pitch 24, a start at byte 24 and a step
                    // of -24.
                    uint8_t* first = out.data() + (bottomUp ? (rows - 1) * pitch : 0);
                    // The cast comes before the minus because pitch is unsigned and would wrap.
                    const ptrdiff_t step = bottomUp ? -static_cast<ptrdiff_t>(pitch) : static_cast<ptrdiff_t>(pitch);
                    pixelspans::LookUpRowsForm(level)(first, step, indices.data(), stride, width, rows, table);
                    ASSERT_EQ(out, want) << simd::LevelName(level) << " " << width << "x" << rows;
                }
            }
        }
    }
}

// Opaque entries from 3- and 4-byte colour maps, every count up to a whole
// table, with nothing past the count written.
TEST(PixelSpansTest, OpaqueEntriesTakeBlueGreenRedAndSetAlpha) {
    const std::vector<uint8_t> map = Noise(4 * 256, 9);
    for (simd::Level level : LevelsHere()) {
        const pixelspans::OpaqueEntriesFn opaqueEntries = pixelspans::OpaqueEntriesForm(level);
        for (size_t entryBytes : {3, 4}) {
            for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 255, 256}) {
                pixelspans::Table table;
                std::memset(table, 0xEE, sizeof(table));
                // The entries end where the source ends, so that a read past them shows.
                const std::vector<uint8_t> source(map.begin(), map.begin() + entryBytes * count);
                opaqueEntries(table, source.data(), count, entryBytes);
                for (size_t i = 0; i < count; ++i) {
                    // Alpha is 255 even for 4-byte entries, whose own fourth byte is dropped.
                    const uint8_t want[4] = {source[entryBytes * i], source[entryBytes * i + 1],
                                             source[entryBytes * i + 2], 255};
                    ASSERT_EQ(std::memcmp(table[i], want, 4), 0) << entryBytes << " " << count << " entry " << i;
                }
                for (size_t i = count; i < 256; ++i)
                    ASSERT_EQ(table[i][0] & table[i][1] & table[i][2] & table[i][3], 0xEE)
                        << entryBytes << " " << count;
            }
        }
    }
}

}  // namespace
