// What the tool tells: info, formats, help and version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/HandMadeImages.h"
#include "support/PluginUnderTest.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace plugintest;
using namespace tooltest;

// The text form is checked by searching for fragments, so file names and extra lines in the output
// are free to vary. The JSON form further down is compared whole. Each call of Tool gives an exit
// code and the two output streams, and the streams are attached to the checks to explain a
// failure.
TEST(InfoToolTest, InfoTellsWhatIsStoredThenWhatLoads) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    Result result = Tool("info " + Quote(data + "bmp/bmpsuite/good/pal4rle.bmp"));
    result.out = Lines(result.out);
    ASSERT_EQ(result.code, 0) << result.err;
    // The 4-bit file loads as 32 bits per pixel, so a line takes 127 * 4 = 508 bytes. The alpha
    // mask belongs to the loaded form only, which is why the stored line still says "no alpha".
    for (const char* expected :
         {"BMP 127x64\n",
          "  stored: 40-byte header, 4 bits per pixel, compression RLE4, 12 palette entries, "
          "origin bottom-left, no alpha\n",
          "  loads as: 32 bits per pixel, 508 bytes per line, masks red 00FF0000 green 0000FF00 blue 000000FF alpha "
          "FF000000, no colour map\n"}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
    }
    // A refused file still shows what it stores.
    result = Tool("info " + Quote(data + "bmp/bmpsuite/questionable/rgba64.bmp"));
    // Exit code 1 does not mean empty output: both the stored details and the reason for the
    // refusal are expected in out, not in err.
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.out.find("stored: 40-byte header, 64 bits per pixel"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("does not load: BMP bit count 64 is not read"), std::string::npos) << result.out;

    // The keys as scripts read them, for a file that loads and one that does not.
    const std::string bmp = Write("info.bmp", handmade::Bmp24(handmade::Pattern(7, 5, false)));
    const std::string missing = testfiles::ScratchPath("no-such.tga");
    // Builds the JSON string expected for a path by putting a backslash before each backslash or
    // quote and quoting the whole, so C:\a becomes "C:\\a". Control characters are not escaped, so
    // it only suits paths without them.
    auto json = [](const std::string& text) {
        std::string out;
        for (char c : text) out += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
        return "\"" + out + "\"";
    };
    // One object a line, for one file as for several.
    const std::string pcx = data + "pcx/commons-imaging/good/1plane8bppCompressed.pcx";
    // The missing file stands between two good ones, so this also shows that a failure does not
    // stop the files after it, though the exit code is still 1.
    result = Tool("info --json " + Quote(bmp) + " " + Quote(missing) + " " + Quote(pcx));
    EXPECT_EQ(result.code, 1);
    // The whole text is compared, so key order, spacing and line ends are fixed, and a new key
    // must be added to all three objects. The 7-pixel BMP line is 7 * 3 = 21 bytes, without
    // padding to a multiple of four. The masks are decimal: 16711680 is 00FF0000. A mask of 0
    // differs from null: the BMP has masks but no alpha, while the palette PCX has no masks at
    // all.
    EXPECT_EQ(
        Lines(result.out),
        "{\"file\": " + json(bmp) +
            ", \"format\": \"BMP\", \"width\": 7, \"height\": 5, \"stored\": {\"header\": \"40\", "
            "\"bits_per_pixel\": 24, \"compression\": \"none\", \"palette_entries\": 0, \"origin\": "
            "\"bottom-left\", \"alpha\": false, \"colour_chunks\": null}, \"loaded\": {\"bits_per_pixel\": 24, "
            "\"bytes_per_line\": 21, "
            "\"red_mask\": 16711680, \"green_mask\": 65280, \"blue_mask\": 255, \"alpha_mask\": 0, "
            "\"colour_map_entries\": 0, \"alpha_read_as_opaque\": false, \"alpha_type\": null}, \"error\": null, "
            "\"warning\": null, \"cause\": null, "
            "\"truncated\": null, \"header_palette_only\": false}\n{\"file\": " +
            json(missing) +
            ", \"format\": null, \"width\": null, \"height\": null, \"stored\": null, \"loaded\": null, "
            "\"error\": \"no such file\", \"warning\": null, \"cause\": null, \"truncated\": null, "
            "\"header_palette_only\": false}\n{\"file\": " +
            json(pcx) +
            ", \"format\": \"PCX\", \"width\": 10, \"height\": 10, \"stored\": {\"header\": \"version 5, 1 "
            "plane\", \"bits_per_pixel\": 8, \"compression\": \"run-length\", \"palette_entries\": 256, "
            "\"origin\": \"top-left\", \"alpha\": false, \"colour_chunks\": null}, \"loaded\": {\"bits_per_pixel\": 8, "
            "\"bytes_per_line\": 10, \"red_mask\": null, \"green_mask\": null, \"blue_mask\": null, "
            "\"alpha_mask\": null, \"colour_map_entries\": 256, \"alpha_read_as_opaque\": false, \"alpha_type\": "
            "null}, \"error\": "
            "null, \"warning\": null, \"cause\": null, \"truncated\": null, \"header_palette_only\": false}\n");
    result = Tool("info --json " + Quote(data + "bmp/bmpsuite/good/rgb32.bmp"));
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    // 4278190080 is FF000000, too large for a signed 32-bit number, so the mask must be printed as
    // unsigned.
    EXPECT_NE(result.out.find("\"alpha_mask\": 4278190080, \"colour_map_entries\": 0, \"alpha_read_as_opaque\": true"),
              std::string::npos)
        << result.out;
}

