/*
 * Decodes the PCX files of the test corpus from disk and judges the results four ways: against the
 * golden manifest, by the directory a file lies in, against one another, and against reference PNG
 * renderings. The tests reach the decoder through DecodeCorpusFile, which turns a path relative to
 * Root() into an Outcome, except where a test needs the decoded bytes themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GoldenManifest.h"
#include "PcxFixture.h"
#include "support/PixelChecksum.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"

namespace {

const std::string& Root() {
    // Static, so the directory is looked up once, on the first call.
    static const std::string root = testfiles::TestData("pcx");
    return root;
}

std::vector<std::string> CorpusFiles() { return golden::CorpusFiles(Root(), ".pcx"); }

using golden::Outcome;

// The one path from a corpus file to a comparable result. A refused file is an Outcome too, with
// its status, so callers check the status before they use the image or checksum.
Outcome DecodeCorpusFile(const std::string& relative) {
    pcxfixture::Decoded d;
    pcxfixture::DecodeInto(d, testfiles::ReadFile(Root() + "/" + relative));
    return golden::OutcomeOf(d.status, d.format(), d.record.Base.Data);
}

TEST(PcxCorpusTest, MatchesGoldenManifest) {
    golden::MatchCorpus(Root(), ".pcx", DecodeCorpusFile, golden::Refused::Zeros);
}

// The sources' own verdicts: good files decode, the overrun files are refused.
TEST(PcxCorpusTest, FollowsTheSourcesVerdicts) {
    for (const std::string& file : CorpusFiles()) {
        SCOPED_TRACE(file);
        const Outcome o = DecodeCorpusFile(file);
        // Files in the questionable directories must decode like the good ones. A file under none
        // of the three names is decoded but not judged here.
        if (file.find("/good/") != std::string::npos || file.find("/questionable/") != std::string::npos) {
            EXPECT_EQ(o.status, kDecodeOk);
        } else if (file.find("/bad/") != std::string::npos) {
            EXPECT_EQ(o.status, kDecodeUnsupported);
        }
    }
    // Pillow reads palette index 3 at (0, 0).
    pcxfixture::Decoded d;
    pcxfixture::DecodeInto(d, testfiles::ReadFile(Root() + "/pillow/good/p_4_planes.pcx"));
    ASSERT_EQ(d.status, kDecodeOk);
    // Two pixels share a byte in 4-bit rows, the left one in the high nibble.
    EXPECT_EQ(d.record.Base.Data[0] >> 4, 3);
}

// The generated set stores one picture at each depth and layout, raw and
// run-length encoded: every readable form must give the same pixels.
TEST(PcxCorpusTest, GeneratedSetGivesOnePicture) {
    const char* const forms[] = {
        "1plane1bppCompressed.pcx", "1plane1bppUncompressed.pcx", "1plane2bppCompressed.pcx",
        "1plane4bppCompressed.pcx", "1plane8bppCompressed.pcx",   "1plane8bppUncompressed.pcx",
        "2plane1bppCompressed.pcx", "3plane1bppCompressed.pcx",   "4plane1bppCompressed.pcx",
        "3plane8bppCompressed.pcx", "3plane8bppUncompressed.pcx",
    };
    // The first form is the yardstick for the others. It must decode, or equal checksums would
    // prove nothing.
    const Outcome first = DecodeCorpusFile(std::string("commons-imaging/good/") + forms[0]);
    ASSERT_EQ(first.status, kDecodeOk);
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        const Outcome o = DecodeCorpusFile(std::string("commons-imaging/good/") + form);
        ASSERT_EQ(o.status, kDecodeOk);
        // The forms store different depths, from 1 bit to three planes of 8, so equal checksums
        // mean equal colours rather than equal stored bytes.
        EXPECT_EQ(o.checksum, first.checksum);
    }
}

TEST(PcxCorpusTest, MatchesReferenceRenderings) {
#if !defined(IMAGEREADER_HAVE_PNG)
    GTEST_SKIP() << "no libpng in this build; the golden manifest covers it";
#else
    // Each pair is a PCX file and its reference PNG, both relative to Root(). Files that store the
    // same picture in different ways share one reference.
    const char* const pairs[][2] = {
        {"sdl-image/good/sample.pcx", "sdl-image/reference/sample.png"},
        {"commons-imaging/good/oregon-small.pcx", "commons-imaging/reference/oregon-small.png"},
        {"ppmtopcx/good/2colours.pcx", "ppmtopcx/reference/2colours.png"},
        {"ppmtopcx/good/4colours-2planes.pcx", "ppmtopcx/reference/4colours.png"},
        {"ppmtopcx/good/4colours-packed.pcx", "ppmtopcx/reference/4colours.png"},
        {"ppmtopcx/good/8colours-3planes.pcx", "ppmtopcx/reference/8colours.png"},
        // Their writers' own readings, alpha included.
        {"peer-written/good/imagemagick-alpha.pcx", "peer-written/reference/200x32_rgba.png"},
        {"peer-written/good/graphicsmagick-alpha.pcx", "peer-written/reference/200x32_rgba.png"},
        {"peer-written/good/imagemagick-flatten.pcx", "peer-written/reference/imagemagick-flatten.png"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0]);
        const Outcome o = DecodeCorpusFile(pair[0]);
        ASSERT_EQ(o.status, kDecodeOk);
        pixels::Rgba reference;
        ASSERT_TRUE(pixels::LoadPng(Root() + "/" + pair[1], reference));
        // PCX and PNG are both lossless, so no difference is allowed.
        EXPECT_EQ(pixels::MaxDifference(o.image, reference, false), 0);
    }
#endif
}

}  // namespace
