// The tool as a newcomer types it: one table of command lines, each run by
// the shell from an empty folder of its own, with the test data in $T and
// the inputs made here (cut copies, folders of photos) in $IN. Each row
// pins the exit code, every file the command leaves, standard error line
// for line (none: nothing is printed) and the pixels against the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

#if defined(IMAGEREADER_HAVE_PNG)
// Read at run time to pass over table rows that mention png. Source() tests the macro itself,
// because its PNG branch cannot be compiled without the decoder.
constexpr bool kHavePng = true;
#else
constexpr bool kHavePng = false;
#endif

// An output against the picture it came from. kept: 0 every row is the
// source's; N > 0 the top N rows are, N < 0 the bottom -N. empty: the rows
// at the other end that the warning calls empty, each of one value (zero
// bytes, or palette entry 0). A row between them, partly empty, is left.
struct Picture {
    std::string output;
    std::string source;
    int kept = 0;
    // For a 32-row picture with kept 15 and empty 16, rows 0 to 14 must match the source and rows
    // 16 to 31 must hold one value. Row 15, partly filled, falls in neither range. With 0 no empty
    // rows are checked.
    int empty = 0;
    bool alpha = true;  // false where the row's warning says alpha is dropped
};

struct Row {
    std::string command;
    int code;
    // Must be listed in sorted order, with paths relative to the row's folder, because it is
    // compared for equality with the sorted result of FilesUnder.
    std::vector<std::string> outputs;  // every file left in the row's folder
    std::vector<std::string> err;      // standard error, line for line
    std::vector<Picture> pictures;
};

// Fills in $IN and $T for the expected error lines and the picture sources. The commands keep both
// names, which the shell expands from variables set to the same two folders.
std::string Expand(std::string text, const std::string& inputs) {
    for (const auto& [name, value] : {std::make_pair(std::string("$IN"), inputs),
                                      std::make_pair(std::string("$T"), std::string(IMAGEREADER_TESTDATA_DIR))}) {
        // After a replacement the search goes on behind the inserted value, so a folder whose own
        // path contains the name is not expanded again without end.
        for (size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
            text.replace(at, name.size(), value);
            at += value.size();
        }
    }
    return text;
}

// What the source stores: a PNG's samples as they are, whatever its gAMA;
// the rest as the plug-in reads them.
pixels::Rgba Source(const std::string& path) {
    pixels::Rgba rgba;
#if defined(IMAGEREADER_HAVE_PNG)
    if (fs::path(path).extension() == ".png") {
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and so do
        // not compile in a function that returns one.
        EXPECT_TRUE(pixels::DecodeStoredPng(testfiles::ReadFile(path), rgba)) << path;
        return rgba;
    }
#endif
    return Pixels(path);
}

// Lists regular files at any depth, with forward slashes. Directories are not reported, so an
// empty folder left by a command goes unnoticed. Sorting is needed because directory iteration has
// no fixed order.
std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), dir).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Splits at newlines without adding an empty line for the last one: "a\nb\n" gives a and b, and so
// does "a\nb". Blank lines in between are kept. Empty text gives no lines, which equals a row
// whose err is empty.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// Checks the sizes, then the kept rows against the source, then the empty rows against their own
// first pixel. A failed ASSERT leaves this function alone, so the row's other pictures are still
// checked.
void ExpectPicture(const Picture& picture, const std::string& folder, const std::string& inputs) {
    SCOPED_TRACE(picture.output);
    const pixels::Rgba got = Pixels(folder + "/" + picture.output);
    const pixels::Rgba want = Source(Expand(picture.source, inputs));
    // Two pictures without bytes would have nothing to differ in and could pass as equal, so both
    // sides must hold pixels before they are compared.
    ASSERT_FALSE(got.bytes.empty());
    ASSERT_FALSE(want.bytes.empty());
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    const int height = got.height;
    const size_t row = static_cast<size_t>(got.width) * 4;
    // The kept rows run from keptFrom up to but not including keptTo. In a 64-row picture, kept
    // -27 gives rows 37 to 63; in a 32-row one, kept 15 gives rows 0 to 14; 0 gives the whole
    // height.
    const int keptFrom = picture.kept < 0 ? height + picture.kept : 0;
    const int keptTo = picture.kept > 0 ? picture.kept : height;
    int differing = 0;
    for (int y = keptFrom; y < keptTo; ++y) {
        for (size_t i = y * row; i < (y + 1) * row; ++i) {
            if (i % 4 == 3 && !picture.alpha) continue;
            // The count rises just for bytes that differ, as the second condition is not evaluated
            // otherwise. The first difference is described in full and the rest are only counted,
            // so a wholly wrong picture does not flood the log.
            if (got.bytes[i] != want.bytes[i] && differing++ == 0)
                ADD_FAILURE() << "first difference in row " << y << ", pixel " << (i - y * row) / 4 << ", channel "
                              << i % 4 << ": " << int{got.bytes[i]} << " where the source holds " << int{want.bytes[i]};
        }
    }
    EXPECT_EQ(differing, 0) << "bytes unlike the source's in rows " << keptFrom << " to " << keptTo - 1;
    // The empty rows lie at the end opposite the kept ones. For kept -27 and empty 37 in 64 rows
    // they are 0 to 36; for kept 15 and empty 16 in 32 rows they are 16 to 31. With empty 0 both
    // bounds are equal and the loop below does nothing.
    const int emptyFrom = picture.kept > 0 ? height - picture.empty : 0;
    const int emptyTo = picture.kept > 0 ? height : picture.empty;
    // Each byte is compared with the same channel of the first empty pixel, not with a fixed
    // colour, since palette entry 0 may be of any colour.
    for (size_t i = emptyFrom * row; i < emptyTo * row; ++i)
        ASSERT_EQ(got.bytes[i], got.bytes[emptyFrom * row + i % 4]) << "empty rows of more than one value";
}

