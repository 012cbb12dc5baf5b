/*
 * Decodes BMP files from the test data tree and judges the pixels in three ways: against a golden
 * manifest, against PNG renderings of the same pictures, and against a second BMP that must give
 * the same picture. The manifest and twin tests go through DecodeCorpusFile, which boils a decode
 * down to a status and a checksum. The rendering test calls the fixture's decoder itself, because
 * it needs the pixels: it widens them to RGBA, blanks colour under full transparency on both sides
 * and limits the largest channel difference. That test and its helpers depend on
 * IMAGEREADER_HAVE_PNG, while the other tests run in either build.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BmpFixture.h"
#include "support/GoldenManifest.h"
#include "support/PixelChecksum.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"

namespace {

// 16-bit pixels are widened by bit replication (31 becomes 255). The suite's
// renderings round v * 255 / 31 instead, which differs from it by at most 1.
constexpr bool kReplicate5BitChannels = true;

// The function-local static looks the directory up once, on the first call rather than during
// program start-up. The returned reference stays good for the whole run, so callers may keep it or
// build paths from it.
const std::string& Root() {
    static const std::string root = testfiles::TestData("bmp");
    return root;
}

using golden::Outcome;

// Takes a path relative to Root(), in the form the manifest test and the twin tests both use, and
// turns one decode into a comparable Outcome.
Outcome DecodeCorpusFile(const std::string& relative) {
    // The decoded result is a named local because it owns the pixel buffer: OutcomeOf receives
    // only a raw pointer into it, which has to stay valid until the call returns.
    const bmpfixture::Decoded d = bmpfixture::Decode(testfiles::ReadFile(Root() + "/" + relative));
    // The status travels with the pointer because a refused file has no pixels, so the data handed
    // over is then null. The replication flag is the same one the rendering test uses, so both
    // tests widen narrow channels by one rule.
    return golden::OutcomeOf(d.status, d.Format(), d.data.get(), kReplicate5BitChannels);
}

TEST(BmpCorpusTest, MatchesGoldenManifest) {
    // DecodeCorpusFile is passed as the callback, so a file is decoded here exactly as in the twin
    // tests below. The paths it is given must be relative to Root(), since it puts the root in
    // front itself.
    golden::MatchCorpus(Root(), ".bmp", DecodeCorpusFile, golden::Refused::Zeros);
}

// Each file the decoder reads beside its source's rendering. Undefined
// run-length pixels are palette entry 0 (the suite's "-0" renderings).
const char* const kReferencePairs[][2] = {
    {"bmpsuite/bad/rgb16-880.bmp", "bmpsuite/reference/rgb16-880.png"},
    {"bmpsuite/good/pal1.bmp", "bmpsuite/reference/pal1.png"},
    {"bmpsuite/good/pal1bg.bmp", "bmpsuite/reference/pal1bg.png"},
    {"bmpsuite/good/pal1wb.bmp", "bmpsuite/reference/pal1.png"},
    {"bmpsuite/good/pal4.bmp", "bmpsuite/reference/pal4.png"},
    {"bmpsuite/good/pal4gs.bmp", "bmpsuite/reference/pal4gs.png"},
    {"bmpsuite/good/pal4rle.bmp", "bmpsuite/reference/pal4.png"},
    {"bmpsuite/good/pal8-0.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8gs.bmp", "bmpsuite/reference/pal8gs.png"},
    {"bmpsuite/good/pal8nonsquare.bmp", "bmpsuite/reference/pal8nonsquare-e.png"},
    {"bmpsuite/good/pal8os2.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8rle.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8topdown.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8v4.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8v5.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/good/pal8w124.bmp", "bmpsuite/reference/pal8w124.png"},
    {"bmpsuite/good/pal8w125.bmp", "bmpsuite/reference/pal8w125.png"},
    {"bmpsuite/good/pal8w126.bmp", "bmpsuite/reference/pal8w126.png"},
    {"bmpsuite/good/rgb16-565.bmp", "bmpsuite/reference/rgb16-565.png"},
    {"bmpsuite/good/rgb16-565pal.bmp", "bmpsuite/reference/rgb16-565.png"},
    {"bmpsuite/good/rgb16.bmp", "bmpsuite/reference/rgb16.png"},
    {"bmpsuite/good/rgb16bfdef.bmp", "bmpsuite/reference/rgb16.png"},
    {"bmpsuite/good/rgb24.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/good/rgb24pal.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/good/rgb32.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/good/rgb32bf.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/good/rgb32bfdef.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/questionable/pal1p1.bmp", "bmpsuite/reference/pal1p1.png"},
    {"bmpsuite/questionable/pal4rlecut.bmp", "bmpsuite/reference/pal4rlecut-0.png"},
    {"bmpsuite/questionable/pal4rletrns.bmp", "bmpsuite/reference/pal4rletrns-0.png"},
    {"bmpsuite/questionable/pal8offs.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8os2-hs.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8os2-sz.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8os2sp.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8os2v2-40sz.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8os2v2-sz.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8os2v2.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8oversizepal.bmp", "bmpsuite/reference/pal8.png"},
    {"bmpsuite/questionable/pal8rlecut.bmp", "bmpsuite/reference/pal8rlecut-0.png"},
    {"bmpsuite/questionable/pal8rletrns.bmp", "bmpsuite/reference/pal8rletrns-0.png"},
    {"bmpsuite/questionable/rgb16-231.bmp", "bmpsuite/reference/rgb16-231.png"},
    {"bmpsuite/questionable/rgb16-3103.bmp", "bmpsuite/reference/rgb16-3103.png"},
    {"bmpsuite/questionable/rgb16faketrns.bmp", "bmpsuite/reference/rgb16.png"},
    {"bmpsuite/questionable/rgb24largepal.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/questionable/rgb32-111110.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/questionable/rgb32-7187.bmp", "bmpsuite/reference/rgb32-7187.png"},
    {"bmpsuite/questionable/rgb32-xbgr.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/questionable/rgb32fakealpha.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/questionable/rgb32h52.bmp", "bmpsuite/reference/rgb24.png"},
    {"bmpsuite/questionable/rgba16-1924.bmp", "bmpsuite/reference/rgba16-1924.png"},
    {"bmpsuite/questionable/rgba16-4444.bmp", "bmpsuite/reference/rgba16-4444.png"},
    {"bmpsuite/questionable/rgba16-5551.bmp", "bmpsuite/reference/rgba16-5551.png"},
    {"bmpsuite/questionable/rgba32-1.bmp", "bmpsuite/reference/rgba32.png"},
    {"bmpsuite/questionable/rgba32-1010102.bmp", "bmpsuite/reference/rgba32-1010102.png"},
    {"bmpsuite/questionable/rgba32-2.bmp", "bmpsuite/reference/rgba32.png"},
    {"bmpsuite/questionable/rgba32-61754.bmp", "bmpsuite/reference/rgba32-61754.png"},
    {"bmpsuite/questionable/rgba32-81284.bmp", "bmpsuite/reference/rgba32-81284.png"},
    {"bmpsuite/questionable/rgba32abf.bmp", "bmpsuite/reference/rgba32.png"},
    {"bmpsuite/questionable/rgba32h56.bmp", "bmpsuite/reference/rgba32.png"},
    {"go-image/good/bmp_1bpp.bmp", "go-image/reference/bmp_1bpp.png"},
    {"go-image/good/bmp_4bpp.bmp", "go-image/reference/bmp_4bpp.png"},
    {"go-image/good/bmp_8bpp.bmp", "go-image/reference/bmp_8bpp.png"},
    {"go-image/good/colormap-0.bmp", "go-image/reference/colormap-0.png"},
    {"go-image/good/colormap-251.bmp", "go-image/reference/colormap-251.png"},
    {"go-image/good/colormap.bmp", "go-image/reference/colormap.png"},
    {"go-image/good/video-001.bmp", "go-image/reference/video-001.png"},
    {"go-image/good/yellow_rose-small-v5.bmp", "go-image/reference/yellow_rose-small-v5.png"},
    {"go-image/good/yellow_rose-small.bmp", "go-image/reference/yellow_rose-small.png"},
    {"image-rs/good/Core_1_Bit.bmp", "image-rs/reference/Core_1_Bit.bmp.png"},
    {"image-rs/good/Core_4_Bit.bmp", "image-rs/reference/Core_4_Bit.bmp.png"},
    {"image-rs/good/Core_8_Bit.bmp", "image-rs/reference/Core_8_Bit.bmp.png"},
    {"image-rs/good/Info_1_Bit.bmp", "image-rs/reference/Info_1_Bit.bmp.png"},
    {"image-rs/good/Info_1_Bit_Top_Down.bmp", "image-rs/reference/Info_1_Bit_Top_Down.bmp.png"},
    {"image-rs/good/Info_4_Bit.bmp", "image-rs/reference/Info_4_Bit.bmp.png"},
    {"image-rs/good/Info_4_Bit_Top_Down.bmp", "image-rs/reference/Info_4_Bit_Top_Down.bmp.png"},
    {"image-rs/good/Info_8_Bit.bmp", "image-rs/reference/Info_8_Bit.bmp.png"},
    {"image-rs/good/Info_8_Bit_Top_Down.bmp", "image-rs/reference/Info_8_Bit_Top_Down.bmp.png"},
    {"image-rs/good/Info_A8_R8_G8_B8.bmp", "image-rs/reference/Info_A8_R8_G8_B8.bmp.png"},
    {"image-rs/good/Info_A8_R8_G8_B8_Top_Down.bmp", "image-rs/reference/Info_A8_R8_G8_B8_Top_Down.bmp.png"},
    {"image-rs/good/Info_R8_G8_B8.bmp", "image-rs/reference/Info_R8_G8_B8.bmp.png"},
    {"image-rs/good/Info_R8_G8_B8_Top_Down.bmp", "image-rs/reference/Info_R8_G8_B8_Top_Down.bmp.png"},
    {"image-rs/good/Info_X1_R5_G5_B5.bmp", "image-rs/reference/Info_X1_R5_G5_B5.bmp.png"},
    {"image-rs/good/Info_X1_R5_G5_B5_Top_Down.bmp", "image-rs/reference/Info_X1_R5_G5_B5_Top_Down.bmp.png"},
    {"image-rs/good/V3_A1_R5_G5_B5.bmp", "image-rs/reference/V3_A1_R5_G5_B5.bmp.png"},
    {"image-rs/good/V3_A1_R5_G5_B5_Top_Down.bmp", "image-rs/reference/V3_A1_R5_G5_B5_Top_Down.bmp.png"},
    {"image-rs/good/V3_A4_R4_G4_B4.bmp", "image-rs/reference/V3_A4_R4_G4_B4.bmp.png"},
    {"image-rs/good/V3_A4_R4_G4_B4_Top_Down.bmp", "image-rs/reference/V3_A4_R4_G4_B4_Top_Down.bmp.png"},
    {"image-rs/good/V3_R5_G6_B5.bmp", "image-rs/reference/V3_R5_G6_B5.bmp.png"},
    {"image-rs/good/V3_R5_G6_B5_Top_Down.bmp", "image-rs/reference/V3_R5_G6_B5_Top_Down.bmp.png"},
    {"image-rs/good/V3_X4_R4_G4_B4.bmp", "image-rs/reference/V3_X4_R4_G4_B4.bmp.png"},
    {"image-rs/good/V3_X4_R4_G4_B4_Top_Down.bmp", "image-rs/reference/V3_X4_R4_G4_B4_Top_Down.bmp.png"},
    {"image-rs/good/V3_X8_R8_G8_B8.bmp", "image-rs/reference/V3_X8_R8_G8_B8.bmp.png"},
    {"image-rs/good/V3_X8_R8_G8_B8_Top_Down.bmp", "image-rs/reference/V3_X8_R8_G8_B8_Top_Down.bmp.png"},
    {"image-rs/good/V4_A8_R8_G8_B8.bmp", "image-rs/reference/V4_A8_R8_G8_B8.bmp.png"},
    {"image-rs/good/V4_R5_G6_B5.bmp", "image-rs/reference/V4_R5_G6_B5.bmp.png"},
    {"image-rs/good/V5_A1_R5_G5_B5.bmp", "image-rs/reference/V5_A1_R5_G5_B5.bmp.png"},
    {"image-rs/good/V5_A8_R8_G8_B8_Rgb.bmp", "image-rs/reference/V5_A8_R8_G8_B8_Rgb.bmp.png"},
    {"peer-written/good/graphicsmagick-default-24.bmp", "peer-written/reference/hippopotamus.png"},
    {"peer-written/good/graphicsmagick-default-alpha.bmp", "peer-written/reference/200x32_rgba.png"},
    {"peer-written/good/imagemagick-default-24.bmp", "peer-written/reference/hippopotamus.png"},
    {"peer-written/good/imagemagick-default-alpha.bmp", "peer-written/reference/200x32_rgba.png"},
    {"pillow/good/hopper_rle8_grayscale.bmp", "pillow/reference/bw_gradient.png"},
    {"sdl-image/good/sample.bmp", "sdl-image/reference/sample.png"},
    {"wuffs/good/bricks-color.bmp", "wuffs/reference/bricks-color.png"},
    {"wuffs/good/bricks-dither.bmp", "wuffs/reference/bricks-dither.png"},
    {"wuffs/good/bricks-gray.bmp", "wuffs/reference/bricks-gray.png"},
    {"wuffs/good/bricks-nodither.bmp", "wuffs/reference/bricks-nodither.png"},
    {"wuffs/good/hat.bmp", "wuffs/reference/hat.png"},
    {"wuffs/good/hippopotamus.bmp", "wuffs/reference/hippopotamus.regular.png"},
    {"wuffs/good/pjw-thumbnail.bmp", "wuffs/reference/pjw-thumbnail.png"},
};

#if defined(IMAGEREADER_HAVE_PNG)
// PNG colour types 4 and 6 carry alpha.
bool PngHasAlpha(const std::string& path) {
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // so the IHDR fields start at byte 16. Width and height take 8 bytes and the bit depth one,
    // which puts the colour type at byte 25.
    const std::vector<uint8_t> bytes = testfiles::ReadFile(path);
    // The size test keeps the index in range, so an empty or cut-off file counts as having no
    // alpha. Bit 4 is clear in colour types 0, 2 and 3, so a palette PNG whose transparency sits
    // in a tRNS chunk also counts as having none.
    return bytes.size() > 25 && (bytes[25] & 4) != 0;
}

// Channels of 8 bits come through exactly. Narrower ones widen by bit
// replication and wider ones keep their top 8 bits, where the renderings
// scale v * 255 / max and round: at most 1 away.
bool EveryChannelIsEightBits(const QmImageDescEx& f) {
    // Layouts settled without looking at the remaining masks: 24-bit pixels, and 32-bit pixels
    // with red in the third byte, which is also how palette images come out of the decoder.
    if (f.BitsPerPixel == 24 || (f.BitsPerPixel == 32 && f.RedMask == 0x00FF0000)) return true;
    // Each mask is a copy, so shifting it leaves the format untouched. The shift loop must test
    // for zero as well: an absent channel has mask 0, whose lowest bit never becomes 1, and the
    // loop would not end.
    for (uint32_t mask : {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask}) {
        while (mask != 0 && (mask & 1) == 0) mask >>= 1;
        // After the shift an 8-bit channel is exactly 0xFF wherever it sat in the pixel. For
        // example, 0xF800 becomes 0x1F and 0x3FF00000 becomes 0x3FF, and both give false. An
        // absent channel does not count against the format.
        if (mask != 0 && mask != 0xFF) return false;
    }
    return true;
}

// Fully transparent pixels have no colour to compare.
void ClearColourUnderTransparency(pixels::Rgba& a, pixels::Rgba& b) {
    // Buffers of different sizes are left alone, so that the later MaxDifference call can report
    // the mismatch as -1.
    if (a.bytes.size() != b.bytes.size()) return;
    // Steps through whole four-byte pixels. Writing the bound as i + 3 < size, not i < size - 3,
    // keeps the unsigned arithmetic from wrapping when the buffer is empty.
    for (size_t i = 0; i + 3 < a.bytes.size(); i += 4) {
        // Both sides must be fully transparent. If only one is, its colour still counts: a 32-bit
        // file with 0 in its fourth byte, set against an opaque rendering, must match in colour.
        if (a.bytes[i + 3] != 0 || b.bytes[i + 3] != 0) continue;
        // Only the three colour bytes are cleared; the alpha at i + 3 is already 0 on both sides.
        for (size_t c = 0; c < 3; ++c) a.bytes[i + c] = b.bytes[i + c] = 0;
    }
}
#endif

// An ASSERT failure leaves the whole test, so pairs further down the table are then not checked,
// whereas a failed EXPECT lets the loop go on to the next pair.
TEST(BmpCorpusTest, MatchesReferenceRenderings) {
#if !defined(IMAGEREADER_HAVE_PNG)
    GTEST_SKIP() << "no libpng in this build; the golden manifest covers it";
#else
    for (const auto& pair : kReferencePairs) {
        // Adds the BMP's path to the message of a failure in this round, as the assertions
        // themselves do not name the file.
        SCOPED_TRACE(pair[0]);
        const bmpfixture::Decoded d = bmpfixture::Decode(testfiles::ReadFile(Root() + "/" + pair[0]));
        // Has to come before the conversion to RGBA, because a refused file has a null data
        // pointer and no usable format.
        ASSERT_EQ(d.status, kDecodeOk);
        // Decoded images have 16, 24 or 32 bits per pixel. The conversion brings them to four
        // bytes per pixel, the layout that the clearing and comparing steps below rely on.
        pixels::Rgba decoded = pixels::ToRgba(d.Format(), d.data.get(), kReplicate5BitChannels);
        // The stored samples, not a display rendering: some renderings are
        // 16-bit or carry a gamma that a rendering would apply.
        pixels::Rgba reference;
        const std::string referencePath = Root() + "/" + pair[1];
        ASSERT_TRUE(pixels::LoadPngSamples(referencePath, reference));
        // Changes both buffers in place, so it must run before the comparison. Otherwise leftover
        // colour in invisible pixels would count as a difference.
        ClearColourUnderTransparency(decoded, reference);
        // A 32-bit file's fourth byte comes through as alpha; renderings
        // without alpha show such files opaque, so only colour is compared.
        const bool ignoreAlpha = d.Format().BitsPerPixel == 32 && !PngHasAlpha(referencePath);
        const int difference = pixels::MaxDifference(decoded, reference, ignoreAlpha);
        // Checked on its own because -1 would pass the upper bound on the next line, and two
        // images of different sizes would then look like a match.
        EXPECT_NE(difference, -1) << "sizes differ";
        // The allowance of 1 covers rounding only. A 5-bit value of 3 replicates to 24, while 3 *
        // 255 / 31 is 24.7 and rounds to 25; a 10-bit value of 3 keeps its top 8 bits as 0, while
        // scaling gives 0.75, rounded to 1.
        EXPECT_LE(difference, EveryChannelIsEightBits(d.Format()) ? 0 : 1);
    }
#endif
}

// Writers that pad each RLE8 row with a run past its end: the padding is
// dropped, so the file decodes like its unpadded twin.
TEST(BmpCorpusTest, RowPaddingRunsLoseNothing) {
    const Outcome padded = DecodeCorpusFile("pillow/questionable/hopper_rle8_row_overflow.bmp");
    const Outcome plain = DecodeCorpusFile("pillow/good/hopper_rle8.bmp");
    // Both statuses are checked before the checksums, so that two refused files cannot pass as two
    // equal pictures.
    ASSERT_EQ(padded.status, kDecodeOk);
    ASSERT_EQ(plain.status, kDecodeOk);
    EXPECT_EQ(padded.checksum, plain.checksum);
}

// One 5 x 5 picture with delta codes, as RLE4 and as RLE8.
TEST(BmpCorpusTest, RunLengthFormsGiveOnePicture) {
    // Palette images decode to 32-bit colours whatever their index width, so the 4-bit and 8-bit
    // forms can share one checksum. That holds only if runs, deltas and skipped pixels are treated
    // alike in both.
    const Outcome rle4 = DecodeCorpusFile("commons-imaging/good/rle4.bmp");
    const Outcome rle8 = DecodeCorpusFile("commons-imaging/good/rle8.bmp");
    ASSERT_EQ(rle4.status, kDecodeOk);
    ASSERT_EQ(rle8.status, kDecodeOk);
    EXPECT_EQ(rle4.checksum, rle8.checksum);
}

}  // namespace
