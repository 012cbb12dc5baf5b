// The imagereader tool run as a user runs it, its output files read back
// through the plug-in (and libpng for PNG).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PixelChecksum.h"
#include "ReferencePng.h"
#include "TestFiles.h"
#include "tools/HandMadeImages.h"
#include "tools/PluginUnderTest.h"

namespace {

namespace fs = std::filesystem;
using namespace plugintest;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

#if defined(_WIN32)
// cmd.exe knows only double quotes, and drops the outermost pair of a line.
std::string ShellLine(std::string command) {
    std::replace(command.begin(), command.end(), '\'', '"');
    return "\"" + command + "\"";
}
int ExitCode(int status) { return status; }
#else
std::string ShellLine(const std::string& command) { return command; }
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

Result Tool(const std::string& args) {
    static int run = 0;
    const std::string out = testfiles::ScratchPath("tool-" + std::to_string(run) + ".out");
    const std::string err = testfiles::ScratchPath("tool-" + std::to_string(run++) + ".err");
    const int status =
        std::system(ShellLine(Quote(IMAGEREADER_TOOL_PATH) + " " + args + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    Result result;
    result.code = ExitCode(status);
    const std::vector<uint8_t> o = testfiles::ReadFile(out), e = testfiles::ReadFile(err);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    return result;
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testfiles::ScratchPath(name);
    testfiles::WriteFile(path, bytes);
    return path;
}

int ReaderFor(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    if (extension == ".bmp") return kBmp;
    if (extension == ".tga") return kTga;
    if (extension == ".pcx") return kPcx;
    return -1;
}

// RGBA as the plug-in (or libpng for .png) reads the file; empty on failure.
pixels::Rgba Pixels(const std::string& path) {
    pixels::Rgba rgba;
    const int index = ReaderFor(path);
    if (index < 0) {
#if defined(IMAGEREADER_HAVE_PNG)
        pixels::LoadPng(path, rgba);
#endif
        return rgba;
    }
    ReaderPtr reader = NewReader(index);
    BitmapProperties* record = nullptr;
    if (reader->LoadFile(path.c_str(), &record) != 0) return rgba;
    rgba = pixels::ToRgba(record->Format, record->Data);
    FreeColorMap(record);
    return rgba;
}

void ExpectSameColours(const pixels::Rgba& a, const pixels::Rgba& b, const std::string& what) {
    ASSERT_FALSE(a.bytes.empty()) << what;
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        if (i % 4 == 3) continue;
        ASSERT_EQ(a.bytes[i], b.bytes[i]) << what << " at byte " << i;
    }
}

// One small file of each readable format, plus the corpus's own where present.
std::vector<std::string> Inputs() {
    const handmade::Picture picture = handmade::Pattern(7, 5, false);
    std::vector<std::string> inputs = {
        Write("in.bmp", handmade::Bmp24(picture)),
        Write("in.tga", handmade::Tga32(handmade::Pattern(7, 5, true))),
        Write("in.pcx", handmade::Pcx8(picture)),
    };
    for (const char* format : {"bmp", "tga", "pcx"}) {
        const fs::path dir = fs::path(IMAGEREADER_TESTDATA_DIR) / format;
        std::error_code ec;
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == std::string(".") + format && it->path().string().find("/good/") != std::string::npos) {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        if (!found.empty()) inputs.push_back(found.front().string());
    }
    return inputs;
}

TEST(ImagereaderToolTest, ConvertsEveryReadableFormatToEveryWritableOne) {
    std::vector<std::string> outputs = {"bmp", "tga"};
#if defined(IMAGEREADER_HAVE_PNG)
    outputs.push_back("png");
#endif
    int n = 0;
    for (const std::string& in : Inputs()) {
        const pixels::Rgba source = Pixels(in);
        for (const std::string& extension : outputs) {
            const std::string out = testfiles::ScratchPath("converted-" + std::to_string(n++) + "." + extension);
            const Result result = Tool("convert " + Quote(in) + " " + Quote(out));
            ASSERT_EQ(result.code, 0) << in << " -> " << extension << ": " << result.err;
            ExpectSameColours(source, Pixels(out), in + " -> " + extension);
            const Result info = Tool("info " + Quote(out));
            EXPECT_EQ(info.code, 0) << info.err;
            EXPECT_NE(info.out.find(std::to_string(source.width) + "x" + std::to_string(source.height)), std::string::npos);
        }
    }
}

TEST(ImagereaderToolTest, DepthByLabelOrValueGivesTheSameFile) {
    const std::string in = Write("depth.bmp", handmade::Bmp24(handmade::Pattern(9, 4, false)));
    struct Case {
        std::string extension;
        std::vector<std::string> spellings;  // each must give the same bytes
        size_t offset;
        uint8_t expected;
    };
    const Case cases[] = {
        {"bmp", {"--depth 8", "--depth '8 bit'", "--depth '8BIT'"}, 28, 8},
        {"bmp", {"--depth 9", "--depth '8 bit RLE8 compression'", "--depth 8 --rle", "--rle"}, 30, 1},
        {"bmp", {"--depth 16", "--depth '16 bit'"}, 28, 16},
        {"tga", {"--depth 64 --rle", "--depth Greyscale --rle", "--rle --depth greyscale"}, 2, 11},
        {"tga", {"--depth 24", "--depth '24 bit'"}, 16, 24},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> first;
        for (const std::string& spelling : c.spellings) {
            const std::string out = testfiles::ScratchPath("depth-" + std::to_string(n++) + "." + c.extension);
            const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " " + spelling);
            ASSERT_EQ(result.code, 0) << spelling << ": " << result.err;
            const std::vector<uint8_t> bytes = testfiles::ReadFile(out);
            ASSERT_GT(bytes.size(), c.offset);
            EXPECT_EQ(bytes[c.offset], c.expected) << spelling;
            if (first.empty()) first = bytes;
            EXPECT_EQ(bytes, first) << spelling;
        }
    }
    const Result unknown = Tool("convert " + Quote(in) + " " + Quote(testfiles::ScratchPath("x.tga")) + " --depth 12");
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("TGA has no depth '12'; choose one of \"16 bit\" (16)"), std::string::npos) << unknown.err;
    const Result noRle = Tool("convert " + Quote(in) + " " + Quote(testfiles::ScratchPath("x.bmp")) + " --depth 24 --rle");
    EXPECT_EQ(noRle.code, 2);
    EXPECT_NE(noRle.err.find("BMP compresses only as \"8 bit RLE8 compression\""), std::string::npos) << noRle.err;
}

