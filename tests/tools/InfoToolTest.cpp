// What the tool tells: info, formats, help and version.
#include <gtest/gtest.h>

#include <cctype>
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

// Covers files that load and files that do not, because the report has two halves: what the file
// stores, and the bitmap a caller would get. The RLE4 sample shows how far they differ, 4 bits per
// pixel stored against 32 loaded.
TEST(InfoToolTest, InfoTellsWhatIsStoredThenWhatLoads) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    Result result = Tool("info " + Quote(data + "bmp/bmpsuite/good/pal4rle.bmp"));
    result.out = Lines(result.out);
    ASSERT_EQ(result.code, 0) << result.err;
    // The loaded line length follows from the width: 127 pixels of 4 bytes are 508 bytes.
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
    // The refusal sets the exit code to 1, yet its reason is expected in the same output as the
    // stored line.
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.out.find("stored: 40-byte header, 64 bits per pixel"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("does not load: BMP bit count 64 is not read"), std::string::npos) << result.out;

    // The keys as scripts read them, for a file that loads and one that does not.
    const std::string bmp = Write("info.bmp", handmade::Bmp24(handmade::Pattern(7, 5, false)));
    // Nothing in this test creates this file, which is what brings out the null fields and the
    // error text below.
    const std::string missing = testfiles::ScratchPath("no-such.tga");
    // Quotes a path as the tool's JSON must: a backslash or a quote gets a backslash in front, so
    // C:\a becomes "C:\\a". Control characters pass unescaped, so the paths must not hold any.
    auto json = [](const std::string& text) {
        std::string out;
        for (char c : text) out += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
        return "\"" + out + "\"";
    };
    result = Tool("info --json " + Quote(bmp) + " " + Quote(missing));
    EXPECT_EQ(result.code, 1);
    // Compares the whole text, so key order, spacing and null fields are fixed here. Masks are
    // decimal, 16711680 being 00FF0000, and 7 pixels of 3 bytes make an unpadded line of 21.
    EXPECT_EQ(Lines(result.out),
              "[\n  {\"file\": " + json(bmp) +
                  ", \"format\": \"BMP\", \"width\": 7, \"height\": 5, \"stored\": {\"header\": \"40\", "
                  "\"bits_per_pixel\": 24, \"compression\": \"none\", \"palette_entries\": 0, \"origin\": "
                  "\"bottom-left\", \"alpha\": false}, \"loaded\": {\"bits_per_pixel\": 24, \"bytes_per_line\": 21, "
                  "\"red_mask\": 16711680, \"green_mask\": 65280, \"blue_mask\": 255, \"alpha_mask\": 0, "
                  "\"colour_map_entries\": 0, \"alpha_read_as_opaque\": false}, \"error\": null},\n  {\"file\": " +
                  json(missing) +
                  ", \"format\": null, \"width\": null, \"height\": null, \"stored\": null, \"loaded\": null, "
                  "\"error\": \"no such file\"}\n]\n");
    result = Tool("info --json " + Quote(data + "bmp/bmpsuite/good/rgb32.bmp"));
    EXPECT_EQ(result.code, 0) << result.err;
    // One file gives a bare object, where two gave an array.
    EXPECT_EQ(result.out.substr(0, 1), "{");
    // 4278190080 is FF000000 printed unsigned; as a signed 32-bit number it would be negative.
    EXPECT_NE(result.out.find("\"alpha_mask\": 4278190080, \"colour_map_entries\": 0, \"alpha_read_as_opaque\": true"),
              std::string::npos)
        << result.out;
}

TEST(InfoToolTest, HelpAndFormatsDescribeTheChoices) {
    for (const char* command : {"formats", "info", "convert", "demo"}) {
        const Result help = Tool(std::string(command) + " --help");
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find(std::string("usage: imagereader ") + command), std::string::npos) << command;
    }
    const Result formats = Tool("formats");
    ASSERT_EQ(formats.code, 0) << formats.err;
    // The closing entry is number 3 and counts among the four descriptors, so adding a reader
    // changes several of these texts.
    for (const char* expected : {"\"8 bit RLE8 compression\"   = 9", "\"Greyscale\"                = 64",
                                 "option 1: Boolean \"Run Length Encoding\"", "capabilities 5 (loads only)",
                                 "capabilities 15 (loads and saves)", "3  (end of table)",
                                 "3 readers, 4 descriptors (the last one ends the table)"}) {
        EXPECT_NE(formats.out.find(expected), std::string::npos) << expected << "\n" << formats.out;
    }
}

TEST(InfoToolTest, VersionAndTopLevelHelp) {
    const Result version = Tool("--version");
    EXPECT_EQ(version.code, 0);
    // A backward search from position 0 can match only there, which makes this a starts-with test.
    EXPECT_EQ(version.out.rfind("imagereader ", 0), 0u) << version.out;
    // The prefix fills indexes 0 to 11, so index 12 starts the version. The size test comes first
    // to keep that index in range, and the cast keeps a negative char away from isdigit.
    EXPECT_TRUE(version.out.size() > 13 && std::isdigit(static_cast<unsigned char>(version.out[12]))) << version.out;
    const Result help = Tool("--help");
    // These codes are 128 plus the signal number, 2 for SIGINT and 15 for SIGTERM.
    EXPECT_NE(help.out.find("130 and 143 interrupted by SIGINT and SIGTERM"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

}  // namespace
