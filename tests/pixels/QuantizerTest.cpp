#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "pixels/Quantizer.h"
#include "pixels/quantizer/Histogram.h"
#include "pixels/quantizer/NearestEntry.h"
#include "support/XorShift.h"

// The quantizer's paths for pictures of many colours, which small pictures
// never reach: merged histogram counts past 65535 cells, colours grouped
// eight to a point past 2^19 of them, and the guided search for each
// pixel's entry. Each is held to a plain form: a map of counts, and the
// nearest entry by looking at all of them.
namespace {

using pixels::quantizer::Rgb;

using Random = XorShift;

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

// The nearest of `palette` (RGBA) to `rgb`, ties to the lower index.
uint8_t Nearest(uint32_t rgb, const std::vector<uint32_t>& palette) {
    const Rgb c = pixels::quantizer::Channels(rgb);
    size_t best = 0;
    int bestDistance = INT32_MAX;
    for (size_t k = 0; k < palette.size(); ++k) {
        const int d = pixels::quantizer::SquaredDistance(c, pixels::quantizer::Channels(palette[k]));
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return static_cast<uint8_t>(best);
}

struct Picture {
    const char* name;
    int width, height;
    std::vector<uint32_t> pixels;

    pixels::quantizer::Histogram Counted() const {
        pixels::quantizer::Histogram histogram(256);
        for (int y = 0; y < height; ++y) histogram.AddRow(pixels.data() + static_cast<size_t>(y) * width, width);
        return histogram;
    }
};

// 300 × 300 pixels, each in a cell of its own: past 65535 cells the counts merge.
Picture OneColourPerCell(Random& random) {
    Picture p{"a cell per pixel", 300, 300, {}};
    for (int i = 0; i < p.width * p.height; ++i) {
        const uint32_t cell = static_cast<uint32_t>(i) * 2654435761u >> 14;  // distinct for i < 2^18
        p.pixels.push_back(Rgba((cell & 63) << 2 | random.Below(4), (cell >> 6 & 63) << 2 | random.Below(4),
                                (cell >> 12) << 2 | random.Below(4)));
    }
    return p;
}

// Every colour of 8800 cells once, a few twice: more than 2^19 colours in
// fewer than 65535 cells, so that the colours are grouped eight to a point.
Picture EveryColourOfSomeCells(Random& random) {
    Picture p{"all colours of some cells", 1024, 560, {}};
    const size_t size = size_t{1024} * 560;
    for (uint32_t cell = 0; p.pixels.size() < size; cell += 29) {
        const uint32_t c = cell & ((1u << 18) - 1);
        for (uint32_t v = 0; v < 64 && p.pixels.size() < size; ++v) {
            p.pixels.push_back(
                Rgba((c & 63) << 2 | (v & 3), (c >> 6 & 63) << 2 | (v >> 2 & 3), (c >> 12) << 2 | (v >> 4)));
            if (random.Below(64) == 0 && p.pixels.size() < size) p.pixels.push_back(p.pixels.back());
        }
    }
    return p;
}

TEST(QuantizerTest, MergedCountsSumTheirEightColours) {
    Random random{77};
    const Picture p = OneColourPerCell(random);
    const pixels::quantizer::Histogram histogram = p.Counted();
    std::map<uint32_t, uint64_t> plain;
    for (uint32_t rgba : p.pixels) ++plain[rgba & 0xFEFEFE];
    ASSERT_EQ(histogram.DroppedBits(), 1);
    EXPECT_EQ(histogram.CountsInUse(), plain.size());
    for (uint32_t rgba : p.pixels) {
        const pixels::quantizer::Histogram::Slot slot = histogram.SlotOf(rgba);
        ASSERT_EQ(histogram.RgbOf(slot), rgba & 0xFEFEFE);
        ASSERT_EQ(histogram.Count(slot), plain[rgba & 0xFEFEFE]);
    }
}

TEST(QuantizerTest, GuidedSearchFindsTheNearestEntryFromAnyGuess) {
    Random random{5};
    for (size_t entries : {2, 3, 16, 100, 256}) {
        std::vector<Rgb> palette;
        std::vector<uint32_t> packed;
        for (size_t k = 0; k < entries; ++k) {
            // Repeats make ties.
            const uint32_t rgba = k > 0 && random.Below(8) == 0
                                      ? packed[random.Below(static_cast<uint32_t>(k))]
                                      : Rgba(random.Below(256), random.Below(256), random.Below(256));
            packed.push_back(rgba);
            palette.push_back(pixels::quantizer::Channels(rgba));
        }
        const pixels::quantizer::NearestEntry nearest(palette);
        for (int i = 0; i < 2000; ++i) {
            const uint32_t rgb = Rgba(random.Below(256), random.Below(256), random.Below(256));
            const int guess = static_cast<int>(random.Below(static_cast<uint32_t>(entries)));
            ASSERT_EQ(nearest.Nearest(pixels::quantizer::Channels(rgb), guess), Nearest(rgb, packed))
                << entries << " entries";
        }
    }
}

TEST(QuantizerTest, LargePicturesMapEveryPixelToItsNearestEntry) {
    Random random{123};
    for (const Picture& p : {OneColourPerCell(random), EveryColourOfSomeCells(random)}) {
        // Merged counts, or more colours than are grouped one to a point.
        const pixels::quantizer::Histogram histogram = p.Counted();
        ASSERT_TRUE(histogram.DroppedBits() == 1 || histogram.CountsInUse() > size_t{1} << 19) << p.name;
        pixels::quantizer::PaletteBuilder builder(256);
        for (int y = 0; y < p.height; ++y) builder.AddRow(p.pixels.data() + static_cast<size_t>(y) * p.width, p.width);
        const std::vector<uint32_t> palette = builder.Build();
        ASSERT_FALSE(builder.Exact()) << p.name;
        ASSERT_EQ(palette.size(), 256u) << p.name;
        std::vector<uint8_t> indices(static_cast<size_t>(p.width));
        for (int y = 0; y < p.height; ++y) {
            const uint32_t* row = p.pixels.data() + static_cast<size_t>(y) * p.width;
            builder.MapRow(row, p.width, indices.data());
            for (int x = 0; x < p.width; ++x)
                ASSERT_EQ(indices[static_cast<size_t>(x)], Nearest(row[x], palette))
                    << p.name << " at " << x << "," << y;
        }
    }
}

}  // namespace