// Copies of test files cut as files are cut on the way: in half, or by
// their last byte.
void MakeCut(const std::string& inputs, const std::string& name, const std::string& source, bool half) {
    std::vector<uint8_t> bytes = testfiles::ReadFile(testfiles::TestData(source));
    ASSERT_GT(bytes.size(), 2u) << source;
    // Half is rounded down. The 3162-byte hippo file becomes 1581 bytes, the two numbers its
    // refusal message quotes in the table, so another source file here means other expected text
    // there.
    bytes.resize(half ? bytes.size() / 2 : bytes.size() - 1);
    testfiles::WriteFile(inputs + "/" + name, bytes);
}

void MakeInputs(const std::string& inputs) {
    // The names turn up again in the commands and expected messages of the table, and the row
    // counts in those messages depend on the source and on where it is cut. Change them together.
    const struct {
        const char* name;
        const char* source;
        bool half;
    } cuts[] = {
        {"la-rle.half.tga", "tga/peer-written/good/pillow-la-rle.tga", true},
        {"la.less1.tga", "tga/peer-written/good/pillow-la.tga", false},
        {"alpha.half.pcx", "pcx/peer-written/good/imagemagick-alpha.pcx", true},
        {"alpha.less1.pcx", "pcx/peer-written/good/imagemagick-alpha.pcx", false},
        {"8colours.less1.pcx", "pcx/ppmtopcx/good/8colours-3planes.pcx", false},
        {"p8.less1.pcx", "pcx/commons-imaging/good/1plane8bppCompressed.pcx", false},
        {"pal8rle.half.bmp", "bmp/bmpsuite/good/pal8rle.bmp", true},
        {"pal8rle.less1.bmp", "bmp/bmpsuite/good/pal8rle.bmp", false},
        {"hippo.half.bmp", "bmp/peer-written/good/imagemagick-default-24.bmp", true},
        {"basn2c08.half.png", "png/pngsuite/good/basn2c08.png", true},
        {"basn2c08.less1.png", "png/pngsuite/good/basn2c08.png", false},
    };
    // Creates the inputs folder itself along with the nested ones, before the first cut copy is
    // written into it.
    fs::create_directories(inputs + "/photos/deep");
    for (const auto& cut : cuts) MakeCut(inputs, cut.name, cut.source, cut.half);
    // photos has a nested folder so that batches have to descend and keep the subfolder in their
    // output. a and b hold different pictures under one file name, which a batch over both must
    // keep apart as out/a/same.bmp and out/b/same.bmp.
    const struct {
        const char* name;
        const char* source;
    } copies[] = {
        {"photos/hippo.bmp", "bmp/peer-written/good/imagemagick-default-24.bmp"},
        {"photos/alpha.bmp", "bmp/peer-written/good/graphicsmagick-default-alpha.bmp"},
        {"photos/la.tga", "tga/peer-written/good/pillow-la-rle.tga"},
        {"photos/deep/rgb565.bmp", "bmp/peer-written/good/imagemagick-rgb565.bmp"},
        {"a/same.pcx", "pcx/ppmtopcx/good/8colours-3planes.pcx"},
        {"b/same.pcx", "pcx/ppmtopcx/good/4colours-packed.pcx"},
    };
    for (const auto& copy : copies) {
        fs::create_directories(fs::path(inputs + "/" + copy.name).parent_path());
        // Throws if the target already exists, so the inputs folder has to be a new one on each
        // run.
        fs::copy_file(testfiles::TestData(copy.source), inputs + "/" + copy.name);
    }
    // The one damaged file among the photos. It is cut like alpha.half.pcx, so the batch over the
    // folder warns of 15 of 32 rows, and with --strict it fails while the other four photos are
    // still written.
    MakeCut(inputs, "photos/deep/cut.pcx", "pcx/peer-written/good/imagemagick-alpha.pcx", true);
    // Enough files that a batch on one thread is still running when it is
    // killed after its first.
    fs::create_directories(inputs + "/many");
    // Three hundred names for one file's data: hard links take no copying, but need the scratch
    // folder on the same file system as the test data. The bounds must agree with those of the
    // expected names in the test.
    for (int i = 100; i < 400; ++i)
        fs::create_hard_link(testfiles::TestData("bmp/peer-written/good/graphicsmagick-default-alpha.bmp"),
                             inputs + "/many/" + std::to_string(i) + ".bmp");
}

