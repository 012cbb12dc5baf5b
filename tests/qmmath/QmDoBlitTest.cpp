/*
 * Runs QmDoBlit on small images in memory and judges the bytes it writes. A Layout says how pixels
 * are stored, Describe turns it into the descriptor the blit takes, and Blit returns the
 * destination rows with their padding. Direct-colour results are compared with literal bytes or
 * with the oracle pixels::ToRgba. For indexed destinations BlitIndexed also hands back the
 * palette, which is checked for exact colours, nearest entries and repeatable output. The last
 * part spoils one descriptor at a time and expects the destination either zeroed or untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/PixelChecksum.h"
#include "host/QmDoBlit.h"

namespace {

// Each mask marks a channel's bits in the pixel read as a little-endian number. kBgr has blue in
// 0xFF, so blue is the first byte in memory; the 16-bit bytes 0x00, 0x7C read as 0x7C00, which is
// full red in k555. An alpha mask of 0 means the layout stores no alpha.
struct Masks {
    uint32_t red, green, blue, alpha;
};
constexpr Masks kBgr{0xFF0000, 0xFF00, 0xFF, 0};
constexpr Masks kBgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr Masks kRgb{0xFF, 0xFF00, 0xFF0000, 0};
constexpr Masks kRgba{0xFF, 0xFF00, 0xFF0000, 0xFF000000};
constexpr Masks k555{0x7C00, 0x03E0, 0x001F, 0};
constexpr Masks k1555{0x7C00, 0x03E0, 0x001F, 0x8000};
constexpr Masks k565{0xF800, 0x07E0, 0x001F, 0};
constexpr Masks kA2Rgb10{0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
constexpr Masks kNone{0, 0, 0, 0};

// Indexed layouts carry their map here; BytesPerColorEntry 0 means none.
struct Layout {
    int bits;
    int bytesPerLine;
    Masks masks = kNone;
    int entryBytes = 0;
    std::vector<uint8_t> colorMap = {};
};

// The descriptor borrows its memory: Image and ColorMap point into the caller's buffers, so the
// Layout and the image must outlive it. Fields not set here stay zero through the empty
// initialiser.
QmImageDescEx Describe(const Layout& layout, int width, int height, uint8_t* image) {
    QmImageDescEx desc{};
    desc.Size = kQmImageDescSize;
    desc.Width = width;
    desc.Height = height;
    desc.BytesPerLine = layout.bytesPerLine;
    desc.BitsPerPixel = layout.bits;
    desc.RedMask = layout.masks.red;
    desc.GreenMask = layout.masks.green;
    desc.BlueMask = layout.masks.blue;
    desc.AlphaMask = layout.masks.alpha;
    // Skipping this block for entryBytes 0 leaves the map pointer null and also avoids dividing by
    // zero. Otherwise the entry count follows from the map's size, so 12 bytes at 4 per entry make
    // 3 entries.
    if (layout.entryBytes != 0) {
        desc.BytesPerColorEntry = static_cast<uint16_t>(layout.entryBytes);
        desc.ColorMapEntries = static_cast<int16_t>(layout.colorMap.size() / layout.entryBytes);
        // The cast gives the blit a writable map, which an indexed destination needs because its
        // palette is written there. A Layout used as such a destination must therefore not be a
        // const object.
        desc.ColorMap = const_cast<uint8_t*>(layout.colorMap.data());
    }
    desc.Image = image;
    return desc;
}

// Destination rows start as 0xCD so that unwritten and padding bytes show.
std::vector<uint8_t> Blit(const Layout& from, int width, int height, std::vector<uint8_t> pixels, const Layout& to) {
    std::vector<uint8_t> out(static_cast<size_t>(to.bytesPerLine) * height, 0xCD);
    // The pixels come in by value because the descriptor wants a writable pointer, and this copy
    // reveals any write through it.
    const std::vector<uint8_t> before = pixels;
    QmDoBlit(Describe(from, width, height, pixels.data()), Describe(to, width, height, out.data()));
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_EQ(pixels, before) << "source changed";
    return out;
}

// Both byte lists cover whole rows with padding: pixels holds from.bytesPerLine * height bytes and
// expected holds to.bytesPerLine * height. Expected padding is 0, so the 0xCD that Blit starts
// from must have been overwritten.
struct ConversionCase {
    const char* name;
    int width, height;
    Layout from;
    std::vector<uint8_t> pixels;
    Layout to;
    std::vector<uint8_t> expected;
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesKnownPixels) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(Blit(c.from, c.width, c.height, c.pixels, c.to), c.expected);
}

const uint8_t E = 0xEE;  // source padding, which must not be read as pixels

// Narrow channels widen by repeating their top bits below: 16 of 31 gives 16 * 8 + 16 / 4 = 132.
// Narrowing drops low bits, so green 0x80 becomes 16, stored in X555 as 0x0200. For ten bits,
// green 0x80 gives 512 + 2 = 514 and red 1 gives 4; with blue 1023 the pixel is 0x00480BFF.
// Indexed pixels start at the high bits of a byte, so 0xA0 reads as 1, 0, 1 and then zeros.
// Dropping alpha leaves the colours as they are, without blending.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Conversion,
    testing::Values(
        ConversionCase{"Bgr24PaddedToBgra32",
                       3,
                       2,
                       {24, 12, kBgr},
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, E, E, E, 10, 11, 12, 13, 14, 15, 16, 17, 18, E, E, E},
                       {32, 12, kBgra},
                       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
        ConversionCase{"Bgra32ToPaddedBgr24",
                       3,
                       1,
                       {32, 12, kBgra},
                       {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255},
                       {24, 12, kBgr},
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}},
        ConversionCase{"Bgrx32GetsOpaqueAlpha",
                       2,
                       1,
                       {32, 8, kBgr},
                       {1, 2, 3, 0x12, 4, 5, 6, 0},
                       {32, 8, kBgra},
                       {1, 2, 3, 255, 4, 5, 6, 255}},
        ConversionCase{"Rgb24ToBgr24",
                       3,
                       1,
                       {24, 9, kRgb},
                       {1, 2, 3, 4, 5, 6, 7, 8, 9},
                       {24, 9, kBgr},
                       {3, 2, 1, 6, 5, 4, 9, 8, 7}},
        ConversionCase{"Rgba32ToBgra32", 1, 1, {32, 4, kRgba}, {1, 2, 3, 4}, {32, 4, kBgra}, {3, 2, 1, 4}},
        // Bit 15 belongs to no channel; 31 replicates to 255 and 16 to 132.
        ConversionCase{"X555ToBgra32Replicates",
                       3,
                       1,
                       {16, 6, k555},
                       {0xFF, 0xFF, 0x00, 0x7C, 0x10, 0x00},
                       {32, 12, kBgra},
                       {255, 255, 255, 255, 0, 0, 255, 255, 0x84, 0, 0, 255}},
        ConversionCase{"Bgra32ToX555",
                       3,
                       1,
                       {32, 12, kBgra},
                       {255, 255, 255, 0, 0, 0x80, 0, 255, 0x08, 0, 0xF8, 0x12},
                       {16, 8, k555},
                       {0xFF, 0x7F, 0x00, 0x02, 0x01, 0x7C, 0, 0}},
        ConversionCase{"R565ToBgr24",
                       3,
                       1,
                       {16, 6, k565},
                       {0xE0, 0x07, 0x00, 0xF8, 0x01, 0x00},
                       {24, 9, kBgr},
                       {0, 255, 0, 0, 0, 255, 8, 0, 0}},
        ConversionCase{"A1555AlphaBit",
                       2,
                       1,
                       {16, 4, k1555},
                       {0x1F, 0x80, 0xE0, 0x03},
                       {32, 8, kBgra},
                       {255, 0, 0, 255, 0, 255, 0, 0}},
        ConversionCase{"ZeroMasksMeanX555", 1, 1, {16, 2, kNone}, {0x00, 0x7C}, {24, 3, kBgr}, {0, 0, 255}},
        // Wider channels keep their top bits; a 2-bit alpha of 2 replicates to 170.
        ConversionCase{"A2Rgb10ToBgra32",
                       1,
                       1,
                       {32, 4, kA2Rgb10},
                       {0x00, 0x00, 0xF8, 0xBF},
                       {32, 4, kBgra},
                       {0x00, 0x80, 0xFF, 0xAA}},
        ConversionCase{"Bgra32ToRgb10Replicates",
                       1,
                       1,
                       {32, 4, kBgra},
                       {0xFF, 0x80, 0x01, 0x55},
                       {32, 4, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}},
                       {0xFF, 0x0B, 0x48, 0x00}},
        // Ten 1-bit pixels span two bytes; the unused low bits of the last are set and ignored.
        ConversionCase{"Indexed1BitWidth10",
                       10,
                       1,
                       {1, 2, kRgb, 3, {10, 20, 30, 200, 150, 100}},
                       {0xA0, 0xFF},
                       {24, 30, kBgr},
                       {100, 150, 200, 30, 20, 10, 100, 150, 200, 30,  20,  10,  30,  20,  10,
                        30,  20,  10,  30, 20, 10, 30,  20,  10,  100, 150, 200, 100, 150, 200}},
        ConversionCase{"Indexed2Bit",
                       5,
                       1,
                       {2, 2, kRgb, 3, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 0, 0}},
                       {0x1B, 0x3F},
                       {24, 15, kBgr},
                       {0, 0, 0, 85, 85, 85, 170, 170, 170, 0, 0, 255, 0, 0, 0}},
        // Index 15 lies beyond the three entries of the map.
        ConversionCase{"Indexed4BitBeyondMapIsBlack",
                       3,
                       1,
                       {4, 2, kRgb, 4, {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}},
                       {0x2F, 0x0F},
                       {32, 12, kBgra},
                       {9, 8, 7, 255, 0, 0, 0, 255, 3, 2, 1, 255}},
        ConversionCase{
            "Grey8WithoutMap", 3, 1, {8, 4}, {0, 128, 255, E}, {24, 9, kBgr}, {0, 0, 0, 128, 128, 128, 255, 255, 255}},
        ConversionCase{
            "Grey4WithoutMapScales", 2, 1, {4, 1}, {0xF8}, {32, 8, kBgra}, {255, 255, 255, 255, 0x88, 0x88, 0x88, 255}},
        ConversionCase{"Bgr24ToGrey8",
                       4,
                       1,
                       {24, 12, kBgr},
                       {0, 0, 255, 0, 255, 0, 255, 255, 255, 7, 7, 7},
                       {8, 4},
                       {77, 149, 255, 7}}),
    [](const testing::TestParamInfo<ConversionCase>& param) { return std::string(param.param.name); });

// A linear congruential step that wraps at 32 bits, so a fixed seed gives the same images on each
// run. The low eight bits are dropped because they repeat with short periods; the lowest one just
// alternates. The constants also shape PhotoLike, so changing them changes the image behind
// kPhotoLikeChecksum.
uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A channel of 8 bits cut to `bits` and scaled back, as a destination keeps it.
uint8_t Kept(uint8_t value, uint32_t mask) {
    // A zero mask has to leave here, since the search for its lowest set bit below would not end.
    if (mask == 0) return 0;
    // Moves the mask down to bit 0, where it is also the channel's largest value. For green 0x07E0
    // that is 0x3F, six bits, so the value 0x85 is cut by two bits to 33 of 63 before it is scaled
    // back.
    uint32_t field = mask;
    while (!(field & 1)) field >>= 1;
    int bits = 0;
    while (field >> bits) ++bits;
    // A channel of eight or more bits loses nothing of an 8-bit value.
    if (bits >= 8) return value;
    return pixels::ScaleChannel(value >> (8 - bits), field);
}

struct PairCase {
    Layout from;
    Layout to;  // bytesPerLine is per pixel here; rows get padding added
};

// Random pixels at widths 1 to 9 and padded rows: every pair must agree with
// the test oracle, whichever internal path converts it.
TEST(QmDoBlitTest, AgreesWithOracleOnRandomPixels) {
    // The pairs mix plain copies, channel swaps, widening, narrowing, and gaining or losing alpha.
    // A copy between equal layouts still has work to do when there are unused bytes, as the checks
    // at the end of the loop show.
    const std::vector<PairCase> pairs = {
        {{24, 3, kBgr}, {32, 4, kBgra}},  {{32, 4, kBgra}, {24, 3, kBgr}}, {{32, 4, kBgr}, {32, 4, kBgra}},
        {{32, 4, kBgra}, {32, 4, kBgra}}, {{16, 2, k555}, {32, 4, kBgra}}, {{16, 2, k565}, {32, 4, kBgra}},
        {{16, 2, k1555}, {32, 4, kBgra}}, {{32, 4, kBgra}, {16, 2, k555}}, {{24, 3, kBgr}, {16, 2, k555}},
        {{24, 3, kRgb}, {24, 3, kBgr}},   {{24, 3, kBgr}, {24, 3, kRgb}},  {{32, 4, kRgba}, {32, 4, kBgra}},
        {{24, 3, kRgb}, {32, 4, kBgra}},  {{32, 4, kBgra}, {16, 2, k565}}, {{16, 2, k555}, {24, 3, kBgr}},
        {{24, 3, kBgr}, {24, 3, kBgr}},   {{16, 2, k555}, {16, 2, k555}},  {{15, 2, k555}, {32, 4, kBgr}},
        {{24, 3, kBgr}, {16, 2, k565}},   {{24, 3, kRgb}, {16, 2, k555}},  {{32, 4, kBgr}, {24, 3, kRgb}},
        {{16, 2, k565}, {16, 2, k565}},   {{32, 4, kBgr}, {32, 4, kBgr}},  {{32, 4, kA2Rgb10}, {24, 3, kBgr}},
    };
    // One sequence runs through all pairs and widths, so inserting or moving a pair changes the
    // pixels that later ones get.
    uint32_t seed = 7;
    for (const PairCase& pair : pairs) {
        for (int width = 1; width <= 9; ++width) {
            const int height = 3;
            Layout from = pair.from, to = pair.to;
            // Adds 0 to 4 bytes per row, which also makes rows start at odd addresses. Source
            // padding is filled with random bytes like the pixels, so reading it as pixels would
            // spoil the result.
            from.bytesPerLine = from.bytesPerLine * width + static_cast<int>(NextRandom(seed) % 5);
            to.bytesPerLine = to.bytesPerLine * width + static_cast<int>(NextRandom(seed) % 5);
            std::vector<uint8_t> source(static_cast<size_t>(from.bytesPerLine) * height);
            for (uint8_t& byte : source) byte = static_cast<uint8_t>(NextRandom(seed));
            const std::vector<uint8_t> out = Blit(from, width, height, source, to);

            const QmImageDescEx fromDesc = Describe(from, width, height, source.data());
            // The descriptor supplies just the layout here; the pixel bytes go to ToRgba
            // separately, so the image pointer can be null.
            const QmImageDescEx toDesc = Describe(to, width, height, nullptr);
            const pixels::Rgba in = pixels::ToRgba(fromDesc, source.data());
            const pixels::Rgba got = pixels::ToRgba(toDesc, out.data());
            const uint32_t toMasks[4] = {to.masks.red, to.masks.green, to.masks.blue, to.masks.alpha};
            for (size_t i = 0; i < in.bytes.size(); ++i) {
                const size_t channel = i % 4;
                // Oracle bytes run red, green, blue, alpha, the order of toMasks. A destination
                // without alpha reads back as opaque whatever the source held; the other channels
                // must equal the source value after the loss Kept models.
                const uint8_t expected =
                    channel == 3 && to.masks.alpha == 0 ? 255 : Kept(in.bytes[i], toMasks[channel]);
                ASSERT_EQ(got.bytes[i], expected) << "pair " << (&pair - pairs.data()) << " width " << width
                                                  << " pixel " << i / 4 << " channel " << channel;
            }
            // Rounds the pixel up to whole bytes, so 15 bits take two. What follows in the row is
            // padding, and since the buffer began as 0xCD the zeros there must have been written.
            const size_t rowBytes = static_cast<size_t>(width) * ((to.bits + 7) / 8);
            for (int y = 0; y < height; ++y) {
                for (size_t x = rowBytes; x < static_cast<size_t>(to.bytesPerLine); ++x) {
                    ASSERT_EQ(out[y * static_cast<size_t>(to.bytesPerLine) + x], 0) << "padding";
                }
            }
            // The oracle reports 255 for a missing alpha and so cannot see the unused fourth byte.
            // It has to be 0 even between two equal 32-bit layouts, where copying rows unchanged
            // would carry the source's random byte across.
            if (to.masks.alpha == 0 && to.bits == 32) {
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(out[y * static_cast<size_t>(to.bytesPerLine) + 4 * x + 3], 0);
                }
            }
        }
    }
}

// The blit's two outputs: index rows with their padding, and a palette of four-byte entries in the
// order red, green, blue, 0.
struct Indexed {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colorMap;
};

// The palette also starts as 0xCD, so entries the blit leaves alone show up. It has room for 256
// entries by default even when the pixels have 1 or 4 bits; a smaller count limits how many
// colours may be chosen.
Indexed BlitIndexed(const Layout& from, int width, int height, const std::vector<uint8_t>& pixels, int bits,
                    int bytesPerLine, int entries = 256) {
    Layout to{
        bits, bytesPerLine, {0xFF, 0xFF, 0xFF, 0xFF}, 4, std::vector<uint8_t>(static_cast<size_t>(entries) * 4, 0xCD)};
    Indexed result;
    result.pixels = Blit(from, width, height, pixels, to);
    // Blit returns the pixels alone. The palette arrives through the descriptor's pointer into
    // this local layout, so it can be read after the call and not before.
    result.colorMap = to.colorMap;
    return result;
}

// Looks the indices up in the palette that was produced, giving colours that can be compared with
// the source read by the same oracle.
pixels::Rgba IndexedRgba(const Indexed& image, int width, int height, int bits, int bytesPerLine) {
    const Layout layout{bits, bytesPerLine, kNone, 4, image.colorMap};
    return pixels::ToRgba(Describe(layout, width, height, nullptr), image.pixels.data());
}

// Colours the destination can hold all appear exactly, with the unused
// entries, fourth bytes and padding left 0.
TEST(QmDoBlitTest, FewColoursGetAnExactPalette) {
    struct Case {
        int bits, colours, width, height;
    };
    // Each image has at least as many pixels as colours, and 16 by 16 has exactly one pixel for
    // each of 256. Width 7 at 4 bits and width 9 at 1 bit end inside a byte, which the unused-bit
    // check below needs.
    for (const Case& c : {Case{8, 256, 16, 16}, Case{8, 200, 23, 11}, Case{4, 16, 7, 5}, Case{1, 2, 9, 3}}) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " colours " + std::to_string(c.colours));
        const Layout from{24, 3 * c.width + 2, kBgr};
        std::vector<uint8_t> source(static_cast<size_t>(from.bytesPerLine) * c.height, E);
        for (int i = 0; i < c.width * c.height; ++i) {
            // 7 shares no factor with 256, 200, 16 or 2, so stepping by it reaches each colour
            // before any repeats.
            const int colour = (i * 7) % c.colours;  // every colour, not in palette order
            uint8_t* p = &source[static_cast<size_t>(i / c.width) * from.bytesPerLine + 3 * (i % c.width)];
            p[0] = static_cast<uint8_t>(colour * 37);
            // This byte alone keeps the colours distinct, since colour stays below 256; the blue
            // value wraps and could not do so for certain.
            p[1] = static_cast<uint8_t>(colour);
            p[2] = static_cast<uint8_t>(255 - colour);
        }
        // Rounds the bits up to bytes and adds three of padding: 7 pixels of 4 bits take 4 bytes,
        // so the row is 7 long.
        const int bytesPerLine = (c.width * c.bits + 7) / 8 + 3;
        const Indexed out = BlitIndexed(from, c.width, c.height, source, c.bits, bytesPerLine);

        const pixels::Rgba in = pixels::ToRgba(Describe(from, c.width, c.height, nullptr), source.data());
        EXPECT_EQ(IndexedRgba(out, c.width, c.height, c.bits, bytesPerLine).bytes, in.bytes);
        for (int entry = 0; entry < 256; ++entry) {
            const uint8_t* e = &out.colorMap[4 * entry];
            EXPECT_EQ(e[3], 0) << "entry " << entry;
            // Colours must fill the palette from the front without gaps, so whatever lies past
            // their count has to be zero.
            if (entry >= c.colours) {
                EXPECT_EQ(e[0] | e[1] | e[2], 0) << "unused entry " << entry;
            }
        }
        for (int y = 0; y < c.height; ++y) {
            const size_t rowEnd = static_cast<size_t>(y) * bytesPerLine + (c.width * c.bits + 7) / 8;
            // Nine 1-bit pixels use one bit of their second byte, and the mask (1 << 7) - 1 = 0x7F
            // then covers the seven low bits that must be 0. A row ending on a byte boundary has
            // none to check.
            const int usedBits = (c.width * c.bits) % 8;
            if (usedBits != 0) {
                EXPECT_EQ(out.pixels[rowEnd - 1] & ((1 << (8 - usedBits)) - 1), 0) << "unused bits of the last byte";
            }
            for (int pad = 0; pad < 3; ++pad) EXPECT_EQ(out.pixels[rowEnd + pad], 0);
        }
    }
}

// Entries 0 and 1 share a colour, and 3 and 0xEE lie beyond the map: re-choosing a
// palette would merge or move them, keeping the source's does not.
TEST(QmDoBlitTest, ColourMappedSourceKeepsItsIndicesAndPalette) {
    const std::vector<uint8_t> map = {9, 8, 7, 9, 8, 7, 1, 2, 3};
    // Two rows of three pixels without padding, so here 0xEE is a real index and must come through
    // as it is. The four-byte output rows add a 0 after each third pixel.
    const std::vector<uint8_t> source = {1, 0, 2, 3, 1, E};
    const Indexed out = BlitIndexed({8, 3, kRgb, 3, map}, 3, 2, source, 8, 4);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{1, 0, 2, 0, 3, 1, E, 0}));
    const std::vector<uint8_t> expectedMap = {9, 8, 7, 0, 9, 8, 7, 0, 1, 2, 3, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.colorMap.begin(), out.colorMap.begin() + 12), expectedMap);
    // The three source entries grow from three bytes to four, filling 12; a set holding just 0
    // proves that the remaining entries were cleared from 0xCD.
    EXPECT_EQ(std::set<uint8_t>(out.colorMap.begin() + 12, out.colorMap.end()), std::set<uint8_t>{0});

    // A 4-bit source: its nibbles become bytes.
    const Indexed wide = BlitIndexed({4, 2, kRgb, 3, map}, 3, 1, {0x21, 0x0F}, 8, 3);
    // The high nibble comes first: 0x21 gives 2 and 1, and 0x0F gives 0. Its low nibble lies past
    // the width and is ignored.
    EXPECT_EQ(wide.pixels, (std::vector<uint8_t>{2, 1, 0}));
}

// Smooth gradients and waves with noise, as a photograph has.
std::vector<uint8_t> PhotoLike(int width, int height) {
    // Random numbers are drawn row by row and channel by channel, so the loop order is part of the
    // image. Read as kBgr, the first formula is blue and the third is red.
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const double base[3] = {200 * u + 40 * std::sin(9 * v), 180 * v + 50 * std::cos(7 * u + 3 * v),
                                    128 + 100 * std::sin(5 * u * v + 2 * u)};
            for (int c = 0; c < 3; ++c) {
                // The remainder is made signed before 8 is taken off, giving -8 to 8; in unsigned
                // arithmetic the lower half would wrap to huge values.
                const int noise = static_cast<int>(NextRandom(seed) % 17) - 8;
                const int value = static_cast<int>(base[c]) + noise;
                // The first formula reaches about -40 where its sine is -1 at the left edge. Cast
                // without the clamp, that would turn a dark pixel into a bright 216.
                image[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(value < 0     ? 0
                                                                                           : value > 255 ? 255
                                                                                                         : value);
            }
        }
    }
    return image;
}

// 64-bit FNV-1a: each byte is mixed in by exclusive or before the multiplication, which wraps at
// 64 bits. The palette goes first, so equal colours under differently ordered entries still give
// another hash.
uint64_t Fnv1a(const Indexed& image) {
    uint64_t hash = 14695981039346656037ull;
    for (const std::vector<uint8_t>* bytes : {&image.colorMap, &image.pixels}) {
        for (uint8_t byte : *bytes) hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

// Each pixel's index must be its nearest palette entry: every pixel of a
// sample is checked against every entry.
void ExpectNearestEntries(const std::vector<uint8_t>& rgb, const Indexed& out, size_t step) {
    // One counter serves as pixel number in both buffers, so neither may have row padding. A step
    // above 1 samples the image, because each pixel tested costs a pass over the whole palette.
    for (size_t i = 0; i < out.pixels.size(); i += step) {
        int best = INT32_MAX;
        for (size_t k = 0; k < out.colorMap.size() / 4; ++k) {
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                // Source pixels are stored blue first and palette entries red first, hence the
                // mirrored index 2 - c.
                const int v = rgb[3 * i + static_cast<size_t>(2 - c)] - out.colorMap[4 * k + static_cast<size_t>(c)];
                d += v * v;
            }
            best = std::min(best, d);
        }
        int got = 0;
        for (int c = 0; c < 3; ++c) {
            const int v =
                rgb[3 * i + static_cast<size_t>(2 - c)] - out.colorMap[4 * out.pixels[i] + static_cast<size_t>(c)];
            got += v * v;
        }
        // Distances are compared, not indices: two entries can be equally near, and either is a
        // correct choice. A failure leaves this helper, while the calling test carries on.
        ASSERT_EQ(got, best) << "pixel " << i;
    }
}

// Covers palette and indices of the 256 by 192 PhotoLike image. It has to be renewed on purpose
// when that image or the choice of colours changes.
constexpr uint64_t kPhotoLikeChecksum = 0xb577a8fb18a75d5f;

TEST(QmDoBlitTest, QuantizerKeepsPhotoQualityAndIsDeterministic) {
    const int width = 256, height = 192;
    const Layout from{24, 3 * width, kBgr};
    const std::vector<uint8_t> source = PhotoLike(width, height);
    const Indexed out = BlitIndexed(from, width, height, source, 8, width);

    const pixels::Rgba in = pixels::ToRgba(Describe(from, width, height, nullptr), source.data());
    const pixels::Rgba got = IndexedRgba(out, width, height, 8, width);
    double squaredError = 0;
    for (size_t i = 0; i < in.bytes.size(); ++i) {
        // Alpha is left out, matching the three channels per pixel in the divisor below.
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(in.bytes[i]) - got.bytes[i];
        squaredError += d * d;
    }
    const double mse = squaredError / (static_cast<double>(width) * height * 3);
    // Peak signal-to-noise ratio in decibels, higher being better. The floor of 32 allows a mean
    // squared error of about 41, or roughly 6.4 levels per channel.
    const double psnr = 10 * std::log10(255.0 * 255.0 / mse);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, 32.0);  // 33.3 dB when this floor was set
    EXPECT_EQ(std::set<uint8_t>(out.pixels.begin(), out.pixels.end()).size(), 256u) << "every entry in use";
    ExpectNearestEntries(source, out, 1);

    // The same input a second time in one process shows that nothing left from the first call
    // affects the result.
    const Indexed again = BlitIndexed(from, width, height, source, 8, width);
    EXPECT_EQ(again.pixels, out.pixels);
    EXPECT_EQ(again.colorMap, out.colorMap);
    // Every build (64-bit, 32-bit x87, Windows) must pick this very palette and these indices.
    EXPECT_EQ(Fnv1a(out), kPhotoLikeChecksum);
}

// Palettes smaller than 256 entries take the same steps with fewer centres.
TEST(QmDoBlitTest, QuantizerFillsSmallPalettesWithNearestEntries) {
    const int width = 64, height = 48;
    const Layout from{24, 3 * width, kBgr};
    const std::vector<uint8_t> source = PhotoLike(width, height);
    // Pixels stay 8 bits wide, so the limit comes from the destination's entry count and not from
    // the bit depth. Three is there as a count that is no power of two.
    for (const int entries : {2, 3, 16}) {
        SCOPED_TRACE(entries);
        const Indexed out = BlitIndexed(from, width, height, source, 8, width, entries);
        EXPECT_EQ(std::set<uint8_t>(out.pixels.begin(), out.pixels.end()).size(), static_cast<size_t>(entries));
        ExpectNearestEntries(source, out, 1);
    }
}

// 300 colours inside one 8x8x8 cube, which the first cuts cannot split:
// the entries the cuts leave over go to the worst-served colours, so all
// 256 are used and no channel is off by more than one.
TEST(QmDoBlitTest, QuantizerFillsEveryEntryWhereCutsStop) {
    const int width = 300;
    std::vector<uint8_t> source(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        // 5 is odd, so x * 5 does not repeat modulo 512 within 300 steps. Three bits go to each
        // channel: x = 100 gives 500, which splits into 4, 6 and 7 and makes the bytes 68, 134 and
        // 207. The bases 64, 128 and 200 are multiples of 8, so all colours share the top five
        // bits of each channel.
        const int cube = x * 5 % 512;  // 300 distinct of the 512
        source[3 * x] = static_cast<uint8_t>(64 + (cube & 7));
        source[3 * x + 1] = static_cast<uint8_t>(128 + (cube >> 3 & 7));
        source[3 * x + 2] = static_cast<uint8_t>(200 + (cube >> 6));
    }
    const Layout from{24, 3 * width, kBgr};
    const Indexed out = BlitIndexed(from, width, 1, source, 8, width);
    EXPECT_EQ(std::set<uint8_t>(out.pixels.begin(), out.pixels.end()).size(), 256u);
    const pixels::Rgba in = pixels::ToRgba(Describe(from, width, 1, nullptr), source.data());
    const pixels::Rgba got = IndexedRgba(out, width, 1, 8, width);
    int largestError = 0;
    for (size_t i = 0; i < in.bytes.size(); ++i)
        largestError = std::max(largestError, std::abs(in.bytes[i] - got.bytes[i]));
    EXPECT_LE(largestError, 1);
    ExpectNearestEntries(source, out, 1);
}

// More distinct colours than the histogram keeps (2^19): it merges their
// low bits, and the pixels are still mapped each to its nearest entry. With
// blue below 128 one bit merges them few enough; with all of blue, two. The
// lower half repeats the upper, so that answers kept are answers used.
TEST(QmDoBlitTest, QuantizerMergesAHugeHistogramAndStaysNearest) {
    for (const uint32_t channels : {0x7FFFFFu, 0xFFFFFFu}) {
        SCOPED_TRACE(channels);
        // Half of the image is 655360 pixels, more than the 2^19 = 524288 colours mentioned above,
        // so one half is enough to exceed the limit.
        const int width = 1024, height = 1280;
        std::vector<uint8_t> source(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < source.size() / 3; ++i) {
            const uint32_t half = static_cast<uint32_t>(i % (source.size() / 6));
            // Multiplying by an odd constant gives different 32-bit products for different pixel
            // numbers, and the shift keeps their well-mixed upper 24 bits. The smaller mask holds
            // the last byte of each pixel below 128.
            const uint32_t colour = (half * 0x9E3779B1u >> 8) & channels;
            source[3 * i] = static_cast<uint8_t>(colour);
            source[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
            source[3 * i + 2] = static_cast<uint8_t>(colour >> 16);
        }
        const Layout from{24, 3 * width, kBgr};
        const Indexed out = BlitIndexed(from, width, height, source, 8, width);
        EXPECT_EQ(std::set<uint8_t>(out.pixels.begin(), out.pixels.end()).size(), 256u);
        // Every 13th pixel still makes about 100000 samples of 256 comparisons each. As 13 shares
        // no factor with the width of 1024, the samples do not stay in the same columns.
        ExpectNearestEntries(source, out, 13);
    }
}

// One colour more than the palette holds cannot all come out exact.
TEST(QmDoBlitTest, TooManyColoursAreQuantized) {
    const int width = 257;
    std::vector<uint8_t> source(static_cast<size_t>(width) * 3);
    // The first two bytes together spell x, so all 257 colours differ. The closest pair is x = 0
    // and x = 256, which come out as 0, 0, 0 and 0, 1, 0.
    for (int x = 0; x < width; ++x) {
        source[3 * x] = static_cast<uint8_t>(x);
        source[3 * x + 1] = static_cast<uint8_t>(x >> 8);
        source[3 * x + 2] = static_cast<uint8_t>(x * 3);
    }
    const Layout from{24, 3 * width, kBgr};
    const Indexed out = BlitIndexed(from, width, 1, source, 8, width);
    const pixels::Rgba in = pixels::ToRgba(Describe(from, width, 1, nullptr), source.data());
    const pixels::Rgba got = IndexedRgba(out, width, 1, 8, width);
    // With 256 entries at least two colours must share one, so some pixel has to change; the limit
    // below keeps that change small.
    EXPECT_NE(got.bytes, in.bytes);
    int largestError = 0;
    for (size_t i = 0; i < in.bytes.size(); ++i)
        largestError = std::max(largestError, std::abs(in.bytes[i] - got.bytes[i]));
    EXPECT_LE(largestError, 4);
}

}  // namespace

namespace {

struct BadCase {
    const char* name;
    // Edits valid descriptors just before the blit. A plain function pointer is enough because the
    // lambdas in the table capture nothing.
    void (*spoil)(QmImageDescEx& source, QmImageDescEx& destination);
    // The cases follow one rule: a bad source, or one whose size differs from the destination's,
    // clears a usable destination, while a bad destination is not written at all.
    bool zeroFilled;  // false: the destination is left as it was
};

class BadInput : public testing::TestWithParam<BadCase> {};

// Buffers are exactly as long as the descriptors claim, so the sanitizer
// build sees any stray access.
TEST_P(BadInput, TouchesOnlyTheDestination) {
    const int width = 3, height = 2;
    std::vector<uint8_t> source(static_cast<size_t>(4) * width * height, 0x5A);
    std::vector<uint8_t> colorMap(2 * 3, 0x77);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0xCD);
    std::vector<uint8_t> palette(256 * 4, 0xCD);
    QmImageDescEx from = Describe({32, 4 * width, kBgra}, width, height, source.data());
    QmImageDescEx to = Describe({8, width, {0xFF, 0xFF, 0xFF, 0xFF}, 4, {}}, width, height, out.data());
    // The map is attached by hand, since the temporary Layout has an empty one and is gone after
    // the statement above. It must be in place before spoil runs, which may change these fields
    // again.
    to.ColorMapEntries = 256;
    to.ColorMap = palette.data();
    GetParam().spoil(from, to);
    QmDoBlit(from, to);
    const uint8_t expected = GetParam().zeroFilled ? 0 : 0xCD;
    EXPECT_EQ(std::set<uint8_t>(out.begin(), out.end()), std::set<uint8_t>{expected});
    // An ordinary conversion would store the source's 0x5A in the palette, so checking it too
    // tells a refused blit from one that merely chose index 0.
    EXPECT_EQ(std::set<uint8_t>(palette.begin(), palette.end()), std::set<uint8_t>{expected});
}

// The 12-byte rows remain long enough for three one-byte pixels, so the map is the one thing wrong
// with the source.
void UseColorMap(QmImageDescEx& source, uint8_t* map, int entries, int entryBytes) {
    source.BitsPerPixel = 8;
    source.ColorMap = map;
    source.ColorMapEntries = static_cast<int16_t>(entries);
    source.BytesPerColorEntry = static_cast<uint16_t>(entryBytes);
}

// A global, because the lambdas cannot capture a local array. It holds two three-byte entries, so
// a claimed count of 300 has to be refused before the map is read.
uint8_t gSmallMap[6];

INSTANTIATE_TEST_SUITE_P(
    QmDoBlitTest, BadInput,
    testing::Values(
        BadCase{"NullSourceImage", [](QmImageDescEx& s, QmImageDescEx&) { s.Image = nullptr; }, true},
        BadCase{"ZeroSourceWidth", [](QmImageDescEx& s, QmImageDescEx&) { s.Width = 0; }, true},
        BadCase{"NegativeSourceHeight", [](QmImageDescEx& s, QmImageDescEx&) { s.Height = -2; }, true},
        BadCase{"SourceBitCount3", [](QmImageDescEx& s, QmImageDescEx&) { s.BitsPerPixel = 3; }, true},
        BadCase{"SourceBitCount33", [](QmImageDescEx& s, QmImageDescEx&) { s.BitsPerPixel = 33; }, true},
        BadCase{"SourceBitCount0", [](QmImageDescEx& s, QmImageDescEx&) { s.BitsPerPixel = 0; }, true},
        BadCase{"SourceRowsTooShort", [](QmImageDescEx& s, QmImageDescEx&) { s.BytesPerLine = 11; }, true},
        BadCase{"NegativeSourcePitch", [](QmImageDescEx& s, QmImageDescEx&) { s.BytesPerLine = -12; }, true},
        BadCase{"WidthMismatch", [](QmImageDescEx& s, QmImageDescEx&) { s.Width = 2; }, true},
        BadCase{"HeightMismatch", [](QmImageDescEx& s, QmImageDescEx&) { s.Height = 1; }, true},
        BadCase{"NegativeMapEntries", [](QmImageDescEx& s, QmImageDescEx&) { UseColorMap(s, gSmallMap, -1, 3); }, true},
        BadCase{"MapEntriesOver256", [](QmImageDescEx& s, QmImageDescEx&) { UseColorMap(s, gSmallMap, 300, 3); }, true},
        BadCase{"MapEntryOf2Bytes", [](QmImageDescEx& s, QmImageDescEx&) { UseColorMap(s, gSmallMap, 2, 2); }, true},
        BadCase{"NullDestinationImage", [](QmImageDescEx&, QmImageDescEx& d) { d.Image = nullptr; }, false},
        BadCase{"ZeroDestinationHeight", [](QmImageDescEx&, QmImageDescEx& d) { d.Height = 0; }, false},
        BadCase{"DestinationBitCount7", [](QmImageDescEx&, QmImageDescEx& d) { d.BitsPerPixel = 7; }, false},
        BadCase{"DestinationRowsTooShort", [](QmImageDescEx&, QmImageDescEx& d) { d.BytesPerLine = 2; }, false},
        // Three 12-bit pixels take six bytes, not the five their bits would fill.
        BadCase{"DestinationRowsShortForWholeBytePixels",
                [](QmImageDescEx& s, QmImageDescEx& d) {
                    // Both heights change together, since a mismatch is a bad case of its own with
                    // the opposite outcome. Three 12-bit pixels are 36 bits, which would fit in
                    // five bytes, but two whole bytes for each make six.
                    s.Height = d.Height = 1;
                    d.BitsPerPixel = 12;
                    d.BytesPerLine = 5;
                    d.ColorMap = nullptr;
                },
                false},
        BadCase{"DestinationMapEntriesZero", [](QmImageDescEx&, QmImageDescEx& d) { d.ColorMapEntries = 0; }, false},
        BadCase{"DestinationMapEntriesOver256", [](QmImageDescEx&, QmImageDescEx& d) { d.ColorMapEntries = 257; },
                false},
        BadCase{"DestinationMapEntryOf5Bytes", [](QmImageDescEx&, QmImageDescEx& d) { d.BytesPerColorEntry = 5; },
                false}),
    [](const testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

}  // namespace