TEST(ImagereaderToolTest, RefusesToOverwriteUnlessForced) {
    const std::string in = Write("keep.bmp", handmade::Bmp24(handmade::Pattern(5, 5, false)));
    const std::string out = testfiles::ScratchPath("keep.tga");
    ASSERT_EQ(Tool("convert " + Quote(in) + " " + Quote(out)).code, 0);
    const std::vector<uint8_t> before = testfiles::ReadFile(out);
    const Result again = Tool("convert " + Quote(in) + " " + Quote(out) + " --depth 16");
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find(out + ": already exists (use --force to overwrite)"), std::string::npos) << again.err;
    EXPECT_EQ(testfiles::ReadFile(out), before);
    EXPECT_EQ(Tool("convert " + Quote(in) + " " + Quote(out) + " --depth 16 --force").code, 0);
    EXPECT_NE(testfiles::ReadFile(out), before);
}

TEST(ImagereaderToolTest, BatchReportsTheFailingFileAndConvertsTheRest) {
    const std::string good1 = Write("batch/one.bmp", {});
    testfiles::WriteFile(good1, handmade::Bmp24(handmade::Pattern(6, 3, false)));
    fs::create_directories(fs::path(good1).parent_path());
    testfiles::WriteFile(good1, handmade::Bmp24(handmade::Pattern(6, 3, false)));
    const std::string good2 = Write("batch/two.pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    const std::string bad = Write("batch/bad.bmp", std::vector<uint8_t>(100, 'x'));
    const std::string dir = testfiles::ScratchPath("batch-out");
    const std::string files = Quote(good1) + " " + Quote(bad) + " " + Quote(good2);

    const Result result = Tool("convert --to tga -o " + Quote(dir) + " -j 2 " + files);
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.out.find("converted 2 of 3 files to TGA"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(bad + ": not a BMP file, or a variant this library does not read"), std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::exists(dir + "/one.tga"));
    EXPECT_TRUE(fs::exists(dir + "/two.tga"));
    EXPECT_FALSE(fs::exists(dir + "/bad.tga"));
    ExpectSameColours(Pixels(good2), Pixels(dir + "/two.tga"), "two.pcx in the batch");

    const Result again = Tool("convert --to tga -o " + Quote(dir) + " " + files);
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.out.find("converted 0 of 3"), std::string::npos) << again.out;
    EXPECT_NE(again.err.find("one.tga: already exists"), std::string::npos) << again.err;

    const Result forced = Tool("convert --to tga -o " + Quote(dir) + " --force " + Quote(good1) + " " + Quote(good2));
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(forced.out.find("converted 2 of 2"), std::string::npos) << forced.out;
}

