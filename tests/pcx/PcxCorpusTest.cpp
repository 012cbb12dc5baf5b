/*
 * Decodes the PCX files of a corpus folder and holds the results to independent yardsticks: a
 * stored manifest, the verdict implied by a file's folder, agreement between encodings of one
 * picture, and reference PNG renderings. DecodeCorpusFile is the common path, turning a file into
 * an Outcome whose pixels are RGBA whatever the depth, so that checksums can be compared across
 * formats. The manifest test rewrites its golden file instead of comparing when an environment
 * variable asks for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PcxFixture.h"
#include "PixelChecksum.h"
#include "ReferencePng.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
    static const std::string root = testfiles::TestData("pcx");
    return root;
}

// Every PCX file of the corpus, as paths relative to the corpus folder.
std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
        // The comparison is case-sensitive, so a file ending in .PCX is left out.
        if (entry.is_regular_file() && entry.path().extension() == ".pcx") {
            // Forward slashes on every platform keep the manifest rows equal and let the folder
            // searches for "/good/" match on Windows too.
            files.push_back(fs::relative(entry.path(), Root()).generic_string());
        }
    }
    // Directory iteration has no fixed order, and the manifest is compared row by row.
    std::sort(files.begin(), files.end());
    return files;
}

// The defaults are what a refused file shows in the manifest: zero sizes and "-" for the checksum,
// with only the status filled in.
struct Outcome {
    int status = -1;
    int width = 0, height = 0, bitsPerPixel = 0;
    pixels::Rgba image;
    std::string checksum = "-";
};

Outcome DecodeCorpusFile(const std::string& relative) {
    pcxfixture::Decoded d;
    pcxfixture::DecodeInto(d, testfiles::ReadFile(Root() + "/" + relative));
    Outcome outcome;
    outcome.status = d.status;
    // The format and pixels are read only after a successful decode.
    if (d.status == kDecodeOk) {
        const QmImageDescEx& f = d.format();
        outcome.width = f.Width;
        outcome.height = f.Height;
        outcome.bitsPerPixel = f.BitsPerPixel;
        outcome.image = pixels::ToRgba(f, d.record.Base.Data);
        outcome.checksum = pixels::Checksum(outcome.image);
    }
    return outcome;
}

std::string ManifestRow(const std::string& file, const Outcome& o) {
    std::ostringstream row;
    row << file << '\t' << o.status << '\t' << o.width << '\t' << o.height << '\t' << o.bitsPerPixel << '\t'
        << o.checksum;
    return row.str();
}

// Names the columns in the order ManifestRow writes them. The manifest's first line must equal it,
// so a change to either needs the golden file regenerated.
const char* const kManifestHeader = "file\tstatus\twidth\theight\tbits\tchecksum";

TEST(PcxCorpusTest, MatchesGoldenManifest) {
    const std::vector<std::string> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    std::vector<std::string> rows;
    for (const std::string& file : files) rows.push_back(ManifestRow(file, DecodeCorpusFile(file)));

    const std::string manifest = Root() + "/golden.tsv";
    const char* regenerate = std::getenv("IMAGEREADER_REGENERATE_GOLDEN");
    // Only the exact value 1 rewrites the manifest; with 0 or an empty value the test still
    // compares.
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        // Binary mode keeps line ends as a single \n, so the file comes out the same on every
        // platform.
        std::ofstream out(manifest, std::ios::binary);
        out << kManifestHeader << '\n';
        for (const std::string& row : rows) out << row << '\n';
        ASSERT_TRUE(out.good()) << manifest;
        return;
    }

    std::ifstream in(manifest);
    ASSERT_TRUE(in.good()) << manifest << " is missing: run scripts/regenerate-golden.sh";
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, kManifestHeader);
    std::vector<std::string> golden;
    while (std::getline(in, line)) {
        if (!line.empty()) golden.push_back(line);
    }
    EXPECT_EQ(rows.size(), golden.size()) << "corpus files and manifest rows differ in number";
    // Runs to the longer list, so a surplus row on either side is printed against "(none)". One
    // added file also shifts the rows sorted after it, and these then differ as well.
    for (size_t i = 0; i < std::max(rows.size(), golden.size()); ++i) {
        EXPECT_EQ(i < rows.size() ? rows[i] : "(none)", i < golden.size() ? golden[i] : "(none)");
    }
}

// The sources' own verdicts: good files decode, the overrun files are refused.
TEST(PcxCorpusTest, FollowsTheSourcesVerdicts) {
    for (const std::string& file : CorpusFiles()) {
        SCOPED_TRACE(file);
        const Outcome o = DecodeCorpusFile(file);
        // The slashes on both sides demand a whole folder name below a source folder. Files
        // outside these three folders get no verdict here.
        if (file.find("/good/") != std::string::npos || file.find("/questionable/") != std::string::npos) {
            EXPECT_EQ(o.status, kDecodeOk);
        } else if (file.find("/bad/") != std::string::npos) {
            EXPECT_EQ(o.status, kDecodeUnsupported);
        }
    }
    // Pillow reads palette index 3 at (0, 0).
    pcxfixture::Decoded d;
    // Decoded directly, because an Outcome keeps only RGBA and the palette index would be lost.
    pcxfixture::DecodeInto(d, testfiles::ReadFile(Root() + "/pillow/good/p_4_planes.pcx"));
    ASSERT_EQ(d.status, kDecodeOk);
    // At 4 bits a pixel the left pixel sits in the high half of the byte: 0x35 >> 4 is 3.
    EXPECT_EQ(d.record.Base.Data[0] >> 4, 3);
}

// The generated set stores one picture at each depth and layout, raw and
// run-length encoded: every readable form must give the same pixels.
TEST(PcxCorpusTest, GeneratedSetGivesOnePicture) {
    const char* const forms[] = {
        "1plane1bppCompressed.pcx", "1plane1bppUncompressed.pcx", "1plane4bppCompressed.pcx",
        "1plane8bppCompressed.pcx", "1plane8bppUncompressed.pcx", "4plane1bppCompressed.pcx",
        "3plane8bppCompressed.pcx", "3plane8bppUncompressed.pcx",
    };
    // The first form is the yardstick for the others; were it refused, there would be no checksum
    // to compare.
    const Outcome first = DecodeCorpusFile(std::string("commons-imaging/good/") + forms[0]);
    ASSERT_EQ(first.status, kDecodeOk);
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        const Outcome o = DecodeCorpusFile(std::string("commons-imaging/good/") + form);
        ASSERT_EQ(o.status, kDecodeOk);
        EXPECT_EQ(o.checksum, first.checksum);
    }
}

TEST(PcxCorpusTest, MatchesReferenceRenderings) {
#if !defined(IMAGEREADER_HAVE_PNG)
    GTEST_SKIP() << "no libpng in this build; the golden manifest covers it";
#else
    const char* const pairs[][2] = {
        {"sdl-image/good/sample.pcx", "sdl-image/reference/sample.png"},
        {"commons-imaging/good/oregon-small.pcx", "commons-imaging/reference/oregon-small.png"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0]);
        const Outcome o = DecodeCorpusFile(pair[0]);
        ASSERT_EQ(o.status, kDecodeOk);
        pixels::Rgba reference;
        ASSERT_TRUE(pixels::LoadPng(Root() + "/" + pair[1], reference));
        // Both formats are lossless, so no difference is tolerated.
        EXPECT_EQ(pixels::MaxDifference(o.image, reference, false), 0);
    }
#endif
}

}  // namespace
