#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BmpFixture.h"
#include "support/DirectLayout.h"
#include "support/PixelChecksum.h"
#include "support/TestFiles.h"
#include "support/XorShift.h"

namespace {

// A host image: the record plus the buffers it points into.
struct Source {
    BmpProperties record = bmpfixture::EmptyRecord();
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colorMap;

    QmImageDescEx& Format() { return record.Base.Format; }
};

// Rows `pitch` bytes apart, top row first; pad bytes hold garbage so that a
// copied pad would show.
Source Direct(int bits, int width, int height, int pitch, const std::vector<uint8_t>& rowBytes) {
    Source s;
    s.Format() = testlayout::Direct(width, height, bits, pitch);
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(bits / 8);
    s.pixels.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height), 0xAA);
    for (int y = 0; y < height; ++y)
        std::memcpy(s.pixels.data() + static_cast<size_t>(y) * pitch, rowBytes.data() + y * used, used);
    s.record.Base.Data = s.pixels.data();
    return s;
}

// An 8-bit source in exactly the encoder's colour-indexed layout.
Source Indexed(int width, int height, const std::vector<uint8_t>& indices) {
    const int pitch = (width + 3) / 4 * 4;
    Source s = Direct(8, width, height, pitch, indices);
    QmImageDescEx& f = s.Format();
    f.RedMask = f.GreenMask = f.BlueMask = f.AlphaMask = 0xFF;
    f.BytesPerColorEntry = 4;
    f.ColorMapEntries = 256;
    s.colorMap.resize(1024);
    for (int i = 0; i < 256; ++i) {
        s.colorMap[4 * i] = static_cast<uint8_t>(i);            // red
        s.colorMap[4 * i + 1] = static_cast<uint8_t>(255 - i);  // green
        s.colorMap[4 * i + 2] = static_cast<uint8_t>(i * 7);    // blue
        s.colorMap[4 * i + 3] = 0x99;
    }
    f.ColorMap = s.colorMap.data();
    return s;
}

struct Encoded {
    int result = -1;
    std::vector<uint8_t> bytes;  // the first `result` bytes of the block
};

Encoded ToMemory(const Source& source, int code) {
    BmpProperties copy = source.record;
    copy.BitDepth = code;
    OutputBlock block;
    Encoded e;
    e.result = static_cast<int>(EncodeBmp(copy, block));
    if (e.result > 0) {
        EXPECT_LE(static_cast<size_t>(e.result), block.Capacity());
        e.bytes.assign(block.Data(), block.Data() + e.result);
    }
    return e;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(BmpEncoderTest, OneByOneAt24IsTheWholeFile) {
    const Source s = Direct(24, 1, 1, 4, {0x11, 0x22, 0x33});
    const Encoded e = ToMemory(s, 24);
    const std::vector<uint8_t> expected = {'B',  'M',  58,   0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                           40,   0,    0,    0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0,
                                           24,   0,    0,    0, 0, 0,  // size, width, height, planes, bits, compression
                                           4,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,
                                           0,    0,    0,    0, 0, 0,  // image size, resolutions, colours
                                           0x11, 0x22, 0x33, 0};       // the pixel and a zero pad byte
    EXPECT_EQ(e.result, 58);
    EXPECT_EQ(e.bytes, expected);
}

TEST(BmpEncoderTest, ThreeByTwoAt24StoresTheBottomRowFirstWithZeroPads) {
    std::vector<uint8_t> rows(18);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i + 1);
    const Source s = Direct(24, 3, 2, 12, rows);
    const Encoded e = ToMemory(s, 24);
    ASSERT_EQ(e.result, 54 + 24);
    EXPECT_EQ(U32At(e.bytes, 2), 78u);
    EXPECT_EQ(U32At(e.bytes, 34), 24u);
    const std::vector<uint8_t> pixelData(e.bytes.begin() + 54, e.bytes.end());
    const std::vector<uint8_t> expected = {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,
                                           1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0};
    EXPECT_EQ(pixelData, expected);
}

TEST(BmpEncoderTest, Code8WritesTheColourTableBlueFirst) {
    const Source s = Indexed(2, 1, {3, 200});
    const Encoded e = ToMemory(s, 8);
    ASSERT_EQ(e.result, 1078 + 4);
    EXPECT_EQ(U32At(e.bytes, 2), 1082u);
    EXPECT_EQ(U32At(e.bytes, 10), 1078u);
    EXPECT_EQ(e.bytes[28], 8);
    EXPECT_EQ(U32At(e.bytes, 30), 0u);
    EXPECT_EQ(U32At(e.bytes, 34), 4u);
    EXPECT_EQ(U32At(e.bytes, 46), 256u);
    for (int i : {0, 3, 200, 255}) {
        SCOPED_TRACE(i);
        const size_t at = 54 + 4 * static_cast<size_t>(i);
        EXPECT_EQ(e.bytes[at], static_cast<uint8_t>(i * 7));
        EXPECT_EQ(e.bytes[at + 1], static_cast<uint8_t>(255 - i));
        EXPECT_EQ(e.bytes[at + 2], static_cast<uint8_t>(i));
        EXPECT_EQ(e.bytes[at + 3], 0);
    }
    EXPECT_EQ(std::vector<uint8_t>(e.bytes.begin() + 1078, e.bytes.end()), (std::vector<uint8_t>{3, 200, 0, 0}));
}

