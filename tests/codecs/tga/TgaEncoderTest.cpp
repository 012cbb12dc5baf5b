/*
 * Checks the TGA encoder by comparing whole output images with bytes worked out by hand or by a
 * simple second packer. Each test builds a property record over a pixel vector it owns, encodes it
 * into a memory block and looks at the result, the bytes and sometimes the record afterwards. The
 * record matters because the encoder sets Format.Image when it has to convert the source, so that
 * field shows which route was taken. The output has a fixed capacity of 133% of its pixel bytes,
 * and run-length data that outgrows it yields no image at all. The last test passes the output
 * back through the decoder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/DirectLayout.h"
#include "support/TestFiles.h"
#include "TgaFixture.h"
#include "codecs/tga/TgaCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tgafixture::Concat;

// Describes the caller's pixels without copying them: Data points into the vector, which must
// outlive the record and must not be resized while it is in use. BitDepth 64 asks for 8-bit grey,
// and a nonzero Compress asks for run-length packing.
TgaProperties Record(const QmImageDescEx& layout, Bytes& pixels, int32_t bitDepth, uint32_t compress = 0) {
    TgaProperties p{};
    p.Base.Size = sizeof(TgaProperties);
    p.Base.Format = layout;
    p.Base.Data = pixels.data();
    p.BitDepth = bitDepth;
    p.Compress = compress;
    return p;
}

struct Encoded {
    // Starts at -1, a value distinct from 0, which the encoder returns for no image.
    int result = -1;
    Bytes bytes;  // the image, on success
};

// The record is passed by non-const reference since the encoder may change it, and several tests
// look for that change. The bytes are copied out before the block goes out of scope.
Encoded EncodeToMemory(TgaProperties& properties) {
    Encoded e;
    OutputBlock block;
    e.result = static_cast<int>(EncodeTga(properties, block));
    if (e.result > 0) {
        EXPECT_LE(static_cast<size_t>(e.result), block.Capacity());
        e.bytes.assign(block.Data(), block.Data() + e.result);
    }
    return e;
}

// The 18 header bytes expected for an image without id or colour map. Width and height are stored
// low byte first at offsets 12 and 14, so a width of 300 gives 0x2C, 0x01. The last byte, 0x20,
// marks the top-left origin with no attribute bits, even at 32 bits.
Bytes HeaderOf(uint8_t type, uint16_t width, uint16_t height, uint8_t depth) {
    return {0,
            0,
            type,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(width),
            uint8_t(width >> 8),
            uint8_t(height),
            uint8_t(height >> 8),
            depth,
            0x20};
}

// Gives an empty vector when there is no full header, so a failed encode shows up as a mismatch
// rather than as an iterator past the end.
Bytes PixelData(const Encoded& e) { return e.bytes.size() < 18 ? Bytes() : Bytes(e.bytes.begin() + 18, e.bytes.end()); }

TEST(TgaEncoderTest, FourByTwoAtTwentyFourBitsIsHeaderThenSourceBytes) {
    Bytes pixels(24);
    // The values run from 1 to 162 without repeating, so any swapped or shifted byte is noticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    TgaProperties p = Record(testlayout::Direct(4, 2, 24), pixels, 24);
    // Compared bytewise after the call, which shows that no field was touched, Format.Image
    // included.
    const TgaProperties before = p;
    const Encoded e = EncodeToMemory(p);
    ASSERT_EQ(e.result, 42);
    Bytes expected = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x18, 0x20};
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(e.bytes, expected);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0) << "a source in the output layout is read in place";
}

TEST(TgaEncoderTest, OnePixelAtEveryDepth) {
    // The capacity is 133% of the pixel bytes: one run packet fits only at 32 bits.
    struct Case {
        int32_t bitDepth;
        uint32_t compress;
        int sourceBits;
        Bytes pixel;
        int result;
        Bytes expected;
    };
    // The capacity uses whole-number division on the output's pixel bytes: 2 x 133 / 100 = 2, 3
    // gives 3 and 4 gives 5. A one-pixel packet needs a header byte more than the pixel, so 3 and
    // 4 bytes do not fit but 5 does. Grey has 1 byte of capacity and would need 2. Compress 2
    // gives the same image as 1.
    const Case cases[] = {
        // Bit 15 belongs to no channel of 5-5-5 and is written as 0.
        {16, 0, 16, {0x21, 0x84}, 20, Concat({HeaderOf(2, 1, 1, 16), {0x21, 0x04}})},
        {24, 0, 24, {1, 2, 3}, 21, Concat({HeaderOf(2, 1, 1, 24), {1, 2, 3}})},
        {32, 0, 32, {1, 2, 3, 4}, 22, Concat({HeaderOf(2, 1, 1, 32), {1, 2, 3, 4}})},
        {64, 0, 24, {10, 20, 31}, 19, Concat({HeaderOf(3, 1, 1, 8), {20}})},
        {16, 1, 16, {0x21, 0x84}, 0, {}},
        {24, 1, 24, {1, 2, 3}, 0, {}},
        {32, 1, 32, {1, 2, 3, 4}, 23, Concat({HeaderOf(10, 1, 1, 32), {0x00, 1, 2, 3, 4}})},
        {64, 1, 24, {10, 20, 31}, 0, {}},
        {32, 2, 32, {1, 2, 3, 4}, 23, Concat({HeaderOf(10, 1, 1, 32), {0x00, 1, 2, 3, 4}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BitDepth " + std::to_string(c.bitDepth) + ", Compress " + std::to_string(c.compress));
        Bytes pixel = c.pixel;
        TgaProperties p = Record(testlayout::Direct(1, 1, c.sourceBits), pixel, c.bitDepth, c.compress);
        const Encoded e = EncodeToMemory(p);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.bytes, c.expected);
    }
}

TEST(TgaEncoderTest, RunLengthPacking) {
    // 32-bit pixels named by one letter; each packet lies within one row.
    const Bytes D = {1, 1, 1, 1}, E = {2, 2, 2, 2}, F = {3, 3, 3, 3}, G = {4, 4, 4, 4};
    const Bytes nearE = {2, 2, 2, 9};  // shares three of four bytes with E
    auto repeat = [](const Bytes& px, int n) {
        Bytes out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), px.begin(), px.end());
        return out;
    };
    struct Case {
        const char* name;
        int width, height;
        Bytes pixels;
        Bytes packets;
    };
    // A raw packet ends before a pixel equal to the one before it, so in D E F F G the first F is
    // already written when the repeat is found. The rest, F G, starts with no repeat and becomes a
    // second raw packet. In D E F F F two equal pixels remain, which make the run 0x81. The low
    // seven bits of a packet header hold the count less one.
    const Case cases[] = {
        {"D E F F G", 5, 1, Concat({D, E, F, F, G}), Concat({{0x02}, D, E, F, {0x01}, F, G})},
        {"D E F F F", 5, 1, Concat({D, E, F, F, F}), Concat({{0x02}, D, E, F, {0x81}, F})},
        {"D E E", 3, 1, Concat({D, E, E}), Concat({{0x01}, D, E, {0x00}, E})},
        {"129 equal", 129, 1, repeat(D, 129), Concat({{0xFF}, D, {0x00}, D})},
        {"two rows of two equal", 2, 2, repeat(D, 4), Concat({{0x81}, D, {0x81}, D})},
        {"two rows of 128 equal", 128, 2, repeat(D, 256), Concat({{0xFF}, D, {0xFF}, D})},
        {"last pixel of a row starts no run", 3, 2, Concat({D, E, F, F, F, G}),
         Concat({{0x02}, D, E, F, {0x81}, F, {0x00}, G})},
        {"neighbours sharing some bytes differ", 3, 1, Concat({E, nearE, E}), Concat({{0x02}, E, nearE, E})},
        {"raw packets hold at most 128", 130, 1,
         [&] {
             Bytes b;
             for (int i = 0; i < 130; ++i) b = Concat({b, {uint8_t(i), 0, 0, 0}});
             return b;
         }(),
         [&] {
             Bytes b = {0x7F};
             for (int i = 0; i < 128; ++i) b = Concat({b, {uint8_t(i), 0, 0, 0}});
             return Concat({b, {0x01, 128, 0, 0, 0, 129, 0, 0, 0}});
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels = c.pixels;
        TgaProperties p = Record(testlayout::Direct(c.width, c.height, 32), pixels, 32, 1);
        const Encoded e = EncodeToMemory(p);
        // Must pass before the next lines, which take iterators 18 bytes into the output.
        ASSERT_EQ(e.result, static_cast<int>(18 + c.packets.size()));
        EXPECT_EQ(Bytes(e.bytes.begin(), e.bytes.begin() + 18),
                  HeaderOf(10, uint16_t(c.width), uint16_t(c.height), 32));
        EXPECT_EQ(PixelData(e), c.packets);
    }
}

// Packets made one pixel at a time: raw stretches end before a pixel equal
// to the one before, runs at the first unlike pixel, both at 128.
Bytes PackOnePixelAtATime(const Bytes& pixels, size_t width, size_t height, size_t b) {
    // Serves as the yardstick for the encoder: slow and plain, it looks at one pixel after another
    // and has no capacity limit, so the caller has to apply that itself.
    Bytes out;
    auto same = [&](size_t i, size_t j) { return std::memcmp(&pixels[i * b], &pixels[j * b], b) == 0; };
    for (size_t r = 0; r < height; ++r) {
        for (size_t p = r * width, end = p + width; p < end;) {
            // Bounds a packet by both the longest count and the end of the row, so no packet spans
            // two rows.
            const size_t limit = std::min<size_t>(128, end - p);
            size_t k = 1;
            // The first two pixels decide the kind of packet, and the loop then goes on while each
            // next pixel relates to its predecessor in the same way. With one pixel left in the
            // row, limit is 1 and nothing is compared, which also avoids reading past the last
            // pixel of the image.
            const bool run = limit > 1 && same(p, p + 1);
            while (k < limit && same(p + k, p + k - 1) == run) ++k;
            out.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (k - 1)));
            // A run stores its pixel once, a raw packet stores k of them.
            out.insert(out.end(), pixels.begin() + static_cast<long>(p * b),
                       pixels.begin() + static_cast<long>((p + (run ? 1 : k)) * b));
            p += k;
        }
    }
    return out;
}

// Rows of two colours that differ in one byte only, in stretches of every
// length, so that packet ends fall on every byte of the packer's words.
TEST(TgaEncoderTest, PacketEndsAtEveryOffsetMatchOnePixelAtATime) {
    for (int bits : {16, 24, 32}) {
        const size_t b = static_cast<size_t>(bits / 8);
        for (size_t width : {9u, 17u, 40u, 131u, 300u, 2000u}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            const size_t height = 4;
            Bytes pixels;
            // The sequence depends only on width and depth, so a failure can be repeated. The
            // arithmetic is unsigned and wraps by definition.
            uint32_t state = static_cast<uint32_t>(width * bits);
            for (size_t i = 0; i < width * height;) {
                state = state * 1664525u + 1013904223u;
                // The shift binds tighter than the mask, so this tests four bits of the state.
                // When they are zero the stretch is 200 pixels, long enough to exceed a packet's
                // 128 where the row allows it; otherwise it is 1 to 12.
                const size_t stretch = state >> 24 & 15 ? (state >> 16) % 12 + 1 : 200;
                const bool alternate = state >> 8 & 1;
                for (size_t k = 0; k < stretch && i < width * height; ++k, ++i) {
                    for (size_t c = 0; c < b; ++c) pixels.push_back(0x40);
                    // In an alternating stretch every second pixel differs in a single byte, the
                    // same one throughout, so neighbours are unequal and form raw packets. Neither
                    // 0x40 nor 0x41 sets the top bit, so at 16 bits the output is not altered by
                    // the clearing of bit 15.
                    if (alternate && k % 2) pixels[pixels.size() - 1 - (state >> 4) % b] = 0x41;
                }
            }
            const Bytes want = PackOnePixelAtATime(pixels, width, height, b);
            TgaProperties p = Record(testlayout::Direct(int(width), int(height), bits), pixels, bits, 1);
            const Encoded e = EncodeToMemory(p);
            // The same capacity formula as the encoder's. A packing that is too large must give no
            // image, not a shortened one.
            if (want.size() > 133 * pixels.size() / 100) {
                EXPECT_EQ(e.result, kEncodeNothing);
            } else {
                EXPECT_EQ(PixelData(e), want);
            }
        }
    }
}

// Five 24-bit pixels have 15 bytes and a capacity of 19, but five packets need 20. At 16 bits it
// is 15 against 13, and for grey 10 against 6. Depth 32 is left out because its 25 bytes fit into
// 26.
TEST(TgaEncoderTest, PackingThatOutgrowsTheCapacityEncodesNothing) {
    // One pixel per row: every pixel is a raw packet of its own.
    for (int32_t bitDepth : {16, 24, 64}) {
        SCOPED_TRACE(bitDepth);
        const int bits = bitDepth == 16 ? 16 : 24;
        Bytes pixels(5 * bits / 8, 0x42);
        TgaProperties p = Record(testlayout::Direct(1, 5, bits), pixels, bitDepth, 1);
        EXPECT_EQ(EncodeToMemory(p).result, kEncodeNothing);
    }
}

TEST(TgaEncoderTest, GreyIsTheMeanOfTheThreeChannels) {
    // From a source already in the 24-bit working layout: nothing is
    // converted and the caller's record stays as it was.
    Bytes pixels = {10, 20, 31, 255, 255, 254, 0, 0, 2, 255, 255, 255};
    TgaProperties p = Record(testlayout::Direct(2, 2, 24), pixels, 64);
    const TgaProperties before = p;
    const Encoded e = EncodeToMemory(p);
    ASSERT_EQ(e.result, 22);
    // The mean is rounded down: 61 / 3 gives 20, 764 / 3 gives 254 and 2 / 3 gives 0.
    EXPECT_EQ(e.bytes, Concat({HeaderOf(3, 2, 2, 8), {20, 254, 0, 255}}));
    EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
    EXPECT_EQ(pixels, Bytes({10, 20, 31, 255, 255, 254, 0, 0, 2, 255, 255, 255}));

    pixels = {7, 7, 7, 7, 7, 7, 1, 2, 3, 3, 2, 1};
    // Built after the assignment above, which may move the vector's storage. The last two pixels
    // differ in colour but share the mean 2, so they pack as a run: runs are found in the grey
    // values, not in the source.
    TgaProperties packed = Record(testlayout::Direct(2, 2, 24), pixels, 64, 1);
    const Encoded rle = EncodeToMemory(packed);
    ASSERT_EQ(rle.result, 18 + 4);
    EXPECT_EQ(rle.bytes, Concat({HeaderOf(11, 2, 2, 8), {0x81, 7, 0x81, 2}}));
}

TEST(TgaEncoderTest, OtherLayoutsAreConvertedFirst) {
    // Two blue, green, red, alpha pixels.
    Bytes bgra = {0x08, 0x10, 0xF8, 0x80, 0xFF, 0x00, 0x21, 0x00};
    struct Case {
        const char* name;
        int32_t bitDepth;
        Bytes expected;
    };
    // At 16 bits the first pixel has blue 1, green 2 and red 31: 31 << 10 | 2 << 5 | 1 is 0x7C41,
    // stored low byte first. The greys are 272 / 3 = 90 and 288 / 3 = 96. Source alpha has no part
    // in any of them.
    const Case cases[] = {
        {"32 to 24", 24, {0x08, 0x10, 0xF8, 0xFF, 0x00, 0x21}},
        {"32 to 16", 16, {0x41, 0x7C, 0x1F, 0x10}},
        {"32 to grey", 64, {(0x08 + 0x10 + 0xF8) / 3, (0xFF + 0x00 + 0x21) / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaProperties p = Record(testlayout::Direct(2, 1, 32), bgra, c.bitDepth);
        const Encoded e = EncodeToMemory(p);
        ASSERT_GT(e.result, 5);
        EXPECT_EQ(PixelData(e), c.expected);
        EXPECT_TRUE(p.Base.Format.Image == p.Base.Data) << "the blit reads Data through Format.Image";
        // Conversion must write elsewhere, since the caller still owns these pixels and the next
        // case reads them again.
        EXPECT_EQ(bgra, Bytes({0x08, 0x10, 0xF8, 0x80, 0xFF, 0x00, 0x21, 0x00}));
    }
}

// Format.Image is the witness: null before the call, it equals Data afterwards only when the
// source went through conversion. Each of the three layouts departs from the plain one in another
// way, though the pixels could be read unchanged.
TEST(TgaEncoderTest, LayoutsDifferingInAnyComparedFieldAreConverted) {
    Bytes pixels = {1, 2, 3, 4, 5, 6};
    uint8_t colourMap[4] = {};
    auto withSize = [](QmImageDescEx d) {
        d.Size = kQmImageDescSize + 4;
        return d;
    };
    auto withEntries = [&](QmImageDescEx d) {
        d.ColorMapEntries = 1;
        d.BytesPerColorEntry = 4;
        d.ColorMap = colourMap;
        return d;
    };
    auto withAlpha = [](QmImageDescEx d) {
        d.AlphaMask = 0xFF000000u;
        return d;
    };
    const QmImageDescEx layouts[] = {withSize(testlayout::Direct(2, 1, 24)), withEntries(testlayout::Direct(2, 1, 24)),
                                     withAlpha(testlayout::Direct(2, 1, 24))};
    for (const QmImageDescEx& layout : layouts) {
        TgaProperties p = Record(layout, pixels, 24);
        ASSERT_TRUE(p.Base.Format.Image == nullptr);
        EncodeToMemory(p);
        EXPECT_TRUE(p.Base.Format.Image == p.Base.Data);
    }
    // The unnamed word, ColorMap and Image take no part.
    QmImageDescEx same = testlayout::Direct(2, 1, 24);
    // These fields are set to unusual values on purpose. If the comparison took them in, the
    // source would be converted and Format.Image would no longer be null.
    same.Reserved = 7;
    same.ColorMap = colourMap;
    TgaProperties p = Record(same, pixels, 24);
    const Encoded e = EncodeToMemory(p);
    EXPECT_TRUE(p.Base.Format.Image == nullptr);
    EXPECT_EQ(PixelData(e), pixels);
}

TEST(TgaEncoderTest, GreyDoesNotDependOnRowPadding) {
    // The same three-pixel rows, packed and padded to four-byte multiples;
    // each row's colours share one mean, so the rows also pack as runs.
    Bytes packed = {10, 20, 31, 31, 20, 10, 20, 20, 21, 9, 9, 9, 0, 0, 27, 27, 0, 0};
    Bytes padded = {10, 20, 31, 31, 20, 10, 20, 20, 21, 0, 0, 0, 9, 9, 9, 0, 0, 27, 27, 0, 0, 0, 0, 0};
    for (uint32_t compress : {0u, 1u}) {
        SCOPED_TRACE(compress);
        TgaProperties a = Record(testlayout::Direct(3, 2, 24), packed, 64, compress);
        // The fourth argument gives 12 bytes a line, where three packed pixels take 9. An encoder
        // that ignored it would read the padding zeros as pixels and shift the second row.
        TgaProperties b = Record(testlayout::Direct(3, 2, 24, 12), padded, 64, compress);
        const Encoded fromPacked = EncodeToMemory(a);
        const Encoded fromPadded = EncodeToMemory(b);
        ASSERT_GT(fromPacked.result, 5);
        EXPECT_EQ(fromPadded.bytes, fromPacked.bytes);
        if (!compress) {
            // The first row's pixels each sum to 61 and the second row's to 27, which gives means
            // of 20 and 9.
            EXPECT_EQ(PixelData(fromPacked), Bytes({20, 20, 20, 9, 9, 9}));
        }
    }
}

TEST(TgaEncoderTest, RefusedImagesAndOptionsAllocateNothingAndOpenNoFile) {
    Bytes pixels(64, 1);
    struct Case {
        const char* name;
        QmImageDescEx layout;
        int32_t bitDepth;
        bool nullData;
    };
    // The size is changed after the layout is made, so the other fields still describe one pixel.
    // 65536 is the first value that does not fit the header's 16-bit fields. Such a row would run
    // far past the 64 bytes given, so the refusal has to come before pixels are read.
    QmImageDescEx wide = testlayout::Direct(1, 1, 32);
    wide.Width = 65536;
    QmImageDescEx tall = testlayout::Direct(1, 1, 32);
    tall.Height = 65536;
    QmImageDescEx noBits = testlayout::Direct(2, 2, 32);
    noBits.BitsPerPixel = 0;
    QmImageDescEx tooManyBits = testlayout::Direct(2, 2, 32);
    tooManyBits.BitsPerPixel = 256;
    const Case cases[] = {
        {"width 0", testlayout::Direct(0, 2, 32), 32, false},
        {"negative height", testlayout::Direct(2, -1, 32), 32, false},
        {"BitsPerPixel 0", noBits, 32, false},
        {"BitsPerPixel 256", tooManyBits, 32, false},
        {"BitDepth 8", testlayout::Direct(2, 2, 32), 8, false},
        {"BitDepth 15", testlayout::Direct(2, 2, 32), 15, false},
        {"BitDepth 0", testlayout::Direct(2, 2, 32), 0, false},
        {"null Data", testlayout::Direct(2, 2, 32), 32, true},
        {"width over 65535", wide, 32, false},
        {"height over 65535", tall, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaProperties p = Record(c.layout, pixels, c.bitDepth);
        // Record takes its pointer from the vector, so the null case has to clear it afterwards.
        if (c.nullData) p.Base.Data = nullptr;
        EXPECT_EQ(EncodeToMemory(p).result, 0);
    }
}

TEST(TgaEncoderTest, RoundTripsThroughTheDecoder) {
    // Sources already in the output layout come back byte for byte, but for
    // bit 15 of 5-5-5, written as 0; grey comes back as the ramp of its
    // means.
    for (int width = 1; width <= 5; ++width) {
        for (int32_t bitDepth : {16, 24, 32, 64}) {
            for (uint32_t compress : {0u, 1u}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", BitDepth " + std::to_string(bitDepth) +
                             ", Compress " + std::to_string(compress));
                const int height = 3;
                const int sourceBits = bitDepth == 64 ? 24 : bitDepth;
                const size_t bytesPerPixel = static_cast<size_t>(sourceBits / 8);
                Bytes pixels(static_cast<size_t>(width) * height * bytesPerPixel);
                // Repeats within rows give the packer runs as well as raw stretches.
                for (size_t i = 0; i < pixels.size(); ++i) {
                    const size_t pixel = i / bytesPerPixel;
                    // Pixels come in equal pairs. With an odd width some pairs are split by a
                    // row's end, so the packer also meets equal neighbours that it must not join.
                    pixels[i] = static_cast<uint8_t>((pixel / 2) * 37 + i % bytesPerPixel * 11);
                }
                TgaProperties p = Record(testlayout::Direct(width, height, sourceBits), pixels, bitDepth, compress);
                const Encoded e = EncodeToMemory(p);
                if (e.result == kEncodeNothing) {
                    // At 32 bits the worst packing adds one byte to each four, 125% of the pixel
                    // bytes, which stays under 133%. Smaller pixels can exceed the limit, and
                    // those combinations have nothing to decode.
                    EXPECT_TRUE(compress && bitDepth != 32) << "only run-length output may outgrow its capacity";
                    continue;
                }
                ASSERT_GT(e.result, 5);
                tgafixture::Decoded d;
                tgafixture::DecodeInto(e.bytes, d);
                ASSERT_EQ(d.status, kDecodeOk);
                ASSERT_EQ(d.Format().Width, width);
                ASSERT_EQ(d.Format().Height, height);
                if (bitDepth != 64) {
                    Bytes expected = pixels;
                    if (bitDepth == 16)
                        for (size_t i = 1; i < expected.size(); i += 2) expected[i] &= 0x7F;
                    EXPECT_EQ(d.Pixels(), expected);
                    continue;
                }
                Bytes expected;
                for (size_t j = 0; j < pixels.size(); j += 3) {
                    const uint8_t grey = static_cast<uint8_t>((pixels[j] + pixels[j + 1] + pixels[j + 2]) / 3);
                    // The decoder widens each grey byte to a 32-bit pixel with alpha 255, so three
                    // source bytes correspond to four here.
                    expected.insert(expected.end(), {grey, grey, grey, 255});
                }
                EXPECT_EQ(d.Pixels(), expected);
            }
        }
    }
}

}  // namespace
