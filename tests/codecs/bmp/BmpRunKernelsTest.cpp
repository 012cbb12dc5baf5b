#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BmpFixture.h"
#include "codecs/bmp/BmpRunKernels.h"
#include "support/SimdLevels.h"
#include "support/XorShift.h"

// Random run-length streams decoded by DecodeBmp, whose runs take the block
// kernels of bmp/BmpRunKernels.h, against a walker that takes one code at a
// time and writes one pixel at a time; and every form of the kernel itself
// on the same streams.
namespace {

using Random = XorShift;

// Pixels as DecodedFixture::Pixels gives them, top row first; `entries` are
// the 256 table values, those past the palette 0.
std::vector<uint32_t> Walk(const std::vector<uint8_t>& s, bool rle4, uint32_t width, uint32_t height,
                           const std::vector<uint32_t>& entries) {
    const uint64_t total = uint64_t{width} * height;
    std::vector<uint32_t> stored(static_cast<size_t>(total), entries[0]);
    uint64_t t = 0, row = 0;
    uint32_t x = 0;  // up to width: a full row stays on its row until a code moves on
    auto jump = [&](uint64_t target) {
        t = std::min(target, total);
        row = t / width;
        x = static_cast<uint32_t>(t % width);
    };
    size_t pos = 0;
    while (t < total && pos + 2 <= s.size()) {
        const uint8_t count = s[pos], value = s[pos + 1];
        pos += 2;
        if (count != 0) {
            const uint32_t k = std::min<uint32_t>(count, width - x);
            for (uint32_t i = 0; i < k; ++i)
                stored[row * width + x + i] = entries[rle4 ? (i % 2 == 0 ? value >> 4 : value & 0xF) : value];
            t += k;
            x += k;
        } else if (value == 0) {
            if (x == width) {
                ++row;
                x = 0;
            } else if (x != 0) {
                jump((row + 1) * width);
            }
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (pos + 2 > s.size()) break;
            jump(t + s[pos] + uint64_t{s[pos + 1]} * width);
            pos += 2;
        } else {
            const uint32_t k = std::min<uint32_t>(value, width - x);
            const size_t runBytes = rle4 ? (value + 1u) / 2 : value;
            const size_t readBytes = rle4 ? (k + 1u) / 2 : runBytes;
            if (pos + readBytes > s.size()) break;
            for (uint32_t i = 0; i < k; ++i) {
                const uint8_t b = s[pos + (rle4 ? i / 2 : i)];
                stored[row * width + x + i] = entries[rle4 ? (i % 2 == 0 ? b >> 4 : b & 0xF) : b];
            }
            t += k;
            x += k;
            pos += runBytes + (runBytes & 1);
            if (pos > s.size()) break;
        }
    }
    // Stored bottom row first.
    std::vector<uint32_t> top(stored.size());
    for (uint32_t r = 0; r < height; ++r)
        std::copy_n(stored.begin() + r * width, width, top.begin() + (height - 1 - r) * width);
    return top;
}

// Mostly short encoded runs, as drawings have (or, with `singles`, mostly
// runs of one pixel, as photos have), with long ones, absolute runs, ends of
// line, deltas and the odd end of bitmap among them; enough to cover the
// image, then at times cut short anywhere.
std::vector<uint8_t> RandomStream(Random& random, bool rle4, uint64_t pixels, bool singles) {
    std::vector<uint8_t> s;
    uint64_t reach = 0;
    while (reach < pixels + pixels / 4 + 8) {
        const uint32_t kind = random.Below(100);
        if (kind < 60 || (singles && kind < 95)) {
            const uint32_t count = singles && random.Below(10) != 0 ? 1
                                   : random.Below(4) == 0           ? 1 + random.Below(255)
                                                                    : 1 + random.Below(8);
            s.push_back(static_cast<uint8_t>(count));
            s.push_back(static_cast<uint8_t>(random.Next()));
            reach += count;
        } else if (kind < 80) {
            const uint32_t count = 3 + (random.Below(4) == 0 ? random.Below(253) : random.Below(20));
            s.push_back(0);
            s.push_back(static_cast<uint8_t>(count));
            const size_t bytes = rle4 ? (count + 1) / 2 : count;
            for (size_t i = 0; i < bytes + (bytes & 1); ++i) s.push_back(static_cast<uint8_t>(random.Next()));
            reach += count;
        } else if (kind < 90) {
            s.push_back(0);
            s.push_back(0);
            reach += 8;
        } else if (kind < 99) {
            s.push_back(0);
            s.push_back(2);
            s.push_back(static_cast<uint8_t>(random.Below(12)));
            s.push_back(static_cast<uint8_t>(random.Below(2)));
            reach += 8;
        } else {
            s.push_back(0);
            s.push_back(1);
        }
    }
    if (random.Below(3) == 0) s.resize(random.Below(static_cast<uint32_t>(s.size()) + 1));
    return s;
}

std::vector<uint32_t> Widths() {
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
    for (uint32_t w = 500; w <= 530; ++w) widths.push_back(w);
    widths.push_back(1000);
    return widths;
}

TEST(BmpRunKernelsTest, RandomStreamsDecodeAsCodeAtATime) {
    Random random{0x2545F491u};
    for (const bool rle4 : {false, true}) {
        for (const uint32_t width : Widths()) {
            for (int round = 0; round < 4; ++round) {
                const uint32_t height = 1 + random.Below(width < 100 ? 6 : 3);
                bmpfixture::BmpFixture f =
                    bmpfixture::RunLength(rle4 ? 4 : 8, static_cast<int32_t>(width), static_cast<int32_t>(height), {});
                // Some indices fall past a short palette and decode to 0.
                const uint32_t given = rle4 ? 12 + random.Below(5) : 200 + random.Below(57);
                f.palette.clear();
                for (uint32_t i = 0; i < given; ++i) f.palette.push_back(random.Next() & 0xFFFFFF);
                f.colorsUsed = given;
                std::vector<uint32_t> entries(256, 0);
                for (uint32_t i = 0; i < given; ++i) entries[i] = 0xFF000000u | f.palette[i];
                f.pixels = RandomStream(random, rle4, uint64_t{width} * height, round % 2 == 1);

                const bmpfixture::Decoded d = bmpfixture::Decode(f.Build());
                ASSERT_EQ(d.status, kDecodeOk) << width << "x" << height;
                ASSERT_EQ(d.Pixels(), Walk(f.pixels, rle4, width, height, entries))
                    << (rle4 ? "RLE4 " : "RLE8 ") << width << "x" << height << " round " << round;
            }
        }
    }
}

// One kernel call at the start of a row of `room` pixels, against the
// codes taken one at a time: the same codes (up to the first escape, run
// past the row or the input's end), their pixels, and nothing written past
// the row.
void CheckRow(bmpkernels::RunsWithRoomFn runs, bool rle4, const std::vector<uint8_t>& s, uint32_t room,
              const pixelspans::Table& table) {
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> output(4 * size_t{room} + kGuard, 0xEE);
    const uint8_t* in = s.data();
    const uint32_t n = runs(in, s.data() + s.size(), output.data(), room, table);
    size_t pos = 0;
    uint32_t x = 0;
    while (pos + 2 <= s.size() && s[pos] != 0 && s[pos] <= room - x) {
        const uint8_t count = s[pos], value = s[pos + 1];
        for (uint32_t i = 0; i < count; ++i, ++x) {
            const uint8_t index = rle4 ? (i % 2 == 0 ? value >> 4 : value & 0xF) : value;
            ASSERT_EQ(std::memcmp(&output[4 * size_t{x}], table[index], 4), 0) << "pixel " << x;
        }
        pos += 2;
    }
    ASSERT_EQ(n, x);
    ASSERT_EQ(static_cast<size_t>(in - s.data()), pos);
    for (size_t i = 4 * size_t{room}; i < output.size(); ++i) ASSERT_EQ(output[i], 0xEE) << "past the row";
}

TEST(BmpRunKernelsTest, EveryFormTakesTheCodesOfItsRow) {
    for (simd::Level level : LevelsHere()) {
        Random random{0x68E31DA4u};
        pixelspans::Table table;
        for (auto& entry : table)
            for (uint8_t& b : entry) b = static_cast<uint8_t>(random.Next());
        for (const bool rle4 : {false, true}) {
            const bmpkernels::RunsWithRoomFn narrow = rle4 ? bmpkernels::RunsWithRoomForm<true, false>(level)
                                                           : bmpkernels::RunsWithRoomForm<false, false>(level);
            const bmpkernels::RunsWithRoomFn wide = rle4 ? bmpkernels::RunsWithRoomForm<true, true>(level)
                                                         : bmpkernels::RunsWithRoomForm<false, true>(level);
            for (const uint32_t room : Widths()) {
                for (int round = 0; round < 4; ++round) {
                    SCOPED_TRACE(::testing::Message() << simd::LevelName(level) << (rle4 ? " RLE4 " : " RLE8 ") << room
                                                      << " round " << round);
                    // Encoded runs only, so that the kernel goes to the row's end.
                    std::vector<uint8_t> s;
                    while (s.size() < 4 * size_t{room} + 32) {
                        const bool singles = round % 2 == 1;
                        const uint32_t count = singles && random.Below(10) != 0 ? 1
                                               : random.Below(4) == 0           ? 1 + random.Below(255)
                                                                                : 1 + random.Below(8);
                        s.push_back(static_cast<uint8_t>(count));
                        s.push_back(static_cast<uint8_t>(random.Next()));
                    }
                    if (random.Below(2) == 0) s.resize(random.Below(static_cast<uint32_t>(s.size()) + 1));
                    CheckRow(narrow, rle4, s, room, table);
                    CheckRow(wide, rle4, s, room, table);
                }
            }
        }
    }
}

}  // namespace
