/*
 * Builds a list of named BMP byte buffers, each paired with the DecodeCause expected for it;
 * nothing is decoded here. The list grows in three steps: single cases written out, then a table
 * of bad bit-field masks, then a table of compression values that do not suit their header or bit
 * count. Files come from the BmpFixture builders, with fields changed before Build or bytes
 * patched and cut after it. A file can break more than one rule, so an expected cause may also fix
 * which test the decoder makes first.
 */
#pragma once

// BMP files the decoder refuses, each with its cause: the acceptance rules
// in the order of the header's fields, and inputs that have broken careless
// readers.
#include <string>
#include <vector>

#include "BmpFixture.h"
#include "support/VerdictCase.h"

namespace bmpfixture {

inline std::vector<VerdictCase> Verdicts() {
    using C = DecodeCause;
    // Some values are patched into finished bytes, at 10 for the pixel offset and 14 for the
    // header size, because Build would otherwise grow its output to about 4 GiB. RunLength picks
    // the compression from the bit count, so the mismatched RLE cases override it afterwards. In
    // the gap case the palette ends at 70, filler runs to 80 and 3 pixel bytes end the file at 83,
    // one short of the 4-byte row. The two cases without mask room hold 16 bytes after the header,
    // so the pixel offset of 54 is at fault and not the length.
    std::vector<VerdictCase> cases = {
        VerdictCase{"No BM signature",
                    [] {
                        // One 24-bit pixel padded to a 4-byte row is a complete file of 58 bytes,
                        // so the changed signature is its one fault.
                        auto b = Direct(24, 1, 1, {1, 2, 3, 0}).Build();
                        b[1] = 'A';
                        return b;
                    }(),
                    DecodeCause::kNotThisFormat},
        VerdictCase{"Bit count 2", Indexed(2, 1, 1, {0, 0, 0, 0}).Build(), DecodeCause::kBitCount},
        VerdictCase{"Bit count 0", Direct(0, 1, 1, {0, 0, 0, 0}).Build(), DecodeCause::kBitCount},
        VerdictCase{"Bit count 64", Direct(64, 1, 1, std::vector<uint8_t>(8)).Build(), DecodeCause::kBitCount},
        VerdictCase{"16-bit bit fields whose pixels start right after a 40-byte header, leaving no room for masks",
                    With(Direct(16, 1, 1, std::vector<uint8_t>(16)), [](BmpFixture& f) { f.compression = 3; }).Build(),
                    DecodeCause::kMaskRoom},
        VerdictCase{"32-bit bit fields whose pixels start right after a 40-byte header, leaving no room for masks",
                    With(Direct(32, 1, 1, std::vector<uint8_t>(16)), [](BmpFixture& f) { f.compression = 3; }).Build(),
                    DecodeCause::kMaskRoom},
        VerdictCase{"RLE8 on a 4-bit image",
                    With(RunLength(4, 1, 1, {0, 1}), [](BmpFixture& f) { f.compression = 1; }).Build(),
                    DecodeCause::kCompression},
        VerdictCase{"RLE4 on an 8-bit image",
                    With(RunLength(8, 1, 1, {0, 1}), [](BmpFixture& f) { f.compression = 2; }).Build(),
                    DecodeCause::kCompression},
        VerdictCase{"RLE8 on a 24-bit image",
                    With(Direct(24, 1, 1, {0, 1}), [](BmpFixture& f) { f.compression = 1; }).Build(),
                    DecodeCause::kCompression},
        VerdictCase{"A gap before the pixels that pushes the rows past the end",
                    With(Indexed(8, 4, 1, {1, 2, 3}), [](BmpFixture& f) { f.pixelOffset = 80; }).Build(),
                    DecodeCause::kTooShort},
        VerdictCase{"Colours used 0x40000000 runs the palette past the end",
                    With(Indexed(8, 1, 1, {0, 0, 0, 0}), [](BmpFixture& f) { f.colorsUsed = 0x40000000; }).Build(),
                    DecodeCause::kTooShort},
        VerdictCase{"Colours used 0x40000000 where no length test applies (4 GiB of palette wraps to 0 in 32 bits)",
                    With(RunLength(8, 1, 1, {0, 1}), [](BmpFixture& f) { f.colorsUsed = 0x40000000; }).Build(),
                    DecodeCause::kTooShort},
        VerdictCase{"Pixel offset 0xFFFFFFF0",
                    bmpfixture::SetU32(Direct(24, 1, 1, {1, 2, 3, 0}).Build(), 10, 0xFFFFFFF0),
                    DecodeCause::kPixelOffset},
        VerdictCase{"Header size 0",
                    With(Direct(24, 1, 1, {1, 2, 3, 0}), [](BmpFixture& f) { f.headerSize = 0; }).Build(),
                    DecodeCause::kHeaderSize},
        VerdictCase{"Header size 66",
                    With(Direct(24, 1, 1, {1, 2, 3, 0}), [](BmpFixture& f) { f.headerSize = 66; }).Build(),
                    DecodeCause::kHeaderSize},
        VerdictCase{"Header size 100",
                    With(Direct(24, 1, 1, {1, 2, 3, 0}), [](BmpFixture& f) { f.headerSize = 100; }).Build(),
                    DecodeCause::kHeaderSize},
        VerdictCase{"Header size 128",
                    With(Direct(24, 1, 1, {1, 2, 3, 0}), [](BmpFixture& f) { f.headerSize = 128; }).Build(),
                    DecodeCause::kHeaderSize},
        VerdictCase{"Header size 0xFFFFFFF0",
                    bmpfixture::SetU32(Direct(24, 1, 1, {1, 2, 3, 0}).Build(), 14, 0xFFFFFFF0),
                    DecodeCause::kHeaderSize},
        VerdictCase{"Width 0x7FFFFFFF", Direct(24, 0x7FFFFFFF, 1, {1, 2, 3, 0}).Build(), DecodeCause::kOverSizeLimit},
        VerdictCase{"Width 0x7FFFFFFF with height 0 still cannot give a row pitch",
                    Direct(32, 0x7FFFFFFF, 0, {}).Build(), DecodeCause::kOverSizeLimit},
        VerdictCase{"Height INT32_MIN", Direct(24, 1, INT32_MIN, {1, 2, 3, 0}).Build(),
                    DecodeCause::kHeightWithoutSize},
        VerdictCase{"Negative width", Direct(24, -1, 1, {1, 2, 3, 0}).Build(), DecodeCause::kNegativeWidth},
        VerdictCase{"Zero width in a run-length mode", RunLength(8, 0, 4, {0, 1}).Build(),
                    DecodeCause::kRunLengthWidthZero},
        VerdictCase{"Width and height whose product overflows 32 bits",
                    Direct(24, 0x10000, 0x10000, {1, 2, 3, 0}).Build(), DecodeCause::kOverSizeLimit},
        VerdictCase{"A 32767 x 32767 RLE8 image with a two-byte stream is over the size limit",
                    RunLength(8, 32767, 32767, {0, 1}).Build(), DecodeCause::kOverSizeLimit},
        VerdictCase{"Ten bytes: shorter than the file header",
                    [] {
                        auto b = Direct(24, 1, 1, {1, 2, 3, 0}).Build();
                        // The file header takes 14 bytes, so the cut falls inside it, before the
                        // pixel offset field.
                        b.resize(10);
                        return b;
                    }(),
                    DecodeCause::kTooShort},
        VerdictCase{"Shorter than the info header",
                    [] {
                        auto b = Direct(24, 1, 1, {1, 2, 3, 0}).Build();
                        // The info header runs from 14 to 54. The cut keeps its first 26 bytes,
                        // which include the size, the bit count and the compression.
                        b.resize(40);
                        return b;
                    }(),
                    DecodeCause::kTooShort},
        VerdictCase{"Shorter than the 64-byte header's unread tail",
                    [] {
                        auto b = With(Direct(24, 1, 1, {}), [](BmpFixture& f) { f.headerSize = 64; }).Build();
                        // The 64-byte header ends at 78. The 40-byte body, up to 54, is whole, so
                        // a reader that tests the length of that body alone would let this file
                        // through.
                        b.resize(70);
                        return b;
                    }(),
                    DecodeCause::kTooShort},
        VerdictCase{"Shorter than the 124-byte header's unread tail",
                    [] {
                        auto b = With(Direct(24, 1, 1, {}), [](BmpFixture& f) { f.headerSize = 124; }).Build();
                        // The header ends at 138. Both the 40-byte body and the room for four
                        // masks, which ends at 70, lie before the cut.
                        b.resize(130);
                        return b;
                    }(),
                    DecodeCause::kTooShort},
        VerdictCase{"Masks cut off after a 40-byte header",
                    [] {
                        auto b = With(Direct(16, 1, 1, {0, 0, 0, 0}), [](BmpFixture& f) {
                                     f.compression = 3;
                                     // Build puts the three masks at 54 to 66 and sets the pixel
                                     // offset to 66, so there is room for them by the header's
                                     // account. That makes the expected cause kTooShort and not
                                     // kMaskRoom.
                                     f.masks = {0xF800, 0x07E0, 0x001F};
                                 }).Build();
                        // Leaves the red mask and half of the green one.
                        b.resize(60);
                        return b;
                    }(),
                    DecodeCause::kTooShort},
        VerdictCase{"Palette cut short",
                    [] {
                        auto b = Indexed(8, 1, 1, {}).Build();
                        // The four palette entries take 54 to 70; the cut leaves one and a half of
                        // them.
                        b.resize(60);
                        return b;
                    }(),
                    DecodeCause::kTooShort}
    };
    // Masks that name no channels.
    struct Masks {
        const char* name;
        // Kept as a fixture and built in the loop below, so that a row of the table shows the
        // masks themselves.
        BmpFixture file;
        DecodeCause cause;
    };
    // Masks are in the order red, green, blue, alpha. The overlapping pairs share the bit 0x0800
    // and the bit 0x0001. Red 0xF100 has a gap and also shares 0x0100 with green, so its expected
    // cause means that the one-run test decides before the overlap test. Alpha 0x18000 is a single
    // run that starts at the free bit 15 and crosses into bit 16. With compression 6 after a
    // 40-byte header, four masks would need the bytes up to 70, but the pixels start at 66.
    const Masks masks[] = {
        {"Bit fields: red and green overlap", BitFields(40, 3, 16, {0xF800, 0x0FE0, 0x001F}), C::kMaskOverlap},
        {"Bit fields: alpha overlaps blue", BitFields(56, 3, 16, {0x7C00, 0x03E0, 0x001F, 0x0001}), C::kMaskOverlap},
        {"Bit fields: red is two runs", BitFields(40, 3, 16, {0xF100, 0x07E0, 0x001F}), C::kMaskNotOneRun},
        {"Bit fields: alpha is two runs", BitFields(124, 6, 32, {0xFF0000, 0xFF00, 0xFF, 0x81000000}),
         C::kMaskNotOneRun},
        {"Bit fields: red above 16 bits", BitFields(40, 3, 16, {0x1F0000, 0x07E0, 0x001F}), C::kMaskAboveBitCount},
        {"Bit fields: alpha above 16 bits", BitFields(108, 3, 16, {0x7C00, 0x03E0, 0x001F, 0x18000}),
         C::kMaskAboveBitCount},
        {"Bit fields: no colour, only alpha", BitFields(124, 3, 32, {0, 0, 0, 0xFF000000}), C::kNoColourMask},
        {"Bit fields: compression 6 with room for three masks only", BitFields(40, 6, 32, {0xFF0000, 0xFF00, 0xFF}),
         C::kMaskRoom},
        {"Bit fields: compression 3 under the 64-byte header", BitFields(64, 3, 16, {}), C::kCompression},
        {"Bit fields: compression 6 under the 64-byte header", BitFields(64, 6, 32, {}), C::kCompression},
    };
    for (const Masks& m : masks) cases.push_back({m.name, m.file.Build(), m.cause});
    // Data that is not rows, whatever the bytes would cover.
    struct Compression {
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t compression;
    };
    // Compression 3 appears here at 1 bit under the 64-byte header; the mask table above covers
    // that header at 16 bits.
    const Compression compressions[] = {
        {40, 24, 4},  {124, 8, 4}, {40, 24, 5}, {108, 32, 5}, {40, 8, 7},
        {40, 24, 11}, {40, 4, 13}, {40, 8, 99}, {64, 1, 3},   {64, 24, 4},
    };
    for (const Compression& c : compressions) {
        // The 64 bytes are more than any of these images needs as plain rows: 2 x 2 at 32 bits
        // takes 16. A refusal for length would therefore be a wrong verdict. Bit counts up to 8
        // also get the four-entry palette.
        BmpFixture f = c.bitCount <= 8 ? Indexed(c.bitCount, 2, 2, std::vector<uint8_t>(64, 1))
                                       : Direct(c.bitCount, 2, 2, std::vector<uint8_t>(64, 1));
        // Set before Build, which works out the pixel offset from the header size.
        f.headerSize = c.headerSize;
        f.compression = c.compression;
        // The name is put together from the table row, for example "40-byte header, 24 bits,
        // compression 4", so a new row needs no text of its own but must differ from the others to
        // be told apart.
        cases.push_back({std::to_string(c.headerSize) + "-byte header, " + std::to_string(c.bitCount) +
                             " bits, compression " + std::to_string(c.compression),
                         f.Build(), C::kCompression});
    }
    return cases;
}

}  // namespace bmpfixture
