#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "TgaFixture.h"
#include "codecs/tga/TgaKernels.h"
#include "support/SimdLevels.h"
#include "support/TgaPacketWalker.h"
#include "support/XorShift.h"

// Random run-length packets decoded by DecodeTga, whose left-to-right
// images take the block kernels of tga/TgaKernels.h and the others a pixel
// writer, against a walker that places one pixel at a time; and every form
// of the kernels themselves on the same kind of packets.
namespace {

using Random = XorShift;

struct Depth {
    uint8_t imageType;
    uint8_t depth;
    uint8_t entryBits;  // colour-mapped only
};

const Depth kDepths[] = {
    {9, 8, 15},  {9, 8, 16},  {9, 8, 24},  {9, 8, 32}, {10, 15, 0},
    {10, 16, 0}, {10, 24, 0}, {10, 32, 0}, {11, 8, 0}, {11, 16, 0},
};
const uint8_t kDescriptors[] = {0x00, 0x10, 0x20, 0x30};
const uint16_t kWidths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 40, 64, 129, 300};

// Packets of mostly a few pixels, some up to 128, runs and raw ones in equal
// measure, enough to cover the image; then at times cut short anywhere.
std::vector<uint8_t> RandomFile(Random& random, const Depth& d, uint16_t width, uint16_t height, uint8_t descriptor) {
    tgafixture::Header h;
    h.imageType = d.imageType;
    h.depth = d.depth;
    h.width = width;
    h.height = height;
    h.descriptor = descriptor;
    const size_t stored = d.depth == 8 ? 1 : d.depth == 24 ? 3 : d.depth == 32 ? 4 : 2;
    std::vector<uint8_t> map;
    if (d.entryBits != 0) {
        // A short map leaves the higher indices white.
        h.colourMapType = 1;
        h.entryBits = d.entryBits;
        h.colourMapLength = static_cast<uint16_t>(200 + random.Below(57));
        map.resize(h.colourMapLength * size_t{(d.entryBits + 7u) / 8u});
        for (uint8_t& b : map) b = static_cast<uint8_t>(random.Next());
    }
    tgafixture::Tga tga(h);
    tga.Bytes(map);
    const size_t pixels = size_t{width} * height;
    for (size_t covered = 0; covered < pixels + 4;) {
        const uint32_t count = random.Below(5) == 0 ? 1 + random.Below(128) : 1 + random.Below(10);
        const bool run = random.Below(2) == 0;
        tga.Bytes({static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1))});
        for (size_t i = 0; i < (run ? 1 : count) * stored; ++i) tga.Bytes({static_cast<uint8_t>(random.Next())});
        covered += count;
    }
    std::vector<uint8_t> file = tga.Get();
    if (random.Below(3) == 0)
        file.resize(18 + map.size() + random.Below(static_cast<uint32_t>(file.size() - 18 - map.size())));
    return file;
}

TEST(TgaKernelsTest, RandomPacketsDecodePixelByPixel) {
    Random random{0x9E3779B9u};
    for (const Depth& d : kDepths) {
        for (const uint8_t descriptor : kDescriptors) {
            for (const uint16_t width : kWidths) {
                for (int round = 0; round < 3; ++round) {
                    const uint16_t height = static_cast<uint16_t>(1 + random.Below(5));
                    const std::vector<uint8_t> file = RandomFile(random, d, width, height, descriptor);
                    tgafixture::Decoded decoded;
                    tgafixture::DecodeInto(file, decoded);
                    ASSERT_EQ(decoded.status, kDecodeOk);
                    ASSERT_EQ(decoded.Pixels(), tgawalker::Walk(file.data(), file.size()))
                        << "type " << int{d.imageType} << " depth " << int{d.depth} << " entries " << int{d.entryBits}
                        << " descriptor " << int{descriptor} << " " << width << "x" << height << " round " << round
                        << " bytes " << file.size();
                }
            }
        }
    }
}

// The most input any form wants left before it takes a packet.
constexpr size_t kLongestWanted = 1 + 4 * (128 + 16);

// Packets of `stored`-byte pixels as RandomFile makes them, with random
// bytes after them so that the kernels run up to the last ones.
std::vector<uint8_t> RandomPackets(Random& random, size_t stored, size_t pixels) {
    std::vector<uint8_t> s;
    for (size_t covered = 0; covered < pixels + 4;) {
        const uint32_t count = random.Below(5) == 0 ? 1 + random.Below(128) : 1 + random.Below(10);
        const bool run = random.Below(2) == 0;
        s.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1)));
        for (size_t i = 0; i < (run ? 1 : count) * stored; ++i) s.push_back(static_cast<uint8_t>(random.Next()));
        covered += count;
    }
    const size_t tail = random.Below(2) == 0 ? kLongestWanted : random.Below(kLongestWanted);
    for (size_t i = 0; i < tail; ++i) s.push_back(static_cast<uint8_t>(random.Next()));
    return s;
}