// The end is excluded: 100 to 400 gives 300 names, the last with 399. The numbers are not padded,
// so the list is in sorted order only while they all have the same number of digits.
std::vector<std::string> Numbered(const std::string& folder, int from, int to, const std::string& extension) {
    std::vector<std::string> names;
    for (int i = from; i < to; ++i) names.push_back(folder + std::to_string(i) + extension);
    return names;
}

// Sorts again after adding the name, since the result serves as Row::outputs and has to be in the
// order FilesUnder gives.
std::vector<std::string> Plus(std::vector<std::string> names, const std::string& name) {
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NewcomerTest, CommandsAsPeopleTypeThem) {
    // Made once and shared by all rows, so a command in the table must write to its own folder and
    // leave $IN as it found it.
    const std::string inputs = testfiles::ScratchPath("newcomer-inputs");
    MakeInputs(inputs);
    const std::string hippo = "$T/bmp/peer-written/good/imagemagick-default-24.bmp";
    const std::string la = "$T/tga/peer-written/good/pillow-la.tga";
    const std::string laRle = "$T/tga/peer-written/good/pillow-la-rle.tga";
    const std::string pcxAlpha = "$T/pcx/peer-written/good/imagemagick-alpha.pcx";
    const std::string pal8rle = "$T/bmp/bmpsuite/good/pal8rle.bmp";
    const std::string basn2c08 = "$T/png/pngsuite/good/basn2c08.png";
    const std::string argb1555 = "$T/bmp/peer-written/good/imagemagick-argb1555.bmp";
    // Of 32 rows 15 are whole, and the message counts the partly filled one among the empty: 32 -
    // 15 = 17. The matching Picture entries say 16, because that row is not of one value.
    const std::string bottom17 = "rows; the bottom 17 rows are empty";
    // What the last row of the table must leave. Its first batch runs in the background until the
    // report shows a converted file, polled up to 500 times, and is then killed. wait gives 137,
    // which is 128 plus signal 9, only if the kill struck it while running; otherwise the resuming
    // command does not start and the row fails.
    const std::vector<std::string> many = Numbered("out/", 100, 400, ".png");

    // Each row gives the command, exit code, files left, error lines and pictures to compare.
    // Paths with $T and $IN stand in double quotes in the commands, so the inner shell expands
    // them and spaces in them do no harm. A batch row may compare just some of its outputs, but
    // has to list every file.
    const std::vector<Row> rows = {
        // Whole files of each kind their writers make: silent, exact.
        {"imagereader convert \"$T/bmp/peer-written/good/imagemagick-default-24.bmp\" hippo.png",
         0,
         {"hippo.png"},
         {},
         {{"hippo.png", hippo}}},
        {"imagereader convert \"$T/bmp/peer-written/good/imagemagick-rgb565.bmp\" hippo.tga",
         0,
         {"hippo.tga"},
         {},
         {{"hippo.tga", "$T/bmp/peer-written/good/imagemagick-rgb565.bmp"}}},
        {"imagereader convert \"$T/bmp/peer-written/good/imagemagick-argb1555.bmp\" a.tga",
         0,
         {"a.tga"},
         {},
         {{"a.tga", argb1555}}},
        {"imagereader convert \"$T/bmp/peer-written/good/graphicsmagick-default-alpha.bmp\" a.png",
         0,
         {"a.png"},
         {},
         {{"a.png", "$T/bmp/peer-written/good/graphicsmagick-default-alpha.bmp"}}},
        {"imagereader convert \"$T/tga/peer-written/good/pillow-la-rle.tga\" la.png",
         0,
         {"la.png"},
         {},
         {{"la.png", laRle}}},
        {"imagereader convert \"$T/tga/peer-written/good/pillow-la.tga\" la.bmp", 0, {"la.bmp"}, {}, {{"la.bmp", la}}},
        {"imagereader convert \"$T/tga/ftrvxmtrx-tga/good/rgb24_top_left_colormap.tga\" cm.bmp",
         0,
         {"cm.bmp"},
         {},
         {{"cm.bmp", "$T/tga/ftrvxmtrx-tga/good/rgb24_top_left_colormap.tga"}}},
        {"imagereader convert \"$T/pcx/peer-written/good/imagemagick-alpha.pcx\" a.bmp",
         0,
         {"a.bmp"},
         {},
         {{"a.bmp", pcxAlpha}}},
        {"imagereader convert \"$T/pcx/peer-written/good/graphicsmagick-alpha.pcx\" a.png",
         0,
         {"a.png"},
         {},
         {{"a.png", "$T/pcx/peer-written/good/graphicsmagick-alpha.pcx"}}},
        {"imagereader convert \"$T/pcx/ppmtopcx/good/8colours-3planes.pcx\" 8.tga",
         0,
         {"8.tga"},
         {},
         {{"8.tga", "$T/pcx/ppmtopcx/good/8colours-3planes.pcx"}}},
        {"imagereader convert \"$T/pcx/commons-imaging/good/1plane8bppCompressed.pcx\" p8.bmp",
         0,
         {"p8.bmp"},
         {},
         {{"p8.bmp", "$T/pcx/commons-imaging/good/1plane8bppCompressed.pcx"}}},
        {"imagereader convert \"$T/png/peer-written/im-interlaced16-rgba.png\" i16.tga",
         0,
         {"i16.tga"},
         {},
         {{"i16.tga", "$T/png/peer-written/im-interlaced16-rgba.png"}}},
        {"imagereader convert \"$T/png/pngsuite/good/g25n2c08.png\" g25.bmp",
         0,
         {"g25.bmp"},
         {},
         {{"g25.bmp", "$T/png/pngsuite/good/g25n2c08.png"}}},
        {"imagereader convert \"$T/png/pngsuite/good/basi3p02.png\" p.png",
         0,
         {"p.png"},
         {},
         {{"p.png", "$T/png/pngsuite/good/basi3p02.png"}}},

        // Cut copies: the warning in the picture's own terms, or a refusal;
        // --strict fails each warned one and writes nothing.
        {"imagereader convert \"$IN/la-rle.half.tga\" la.png",
         0,
         {"la.png"},
         {"imagereader: $IN/la-rle.half.tga: its data ends after 16 of 32 rows; the top 16 rows are empty "
          "(transparent)"},
         {{"la.png", laRle, -16, 16}}},
        {"imagereader convert --strict \"$IN/la-rle.half.tga\" la.png",
         1,
         {},
         {"imagereader: $IN/la-rle.half.tga: its data ends after 16 of 32 rows; the top 16 rows are empty (--strict)"},
         {}},
        {"imagereader convert \"$IN/la.less1.tga\" la.png",
         0,
         {"la.png"},
         {"imagereader: $IN/la.less1.tga: its TGA 2 footer is cut short (every pixel is there)"},
         {{"la.png", la}}},
        {"imagereader convert \"$IN/alpha.half.pcx\" a.tga",
         0,
         {"a.tga"},
         {"imagereader: $IN/alpha.half.pcx: its data ends after 15 of 32 " + bottom17 +
          " (transparent), the highest of them only in part"},
         {{"a.tga", pcxAlpha, 15, 16}}},
        {"imagereader convert \"$IN/alpha.less1.pcx\" a.bmp",
         0,
         {"a.bmp"},
         {"imagereader: $IN/alpha.less1.pcx: its data ends after 31 of 32 rows; the bottom row is partly empty "
          "(transparent)"},
         {{"a.bmp", pcxAlpha, 31}}},
        {"imagereader convert --strict \"$IN/alpha.less1.pcx\" a.bmp",
         1,
         {},
         {"imagereader: $IN/alpha.less1.pcx: its data ends after 31 of 32 rows; the bottom row is partly empty "
          "(--strict)"},
         {}},
        {"imagereader convert \"$IN/8colours.less1.pcx\" 8.png",
         0,
         {"8.png"},
         {"imagereader: $IN/8colours.less1.pcx: its data ends after 6 of 7 rows; the bottom row is partly empty "
          "(palette entry 0)"},
         {{"8.png", "$T/pcx/ppmtopcx/good/8colours-3planes.pcx", 6}}},
        // Its colours are the header's: the plug-in reads the cut file so too.
        {"imagereader convert \"$IN/p8.less1.pcx\" p8.tga",
         0,
         {"p8.tga"},
         {"imagereader: $IN/p8.less1.pcx: its colours come from the 16-entry header palette (no 256-colour palette "
          "ends the file)"},
         {{"p8.tga", "$IN/p8.less1.pcx"}}},
        {"imagereader convert --strict \"$IN/p8.less1.pcx\" p8.tga",
         1,
         {},
         {"imagereader: $IN/p8.less1.pcx: its colours come from the 16-entry header palette (no 256-colour palette "
          "ends the file) (--strict)"},
         {}},
        {"imagereader convert \"$IN/pal8rle.half.bmp\" p.bmp",
         0,
         {"p.bmp"},
         {"imagereader: $IN/pal8rle.half.bmp: its data ends after 27 of 64 rows; the top 37 rows are empty (palette "
          "entry 0)"},
         {{"p.bmp", pal8rle, -27, 37}}},
        {"imagereader convert \"$IN/pal8rle.less1.bmp\" p.bmp",
         0,
         {"p.bmp"},
         {"imagereader: $IN/pal8rle.less1.bmp: its run-length data stops inside its last code (every pixel is there)"},
         {{"p.bmp", pal8rle}}},
        {"imagereader convert \"$IN/hippo.half.bmp\" hippo.png",
         1,
         {},
         {"imagereader: $IN/hippo.half.bmp: file is shorter than its header requires: 1581 bytes, where its header "
          "asks for 3162"},
         {}},
        {"head -c 6422 \"$T/tga/peer-written/good/pillow-la.tga\" | imagereader convert - la.png",
         1,
         {},
         {"imagereader: standard input: file is shorter than its header requires: 6422 bytes, where its header asks "
          "for 12818"},
         {}},
        {"imagereader convert \"$IN/basn2c08.half.png\" b.bmp",
         1,
         {},
         {"imagereader: $IN/basn2c08.half.png: the PNG is damaged: the file ends inside its pixel data"},
         {}},
        {"imagereader convert \"$IN/basn2c08.less1.png\" b.bmp",
         0,
         {"b.bmp"},
         {"imagereader: $IN/basn2c08.less1.png: libpng: the file ends after its pixel data, before IEND"},
         {{"b.bmp", basn2c08}}},

        // Less than the source holds, asked for: said, and failed by --strict.
        {"imagereader convert \"$T/bmp/peer-written/good/imagemagick-argb1555.bmp\" a.tga --depth 16",
         0,
         {"a.tga"},
         {"imagereader: a.tga: lossy: alpha dropped (TGA, Bit Depth: 16 bit, Run Length Encoding: off)"},
         {{"a.tga", argb1555, 0, 0, false}}},
        {"imagereader convert \"$T/bmp/peer-written/good/imagemagick-argb1555.bmp\" a.tga --depth 16 --strict",
         1,
         {},
         {"imagereader: a.tga: lossy: alpha dropped (--strict)"},
         {}},

        // Batches from a folder that is not the photos'.
        {"imagereader convert --to tga -o out \"$IN\"/photos/*.bmp",
         0,
         {"out/alpha.tga", "out/hippo.tga"},
         {},
         {{"out/hippo.tga", "$IN/photos/hippo.bmp"}, {"out/alpha.tga", "$IN/photos/alpha.bmp"}}},
        {"find \"$IN/photos\" -name '*.bmp' | imagereader convert --to png -o out --files-from -",
         0,
         {"out/alpha.png", "out/deep/rgb565.png", "out/hippo.png"},
         {},
         {{"out/deep/rgb565.png", "$IN/photos/deep/rgb565.bmp"}}},
        {"imagereader convert --to bmp -o out \"$IN/a\" \"$IN/b\"",
         0,
         {"out/a/same.bmp", "out/b/same.bmp"},
         {},
         {{"out/a/same.bmp", "$IN/a/same.pcx"}, {"out/b/same.bmp", "$IN/b/same.pcx"}}},
        {"imagereader convert --to tga -o out --report r.jsonl \"$IN/photos\"",
         0,
         {"out/alpha.tga", "out/deep/cut.tga", "out/deep/rgb565.tga", "out/hippo.tga", "out/la.tga", "r.jsonl"},
         {"imagereader: $IN/photos/deep/cut.pcx: its data ends after 15 of 32 " + bottom17 +
          " (transparent), the highest of them only in part"},
         {{"out/deep/cut.tga", pcxAlpha, 15, 16}, {"out/la.tga", laRle}}},
        {"imagereader convert --to png -o out --strict \"$IN/photos\"",
         1,
         {"out/alpha.png", "out/deep/rgb565.png", "out/hippo.png", "out/la.png"},
         {"imagereader: $IN/photos/deep/cut.pcx: its data ends after 15 of 32 " + bottom17 +
          ", the highest of them only in part (--strict)"},
         {}},
        // Killed outright after its first file, then resumed from its report.
        {"imagereader convert --to png -o out -j 1 --report r.jsonl \"$IN/many\" & batch=$!; "
         "for i in $(seq 500); do grep -q '\"converted\"' r.jsonl 2>/dev/null && break; sleep 0.01; done; "
         "kill -9 $batch; wait $batch 2>/dev/null; [ $? -eq 137 ] && "
         "imagereader convert --to png -o out --skip-existing --files-from r.jsonl",
         0,
         Plus(many, "r.jsonl"),
         {},
         {{"out/100.png", "$IN/many/100.bmp"}, {"out/399.png", "$IN/many/399.bmp"}}},
    };

    // This folder goes to the front of PATH, so the commands can say plain imagereader and get the
    // tool that was built, while find, head and grep still come from the usual places.
    const std::string tools = fs::path(IMAGEREADER_TOOL_PATH).parent_path().string();
    int n = 0;
    for (const Row& row : rows) {
        // The number is taken before a row can be skipped, so a folder's number is its row's place
        // in the table with or without PNG support.
        const std::string folder = testfiles::ScratchPath("newcomer-" + std::to_string(n++));
        // Looks for png anywhere in the command: as a source, as an output name or after --to.
        if (!kHavePng && row.command.find("png") != std::string::npos) continue;
        SCOPED_TRACE(row.command);
        fs::create_directories(folder);
        std::string quoted = row.command;
        // The command goes inside sh -c '...', so each single quote in it becomes '\'': close, an
        // escaped quote, open again. Stepping over the four inserted characters keeps the loop
        // from finding its own quotes.
        for (size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) quoted.replace(at, 1, "'\\''");
        // Lies beside the row's folder and not in it, or it would be listed among the files the
        // command left.
        const std::string err = testfiles::ScratchPath("newcomer.err");
        // The outer shell changes to the folder and sets T, IN and PATH for the inner one, which
        // alone sees the command as typed. Standard output is dropped. Standard error covers the
        // whole inner shell, so a complaint from find or head would also break the match.
        const int status =
            std::system(("cd " + Quote(folder) + " && T=" + Quote(IMAGEREADER_TESTDATA_DIR) + " IN=" + Quote(inputs) +
                         " PATH=" + Quote(tools) + ":\"$PATH\" sh -c '" + quoted + "' >/dev/null 2>" + Quote(err))
                            .c_str());
        EXPECT_EQ(ExitCode(status), row.code);
        const std::vector<uint8_t> errBytes = testfiles::ReadFile(err);
        std::vector<std::string> want;
        // The tool prints the paths as the shell expanded them, so the expected lines need the
        // same expansion before the two lists are compared whole, order and number of lines
        // included.
        for (const std::string& line : row.err) want.push_back(Expand(line, inputs));
        EXPECT_EQ(LinesOf(std::string(errBytes.begin(), errBytes.end())), want);
        EXPECT_EQ(FilesUnder(folder), row.outputs);
        for (const Picture& picture : row.pictures) ExpectPicture(picture, folder, inputs);
    }
}

}  // namespace