TEST(BmpEncoderTest, Code9WritesRunLengthDataAndItsLength) {
    std::vector<uint8_t> indices(8, 5);
    indices.resize(16, 6);
    const Source s = Indexed(8, 2, indices);
    const Encoded e = ToMemory(s, 9);
    const std::vector<uint8_t> data = {0x08, 0x06, 0x00, 0x00, 0x08, 0x05, 0x00, 0x00, 0x00, 0x01};
    ASSERT_EQ(e.result, 1078 + 10);
    EXPECT_EQ(U32At(e.bytes, 2), 1088u);
    EXPECT_EQ(U32At(e.bytes, 30), 1u);
    EXPECT_EQ(U32At(e.bytes, 34), 10u);
    EXPECT_EQ(U32At(e.bytes, 46), 256u);
    EXPECT_EQ(std::vector<uint8_t>(e.bytes.begin() + 1078, e.bytes.end()), data);
}

TEST(BmpEncoderTest, RunLengthDataThatDoesNotFitProducesNothing) {
    const Source s = Indexed(1, 1, {7});
    const Encoded e = ToMemory(s, 9);
    EXPECT_EQ(e.result, 0);
}

// A source in the output layout is copied as it stands (the top byte of a
// 32-bit pixel included); one that differs in any compared field, even only
// in Size, goes through the conversion. Either way the top bit of a 16-bit
// pixel, which no channel of 5-5-5 names, is written as 0.
TEST(BmpEncoderTest, MatchingLayoutsAreCopiedAndOthersConverted) {
    Source s16 = Direct(16, 1, 1, 4, {0x01, 0x80});
    for (uint32_t size : {kQmImageDescSize, kQmImageDescSize + 4}) {
        s16.Format().Size = size;
        const Encoded e = ToMemory(s16, 16);
        ASSERT_EQ(e.result, 58);
        EXPECT_EQ(e.bytes[54], 0x01);
        EXPECT_EQ(e.bytes[55], 0x00);
    }

    const Source s32 = Direct(32, 1, 1, 4, {0x10, 0x20, 0x30, 0x7F});
    const Encoded e = ToMemory(s32, 32);
    ASSERT_EQ(e.result, 58);
    EXPECT_EQ(std::vector<uint8_t>(e.bytes.begin() + 54, e.bytes.end()),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x7F}));
}

TEST(BmpEncoderTest, ConvertsWithItsOwnColourTableForCode8) {
    // Three colours in 32-bit pixels: the conversion finds an exact palette.
    const Source s = Direct(32, 3, 1, 12, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255});
    const Encoded e = ToMemory(s, 8);
    ASSERT_EQ(e.result, 1078 + 4);
    bmpfixture::Decoded d = bmpfixture::Decode(e.bytes);
    ASSERT_EQ(d.status, kDecodeOk);
    EXPECT_EQ(d.Pixels(), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}));
}

struct Refusal {
    const char* name;
    std::function<void(Source&, int&)> edit;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, ProduceNothing) {
    Source s = Direct(24, 2, 2, 8, std::vector<uint8_t>(12, 1));
    int code = 24;
    GetParam().edit(s, code);
    const Encoded e = ToMemory(s, code);
    EXPECT_EQ(e.result, kEncodeNothing);
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, Refusals,
    testing::Values(Refusal{"Width 0", [](Source& s, int&) { s.Format().Width = 0; }},
                    Refusal{"Negative width", [](Source& s, int&) { s.Format().Width = -2; }},
                    Refusal{"Height 0", [](Source& s, int&) { s.Format().Height = 0; }},
                    Refusal{"Negative height", [](Source& s, int&) { s.Format().Height = -2; }},
                    Refusal{"Bits per pixel 0", [](Source& s, int&) { s.Format().BitsPerPixel = 0; }},
                    Refusal{"Bits per pixel 256", [](Source& s, int&) { s.Format().BitsPerPixel = 256; }},
                    Refusal{"Null Data", [](Source& s, int&) { s.record.Base.Data = nullptr; }},
                    Refusal{"Code 0", [](Source&, int& code) { code = 0; }},
                    Refusal{"Code 1", [](Source&, int& code) { code = 1; }},
                    Refusal{"Code 4", [](Source&, int& code) { code = 4; }},
                    Refusal{"Code 5", [](Source&, int& code) { code = 5; }},
                    Refusal{"Code 7", [](Source&, int& code) { code = 7; }},
                    Refusal{"Code 10", [](Source&, int& code) { code = 10; }},
                    Refusal{"Code 64", [](Source&, int& code) { code = 64; }},
                    Refusal{"Code -8", [](Source&, int& code) { code = -8; }},
                    Refusal{"Width too large for a byte count",
                            [](Source& s, int&) { s.Format().Width = 0x30000000; }}));

