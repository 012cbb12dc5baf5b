/*
 * Builds small BMP files in memory, runs the decoder on them and checks status, format fields and
 * pixels. Helpers such as Direct, Indexed, RunLength and BitFields give a BmpFixture, With or the
 * test itself adjusts its fields, and Build turns it into file bytes that Decode reads. Most
 * accepted files are rows of DecodeTable, which puts them through one test body, and RefusalTable
 * does the same for files the decoder must refuse. Separate tests cover what a row cannot express:
 * exact file lengths, fields that must stay untouched, channel masks and odd pixel offsets.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "BmpFixture.h"
#include "BmpVerdicts.h"

namespace {

using bmpfixture::BitFields;
using bmpfixture::BmpFixture;
using bmpfixture::Decode;
using bmpfixture::Direct;
using bmpfixture::Indexed;
using bmpfixture::kPalette;
using bmpfixture::PaddedRows;
using bmpfixture::RunLength;
using bmpfixture::With;

// What palette entry i decodes to: blue, green, red, 255 in memory.
uint32_t Entry(int i) { return 0xFF000000u | kPalette[i]; }

// One row of a decode table: the file's bytes and what must come out of them. The members with
// defaults describe the image, so a row for a refused file could stop after the status.
struct DecodeCase {
    // Free text with spaces and punctuation is fine here: the suites pass no name generator, so
    // GoogleTest numbers the tests, and this text appears only when the parameter is printed.
    const char* name;
    std::vector<uint8_t> bytes;
    // The tables write 0 for a file that must decode; the test body compares this with kDecodeOk
    // to choose between its two branches.
    int status;
    int width = 0;
    // The height the decoder reports, which is positive even for a top-down file: a stored height
    // of -2 is expected back as 2.
    int height = 0;
    // The depth of the output, not of the file. Images with 1, 4 or 8 bits come out as 32-bit
    // colours, while 16, 24 and 32 bits stay as they are.
    int bitsPerPixel = 0;
    // One value per pixel whatever the depth, with unused high bytes 0: the 24-bit bytes 1, 2, 3
    // in file order are written 0x030201. Padding never appears, and an image without pixels
    // leaves the list empty.
    std::vector<uint32_t> pixels = {};  // top row first
};

// GoogleTest finds this overload through the parameter's namespace. Without it a failing row would
// be shown as a dump of the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Shared by the uncompressed, RLE8, RLE4 and hostile-file suites. Each row runs as a test of its
// own, so a failing row does not hide the ones after it.
class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesStatusAndPixels) {
    const DecodeCase& c = GetParam();
    bmpfixture::Decoded d = Decode(c.bytes);
    // Stops on a wrong status, because the checks below depend on which of the two outcomes took
    // place.
    ASSERT_EQ(d.status, c.status);
    // A refused file must leave no pixel buffer behind, and its format fields are not examined.
    if (c.status != kDecodeOk) {
        EXPECT_EQ(d.data.get(), nullptr);
        return;
    }
    const QmImageDescEx& f = d.Format();
    EXPECT_EQ(f.Width, c.width);
    EXPECT_EQ(f.Height, c.height);
    EXPECT_EQ(f.BitsPerPixel, c.bitsPerPixel);
    // Output rows are packed without padding. A 24-bit row of 2 pixels takes 6 bytes here,
    // although the file stores it in 8.
    EXPECT_EQ(f.BytesPerLine, c.width * c.bitsPerPixel / 8);
    // Guards the pixel read that follows. It applies to empty images as well: a width or height of
    // 0 must still give a buffer that is not null.
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.Pixels(), c.pixels);
}

// Fills row padding and unused low bits. With all bits set, a padding byte taken for pixels gives
// index 1 at 1 bit and index 15, beyond the four-entry palette, at 4 bits, so a slip in the row
// stride shows up in the result.
const uint8_t kGarbage = 0xFF;

// Stored rows run bottom first unless the height is negative, so the second stored row usually
// heads the expected list. In the 1-bit row, 0xA0 starts with bits 101 and 0x60 with 011; the
// picture therefore reads 0, 1, 1 on top and 1, 0, 1 below. In the 4-bit row, 0x30 0x1F gives 3,
// 0, 1 for the bottom, and the last F is the unused nibble of an odd width.
INSTANTIATE_TEST_SUITE_P(
    Uncompressed, DecodeTable,
    testing::Values(
        DecodeCase{"Bottom-up 24-bit rows come out top first",
                   Direct(24, 2, 2, PaddedRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}})).Build(),
                   0,
                   2,
                   2,
                   24,
                   {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
        DecodeCase{"Top-down 24-bit keeps its order and reports a positive height",
                   Direct(24, 2, -2, PaddedRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}})).Build(),
                   0,
                   2,
                   2,
                   24,
                   {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
        DecodeCase{"1-bit rows of 3 pixels are 4 bytes apart, leftmost pixel in the top bit",
                   Indexed(1, 3, 2, {0xA0, kGarbage, kGarbage, kGarbage, 0x60, kGarbage, kGarbage, kGarbage}).Build(),
                   0,
                   3,
                   2,
                   32,
                   {Entry(0), Entry(1), Entry(1), Entry(1), Entry(0), Entry(1)}},
        DecodeCase{"4-bit odd width takes the high nibble first and ignores the last low nibble",
                   Indexed(4, 3, 2, {0x30, 0x1F, kGarbage, kGarbage, 0x12, 0x3F, kGarbage, kGarbage}).Build(),
                   0,
                   3,
                   2,
                   32,
                   {Entry(1), Entry(2), Entry(3), Entry(3), Entry(0), Entry(1)}},
        DecodeCase{"8-bit indices beyond the colours used decode to 0",
                   With(Indexed(8, 4, 1, {0, 1, 2, 255}),
                        [](BmpFixture& f) {
                            // Index 2 would be a real colour in the default four-entry palette, so
                            // lowering the count to two puts it just past the end. Such a pixel
                            // becomes 0 in all four bytes, alpha included, which sets it apart
                            // from opaque black, 0xFF000000.
                            f.colorsUsed = 2;
                            // Shrinks the stored palette along with the count, so the file holds
                            // exactly the entries its header announces.
                            f.palette.resize(2);
                        })
                       .Build(),
                   0,
                   4,
                   1,
                   32,
                   {Entry(0), Entry(1), 0, 0}},
        DecodeCase{"Colours used 0 means a full palette of 2^bits entries",
                   With(Indexed(4, 2, 1, PaddedRows({{0x3F}})),
                        [](BmpFixture& f) {
                            // With 4 bits per pixel, 0 has to be read as 16 entries. Taken
                            // literally it would leave no colours, and both pixels would decode to
                            // 0.
                            f.colorsUsed = 0;
                            // Keeps the first four colours and fills entries 4 to 15 with
                            // 0x010203. The pixel byte 0x3F then picks entry 3 and entry 15, the
                            // last one, which proves that the palette is read to its end.
                            f.palette.resize(16, 0x010203);
                        })
                       .Build(),
                   0,
                   2,
                   1,
                   32,
                   {Entry(3), 0xFF010203}},
        DecodeCase{"12-byte header: 3-byte palette entries, rows bottom first",
                   With(Indexed(1, 2, 2, {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
                        [](BmpFixture& f) {
                            // This short header has no colours-used field, so the palette size
                            // follows from the bit depth alone: two entries at 1 bit.
                            f.headerSize = 12;
                            // Cuts the default four entries to the two that a 1-bit image has, as
                            // extra ones would lie where the rows are expected to begin.
                            f.palette.resize(2);
                        })
                       .Build(),
                   0,
                   2,
                   2,
                   32,
                   {Entry(1), Entry(0), Entry(0), Entry(1)}},
        DecodeCase{"64-byte header reads like a 40-byte one",
                   With(Indexed(8, 2, 1, PaddedRows({{2, 3}})), [](BmpFixture& f) { f.headerSize = 64; }).Build(),
                   0,
                   2,
                   1,
                   32,
                   {Entry(2), Entry(3)}},
        DecodeCase{"52-byte header reads like a 40-byte one, its palette after it",
                   With(Indexed(4, 2, 1, PaddedRows({{0x21}})), [](BmpFixture& f) { f.headerSize = 52; }).Build(),
                   0,
                   2,
                   1,
                   32,
                   {Entry(2), Entry(1)}},
        DecodeCase{"124-byte header reads like a 40-byte one, its palette after it",
                   With(Indexed(8, 2, 1, PaddedRows({{3, 1}})), [](BmpFixture& f) { f.headerSize = 124; }).Build(),
                   0,
                   2,
                   1,
                   32,
                   {Entry(3), Entry(1)}},
        DecodeCase{"16-bit pixels pass through, top bit included",
                   Direct(16, 2, 1, {0xFF, 0x7F, 0x01, 0x80}).Build(),
                   0,
                   2,
                   1,
                   16,
                   {0x7FFF, 0x8001}},
        DecodeCase{"32-bit keeps the fourth byte as alpha",
                   Direct(32, 2, 1, {0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x80}).Build(),
                   0,
                   2,
                   1,
                   32,
                   {0x00112233, 0x80445566}},
        DecodeCase{"24-bit with compression 3 is read as uncompressed",
                   With(Direct(24, 1, 1, {1, 2, 3, 0}), [](BmpFixture& f) { f.compression = 3; }).Build(),
                   0,
                   1,
                   1,
                   24,
                   {0x030201}},
        DecodeCase{"8-bit with compression 3 is read as uncompressed",
                   With(Indexed(8, 1, 1, {1, 0, 0, 0}), [](BmpFixture& f) { f.compression = 3; }).Build(),
                   0,
                   1,
                   1,
                   32,
                   {Entry(1)}},
        DecodeCase{"Zero width gives an empty image", Direct(24, 0, 3, {}).Build(), 0, 0, 3, 24, {}},
        DecodeCase{"Zero height gives an empty image", Indexed(8, 5, 0, {}).Build(), 0, 5, 0, 32, {}},
        DecodeCase{"A gap before the pixel offset is skipped",
                   With(Indexed(8, 1, 1, {2, 0, 0, 0}), [](BmpFixture& f) { f.pixelOffset = 100; }).Build(),
                   0,
                   1,
                   1,
                   32,
                   {Entry(2)}}));

// A refusal names its cause and writes nothing.
class RefusalTable : public testing::TestWithParam<VerdictCase> {};

// The expected status is derived from the expected cause, so a row needs to state only the cause.
// All three checks are EXPECTs because none of them reads through the result, and one run then
// shows every mismatch.
TEST_P(RefusalTable, NamesItsCause) {
    const VerdictCase& c = GetParam();
    bmpfixture::Decoded d = Decode(c.file);
    EXPECT_EQ(d.cause, c.cause);
    EXPECT_EQ(d.status, DecodeStatus(c.cause));
    EXPECT_EQ(d.data.get(), nullptr);
}

// ValuesIn copies the list it is given, so the cases outlive the call that returns them. Adding a
// verdict there adds a test here without touching this file.
INSTANTIATE_TEST_SUITE_P(Verdicts, RefusalTable, testing::ValuesIn(bmpfixture::Verdicts()));

// A 1 x 1 1-bit image with two palette entries needs 62.125 bytes by the
// length test: refused at 62, accepted at 63 (its only row has no padding
// to read).
TEST(BmpDecoderTest, LengthTestCountsFractionalBytes) {
    // The sum is 14 bytes of file header, 40 of info header, 2 * 4 of palette and one pixel of 1
    // bit, or 0.125 byte. Whole-number division would turn that last part into 0 and accept 62
    // bytes.
    BmpFixture f = Indexed(1, 1, 1, {0x80});
    // The default palette has four entries; cutting both the palette and the count to two is what
    // brings the file down to 63 bytes.
    f.palette.resize(2);
    f.colorsUsed = 2;
    std::vector<uint8_t> bytes = f.Build();
    // Pins the fixture's layout first. If Build began to add padding or other bytes, the lengths
    // 62 and 63 below would no longer sit on either side of the limit.
    ASSERT_EQ(bytes.size(), 63u);
    // Passes the same buffer with a shorter length, so the pixel byte exists in memory but lies
    // outside what the decoder is told it may read.
    EXPECT_EQ(Decode(bytes.data(), 62).status, kDecodeTruncated);
    bmpfixture::Decoded d = Decode(bytes);
    ASSERT_EQ(d.status, kDecodeOk);
    EXPECT_EQ(d.Pixels(), std::vector<uint32_t>{Entry(1)});

    // The test counts headers and palette, not the offset: pixels read from
    // inside the palette pass it at 63 bytes and fail at 62.
    f.pixels = {0};
    // 54 is 14 + 40, the first byte after the headers. The file keeps its 63 bytes and its two
    // palette entries, so the limit stays at 62.125 while the offset alone moves; from here on
    // only the status is compared.
    f.pixelOffset = 54;
    bytes = f.Build();
    ASSERT_EQ(bytes.size(), 63u);
    EXPECT_EQ(Decode(bytes.data(), 62).status, kDecodeTruncated);
    EXPECT_EQ(Decode(bytes).status, kDecodeOk);
}

// 4 x 3 RLE8 images with the four-entry palette; stream rows are stored
// bottom first, so the expected rows read bottom row last.
INSTANTIATE_TEST_SUITE_P(
    Rle8, DecodeTable,
    testing::Values(DecodeCase{"End of bitmap first leaves every pixel at palette entry 0",
                               RunLength(8, 2, 2, {0, 1}).Build(), 0, 2, 2, 32, std::vector<uint32_t>(4, Entry(0))},
                    DecodeCase{"Encoded runs and end of line",
                               RunLength(8, 4, 3, {4, 1, 0, 0, 2, 2, 0, 0, 1, 3, 0, 1}).Build(),
                               0,
                               4,
                               3,
                               32,
                               {Entry(3), Entry(0), Entry(0), Entry(0),  //
                                Entry(2), Entry(2), Entry(0), Entry(0),  //
                                Entry(1), Entry(1), Entry(1), Entry(1)}},
                    DecodeCase{"Delta moves right and up, writing nothing",
                               RunLength(8, 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}).Build(),
                               0,
                               4,
                               3,
                               32,
                               {Entry(0), Entry(0), Entry(0), Entry(0),  //
                                Entry(0), Entry(0), Entry(0), Entry(2),  //
                                Entry(1), Entry(0), Entry(0), Entry(0)}},
                    DecodeCase{"Absolute run with its pad byte",
                               RunLength(8, 4, 1, {0, 3, 1, 2, 3, 9, 1, 1, 0, 1}).Build(),
                               0,
                               4,
                               1,
                               32,
                               {Entry(1), Entry(2), Entry(3), Entry(1)}},
                    DecodeCase{"An encoded run stops at the end of its row",
                               RunLength(8, 4, 2, {6, 1, 0, 0, 1, 2, 0, 1}).Build(),
                               0,
                               4,
                               2,
                               32,
                               {Entry(2), Entry(0), Entry(0), Entry(0),  //
                                Entry(1), Entry(1), Entry(1), Entry(1)}},
                    DecodeCase{"A pad run after a full row writes nothing",
                               RunLength(8, 4, 2, {4, 1, 3, 3, 0, 0, 4, 2, 3, 3, 0, 0, 0, 1}).Build(),
                               0,
                               4,
                               2,
                               32,
                               {Entry(2), Entry(2), Entry(2), Entry(2),  //
                                Entry(1), Entry(1), Entry(1), Entry(1)}},
                    DecodeCase{"An absolute run is cut at the row end but its bytes are consumed",
                               RunLength(8, 4, 2, {0, 6, 1, 1, 1, 1, 2, 2, 0, 0, 1, 3, 0, 1}).Build(),
                               0,
                               4,
                               2,
                               32,
                               {Entry(3), Entry(0), Entry(0), Entry(0),  //
                                Entry(1), Entry(1), Entry(1), Entry(1)}},
                    DecodeCase{"End of line at the start of a row changes nothing",
                               RunLength(8, 2, 2, {2, 1, 0, 0, 0, 0, 1, 2, 0, 1}).Build(),
                               0,
                               2,
                               2,
                               32,
                               {Entry(2), Entry(0), Entry(1), Entry(1)}},
                    DecodeCase{"A run past the end of the image is cut at the last row's end",
                               RunLength(8, 2, 2, {0, 2, 0, 1, 9, 3}).Build(),
                               0,
                               2,
                               2,
                               32,
                               {Entry(3), Entry(3), Entry(0), Entry(0)}},
                    DecodeCase{"Indices beyond the palette decode to 0",
                               RunLength(8, 2, 1, {1, 4, 0, 3, 200, 0, 0, 0}).Build(),
                               0,
                               2,
                               1,
                               32,
                               {0, 0}},
                    DecodeCase{"A stream that ends without an end code leaves the rest at entry 0",
                               RunLength(8, 2, 2, {1, 1}).Build(),
                               0,
                               2,
                               2,
                               32,
                               {Entry(0), Entry(0), Entry(1), Entry(0)}},
                    DecodeCase{"An absolute run longer than the bytes left ends decoding",
                               RunLength(8, 4, 1, {1, 2, 0, 5, 1, 1, 1, 1}).Build(),
                               0,
                               4,
                               1,
                               32,
                               {Entry(2), Entry(0), Entry(0), Entry(0)}},
                    DecodeCase{"Top-down RLE8 is not flipped",
                               RunLength(8, 1, -2, {1, 1, 0, 0, 1, 2, 0, 1}).Build(),
                               0,
                               1,
                               2,
                               32,
                               {Entry(1), Entry(2)}}));

// 6 x 2 RLE4 images with the four-entry palette.
INSTANTIATE_TEST_SUITE_P(
    Rle4, DecodeTable,
    testing::Values(DecodeCase{"Encoded runs alternate nibbles, high first, and stop at the row end",
                               RunLength(4, 6, 2, {3, 0x12, 5, 0x31, 0, 0, 8, 0x23, 0, 1}).Build(),
                               0,
                               6,
                               2,
                               32,
                               {Entry(2), Entry(3), Entry(2), Entry(3), Entry(2), Entry(3),  //
                                Entry(1), Entry(2), Entry(1), Entry(3), Entry(1), Entry(3)}},
                    DecodeCase{"Absolute runs read nibbles high first and pad to an even offset",
                               RunLength(4, 6, 1, {0, 5, 0x12, 0x31, 0x2F, 0xFF, 1, 0x30, 0, 1}).Build(),
                               0,
                               6,
                               1,
                               32,
                               {Entry(1), Entry(2), Entry(3), Entry(1), Entry(2), Entry(3)}},
                    DecodeCase{"An absolute run cut at the row end skips its remaining bytes",
                               RunLength(4, 6, 2, {0, 8, 0x12, 0x31, 0x23, 0x11, 2, 0x22, 0, 0, 1, 0x30, 0, 1}).Build(),
                               0,
                               6,
                               2,
                               32,
                               {Entry(3), Entry(0), Entry(0), Entry(0), Entry(0), Entry(0),  //
                                Entry(1), Entry(2), Entry(3), Entry(1), Entry(2), Entry(3)}},
                    DecodeCase{"Each nibble is tested against the palette on its own",
                               With(RunLength(4, 2, 1, {2, 0x15, 0, 1}),
                                    [](BmpFixture& f) {
                                        // The byte 0x15 holds the indices 1 and 5. With two
                                        // colours the first is valid and the second is not, so one
                                        // run has to give a real colour followed by 0; testing the
                                        // byte as a whole would spoil the first pixel too.
                                        f.colorsUsed = 2;
                                        f.palette.resize(2);
                                    })
                                   .Build(),
                               0,
                               2,
                               1,
                               32,
                               {Entry(1), 0}},
                    DecodeCase{"A truncated absolute run ends decoding",
                               RunLength(4, 6, 1, {1, 0x10, 0, 6, 0x12}).Build(),
                               0,
                               6,
                               1,
                               32,
                               {Entry(1), Entry(0), Entry(0), Entry(0), Entry(0), Entry(0)}}));

// Hostile files a careful decoder still decodes.
INSTANTIATE_TEST_SUITE_P(
    HostileButDecoded, DecodeTable,
    testing::Values(DecodeCase{"Pixel offset pointing into the header reads header bytes as pixels",
                               With(Indexed(8, 2, 1, {0, 0}), [](BmpFixture& f) { f.pixelOffset = 0; }).Build(),
                               0,
                               2,
                               1,
                               32,
                               {0, 0}},  // 'B' and 'M' are beyond the four-entry palette
                    DecodeCase{"Absolute run 00 FF on a 4-pixel row", RunLength(8, 4, 1, {0, 0xFF, 1, 2, 3}).Build(), 0,
                               4, 1, 32, std::vector<uint32_t>(4, Entry(0))},
                    DecodeCase{"Delta 00 02 FF FF jumps past the image",
                               RunLength(8, 4, 2, {1, 1, 0, 2, 0xFF, 0xFF, 4, 2}).Build(),
                               0,
                               4,
                               2,
                               32,
                               {Entry(0), Entry(0), Entry(0), Entry(0), Entry(1), Entry(0), Entry(0), Entry(0)}}));

// No rows to write, however many the header claims: an empty image, at once.
TEST(BmpDecoderTest, ZeroWidthWithTwoBillionRowsIsEmpty) {
    // 0x7FFFFFFF is the largest height a signed 32-bit field can hold. As each row is 0 bytes
    // long, the claim adds nothing to the file length needed, and a decoder that still stepped
    // through the rows would make this test crawl.
    BmpFixture f = Indexed(8, 0, 0x7FFFFFFF, {});
    bmpfixture::Decoded d = Decode(f.Build());
    ASSERT_EQ(d.status, kDecodeOk);
    EXPECT_EQ(d.Format().Width, 0);
    // The claimed height is reported unchanged: an empty image keeps its dimensions instead of
    // collapsing to 0 x 0.
    EXPECT_EQ(d.Format().Height, 0x7FFFFFFF);
    EXPECT_EQ(d.Format().BytesPerLine, 0);
}

// Only the pixel fields and Data change.
TEST(BmpDecoderTest, WritesOnlyThePixelFields) {
    // The record is filled with recognisable values before decoding, and afterwards the whole of
    // it must equal a copy in which only the permitted fields were changed.
    BmpProperties before = bmpfixture::EmptyRecord();
    before.Base.ReaderGuid[0] = 0x1234;
    before.Base.Format.Reserved = 0;
    before.Base.Format.BytesPerColorEntry = 3;
    before.Base.Format.ColorMapEntries = 7;
    // The address of a local gives both pointers a value that is neither null nor one the decoder
    // could produce, so replacing or clearing either of them is noticed.
    uint8_t marker = 0;
    before.Base.Format.ColorMap = &marker;
    before.Base.Format.Image = &marker;
    // BitDepth sits in the outer record, beyond the Base part that the decoder is handed, so a
    // change here would mean a write past that part.
    before.BitDepth = 9;

    // Decoding works on a copy, which leaves the starting record intact as the base for the
    // expected one below.
    BmpProperties decoded = before;
    const std::vector<uint8_t> good = Direct(16, 1, 1, {0xFF, 0x7F, 0, 0}).Build();
    // Calls DecodeBmp directly, because the test has to choose what the record holds before the
    // call.
    ASSERT_EQ(DecodeStatus(DecodeBmp(good.data(), good.size(), decoded.Base)), kDecodeOk);
    // The decoder hands the pixel buffer over as a raw pointer and the caller must free it with
    // delete[], which the array form of unique_ptr does. It is taken over at once, ahead of the
    // remaining checks.
    std::unique_ptr<uint8_t[]> owned(decoded.Base.Data);
    const QmImageDescEx& f = decoded.Base.Format;
    // Plain 16-bit files use five bits per channel: red in bits 10 to 14, green in 5 to 9 and blue
    // in 0 to 4. The top bit belongs to no mask, which is why alpha is 0.
    EXPECT_EQ(f.RedMask, 0x7C00u);
    EXPECT_EQ(f.GreenMask, 0x03E0u);
    EXPECT_EQ(f.BlueMask, 0x001Fu);
    EXPECT_EQ(f.AlphaMask, 0u);
    // Lists every field the decoder may alter. AlphaMask is left out even though it must be 0
    // after decoding, so the final comparison holds only if the starting record already has 0
    // there.
    BmpProperties expected = before;
    expected.Base.Format.Width = 1;
    expected.Base.Format.Height = 1;
    expected.Base.Format.BitsPerPixel = 16;
    // One 16-bit pixel makes a packed row of 2 bytes, although the file pads that row to 4.
    expected.Base.Format.BytesPerLine = 2;
    expected.Base.Format.RedMask = 0x7C00;
    expected.Base.Format.GreenMask = 0x03E0;
    expected.Base.Format.BlueMask = 0x001F;
    // The buffer's address is known only after decoding, so it is copied from the result; the
    // comparison therefore says nothing about Data itself.
    expected.Base.Data = decoded.Base.Data;
    // Comparing raw bytes covers the whole record, so a field added to it later is checked without
    // being named here. Both sides begin as copies of one record, which keeps the bytes between
    // fields alike as well.
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof(expected)), 0);
}

TEST(BmpDecoderTest, MasksOf24And32BitOutput) {
    // The 8-bit round stands for palette images: they decode to 32-bit colours and so must report
    // the same masks as a 32-bit file.
    for (uint16_t bits : {24, 32, 8}) {
        SCOPED_TRACE(bits);
        bmpfixture::Decoded d =
            Decode(bits == 8 ? Indexed(8, 1, 1, {0, 0, 0, 0}).Build() : Direct(bits, 1, 1, {0, 0, 0, 0}).Build());
        ASSERT_EQ(d.status, kDecodeOk);
        EXPECT_EQ(d.Format().RedMask, 0x00FF0000u);
        EXPECT_EQ(d.Format().GreenMask, 0x0000FF00u);
        EXPECT_EQ(d.Format().BlueMask, 0x000000FFu);
        // A 24-bit pixel has no fourth byte to hold alpha. The other two rounds both produce
        // 32-bit output and name the top byte.
        EXPECT_EQ(d.Format().AlphaMask, bits == 24 ? 0u : 0xFF000000u);
    }
}

// Two pixels under the given header, compression and masks: 16-bit F81F
// and 07E0, or 32-bit 04030201 and 08070605.

TEST(BmpDecoderTest, BitFieldImagesKeepTheirPixelsAndHandOverTheFileMasks) {
    // Pairs a file description with the masks the decoder must report. The fixture is kept rather
    // than its bytes, because the checks below read the bit count back from it.
    struct Case {
        const char* name;
        BmpFixture file;
        uint32_t red, green, blue, alpha;
    };
    // The cases differ in where the masks are stored: after a 40-byte header, three for
    // compression 3 and four for compression 6, or inside a longer one. Without a stored alpha
    // mask, alpha is reported as 0. The last two rows store masks under compression 0, which must
    // be ignored in favour of the defaults, 5-5-5 at 16 bits and 8-8-8-8 at 32.
    const Case cases[] = {
        {"40-byte header, three masks after it", BitFields(40, 3, 16, {0xF800, 0x07E0, 0x001F}), 0xF800, 0x07E0, 0x001F,
         0},
        {"40-byte header, compression 6: four masks after it",
         BitFields(40, 6, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
        {"52-byte header: three masks inside it", BitFields(52, 3, 32, {0xFF000000, 0xFF0000, 0xFF00}), 0xFF000000,
         0xFF0000, 0xFF00, 0},
        {"56-byte header: alpha inside it too", BitFields(56, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}), 0x0F00, 0x00F0,
         0x000F, 0xF000},
        {"108-byte header, compression 6", BitFields(108, 6, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}), 0x7C00, 0x03E0,
         0x001F, 0x8000},
        {"124-byte header, 10-10-10-2", BitFields(124, 3, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}),
         0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
        {"124-byte header without alpha", BitFields(124, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0}), 0xFF0000, 0xFF00, 0xFF,
         0},
        {"an empty colour mask", BitFields(124, 3, 16, {0, 0x07E0, 0x001F, 0}), 0, 0x07E0, 0x001F, 0},
        {"compression 0 ignores a 124-byte header's masks at 16 bits", BitFields(124, 0, 16, {0xF800, 0x07E0, 0x001F}),
         0x7C00, 0x03E0, 0x001F, 0},
        {"compression 0 ignores a 124-byte header's masks at 32 bits", BitFields(124, 0, 32, {0xFF, 0xFF00, 0xFF0000}),
         0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bmpfixture::Decoded d = Decode(c.file.Build());
        // A refused case ends the test here, so the cases after it are not run; the trace above
        // names the one that failed.
        ASSERT_EQ(d.status, kDecodeOk);
        const QmImageDescEx& f = d.Format();
        EXPECT_EQ(f.BitsPerPixel, c.file.bitCount);
        // Each picture is two pixels wide, which makes 4 bytes per row at 16 bits and 8 at 32.
        // Both are multiples of 4, so the stored rows need no padding.
        EXPECT_EQ(f.BytesPerLine, 2 * c.file.bitCount / 8);
        // The masks are reported just as the file gives them, whatever their order or width. Code
        // that uses the image has to apply them, since the decoder does not move channels to a
        // fixed layout.
        EXPECT_EQ(f.RedMask, c.red);
        EXPECT_EQ(f.GreenMask, c.green);
        EXPECT_EQ(f.BlueMask, c.blue);
        EXPECT_EQ(f.AlphaMask, c.alpha);
        // The expected pixels depend on the bit count alone, although the masks differ from case
        // to case: this is what shows that pixels are copied, not rearranged. The file bytes 01 02
        // 03 04 read as 0x04030201, lowest byte first.
        const std::vector<uint32_t> stored = c.file.bitCount == 16 ? std::vector<uint32_t>{0xF81F, 0x07E0}
                                                                   : std::vector<uint32_t>{0x04030201, 0x08070605};
        EXPECT_EQ(d.Pixels(), stored);
    }
}

// Pixels that start inside the header satisfy the rows but not the length
// test, which compression 3 and 6 get as 0 does.
TEST(BmpDecoderTest, LengthTestCoversBitFields) {
    // The same file is tried under each compression value, so a length test that handled only one
    // of them would fail in the other rounds.
    for (uint32_t compression : {0u, 3u, 6u}) {
        SCOPED_TRACE(compression);
        BmpFixture f = BitFields(124, compression, 16, {0x7C00, 0x03E0, 0x001F});
        f.width = 1;
        f.pixels = {};
        // The file ends with its headers at 138 bytes, and the offset of 136 leaves exactly the 2
        // bytes that one 16-bit pixel needs. The length test instead adds the pixel to the
        // headers, 14 + 124 + 2 = 140, and must refuse the file.
        f.pixelOffset = 14 + 124 - 2;
        EXPECT_EQ(Decode(f.Build()).status, kDecodeTruncated);
    }
}

}  // namespace

// An offset that points right after the header, with the palette after it:
// rows start after the palette. Any other offset holds, even one inside the
// palette (whose bytes then index past its four entries).
TEST(BmpDecoderTest, RowsFollowAPaletteTheOffsetPointsAt) {
    // Covers both palette forms, 3-byte entries after the 12-byte header and 4-byte entries after
    // the 40-byte one, since the distance to skip depends on the entry size.
    for (uint32_t headerSize : {12u, 40u}) {
        SCOPED_TRACE(headerSize);
        BmpFixture f = Indexed(8, 2, 1, {3, 1, 0, 0});
        f.headerSize = headerSize;
        if (headerSize == 12) f.palette.resize(256);  // the core header's palette is always whole
        // The offset is 26 or 54, where the palette starts. The rows really lie 256 * 3 = 768
        // bytes further on in the first round and 4 * 4 = 16 in the second, so taking the offset
        // literally would read colours as indices.
        f.pixelOffset = 14 + headerSize;
        bmpfixture::Decoded d = Decode(f.Build());
        ASSERT_EQ(d.status, kDecodeOk);
        // The stored row is 3, 1, 0, 0, where the last two bytes are padding, so only two pixels
        // are expected.
        EXPECT_EQ(d.Pixels(), (std::vector<uint32_t>{Entry(3), Entry(1)}));
    }
    BmpFixture gap = Indexed(8, 2, 1, {3, 1, 0, 0});
    // 58 is one 4-byte entry into the palette. It is not the address right after the header, so it
    // must be used as it stands.
    gap.pixelOffset = 14 + 40 + 4;
    bmpfixture::Decoded d = Decode(gap.Build());
    ASSERT_EQ(d.status, kDecodeOk);
    // The two indices are the first bytes of palette entry 1, and the expected zeros rely on both
    // being 4 or more, so a change to kPalette can break this check. Had the rows been moved
    // behind the palette, the result would be entries 3 and 1 again.
    EXPECT_EQ(d.Pixels(), (std::vector<uint32_t>{0u, 0u}));
}
