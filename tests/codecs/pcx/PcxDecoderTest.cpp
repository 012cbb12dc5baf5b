/*
 * Builds small PCX files in memory, decodes them and checks the record that comes back: size,
 * depth, masks, colour map, pixels, status and cause. A case starts from MakeHeader, passes
 * through helpers that each change one part of the header, and is joined to its stream and any end
 * palette by File. DecodeInto then fills a Decoded, whose pixels are compared with rows written
 * out by hand or, for random streams, worked out by PlainDecode. The later tests cover truncated
 * and oversized inputs and the fields that a decode must leave alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PcxFixture.h"
#include "PcxVerdicts.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pcxfixture::Decoded;
using pcxfixture::DecodeInto;
using pcxfixture::EndColours;
using pcxfixture::EndPalette;
using pcxfixture::File;
using pcxfixture::Header;
using pcxfixture::HeaderColours;
using pcxfixture::MakeHeader;
using pcxfixture::Raw;
using pcxfixture::RunLength;
using pcxfixture::WithColours;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Like the helpers below, takes the header by value and returns the changed copy, so calls can be
// nested inside a case and cannot disturb a header that other cases use.
Header WithVersion(Header h, uint8_t version) {
    h.version = version;
    return h;
}

// Both corners belong to the image: x from 5 to 5 is one column, and y from -2 to -1 is two rows.
Header Window(Header h, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
    h.xMin = xMin;
    h.yMin = yMin;
    h.xMax = xMax;
    h.yMax = yMax;
    return h;
}

// Sets the stored length of one plane's line, padding included. A 3-pixel 8-bit line set to 4
// bytes carries one padding byte that must not reach the output.
Header LineBytes(Header h, int16_t bytesPerLine) {
    h.bytesPerLine = bytesPerLine;
    return h;
}

// What colour map a case expects. 16 and 256 are also the entry counts, while 255 is just a tag:
// that map has 256 entries too, the first 16 from the header and the rest black.
enum ColourMap { kNoColourMap = 0, kHeaderColourMap = 16, kHeaderThenBlack = 255, kEndColourMap = 256 };

// One file and the image it must give. The sizes and bytesPerLine describe the decoded rows, which
// carry no line padding from the file.
struct LayoutCase {
    const char* name;
    Bytes file;
    int width, height, bitsPerPixel, bytesPerLine;
    Bytes pixels;
    ColourMap colours;
};

// Covers packed, planar, raw and run-length files. Padding and bits past the width are mostly set
// to values such as 0xEE or 0x77, so that they show if they leak into the expected rows.
std::vector<LayoutCase> LayoutCases() {
    const Bytes endPalette = EndPalette(EndColours());
    Bytes longStream;  // over 769 bytes, none of them a run or a palette marker
    // The values run from 0x20 to 0xAF: under 0xC0, so that each byte is a literal, and above
    // 0x0C, the marker of an end palette. The 800 bytes fill the 40 x 20 image exactly.
    for (int i = 0; i < 40 * 20; ++i) longStream.push_back(static_cast<uint8_t>(0x20 + i % 0x90));
    // Planar pixels gather one bit from each plane, plane 0 lowest. In
    // SixteenColoursWidthThreePaddedLines the first row's planes start with 0xDF, 0x7F, 0x3F and
    // 0xBF. Their top bits are 1, 0, 0, 1, which is 9, the next bits give 3 and the third ones 14.
    // Packed high nibble first, with the spare nibble cleared, the row is 0x93, 0xE0.
    return {
        {"OneBitExactLines",
         File(WithColours(MakeHeader(16, 2, 1, 1)), RunLength({0xA5, 0x0F, 0xFF, 0x00})),
         16,
         2,
         1,
         2,
         {0xA5, 0x0F, 0xFF, 0x00},
         kHeaderColourMap},
        {"OneBitWidthThreePaddedLines",
         File(WithColours(MakeHeader(3, 2, 1, 1, 2)), RunLength({0xA0, 0x77, 0x40, 0x55})),
         3,
         2,
         1,
         1,
         {0xA0, 0x40},
         kHeaderColourMap},
        {"FourBitPackedPaddedLines",
         File(WithColours(LineBytes(MakeHeader(3, 2, 4, 1), 4)),
              RunLength({0x12, 0x30, 0xEE, 0xEE, 0x45, 0x60, 0xEE, 0xEE})),
         3,
         2,
         4,
         2,
         {0x12, 0x30, 0x45, 0x60},
         kHeaderColourMap},
        // Pixel x holds the value x: plane k is bit k of it.
        {"SixteenColoursWidthSixteen",
         File(WithColours(MakeHeader(16, 1, 1, 4)), RunLength({0x55, 0x55, 0x33, 0x33, 0x0F, 0x0F, 0x00, 0xFF})),
         16,
         1,
         4,
         8,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         kHeaderColourMap},
        // Rows 9 3 14 and 0 15 5; the bits past the width are set, the
        // padding bytes too, and neither may show.
        {"SixteenColoursWidthThreePaddedLines",
         File(WithColours(MakeHeader(3, 2, 1, 4, 2)), RunLength({0xDF, 0xEE, 0x7F, 0xEE, 0x3F, 0xEE, 0xBF, 0xEE, 0x60,
                                                                 0x00, 0x40, 0x00, 0x60, 0x00, 0x40, 0x00})),
         3,
         2,
         4,
         2,
         {0x93, 0xE0, 0x0F, 0x50},
         kHeaderColourMap},
        {"SixteenColoursRaw",
         File(Raw(WithColours(MakeHeader(3, 1, 1, 4, 2))), {0xDF, 0xEE, 0x7F, 0xEE, 0x3F, 0xEE, 0xBF, 0xEE}),
         3,
         1,
         4,
         2,
         {0x93, 0xE0},
         kHeaderColourMap},
        // The stream ends after the first row: were the marker taken as data,
        // the second row would start with 0x0C.
        {"EightBitEndPaletteCutsTheStream",
         File(WithColours(MakeHeader(3, 2, 8, 1, 2)), RunLength({1, 2, 3, 0x77}), endPalette),
         3,
         2,
         8,
         3,
         {1, 2, 3, 0, 0, 0},
         kEndColourMap},
        {"EightBitVersionFourIgnoresTheMarker",
         File(WithVersion(WithColours(MakeHeader(3, 2, 8, 1, 2)), 4), RunLength({1, 2, 3, 0x77, 4, 5, 6, 0x77}),
              endPalette),
         3,
         2,
         8,
         3,
         {1, 2, 3, 4, 5, 6},
         kHeaderThenBlack},
        {"EightBitWithoutMarkerReadsToTheEnd", File(WithColours(MakeHeader(40, 20, 8, 1)), longStream), 40, 20, 8, 40,
         longStream, kHeaderThenBlack},
        {"EightBitWidthOnePaddedLines",
         File(WithColours(MakeHeader(1, 3, 8, 1, 2)), RunLength({7, 0xEE, 8, 0xEE, 9, 0xEE})),
         1,
         3,
         8,
         1,
         {7, 8, 9},
         kHeaderThenBlack},
        {"EightBitRawPaddedLines",
         File(Raw(WithColours(MakeHeader(3, 2, 8, 1, 2))), {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}),
         3,
         2,
         8,
         3,
         {1, 2, 3, 4, 5, 6},
         kHeaderThenBlack},
        {"ThreePlanesWidthThreePaddedLines",
         File(MakeHeader(3, 1, 8, 3, 2), RunLength({10, 11, 12, 0xEE, 20, 21, 22, 0xEE, 30, 31, 32, 0xEE})),
         3,
         1,
         24,
         9,
         {10, 20, 30, 11, 21, 31, 12, 22, 32},
         kNoColourMap},
        {"ThreePlanesRaw",
         File(Raw(MakeHeader(2, 2, 8, 3)), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         2,
         2,
         24,
         6,
         {1, 3, 5, 2, 4, 6, 7, 9, 11, 8, 10, 12},
         kNoColourMap},
        {"TwentyFourBitsInOnePlane",
         File(MakeHeader(2, 1, 24, 1), RunLength({1, 2, 3, 4, 5, 6})),
         2,
         1,
         24,
         6,
         {1, 2, 3, 4, 5, 6},
         kNoColourMap},
        // Two or three 1-bit planes pack like four, the missing planes 0:
        // pixels 1 2 3 and 5 6 7, with the bits past the width set.
        {"TwoOneBitPlanesPackToFourBits",
         File(WithColours(MakeHeader(3, 1, 1, 2, 2)), RunLength({0xBF, 0xEE, 0x7F, 0xEE})),
         3,
         1,
         4,
         2,
         {0x12, 0x30},
         kHeaderColourMap},
        {"ThreeOneBitPlanesPackToFourBits",
         File(WithColours(MakeHeader(3, 2, 1, 3, 2)),
              RunLength({0xBF, 0xEE, 0x7F, 0xEE, 0xFF, 0xEE, 0, 0, 0, 0, 0xFF, 0})),
         3,
         2,
         4,
         2,
         {0x56, 0x70, 0x44, 0x40},
         kHeaderColourMap},
        {"ThreeOneBitPlanesRaw",
         File(Raw(WithColours(MakeHeader(3, 1, 1, 3))), {0xBF, 0x7F, 0xFF}),
         3,
         1,
         4,
         2,
         {0x56, 0x70},
         kHeaderColourMap},
        {"TwoBitPlaneKeepsItsBytes",
         File(WithColours(MakeHeader(5, 1, 2, 1, 2)), RunLength({0x1B, 0xEE})),
         5,
         1,
         2,
         2,
         {0x1B, 0xEE},
         kHeaderColourMap},
        {"WindowAwayFromTheOrigin",
         File(Window(WithColours(MakeHeader(1, 1, 8, 1)), 5, -2, 5, -1), RunLength({4, 5})),
         1,
         2,
         8,
         1,
         {4, 5},
         kHeaderThenBlack},
        {"XmaxFFFFGivesWidthZero",
         File(Window(WithColours(MakeHeader(1, 1, 8, 1)), 0, 0, -1, 1), RunLength({4, 5})),
         0,
         2,
         8,
         0,
         {},
         kHeaderThenBlack},
    };
}

TEST(PcxDecoderTest, DecodesEachLayout) {
    const std::array<uint8_t, 48> header = HeaderColours();
    const std::array<uint8_t, 768> end = EndColours();
    uint8_t sentinelMap[3] = {};
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        Decoded d;
        // These three values can only survive if the decoder leaves the colour map fields alone,
        // which it must do for images without a colour map.
        d.record.Base.Format.BytesPerColorEntry = 7;
        d.record.Base.Format.ColorMapEntries = 5;
        d.record.Base.Format.ColorMap = sentinelMap;
        DecodeInto(d, c.file);
        const QmImageDescEx f = d.format();
        // Pointer fields of the packed records are copied out before comparing.
        const uint8_t* map = f.ColorMap;
        const uint8_t* data = d.record.Base.Data;
        // The sentinel is a stack array, so it leaves the record before anything can end this
        // pass: a failed ASSERT returns from the test, and the branch without a colour map
        // continues.
        if (map == sentinelMap) d.record.Base.Format.ColorMap = nullptr;
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(f.Width, c.width);
        EXPECT_EQ(f.Height, c.height);
        EXPECT_EQ(f.BitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(f.BytesPerLine, c.bytesPerLine);
        // The masks are the same at each depth in this table, indexed ones included: red in the
        // lowest byte and no alpha.
        EXPECT_EQ(f.RedMask, 0x000000FFu);
        EXPECT_EQ(f.GreenMask, 0x0000FF00u);
        EXPECT_EQ(f.BlueMask, 0x00FF0000u);
        EXPECT_EQ(f.AlphaMask, 0u);
        // Holds for the image of width zero as well, which has a buffer but no pixels.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(d.pixels(), c.pixels);
        if (c.colours == kNoColourMap) {
            EXPECT_EQ(f.BytesPerColorEntry, 7);
            EXPECT_EQ(f.ColorMapEntries, 5);
            EXPECT_EQ(map, sentinelMap);
            continue;
        }
        ASSERT_NE(map, sentinelMap);
        EXPECT_EQ(f.BytesPerColorEntry, 3);
        // Images of up to 4 bits get the header's 16 entries, and 8-bit ones get 256 wherever
        // their colours come from.
        EXPECT_EQ(f.ColorMapEntries, c.colours == kHeaderColourMap ? 16 : 256);
        if (c.colours == kEndColourMap) {
            EXPECT_EQ(Bytes(map, map + 768), Bytes(end.begin(), end.end()));
        } else {
            EXPECT_EQ(Bytes(map, map + 48), Bytes(header.begin(), header.end()));
        }
        if (c.colours == kHeaderThenBlack) {
            // The 240 entries after the header's 16, at 3 bytes each, are black.
            EXPECT_EQ(Bytes(map + 48, map + 768), Bytes(720, 0));
        }
    }
}

// Four byte planes are red, green, blue and alpha: one 4-byte pixel each,
// red in the lowest byte. Lines padded past the width, as most writers pad
// them, keep the planes apart.
TEST(PcxDecoderTest, FourBytePlanesAreRedGreenBlueAlpha) {
    // Each line holds four planes of three bytes and one padding byte. Pixel 0 takes the first
    // byte of each plane: 0x10, 0x20, 0x30, 0x40.
    const Bytes line0 = {0x10, 0x11, 0x12, 0, 0x20, 0x21, 0x22, 0, 0x30, 0x31, 0x32, 0, 0x40, 0x41, 0x42, 0};
    const Bytes line1 = {0x50, 0x51, 0x52, 0, 0x60, 0x61, 0x62, 0, 0x70, 0x71, 0x72, 0, 0x80, 0x81, 0x82, 0};
    const Bytes want = {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0x12, 0x22, 0x32, 0x42,
                        0x50, 0x60, 0x70, 0x80, 0x51, 0x61, 0x71, 0x81, 0x52, 0x62, 0x72, 0x82};
    const Header h = LineBytes(MakeHeader(3, 2, 8, 4), 4);
    // The same lines once run-length encoded and once raw, so both ways of reading must split the
    // planes alike.
    const Bytes files[] = {File(h, RunLength(Concat({line0, line1}))), File(Raw(h), Concat({line0, line1}))};
    for (const Bytes& file : files) {
        Decoded d;
        // Set beforehand to show that a 32-bit image leaves the colour map fields as they were.
        d.record.Base.Format.ColorMapEntries = 5;
        DecodeInto(d, file);
        ASSERT_EQ(d.status, kDecodeOk);
        const QmImageDescEx f = d.format();
        EXPECT_EQ(f.BitsPerPixel, 32);
        EXPECT_EQ(f.BytesPerLine, 12);
        EXPECT_EQ(f.RedMask, 0x000000FFu);
        EXPECT_EQ(f.GreenMask, 0x0000FF00u);
        EXPECT_EQ(f.BlueMask, 0x00FF0000u);
        EXPECT_EQ(f.AlphaMask, 0xFF000000u);
        EXPECT_EQ(f.ColorMapEntries, 5);
        EXPECT_EQ(d.pixels(), want);
    }
}

// Each stream decodes into the same 4×2 8-bit image (8 bytes), or into a
// 3×2 one with lines padded to 4 bytes, where runs count the padding too.
struct StreamCase {
    const char* name;
    Header header;
    // Goes into the file as it stands, without RunLength, so the cases can hold streams that an
    // encoder would not write.
    Bytes stream;
    Bytes pixels;
};

TEST(PcxDecoderTest, RunLengthStreams) {
    const Header exact = MakeHeader(4, 2, 8, 1);
    const Header padded = LineBytes(MakeHeader(3, 2, 8, 1), 4);
    // Expected by LongestRun: the byte 0xFF is a run of 63, the most that six count bits can hold,
    // and one literal fills the last of the 64 pixels.
    Bytes sixtyThree(63, 5);
    sixtyThree.push_back(1);
    // A byte of 0xC0 or more is a run: its low six bits are the count and the next byte is the
    // value, so 0xC6, 7 means six sevens. In RunSpansThePadding, 0xC5, 7 fills the first 4-byte
    // line and the first byte of the second, and the kept bytes are 7 7 7 and 7 2 3. After five
    // bytes of eight a run of three still fits, while a run of four is dropped whole.
    const StreamCase cases[] = {
        {"Literals", exact, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"CountZeroRunConsumesItsValue", exact, {0xC0, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"HighByteAsRunOfOne", exact, {0xC1, 0xC5, 0xC1, 0xFF, 3, 4, 5, 6, 7, 8}, {0xC5, 0xFF, 3, 4, 5, 6, 7, 8}},
        {"RunCrossesRows", exact, {1, 2, 0xC6, 7}, {1, 2, 7, 7, 7, 7, 7, 7}},
        {"RunToTheImageEnd", exact, {1, 2, 3, 4, 5, 6, 0xC2, 9}, {1, 2, 3, 4, 5, 6, 9, 9}},
        {"RunPastTheImageEndWritesNothing", exact, {1, 2, 3, 4, 5, 6, 0xC3, 9}, {1, 2, 3, 4, 5, 6, 0, 0}},
        {"StreamEndsEarly", exact, {1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}},
        {"RunWithoutItsValue", exact, {1, 0xC5}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"NoDataAtAll", exact, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"RunSpansThePadding", padded, {0xC5, 7, 2, 3, 0x77}, {7, 7, 7, 7, 2, 3}},
        {"RunEndsInTheLastPadding", padded, {1, 2, 3, 0x77, 4, 0xC3, 9}, {1, 2, 3, 4, 9, 9}},
        {"RunPastTheLastPadding", padded, {1, 2, 3, 0x77, 4, 0xC4, 9}, {1, 2, 3, 4, 0, 0}},
        {"LongestRun", MakeHeader(8, 8, 8, 1), {0xFF, 5, 1}, sixtyThree},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        DecodeInto(d, File(c.header, c.stream));
        // Short and overlong streams count as success too: the pixels they do not reach stay zero.
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.pixels(), c.pixels);
    }
}

// The stream rules read one byte at a time, for comparison with the decoder
// on random streams: scan lines of `scanLine` bytes, the first `rowBytes` of
// each kept, unreached bytes zero.
Bytes PlainDecode(const Bytes& stream, size_t scanLine, size_t rowBytes, size_t height) {
    // All scan lines form one buffer, so a run may cross from one line into the next, as in the
    // decoder.
    Bytes lines(scanLine * height, 0);
    size_t o = 0, i = 0;
    while (o < lines.size() && i < stream.size()) {
        uint8_t c = stream[i++];
        if (c < 0xC0) {
            lines[o++] = c;
            continue;
        }
        // A run byte at the very end has no value to repeat, so it writes nothing.
        if (i == stream.size()) break;
        uint8_t value = stream[i++];
        // A count of zero is allowed: its value byte is consumed and nothing is written.
        size_t count = c & 0x3F;
        // A run that would pass the end is dropped whole rather than cut to fit, and decoding
        // stops there.
        if (o + count > lines.size()) break;
        for (size_t k = 0; k < count; ++k) lines[o++] = value;
    }
    Bytes rows;
    // Padding is removed only now, because the runs were counted over whole scan lines.
    for (size_t y = 0; y < height; ++y) {
        rows.insert(rows.end(), lines.begin() + static_cast<std::ptrdiff_t>(y * scanLine),
                    lines.begin() + static_cast<std::ptrdiff_t>(y * scanLine + rowBytes));
    }
    return rows;
}

// The state starts from a constant, so the 400 trials are the same on each run and a failing trial
// number can be reproduced.
TEST(PcxDecoderTest, RandomStreamsMatchThePlainRules) {
    uint32_t state = 12345;
    auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        // Drops the low eight bits, which repeat after short periods in this kind of generator.
        return (state >> 8) % below;
    };
    for (int trial = 0; trial < 400; ++trial) {
        const int width = 1 + static_cast<int>(next(300));
        const int height = 1 + static_cast<int>(next(6));
        const int padding = static_cast<int>(next(3));
        const Header h = LineBytes(MakeHeader(width, height, 8, 1), static_cast<int16_t>(width + padding));
        const size_t scanLine = static_cast<size_t>(width + padding);
        Bytes stream;
        // Tokens may number from none to about a quarter of the image's bytes. As a run gives up
        // to 63 bytes, streams can stop short of the image as well as run past it.
        const size_t tokens = next(static_cast<uint32_t>(scanLine * height / 4 + 8));
        for (size_t t = 0; t < tokens; ++t) {
            if (next(3) == 0) {
                // Mostly single literals, sometimes a span long enough to cross a scan line.
                const size_t span = next(4) == 0 ? 1 + next(40) : 1;
                for (size_t k = 0; k < span; ++k) stream.push_back(static_cast<uint8_t>(next(0xC0)));
            } else {
                // The count may be anything from 0 to 63, so empty runs come up too.
                stream.push_back(static_cast<uint8_t>(0xC0 | next(64)));
                stream.push_back(static_cast<uint8_t>(next(256)));
            }
        }
        // One time in four the last byte is cut off, which can leave a run without its value.
        if (next(4) == 0 && !stream.empty()) stream.pop_back();
        SCOPED_TRACE("trial " + std::to_string(trial));
        Decoded d;
        DecodeInto(d, File(h, stream));
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.pixels(), PlainDecode(stream, scanLine, static_cast<size_t>(width), static_cast<size_t>(height)));
    }
}

// A file and the cause its decode must report, where kNone means that it decodes.
struct RefusalCase {
    const char* name;
    Bytes file;
    DecodeCause cause;
};

TEST(PcxDecoderTest, RefusalsAndHostileInputsGetTheirCause) {
    for (const VerdictCase& c : pcxfixture::Verdicts()) {
        SCOPED_TRACE(c.name);
        Decoded d;
        DecodeInto(d, c.file);
        EXPECT_EQ(d.cause, c.cause);
        // The status follows from the cause through DecodeStatus, so both are checked against the
        // one expected cause.
        EXPECT_EQ(d.status, DecodeStatus(c.cause));
    }
}

// Inputs that once broke peers' readers and decode.
TEST(PcxDecoderTest, HostileInputsThatDecode) {
    Bytes firstRow(64, 3);
    {
        SCOPED_TRACE("RunFF09AtTheLastRow");
        Bytes stream = RunLength(firstRow);
        // Ten literals leave 54 bytes of the last row, fewer than the 63 that 0xFF asks for. The
        // run is dropped, and those 54 bytes stay zero.
        Bytes lastRow = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF, 9};
        Decoded d;
        DecodeInto(d, File(MakeHeader(64, 2, 8, 1), Concat({stream, lastRow})));
        ASSERT_EQ(d.status, kDecodeOk);
        Bytes expected = firstRow;
        for (int i = 1; i <= 10; ++i) expected.push_back(static_cast<uint8_t>(i));
        expected.resize(128, 0);
        EXPECT_EQ(d.pixels(), expected);
    }
    {
        SCOPED_TRACE("C5ThenTheEndOfTheData");
        Decoded d;
        DecodeInto(d, File(MakeHeader(4, 4, 1, 4), {0xC5}));
        ASSERT_EQ(d.status, kDecodeOk);
        // Four pixels at 4 bits are 2 bytes, so four rows make 8. The lone run byte has no value
        // and leaves all of them zero.
        EXPECT_EQ(d.pixels(), Bytes(8, 0));
    }
}

// The fewest stream bytes that can give `bytes` bytes: runs of 63, then the
// rest as one literal or one shorter run.
Bytes LongestRuns(uint64_t bytes, uint8_t value) {
    // For 128 bytes this gives two runs of 63 and a run of 2, six stream bytes in all. For 64 it
    // gives one run and a literal, three bytes.
    Bytes stream;
    for (uint64_t i = 0; i < bytes / 63; ++i) stream.insert(stream.end(), {0xFF, value});
    // A single byte left over costs one stream byte as a literal, which works only for a value
    // under 0xC0.
    if (bytes % 63 == 1) stream.push_back(value);
    if (bytes % 63 > 1) stream.insert(stream.end(), {static_cast<uint8_t>(0xC0 | bytes % 63), value});
    return stream;
}

// Past 16 MiB of output the stream must be able to reach the last pixel,
// were every run 63 bytes long; the last scan line's padding need not be there.
TEST(PcxDecoderTest, LargeRunLengthImagesNeedBytesThatCouldCoverThem) {
    // 2048 x 2731 pixels of three planes, each line of a plane padded to
    // 2148 bytes: more padding after the last pixel than a run could give.
    const Header planar = LineBytes(MakeHeader(2048, 2731, 8, 3), 2148);
    // Counts 2730 whole rows of three planes, two planes of the last row with their padding, and
    // the 2048 pixels of its third plane: 17598464 bytes. The 100 padding bytes after them are not
    // needed.
    const uint64_t toLastPixel = 2730ull * 3 * 2148 + 2 * 2148 + 2048;
    const Bytes covered = LongestRuns(toLastPixel, 7);
    // The last run in the stream covers 44 bytes, and without its value byte it gives none of
    // them.
    const Bytes oneShort(covered.begin(), covered.end() - 1);
    const Bytes fewBytes = {0xFF, 7};
    // 4096 x 4096 is exactly 16 MiB, not past it, so two stream bytes are enough there. One more
    // row crosses the line, and that image is then refused for want of a single byte. The largest
    // case asks for 256000000 pixels from a header of 128 bytes and a stream of 2.
    const RefusalCase cases[] = {
        {"PlanarToItsLastPixel", File(planar, covered), DecodeCause::kNone},
        {"PlanarOneByteShort", File(planar, oneShort), DecodeCause::kRunLengthTooShort},
        {"EightBitStreamForAllButOneByte", File(MakeHeader(4096, 4097, 8, 1), LongestRuns(4096ull * 4097 - 1, 7)),
         DecodeCause::kRunLengthTooShort},
        {"SixteenMiBFromTwoBytes", File(MakeHeader(4096, 4096, 8, 1), fewBytes), DecodeCause::kNone},
        {"256MBFrom130Bytes", File(MakeHeader(16000, 16000, 8, 1), fewBytes), DecodeCause::kRunLengthTooShort},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        DecodeInto(d, c.file);
        EXPECT_EQ(d.cause, c.cause);
        EXPECT_EQ(d.status, DecodeStatus(c.cause));
    }
}

// A 1-bit header palette whose two colours are equal says nothing: black and white.
TEST(PcxDecoderTest, OneBitPaletteWithEqualEntriesIsBlackAndWhite) {
    // The entries are the first two colours of the header palette, given and expected. The 4-bit
    // case has equal entries as well and must keep them, since the rule is for 1-bit images alone.
    struct Case {
        const char* name;
        int bitsPerPlane;
        Bytes entry0, entry1;
        Bytes want0, want1;
    };
    const Case cases[] = {
        {"AllZero", 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}},
        {"BothRed", 1, {255, 0, 0}, {255, 0, 0}, {0, 0, 0}, {255, 255, 255}},
        {"DifferentStand", 1, {255, 0, 0}, {0, 0, 0}, {255, 0, 0}, {0, 0, 0}},
        {"FourBitsUntouched", 4, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h = MakeHeader(8, 1, c.bitsPerPlane, 1);
        // Entries are three bytes each, so entry 1 starts at palette byte 3.
        for (int i = 0; i < 3; ++i) {
            h.palette[i] = c.entry0[i];
            h.palette[3 + i] = c.entry1[i];
        }
        Decoded d;
        // Four literals fill the row of eight 4-bit pixels. The 1-bit row needs just the first,
        // and the surplus does no harm.
        DecodeInto(d, File(h, {0x55, 0x55, 0x55, 0x55}));
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.entry(0), c.want0);
        EXPECT_EQ(d.entry(1), c.want1);
        // Only the first two entries are ever replaced.
        EXPECT_EQ(d.entry(2), Bytes(3, 0));
    }
}

// Success writes only the image fields.
TEST(PcxDecoderTest, WritesOnlyTheImageFields) {
    PcxProperties before;
    // Fills the record with a pattern, so that a field the decoder writes by mistake would differ
    // from the copy kept in before.
    std::memset(&before, 0x5A, sizeof(before));
    PcxProperties record = before;
    const Bytes file = File(MakeHeader(3, 2, 8, 1), {1, 2, 3, 4, 5, 6});
    // Calls the decoder directly on the patterned record. On failure the ASSERT returns before the
    // deletes below, which matters because the pointers would still hold the pattern.
    ASSERT_EQ(DecodeStatus(DecodePcx(file.data(), file.size(), record.Base)), kDecodeOk);
    EXPECT_EQ(record.Base.Size, before.Base.Size);
    EXPECT_EQ(0, std::memcmp(record.Base.ReaderGuid, before.Base.ReaderGuid, sizeof(record.Base.ReaderGuid)));
    EXPECT_EQ(0, std::memcmp(record.Base.Extension, before.Base.Extension, sizeof(record.Base.Extension)));
    EXPECT_EQ(record.Base.Format.Size, before.Base.Format.Size);
    const uint8_t* image = record.Base.Format.Image;
    const uint8_t* imageBefore = before.Base.Format.Image;
    EXPECT_EQ(image, imageBefore);
    EXPECT_EQ(record.BitDepth, before.BitDepth);
    EXPECT_EQ(record.Compress, before.Compress);
    // No Decoded owns this record, so the test itself releases the two arrays the decoder
    // allocated.
    delete[] record.Base.Data;
    delete[] record.Base.Format.ColorMap;
}

// A run-length prefix gives the full image's leading bytes, then zeros.
TEST(PcxDecoderTest, RunLengthPrefixesKeepTheLeadingPixels) {
    Bytes photo;
    // Values go from 1 to 29 in stretches of five. None is zero, so a zero in a decoded prefix
    // marks a byte that its stream did not reach.
    for (int i = 0; i < 24 * 6; ++i) photo.push_back(static_cast<uint8_t>(1 + (i / 5) % 250));
    const Bytes file = File(MakeHeader(24, 6, 8, 1), RunLength(photo));
    Decoded full;
    DecodeInto(full, file);
    ASSERT_EQ(full.status, kDecodeOk);
    const Bytes whole = full.pixels();
    size_t reached = 0;
    // Starts with the bare header, 128 bytes and no stream, and ends one byte short of the whole
    // file.
    for (size_t length = 128; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        Decoded d;
        DecodeInto(d, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        ASSERT_EQ(d.status, kDecodeOk);
        const Bytes got = d.pixels();
        size_t same = 0;
        while (same < got.size() && got[same] == whole[same]) ++same;
        // After the first byte that differs nothing but zeros may follow, so a cut run leaves no
        // partial or stale pixels.
        EXPECT_EQ(Bytes(got.begin() + static_cast<std::ptrdiff_t>(same), got.end()), Bytes(got.size() - same, 0));
        // One more byte of the file can never give fewer correct pixels.
        EXPECT_GE(same, reached);
        reached = same;
    }
    // The photo's runs are five long: the longest prefix misses at most one.
    EXPECT_GE(reached + 5, whole.size());
}

}  // namespace