// Without its colour map an 8-bit layout reads as grey, as the conversion
// reads it, whether its rows are in the output layout or not.
TEST(BmpEncoderTest, An8BitSourceWithoutItsColourMapSavesAsGrey) {
    const std::vector<uint8_t> indices = {0, 0, 0, 0, 7, 7, 7, 7, 200, 200, 200, 200, 255, 255, 255, 255};
    for (int pitch : {4, 5}) {
        for (int code : {8, 9}) {
            SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", code " << code);
            Source s = Direct(8, 4, 4, pitch, indices);
            s.Format().RedMask = s.Format().GreenMask = s.Format().BlueMask = s.Format().AlphaMask = 0xFF;
            s.Format().BytesPerColorEntry = 4;
            s.Format().ColorMapEntries = 256;
            const Encoded e = ToMemory(s, code);
            ASSERT_GT(e.result, 5);
            bmpfixture::Decoded d = bmpfixture::Decode(e.bytes);
            ASSERT_EQ(d.status, kDecodeOk);
            std::vector<uint32_t> grey;
            for (uint8_t i : indices) grey.push_back(0xFF000000u | i * 0x010101u);
            EXPECT_EQ(d.Pixels(), grey);
        }
    }
}

// A 32-bit picture through every code and back through the decoder. Code 9
// gets rows of one colour each, so that its data fits at every width.
TEST(BmpEncoderTest, RoundTripsAtWidthsOneToFive) {
    const uint8_t colours[6][4] = {{10, 20, 30, 255}, {200, 100, 0, 255}, {255, 255, 255, 255},
                                   {0, 0, 0, 255},    {8, 248, 16, 255},  {77, 1, 150, 255}};
    for (int code : {8, 9, 16, 24, 32}) {
        for (int width = 1; width <= 5; ++width) {
            SCOPED_TRACE(testing::Message() << "code " << code << ", width " << width);
            const int height = 3;
            std::vector<uint8_t> bgra;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* c = colours[(code == 9 ? y : x + 2 * y) % 6];
                    bgra.insert(bgra.end(), {c[2], c[1], c[0], static_cast<uint8_t>(code == 32 ? 40 * x : 255)});
                }
            const Source s = Direct(32, width, height, width * 4, bgra);
            const Encoded e = ToMemory(s, code);
            ASSERT_GT(e.result, 5);
            bmpfixture::Decoded d = bmpfixture::Decode(e.bytes);
            ASSERT_EQ(d.status, kDecodeOk);

            const pixels::Rgba want = pixels::ToRgba(s.record.Base.Format, s.pixels.data());
            // 5-bit channels come back as their top bits.
            const pixels::Rgba got = pixels::ToRgba(d.Format(), d.data.get(), false);
            ASSERT_EQ(got.width, width);
            ASSERT_EQ(got.height, height);
            for (size_t i = 0; i < want.bytes.size(); ++i) {
                const bool alpha = i % 4 == 3;
                if (alpha && code != 32) continue;
                const uint8_t expected = code == 16 && !alpha ? want.bytes[i] & 0xF8 : want.bytes[i];
                ASSERT_EQ(got.bytes[i], expected) << "byte " << i;
            }
        }
    }
}

// The quantizer scores its cuts in doubles, and a build that computes them in
// x87 registers breaks ties otherwise and writes another palette. Every
// build, the 32-bit and Windows ones included, must write the bytes the
// 64-bit Linux build writes: their FNV-1a is pinned here.
TEST(BmpEncoderTest, QuantizedSaveIsTheSameOnEveryTarget) {
    const int side = 32;
    XorShift random{1};
    std::vector<uint8_t> bgr;
    std::set<uint32_t> colours;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t pixel[3] = {static_cast<uint8_t>(4 * x + random.Below(24)),
                                      static_cast<uint8_t>(4 * y + random.Below(24)),
                                      static_cast<uint8_t>(2 * (x + y) + random.Below(48))};
            bgr.insert(bgr.end(), pixel, pixel + 3);
            colours.insert(uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16);
        }
    ASSERT_GT(colours.size(), 256u);  // so that the quantizer has to choose
    const Encoded e = ToMemory(Direct(24, side, side, 3 * side, bgr), 8);
    ASSERT_EQ(e.result, 1078 + side * side);
    uint64_t hash = 1469598103934665603ull;
    for (const uint8_t byte : e.bytes) hash = (hash ^ byte) * 1099511628211ull;
    EXPECT_EQ(hash, 0x9eb38e99b39fa3e1ull) << std::hex << hash;
}

}  // namespace
