// Public TGA files: every one decodes to the status and picture its golden
// manifest row pins, and the files with reference renderings match them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GoldenManifest.h"
#include "support/PixelChecksum.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"
#include "TgaFixture.h"
#include "codecs/tga/TgaCodec.h"

namespace {

// Set during static initialisation, so TestData must not depend on anything a test sets up. The
// paths in the reference table are relative to this directory.
const std::string kCorpus = testfiles::TestData("tga");

// Turns one corpus file into the outcome that is compared with its manifest row. The status is
// passed on rather than asserted, because a refusal is a valid outcome here and must reach the
// comparison like a decoded picture does.
golden::Outcome DecodeCorpusFile(const std::string& relative) {
    tgafixture::Decoded decoded;
    tgafixture::DecodeInto(testfiles::ReadFile(kCorpus + "/" + relative), decoded);
    return golden::OutcomeOf(decoded.status, decoded.Format(), decoded.record.Base.Data);
}

// Stands outside the PNG guard below, so the manifest is still checked in builds that have no PNG
// reader; only the comparison with reference pictures drops out there.
TEST(TgaCorpusTest, GoldenManifest) { golden::MatchCorpus(kCorpus, ".tga", DecodeCorpusFile, golden::Refused::Dashes); }

#if defined(IMAGEREADER_HAVE_PNG)

// How closely a decoded picture can be held to its reference. The mode picks the PNG loader, the
// way decoded pixels are widened and whether alpha counts; the permitted difference is zero in
// each mode.
enum class Compare {
    Exact,
    // The picture's last pixel lies in the footer: never reached, it stays
    // zero, alpha included, where the reference shows it opaque.
    RgbOnly,
    // The reference PNG says gamma 1.0; compare its stored samples, not
    // the display rendering the PNG reader would make of them.
    StoredSamples,
    // 5-bit channels widen by a plain shift here (31 gives 248) where the
    // references stretch them to 255: only the top five bits can agree.
    FiveBit,
};

// One TGA file and the picture it must decode to. Several files may share a PNG: raw and
// run-length forms, or top and bottom origins, of the same image have to come out identical.
struct Reference {
    const char* file;
    const char* png;
    Compare compare;
};

// cmap_offset.tga has none: its reference honours the first colour-map
// entry field, which this decoder ignores by design.
const Reference kReferences[] = {
    {"ftrvxmtrx-tga/good/monochrome16_top_left.tga", "ftrvxmtrx-tga/reference/monochrome16.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/monochrome16_top_left_rle.tga", "ftrvxmtrx-tga/reference/monochrome16.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/monochrome8_bottom_left.tga", "ftrvxmtrx-tga/reference/monochrome8.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/monochrome8_bottom_left_rle.tga", "ftrvxmtrx-tga/reference/monochrome8.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/rgb24_bottom_left_rle.tga", "ftrvxmtrx-tga/reference/rgb24.0.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/rgb24_top_left.tga", "ftrvxmtrx-tga/reference/rgb24.0.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/rgb24_top_left_colormap.tga", "ftrvxmtrx-tga/reference/rgb24.1.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/rgb32_bottom_left.tga", "ftrvxmtrx-tga/reference/rgb32.0.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/rgb32_top_left_rle.tga", "ftrvxmtrx-tga/reference/rgb32.0.png", Compare::Exact},
    {"ftrvxmtrx-tga/good/rgb32_top_left_rle_colormap.tga", "ftrvxmtrx-tga/reference/rgb32.1.png", Compare::Exact},
    {"image-rs/good/b5-attrib.tga", "image-rs/reference/b5-attrib.tga.png", Compare::FiveBit},
    {"image-rs/good/b5-cmap.tga", "image-rs/reference/b5-cmap.tga.png", Compare::FiveBit},
    {"image-rs/good/b5-noattrib.tga", "image-rs/reference/b5-noattrib.tga.png", Compare::FiveBit},
    {"image-rs/good/b5-unused-cmap.tga", "image-rs/reference/b5-unused-cmap.tga.png", Compare::FiveBit},
    {"image-rs/good/bottom_left.tga", "image-rs/reference/bottom_left.tga.png", Compare::Exact},
    {"image-rs/good/bottom_right.tga", "image-rs/reference/bottom_right.tga.png", Compare::Exact},
    {"image-rs/good/top_left.tga", "image-rs/reference/top_left.tga.png", Compare::Exact},
    {"image-rs/good/top_right.tga", "image-rs/reference/top_right.tga.png", Compare::Exact},
    {"peer-written/good/pillow-la-rle.tga", "peer-written/reference/200x32_la_from_rgba.png", Compare::Exact},
    {"peer-written/good/pillow-la.tga", "peer-written/reference/200x32_la_from_rgba.png", Compare::Exact},
    {"pillow/good/1x1_l_bl_raw.tga", "pillow/reference/1x1_l.png", Compare::Exact},
    {"pillow/good/1x1_l_bl_rle.tga", "pillow/reference/1x1_l.png", Compare::Exact},
    {"pillow/good/1x1_l_tl_raw.tga", "pillow/reference/1x1_l.png", Compare::Exact},
    {"pillow/good/1x1_l_tl_rle.tga", "pillow/reference/1x1_l.png", Compare::Exact},
    {"pillow/good/200x32_l_bl_raw.tga", "pillow/reference/200x32_l.png", Compare::Exact},
    {"pillow/good/200x32_l_bl_rle.tga", "pillow/reference/200x32_l.png", Compare::Exact},
    {"pillow/good/200x32_l_tl_raw.tga", "pillow/reference/200x32_l.png", Compare::Exact},
    {"pillow/good/200x32_l_tl_rle.tga", "pillow/reference/200x32_l.png", Compare::Exact},
    {"pillow/good/200x32_la_bl_raw.tga", "pillow/reference/200x32_la.png", Compare::Exact},
    {"pillow/good/200x32_la_bl_rle.tga", "pillow/reference/200x32_la.png", Compare::Exact},
    {"pillow/good/200x32_la_tl_raw.tga", "pillow/reference/200x32_la.png", Compare::Exact},
    {"pillow/good/200x32_la_tl_rle.tga", "pillow/reference/200x32_la.png", Compare::Exact},
    {"pillow/good/200x32_p_bl_raw.tga", "pillow/reference/200x32_p.png", Compare::Exact},
    {"pillow/good/200x32_p_bl_raw_origin.tga", "pillow/reference/200x32_p.png", Compare::Exact},
    {"pillow/good/200x32_p_bl_rle.tga", "pillow/reference/200x32_p.png", Compare::Exact},
    {"pillow/good/200x32_p_tl_raw.tga", "pillow/reference/200x32_p.png", Compare::Exact},
    {"pillow/good/200x32_p_tl_rle.tga", "pillow/reference/200x32_p.png", Compare::Exact},
    {"pillow/good/200x32_rgb_bl_raw.tga", "pillow/reference/200x32_rgb.png", Compare::Exact},
    {"pillow/good/200x32_rgb_bl_rle.tga", "pillow/reference/200x32_rgb.png", Compare::Exact},
    {"pillow/good/200x32_rgb_tl_raw.tga", "pillow/reference/200x32_rgb.png", Compare::Exact},
    {"pillow/good/200x32_rgb_tl_rle.tga", "pillow/reference/200x32_rgb.png", Compare::Exact},
    {"pillow/good/200x32_rgba_bl_raw.tga", "pillow/reference/200x32_rgba.png", Compare::Exact},
    {"pillow/good/200x32_rgba_bl_rle.tga", "pillow/reference/200x32_rgba.png", Compare::Exact},
    {"pillow/good/200x32_rgba_tl_raw.tga", "pillow/reference/200x32_rgba.png", Compare::Exact},
    {"pillow/good/200x32_rgba_tl_rle.tga", "pillow/reference/200x32_rgba.png", Compare::Exact},
    {"pillow/good/cross_scan_line.tga", "pillow/reference/cross_scan_line.png", Compare::RgbOnly},
    {"pillow/good/p_16.tga", "pillow/reference/p_16.png", Compare::FiveBit},
    {"sdl-image/good/sample.tga", "sdl-image/reference/sample.png", Compare::Exact},
    {"wuffs/good/bricks-color.tga", "wuffs/reference/bricks-color.png", Compare::Exact},
    {"wuffs/good/bricks-gray.tga", "wuffs/reference/bricks-gray.png", Compare::StoredSamples},
    {"wuffs/good/bricks-nodither.tga", "wuffs/reference/bricks-nodither.png", Compare::Exact},
};

// Clears the low three bits of blue, green and red in a reference picture, which leaves what a
// plain shift of a 5-bit value gives. A channel of 16 is stretched to 132 in the reference; 132 &
// 0xF8 is 128, the same as 16 << 3. Likewise 255 becomes 248.
void KeepTopFiveBits(pixels::Rgba& image) {
    for (size_t i = 0; i < image.bytes.size(); ++i) {
        // Each pixel has four bytes with alpha last. Masking alpha too would turn an opaque 255
        // into 248 and make it differ from the decoded picture.
        if (i % 4 != 3) image.bytes[i] &= 0xF8;
    }
}

// Decodes each listed file and compares it with its reference, pixel by pixel. A file that fails
// to decode, or a PNG that fails to load, ends the whole test because ASSERT returns; a picture
// that differs is recorded and the loop goes on to the next file.
TEST(TgaCorpusTest, MatchesReferenceRenderings) {
    for (const Reference& r : kReferences) {
        SCOPED_TRACE(r.file);
        tgafixture::Decoded d;
        tgafixture::DecodeInto(testfiles::ReadFile(kCorpus + "/" + r.file), d);
        // Checked before the pixels are used, since a refused file has no picture to convert.
        ASSERT_EQ(d.status, kDecodeOk);
        pixels::Rgba expected;
        const std::string png = kCorpus + "/" + r.png;
        // The loader depends on the mode: StoredSamples takes the samples as they lie in the PNG,
        // the other modes take what the reader renders.
        ASSERT_TRUE(r.compare == Compare::StoredSamples ? pixels::LoadPngSamples(png, expected)
                                                        : pixels::LoadPng(png, expected));
        const bool fiveBit = r.compare == Compare::FiveBit;
        // The last argument is false for FiveBit alone. Channels that are 5 bits wide in the
        // output must then stay plain shifts, or they could not equal the masked reference.
        const pixels::Rgba decoded = pixels::ToRgba(d.Format(), d.record.Base.Data, !fiveBit);
        // Only the reference is masked. Masking the decoded side as well would hide a decoder that
        // had begun to set the low bits.
        if (fiveBit) KeepTopFiveBits(expected);
        // The last argument leaves alpha out of the comparison for RgbOnly; colour must still
        // agree exactly.
        EXPECT_EQ(pixels::MaxDifference(decoded, expected, r.compare == Compare::RgbOnly), 0);
    }
}

#endif

}  // namespace
