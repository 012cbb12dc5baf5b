#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TgaFixture.h"
#include "support/TgaPacketWalker.h"
#include "support/XorShift.h"

// Random run-length packets decoded by DecodeTga, whose left-to-right
// images take the block kernels of tga/TgaKernels.h and the others a pixel
// writer, against a walker that places one pixel at a time.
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

}  // namespace
