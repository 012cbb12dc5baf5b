/*
 * Checks the TGA decoder on files assembled in memory, byte by byte. A header is filled in, a
 * builder appends map bytes, pixels, packets or a footer to it, and the result is decoded into a
 * holder whose status, record and pixels are compared with expected bytes. The tests go from pixel
 * order and record fields through colour maps and length checks to run-length data. Two rules run
 * through the run-length tests: data that ends early is not an error below a size limit, and
 * pixels that no packet reached stay zero. An alpha of 0 therefore tells an unreached grey pixel
 * from a decoded black one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TgaFixture.h"
#include "TgaVerdicts.h"
#include "codecs/tga/TgaCodec.h"

namespace {

using tgafixture::BuildStoredImage;
using tgafixture::Decoded;
using tgafixture::DecodeInto;
using tgafixture::GreyRle;
using tgafixture::Header;
using tgafixture::kOrientations;
using tgafixture::kPaths;
using tgafixture::Orientation;
using tgafixture::PixelPath;
using tgafixture::Tga;
using Bytes = std::vector<uint8_t>;
using tgafixture::Concat;

// Four zero bytes, alpha included. A decoded black grey pixel would be 0, 0, 0, 255, so the two
// cannot be confused.
const Bytes kUnreached = {0, 0, 0, 0};

// Runs each pixel path in each orientation over a picture of 3 by 2 pixels. Width and height
// differ, so swapped axes show up as well as mirrored ones.
TEST(TgaDecoderTest, EveryTypeDepthAndOrientationPutsPixelsInPlace) {
    for (const PixelPath& path : kPaths) {
        for (const Orientation& o : kOrientations) {
            SCOPED_TRACE(std::string(path.name) + ", descriptor " + std::to_string(o.descriptor));
            Decoded d;
            DecodeInto(BuildStoredImage(path, o.descriptor), d);
            ASSERT_EQ(d.status, kDecodeOk);
            Bytes expected;
            // outputOrder names, for each output position in turn, the stored pixel that belongs
            // there. Appending their bytes in that order gives the whole expected picture,
            // whatever the path's output pixel size.
            for (int index : o.outputOrder) expected = Concat({expected, path.output[index]});
            EXPECT_EQ(d.Format().Width, 3);
            EXPECT_EQ(d.Format().Height, 2);
            EXPECT_EQ(d.Pixels(), expected);
        }
    }
}

// Pins the masks and line size for each depth. Lines are packed without padding: five pixels take
// 10 bytes at 15 or 16 bits, 15 at 24 bits and 20 at 32. Grey of either depth comes out as 32-bit
// pixels.
TEST(TgaDecoderTest, RecordDescribesEachDepth) {
    struct Case {
        uint8_t imageType, depth;
        int32_t bitsPerPixel, bytesPerLine;
        uint32_t red, green, blue, alpha;
    };
    const Case cases[] = {
        {3, 8, 32, 20, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {3, 16, 32, 20, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {2, 15, 15, 10, 0x7C00, 0x03E0, 0x001F, 0},
        {2, 16, 16, 10, 0x7C00, 0x03E0, 0x001F, 0},
        {2, 24, 24, 15, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
        {2, 32, 32, 20, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Header h;
        h.imageType = c.imageType;
        h.depth = c.depth;
        h.width = 5;
        h.height = 2;
        h.descriptor = 0x28;  // an attribute-bit count changes nothing
        Decoded d;
        // Stored pixels round up to whole bytes: depth 15 gives (15 + 7) / 8 = 2, so 5 x 2 pixels
        // need 20 bytes.
        DecodeInto(Tga(h).Repeat(0x55, 5 * 2 * ((c.depth + 7) / 8)), d);
        ASSERT_EQ(d.status, kDecodeOk);
        const QmImageDescEx& f = d.Format();
        EXPECT_EQ(f.BitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(f.BytesPerLine, c.bytesPerLine);
        EXPECT_EQ(f.RedMask, c.red);
        EXPECT_EQ(f.GreenMask, c.green);
        EXPECT_EQ(f.BlueMask, c.blue);
        EXPECT_EQ(f.AlphaMask, c.alpha);
    }
}

// Fills a record with a pattern, decodes into it, puts the image fields back by hand and compares
// the whole structure. A decoder that wrote to one more field would leave a byte that no longer
// matches. A new output field must be added to the list of restored ones.
TEST(TgaDecoderTest, OnlyTheImageFieldsOfTheRecordChange) {
    TgaProperties before;
    std::memset(&before, 0xA5, sizeof(before));
    // Size has to be real before the pattern is copied, as it is the one field given a meaningful
    // value for the decoder to read.
    before.Base.Size = sizeof(TgaProperties);
    TgaProperties record = before;
    const Bytes file = Tga(Header{}).Bytes({1, 2, 3});
    ASSERT_EQ(DecodeStatus(DecodeTga(file.data(), file.size(), record.Base)), kDecodeOk);
    // The decoder's pixels are an array the caller owns. This test calls DecodeTga directly and so
    // releases them itself.
    delete[] record.Base.Data;

    TgaProperties restored = record;
    QmImageDescEx& f = restored.Base.Format;
    const QmImageDescEx& b = before.Base.Format;
    f.Width = b.Width;
    f.Height = b.Height;
    f.BytesPerLine = b.BytesPerLine;
    f.BitsPerPixel = b.BitsPerPixel;
    f.RedMask = b.RedMask;
    f.GreenMask = b.GreenMask;
    f.BlueMask = b.BlueMask;
    f.AlphaMask = b.AlphaMask;
    restored.Base.Data = before.Base.Data;
    EXPECT_EQ(std::memcmp(&restored, &before, sizeof(before)), 0);
}

// A 1x1 colour-mapped image whose pixel selects entry 1 of a two-entry map.
Bytes MappedPixel(uint8_t entryBits, const Bytes& entry1) {
    Header h;
    h.imageType = 1;
    h.depth = 8;
    h.colourMapType = 1;
    h.colourMapLength = 2;
    h.entryBits = entryBits;
    // Rounds up to whole bytes: 15 bits give 2, 20 give 3 and 0 gives none. entry1 must have just
    // this length, or the pixel index after the map would be read from the wrong place.
    const size_t entryBytes = (entryBits + 7) / 8;
    // Entry 0 is filled with 0x11 so that choosing it by mistake gives a visibly different colour.
    // The closing byte is the pixel, index 1.
    return Tga(h).Repeat(0x11, entryBytes).Bytes(entry1).Bytes({1});
}

TEST(TgaDecoderTest, ColourMapEntriesWidenToOutputPixels) {
    struct Case {
        uint8_t entryBits;
        Bytes entry;
        Bytes pixel;  // blue, green, red, alpha
    };
    // Entries of 15 and 16 bits are little-endian 5-5-5. {0x21, 0x84} is 0x8421: each channel
    // holds 1, which widens to 1 << 3 = 8, and the top bit does not affect alpha. {0xE0, 0x83} is
    // 0x83E0, green alone at 31, which gives 248.
    const Case cases[] = {
        {15, {0xFF, 0x7F}, {248, 248, 248, 255}},  // five set bits become 248, not 255
        {15, {0xFF, 0xFF}, {248, 248, 248, 255}},  // bit 15 ignored
        {16, {0x00, 0x7C}, {0, 0, 248, 255}},
        {16, {0xE0, 0x83}, {0, 248, 0, 255}},
        {16, {0x21, 0x84}, {8, 8, 8, 255}},
        {24, {1, 2, 3}, {1, 2, 3, 255}},
        {32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {8, {0x42}, {255, 255, 255, 255}},  // entry sizes we do not read leave every index white
        {0, {}, {255, 255, 255, 255}},
        {20, {1, 2, 3}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.entryBits));
        Decoded d;
        DecodeInto(MappedPixel(c.entryBits, c.entry), d);
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.Pixels(), c.pixel);
    }
}

TEST(TgaDecoderTest, PixelValueSelectsEntryOfThatIndex) {
    // The first-entry field is ignored; indices at or past the map's length are white.
    Header h;
    h.imageType = 1;
    h.depth = 8;
    h.colourMapType = 1;
    // Were this offset honoured, index 0 could not select the first stored entry, as the expected
    // pixels demand.
    h.firstEntry = 5;
    h.colourMapLength = 3;
    h.entryBits = 24;
    h.width = 4;
    Decoded small;
    // Three entries of three bytes, then four indices. Index 2 is the last entry, 3 equals the
    // map's length and 255 lies far past it, so both edges of the range are covered.
    DecodeInto(Tga(h).Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}).Bytes({0, 2, 3, 255}), small);
    ASSERT_EQ(small.status, kDecodeOk);
    EXPECT_EQ(small.Pixels(), Concat({{1, 2, 3, 255}, {7, 8, 9, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}));

    // Entries past the 256th are skipped, never selected.
    h.firstEntry = 0;
    h.colourMapLength = 300;
    h.width = 2;
    Tga large(h);
    // Entry i carries its own number, low byte first. Entry 256 would be 0, 1, 7, so if it
    // overwrote slot 0 the green byte of the second pixel would be 1. The full 900 bytes must
    // still be skipped to find the indices.
    for (int i = 0; i < 300; ++i) large.Bytes({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
    Decoded d;
    DecodeInto(large.Bytes({255, 0}), d);
    ASSERT_EQ(d.status, kDecodeOk);
    EXPECT_EQ(d.Pixels(), Concat({{255, 0, 7, 255}, {0, 0, 7, 255}}));
}

TEST(TgaDecoderTest, ColourMapsThatPixelsDoNotUseAreSkipped) {
    // Grey uses its ramp, true-colour its own bytes; a map is skipped even
    // when the colour-map type says there is none.
    struct Case {
        const char* name;
        uint8_t imageType, depth, colourMapType;
        Bytes pixel;
        Bytes expected;
    };
    const Case cases[] = {
        {"grey with a map", 3, 8, 1, {9}, {9, 9, 9, 255}},
        {"grey rle with a map", 11, 8, 1, {0x80, 9}, {9, 9, 9, 255}},
        {"true-colour with a map", 2, 24, 1, {1, 2, 3}, {1, 2, 3}},
        {"true-colour, map type 0", 2, 24, 0, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.imageType = c.imageType;
        h.depth = c.depth;
        h.colourMapType = c.colourMapType;
        h.colourMapLength = 4;
        h.entryBits = 24;
        Decoded d;
        // The map takes 4 x 3 = 12 bytes. If it were not skipped, 0xEE would turn up in the
        // output.
        DecodeInto(Tga(h).Repeat(0xEE, 12).Bytes(c.pixel), d);
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.Pixels(), c.expected);
    }
}

// The three parts put the same file at its exact length, one byte short and four bytes long. Too
// short is refused, while extra bytes at the end change nothing.
TEST(TgaDecoderTest, UncompressedLengthCountsIdAndColourMap) {
    Header h;
    h.idLength = 3;
    h.colourMapLength = 2;  // colour-map type 0, yet 4 bytes to skip
    h.entryBits = 16;
    h.width = 2;
    h.height = 2;
    // Descriptor 0 puts the origin at the bottom left, so the first stored row becomes the last
    // output row.
    h.descriptor = 0;
    const Tga exact = Tga(h).Repeat(0xAA, 3 + 4).Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(exact.Size(), 18u + 3 + 4 + 12);

    Decoded full;
    DecodeInto(exact, full);
    ASSERT_EQ(full.status, kDecodeOk);
    EXPECT_EQ(full.Pixels(), Bytes({7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));  // bottom row stored first

    Bytes shortByOne = exact;
    shortByOne.pop_back();
    Decoded cut;
    DecodeInto(shortByOne, cut);
    EXPECT_EQ(cut.status, kDecodeTruncated);

    Bytes trailing = exact;
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    Decoded longer;
    DecodeInto(trailing, longer);
    ASSERT_EQ(longer.status, kDecodeOk);
    EXPECT_EQ(longer.Pixels(), full.Pixels());
}

// Checks the cause as well as the status, because several causes may map to one status. EXPECT
// keeps the loop going, so one wrong verdict does not hide the rest.
TEST(TgaDecoderTest, RefusalsComeInFieldOrderAndHostileInputsGetTheirCause) {
    for (const VerdictCase& c : tgafixture::Verdicts()) {
        SCOPED_TRACE(c.name);
        Decoded d;
        DecodeInto(c.file, d);
        EXPECT_EQ(d.cause, c.cause);
        EXPECT_EQ(d.status, DecodeStatus(c.cause));
    }
}

// Grey run-length images show what was decoded: each written pixel has
// alpha 255, an unreached one is all zero.
Bytes Grey(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        // A negative value stands for a pixel that was not reached: Grey({5, X}) gives 5, 5, 5,
        // 255, 0, 0, 0, 0.
        if (v < 0) {
            out.insert(out.end(), kUnreached.begin(), kUnreached.end());
        } else {
            out.insert(out.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
        }
    }
    return out;
}

constexpr int X = -1;  // a pixel no packet reached

// Files that decode, each to its own output bytes.
struct PixelCase {
    const char* name;
    Bytes file;
    Bytes expected;
};

// Takes the array by reference so that its length is deduced. An ASSERT here returns from this
// helper only, which skips the remaining cases but not the rest of the calling test.
template <size_t N>
void ExpectPixels(const PixelCase (&cases)[N]) {
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        DecodeInto(c.file, d);
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.Pixels(), c.expected);
    }
}

TEST(TgaDecoderTest, RunLengthDataStopsWithoutError) {
    // A packet is written whole or not at all. With three pixels and one already written, a run of
    // 3 exceeds the 2 left, so neither of those is filled. A raw packet that promises two pixels
    // but has bytes for one is dropped in the same way, and in both cases decoding ends with
    // success.
    const PixelCase cases[] = {
        {"packets cross rows", Tga(GreyRle(2, 2)).Run(3, {5}).Raw(1, {6}), Grey({5, 5, 5, 6})},
        {"run of 128", Tga(GreyRle(130)).Run(128, {1}).Run(2, {2}),
         [] {
             Bytes b;
             for (int i = 0; i < 128; ++i) b = Concat({b, Grey({1})});
             return Concat({b, Grey({2, 2})});
         }()},
        {"data ends early", Tga(GreyRle(3)).Raw(1, {5}), Grey({5, X, X})},
        {"run past the image end writes none of its pixels", Tga(GreyRle(3)).Raw(1, {5}).Run(3, {6}), Grey({5, X, X})},
        {"raw past the image end writes none of its pixels", Tga(GreyRle(3)).Raw(1, {5}).Raw(3, {6, 7, 8}),
         Grey({5, X, X})},
        {"raw cut off by the data end", Tga(GreyRle(3)).Raw(1, {5}).Raw(2, {6}), Grey({5, X, X})},
        {"last packet fits exactly", Tga(GreyRle(2)).Raw(1, {5}).Run(1, {6}), Grey({5, 6})},
        {"header alone at the end", Tga(GreyRle(2)).Raw(1, {5}).Bytes({0x80}), Grey({5, X})},
        {"packets after the image end are ignored", Tga(GreyRle(1)).Raw(1, {5}).Raw(1, {6}), Grey({5})},
    };
    ExpectPixels(cases);
}

TEST(TgaDecoderTest, FooterBoundsRunLengthData) {
    // Footer bytes read as packets would decode to black pixels of alpha 255.
    Bytes noSignature = Tga(GreyRle(4)).Raw(1, {9}).Footer(0, 0);
    // Changing the last byte is enough to spoil the signature, and the footer then counts as
    // ordinary data.
    noSignature.back() = '!';
    // The header takes 18 bytes and each one-pixel packet 2, so offset 22 cuts after two packets
    // and 24 after three. With offset 0xFFFFFFF0 the first footer byte is 0xF0, a run of 113 that
    // does not fit. With 0x7FFFFFFF in the second field, four zero bytes come first and make two
    // black pixels before 0xFF asks for a run of 128.
    const PixelCase cases[] = {
        {"zero offsets end data at the footer", Tga(GreyRle(4)).Raw(1, {9}).Footer(0, 0), Grey({9, X, X, X})},
        {"without the signature data runs to the end", noSignature, Grey({9, 0, 0, 0})},
        {"extension area", Tga(GreyRle(3)).Raw(1, {9}).Raw(1, {8}).Raw(1, {7}).Footer(22, 0), Grey({9, 8, X})},
        {"developer directory", Tga(GreyRle(3)).Raw(1, {9}).Raw(1, {8}).Raw(1, {7}).Footer(0, 22), Grey({9, 8, X})},
        {"developer directory wins", Tga(GreyRle(3)).Raw(1, {9}).Raw(1, {8}).Raw(1, {7}).Footer(22, 24),
         Grey({9, 8, 7})},
        {"limit before the pixel data", Tga(GreyRle(1)).Raw(1, {9}).Footer(10, 0), Grey({X})},
        {"offset 0xFFFFFFF0 clamps to the end", Tga(GreyRle(4)).Raw(1, {9}).Footer(0xFFFFFFF0u, 0), Grey({9, X, X, X})},
        {"offset 0x7FFFFFFF clamps to the end", Tga(GreyRle(4)).Raw(1, {9}).Footer(0, 0x7FFFFFFFu), Grey({9, 0, 0, X})},
    };
    ExpectPixels(cases);
}

TEST(TgaDecoderTest, EmptyImagesDecode) {
    // Gives 0 x 3 and then 3 x 0, so each dimension is zero once. Data must be non-null even
    // though there are no pixels to hold.
    for (uint16_t width : {0, 3}) {
        Header h;
        h.width = width;
        h.height = static_cast<uint16_t>(3 - width);
        Decoded d;
        DecodeInto(Tga(h), d);
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.Format().Width, width);
        EXPECT_EQ(d.Format().Height, 3 - width);
        EXPECT_EQ(d.Format().BytesPerLine, 3 * width);
        EXPECT_TRUE(d.record.Base.Data != nullptr);
    }
}

// Past 16 MiB of output the bytes left must be able to cover the image,
// were every packet a run of 128: 4096 x 1025 grey pixels take 32800 runs.
TEST(TgaDecoderTest, LargeRunLengthImagesNeedBytesThatCouldCoverThem) {
    // 4096 x 1025 x 4 bytes is 16,793,600, just over 16 MiB (16,777,216), so the coverage check
    // applies.
    Tga covered(GreyRle(4096, 1025));
    for (int i = 0; i < 32800; ++i) covered.Run(128, {7});
    const Bytes oneShort(covered.Get().begin(), covered.Get().end() - 1);
    Tga cutByFooter = covered;
    // The directory offset falls on the last byte of the last packet, so the usable data is one
    // byte short although the file itself is longer. The check must count from the footer's limit,
    // not from the file size.
    cutByFooter.Footer(0, 18 + 2 * 32800 - 1);
    Header huge24;
    huge24.imageType = 10;
    huge24.width = 16383;
    huge24.height = 16383;
    const Bytes huge24From21Bytes = Tga(huge24).Run(1, {1, 2});
    ASSERT_EQ(huge24From21Bytes.size(), 21u);

    struct Case {
        const char* name;
        Bytes file;
        int status;
    };
    // 4096 x 1024 pixels make exactly 16 MiB, which is not past the limit, so a single packet is
    // enough there. The 24-bit case asks for 16383 x 16383 x 3 = 805,208,067 bytes.
    const Case cases[] = {
        {"every packet a longest run", covered, kDecodeOk},
        {"one byte short", oneShort, kDecodeTruncated},
        {"the developer directory cuts the last run", cutByFooter, kDecodeTruncated},
        {"16 MiB from one packet", Tga(GreyRle(4096, 1024)).Run(1, {7}), kDecodeOk},
        {"805 MB of 24-bit pixels from 21 bytes", huge24From21Bytes, kDecodeTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        DecodeInto(c.file, d);
        EXPECT_EQ(d.status, c.status);
    }
}

TEST(TgaDecoderTest, UnreachedPixelsAreZero) {
    Header h;
    h.imageType = 10;
    h.depth = 32;
    h.width = 3;
    Decoded d;
    // One pixel of three is written and then the data ends. This covers 32-bit colour, where alpha
    // comes from the file instead of being set to 255.
    DecodeInto(Tga(h).Run(1, {1, 2, 3, 4}), d);
    ASSERT_EQ(d.status, kDecodeOk);
    EXPECT_EQ(d.Pixels(), Concat({{1, 2, 3, 4}, kUnreached, kUnreached}));
}

}  // namespace