TEST(ImagereaderToolTest, ErrorsNameTheFileAndTheCause) {
    std::vector<uint8_t> truncated = handmade::Tga32(handmade::Pattern(8, 8, false));
    truncated.resize(60);
    const std::string cut = Write("cut.tga", truncated);
    const std::string bad = Write("bad.bmp", std::vector<uint8_t>(64, 0));
    const std::string missing = testfiles::ScratchPath("missing.bmp");
    struct Case {
        std::string args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"info " + Quote(cut), 1, cut + ": file is shorter than its header requires"},
        {"info " + Quote(bad), 1, bad + ": not a BMP file, or a variant this library does not read"},
        {"info " + Quote(missing), 1, missing + ": no such file"},
        {"convert " + Quote(bad) + " " + Quote(testfiles::ScratchPath("o.tga")), 1, bad + ": not a BMP file"},
        {"convert " + Quote(cut) + " " + Quote(testfiles::ScratchPath("o.pcx")), 2, "PCX is read-only"},
        {"convert " + Quote(cut) + " " + Quote(testfiles::ScratchPath("o.gif")), 2, "unknown output format 'gif'"},
        {"convert " + Quote(cut), 2, "needs IN and OUT"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"--plugin /nonexistent/lib.so formats", 3, "cannot load the plug-in"},
    };
    for (const Case& c : cases) {
        const Result result = Tool(c.args);
        EXPECT_EQ(result.code, c.code) << c.args;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << "\n" << result.err;
    }
}

TEST(ImagereaderToolTest, HelpAndFormatsDescribeTheChoices) {
    for (const char* command : {"formats", "info", "convert", "demo"}) {
        const Result help = Tool(std::string(command) + " --help");
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find(std::string("usage: imagereader ") + command), std::string::npos) << command;
    }
    const Result formats = Tool("formats");
    ASSERT_EQ(formats.code, 0) << formats.err;
    for (const char* expected : {"\"8 bit RLE8 compression\"   = 9", "\"Greyscale\"                = 64",
                                 "option 1: Boolean \"Run Length Encoding\"", "capabilities 5 (loads only)",
                                 "capabilities 15 (loads and saves)", "3  (end of table)"}) {
        EXPECT_NE(formats.out.find(expected), std::string::npos) << expected << "\n" << formats.out;
    }
}

TEST(ImagereaderToolTest, DemoSavesEveryOptionAndLoadsItBack) {
    const std::string dir = testfiles::ScratchPath("demo");
    const Result demo = Tool("demo -o " + Quote(dir));
    ASSERT_EQ(demo.code, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("drawing    160x120 BMP    8 bit RLE8 compression"), std::string::npos) << demo.out;
    EXPECT_EQ(demo.out.find("failed"), std::string::npos) << demo.out;
#if defined(IMAGEREADER_HAVE_PNG)
    const pixels::Rgba sheet = Pixels(dir + "/contact-sheet.png");
    EXPECT_GT(sheet.width, 0);
    ExpectSameColours(Pixels(dir + "/drawing.png"), Pixels(dir + "/drawing-bmp-24-bit.png"), "24-bit preview");
#endif
}

}  // namespace