// Counts in the singular where they are one; a palette image shows its
// colour map and no masks.
TEST(InfoToolTest, TextReadsAsEnglishAndPalettesHaveNoMasks) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    Result result = Tool("info " + Quote(data + "pcx/commons-imaging/good/1plane1bppCompressed.pcx"));
    result.out = Lines(result.out);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("stored: version 3, 1 plane, 1 bit per pixel, compression run-length, 2 palette entries"),
              std::string::npos)
        << result.out;
    // The file stores 2 palette entries but loads with a colour map of 16, so the two counts must
    // not be taken from the same place. The newline in the expected text proves that nothing
    // follows the colour map.
    EXPECT_NE(result.out.find("loads as: 1 bit per pixel, 2 bytes per line, colour map of 16 entries, 3 bytes each\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("masks"), std::string::npos) << result.out;
    Result formats = Tool("formats");
    formats.out = Lines(formats.out);
    // The record size comes from sizeof, so the expected line follows the structure when its
    // layout changes.
    const std::string pcxLine =
        "capabilities 5 (read-only), record " + std::to_string(sizeof(PcxProperties)) + " bytes, no save options\n";
    EXPECT_NE(formats.out.find(pcxLine), std::string::npos) << formats.out;
    EXPECT_EQ(formats.out.find("\"1bit\""), std::string::npos) << "PCX's option texts listed as save options";
}

#if !defined(_WIN32)
// A name that is not UTF-8 still gives valid JSON: U+FFFD in "file", its
// bytes in "file_bytes".
TEST(InfoToolTest, JsonNamesThatAreNotUtf8KeepTheirBytes) {
    const std::string dir = testfiles::ScratchPath("names");
    fs::create_directories(dir);
    // The literal is split because a hex escape takes every hex digit after it, and the b of
    // "b.bmp" would be read as part of \xff.
    const std::string name = dir + "/a\xff" + "b.bmp";
    testfiles::WriteFile(name, handmade::Bmp24(handmade::Pattern(3, 2, false)));
    const Result result = Tool("info --json " + Quote(name));
    ASSERT_EQ(result.code, 0) << result.err;
    std::string hex;
    // The hex covers the full path, directory included, not just the byte that is not UTF-8.
    for (const char c : name) {
        char digits[3];
        // Without the cast, a byte such as C3 would be sign-extended where char is signed, print
        // as ffffffc3 and be cut to "ff" by the three-byte buffer.
        std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(c));
        hex += digits;
    }
    const std::string shown = dir + "/a\xEF\xBF\xBD" + "b.bmp";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It also fixes "file_bytes" between "file" and "format".
    EXPECT_EQ(result.out.rfind("{\"file\": \"" + shown + "\", \"file_bytes\": \"" + hex + "\", \"format\": \"BMP\"", 0),
              0u)
        << result.out;
}
#endif

#if defined(__linux__)
// Whatever a command prints, output that cannot be written fails it.
TEST(InfoToolTest, AFailedWriteToStandardOutputFailsEveryCommand) {
    const std::string bmp = Write("full-stdout.bmp", handmade::Bmp24(handmade::Pattern(3, 2, false)));
    const std::string dir = testfiles::ScratchPath("full-stdout-out");
    // The plain entries are wrapped in std::string because a braced list in a range-for needs
    // elements of one type.
    for (const std::string& args :
         {std::string("formats"), "info " + Quote(bmp), "info --json " + Quote(bmp), std::string("--version"),
          std::string("convert --help"),
          "convert --to tga -o " + Quote(dir) + " --base " + Quote(testfiles::ScratchDir().string()) + " " + Quote(bmp),
          "convert " + Quote(bmp) + " - --to tga"}) {
        // On Linux, writes to /dev/full fail as if the disk were full. Short output may sit in a
        // buffer, so such an error can surface only when the stream is flushed.
        const Result result = Tool(args, "/dev/full");
        EXPECT_EQ(result.code, 1) << args;
        EXPECT_NE(result.err.find("imagereader: standard output: cannot be written"), std::string::npos) << args << "\n"
                                                                                                         << result.err;
    }
}
#endif

TEST(InfoToolTest, HelpAndFormatsDescribeTheChoices) {
    for (const char* command : {"formats", "info", "convert", "demo"}) {
        const Result help = Tool(std::string(command) + " --help");
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find(std::string("usage: imagereader ") + command), std::string::npos) << command;
    }
    const Result formats = Tool("formats");
    ASSERT_EQ(formats.code, 0) << formats.err;
    // The runs of spaces are part of the match, so a change to the column widths fails here. Rows
    // count from 0: three readers take 0 to 2, and row 3 is the fourth descriptor, which ends the
    // table.
    for (const char* expected : {"\"8 bit RLE8 compression\"   = 9", "\"Greyscale\"                = 64",
                                 "option 1: Boolean \"Run Length Encoding\"", "capabilities 5 (read-only)",
                                 "capabilities 15 (loads and saves)", "3  (end of table)",
                                 "3 readers, 4 descriptors (the last one ends the table)"}) {
        EXPECT_NE(formats.out.find(expected), std::string::npos) << expected << "\n" << formats.out;
    }
}

TEST(InfoToolTest, VersionAndTopLevelHelp) {
    const Result version = Tool("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("imagereader ", 0), 0u) << version.out;
    // "imagereader " is 12 characters long, so index 12 is the first character of the version. The
    // size test comes first to guard that index, and the cast keeps a negative char away from
    // isdigit.
    EXPECT_TRUE(version.out.size() > 13 && std::isdigit(static_cast<unsigned char>(version.out[12]))) << version.out;
    const Result help = Tool("--help");
    // These codes follow the shell custom of 128 plus the signal number: 128 + 2 for SIGINT and
    // 128 + 15 for SIGTERM.
    EXPECT_NE(help.out.find("130 and 143 interrupted by SIGINT and SIGTERM"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

}  // namespace