// One kernel call over `packets` into rows of `width` pixels, `height` of
// them, from the top or the bottom one, checked against a walk that takes
// the same packets one pixel at a time: the pixels it reports are the
// packets' and are where they belong, it stops only where a packet leaves
// its row or the image or the input runs short, and it writes nothing past
// the row it stops in.
template <typename Call>
void CheckStretch(const std::vector<uint8_t>& packets, size_t stored, const pixelspans::Table* table, size_t width,
                  size_t height, bool topFirst, Call call) {
    constexpr size_t kGuard = 64;
    const size_t pitch = 4 * width;
    std::vector<uint8_t> output(pitch * height + 2 * kGuard, 0xEE);
    uint8_t* const image = output.data() + kGuard;
    tgakernels::Rows rows{topFirst ? image : image + pitch * (height - 1),
                          topFirst ? static_cast<ptrdiff_t>(pitch) : -static_cast<ptrdiff_t>(pitch), width, 0,
                          width * height};
    const uint8_t* in = packets.data();
    const size_t n = call(in, packets.data() + packets.size(), rows);
    ASSERT_EQ(rows.left, width * height - n);

    // Where stored pixel t lands.
    auto at = [&](size_t t) {
        const size_t row = t / width;
        return image + (topFirst ? row : height - 1 - row) * pitch + 4 * (t % width);
    };
    size_t pos = 0, t = 0;
    while (t < n) {
        const size_t count = (packets[pos] & 0x7Fu) + 1u;
        const bool run = (packets[pos] & 0x80u) != 0;
        ASSERT_LE(count, width - t % width) << "a packet across rows taken at pixel " << t;
        ASSERT_LE(t + count, n) << "stopped inside a packet at pixel " << t;
        for (size_t k = 0; k < count; ++k, ++t) {
            const uint8_t* value = packets.data() + pos + 1 + (run ? 0 : k * stored);
            const uint8_t* want = table ? (*table)[value[0]] : value;
            ASSERT_EQ(std::memcmp(at(t), want, 4), 0) << "pixel " << t;
        }
        pos += 1 + (run ? 1 : count) * stored;
    }
    ASSERT_EQ(static_cast<size_t>(in - packets.data()), pos) << "input moved past the packets taken";
    if (n < width * height && packets.size() - pos >= kLongestWanted) {
        const size_t count = (packets[pos] & 0x7Fu) + 1u;
        EXPECT_TRUE(count > width - n % width || count > width * height - n) << "stopped at pixel " << n;
    }
    // Untouched: the guards, and every pixel past the row of the last one.
    for (size_t i = 0; i < kGuard; ++i) ASSERT_EQ(output[i], 0xEE);
    for (size_t i = output.size() - kGuard; i < output.size(); ++i) ASSERT_EQ(output[i], 0xEE);
    const size_t rowEnd = (n / width + (n % width != 0 || n == 0 ? 1 : 0)) * width;
    for (size_t u = rowEnd; u < width * height; ++u)
        ASSERT_EQ(std::memcmp(at(u), "\xEE\xEE\xEE\xEE", 4), 0) << "pixel " << u << " written, stopped at " << n;
}

// Each level's forms for narrow and for wide rows.
std::vector<std::pair<simd::Level, bool>> FormsHere() {
    std::vector<std::pair<simd::Level, bool>> forms;
    for (simd::Level level : LevelsHere())
        for (const bool wide : {false, true}) forms.emplace_back(level, wide);
    return forms;
}

TEST(TgaKernelsTest, EveryFormTakesPacketsAsTheyStand) {
    const uint16_t widths[] = {1, 2, 3, 7, 8, 9, 16, 17, 33, 64, 129, 300};
    for (const auto& [level, wide] : FormsHere()) {
        const tgakernels::PacketsWithRoomFn packets4 = tgakernels::PacketsWithRoomForm(level, wide);
        const tgakernels::MappedPacketsWithRoomFn mapped = tgakernels::MappedPacketsWithRoomForm(level, wide);
        Random random{0x51ED270Bu};
        pixelspans::Table table;
        for (auto& entry : table)
            for (uint8_t& b : entry) b = static_cast<uint8_t>(random.Next());
        for (const uint16_t width : widths) {
            for (int round = 0; round < 6; ++round) {
                const size_t height = 1 + random.Below(4);
                const bool topFirst = round % 2 == 0;
                SCOPED_TRACE(::testing::Message() << simd::LevelName(level) << (wide ? " wide " : " narrow ") << width
                                                  << "x" << height << " round " << round);
                const std::vector<uint8_t> four = RandomPackets(random, 4, width * height);
                CheckStretch(four, 4, nullptr, width, height, topFirst,
                             [&](const uint8_t*& in, const uint8_t* end, tgakernels::Rows& rows) {
                                 return packets4(in, end, rows);
                             });
                const std::vector<uint8_t> indices = RandomPackets(random, 1, width * height);
                CheckStretch(indices, 1, &table, width, height, topFirst,
                             [&](const uint8_t*& in, const uint8_t* end, tgakernels::Rows& rows) {
                                 return mapped(in, end, rows, table);
                             });
            }
        }
    }
}

}  // namespace
