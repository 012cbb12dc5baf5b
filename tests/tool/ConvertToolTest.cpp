// Converting one file: every format pair, depths, the kind kept without
// --depth, refusals, failed writes, and the demo's saves.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ToolRunner.h"
#include "support/HandMadeImages.h"
#include "support/LittleEndian.h"
#include "support/PluginUnderTest.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace plugintest;
using namespace tooltest;

// A picture of as many colours as pixels, nearly.
handmade::Picture Noise(int width, int height) {
    handmade::Picture noise = handmade::Pattern(width, height, false);
    uint32_t state = 1;
    for (size_t i = 0; i < noise.rgba.size(); ++i) {
        state = state * 1103515245u + 12345u;
        if (i % 4 != 3) noise.rgba[i] = static_cast<uint8_t>(state >> 24);
    }
    return noise;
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
            if (it->path().extension() == std::string(".") + format &&
                it->path().string().find("/good/") != std::string::npos) {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        if (!found.empty()) inputs.push_back(found.front().string());
    }
    return inputs;
}

TEST(ConvertToolTest, ConvertsEveryReadableFormatToEveryWritableOne) {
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
            EXPECT_NE(info.out.find(std::to_string(source.width) + "x" + std::to_string(source.height)),
                      std::string::npos);
        }
    }
}

TEST(ConvertToolTest, DepthByLabelOrValueGivesTheSameFile) {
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
    EXPECT_NE(unknown.err.find("TGA has no depth '12'; choose one of \"16 bit\" (16)"), std::string::npos)
        << unknown.err;
    const Result noRle =
        Tool("convert " + Quote(in) + " " + Quote(testfiles::ScratchPath("x.bmp")) + " --depth 24 --rle");
    EXPECT_EQ(noRle.code, 2);
    EXPECT_NE(noRle.err.find("BMP compresses only as \"8 bit RLE8 compression\""), std::string::npos) << noRle.err;
}

TEST(ConvertToolTest, RefusesToOverwriteUnlessForced) {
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

// Without --depth: grey stays grey, colour-mapped stays 8-bit in BMP, the
// stored depth is kept where offered, else 24 bits when opaque; PNG picks
// its colour type from the source.
TEST(ConvertToolTest, WithoutDepthTheOutputTakesTheSourcesKind) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    struct Case {
        std::string in;
        std::string extension;
        size_t offset;     // of the output's kind byte
        uint8_t expected;  // BMP bit count, TGA image type or pixel depth, PNG colour type
    };
    std::vector<Case> cases = {
        {"tga/ftrvxmtrx-tga/good/rgb24_top_left.tga", "tga", 16, 24},
        {"bmp/bmpsuite/good/pal8.bmp", "bmp", 28, 8},
        {"bmp/bmpsuite/good/rgb16.bmp", "bmp", 28, 16},
        {"bmp/bmpsuite/good/rgb16.bmp", "tga", 16, 16},
        {"bmp/bmpsuite/good/rgb32.bmp", "tga", 16, 32},
        {"tga/ftrvxmtrx-tga/good/monochrome8_bottom_left.tga", "tga", 2, 3},  // grey stays grey
        {"tga/ftrvxmtrx-tga/good/monochrome8_bottom_left.tga", "bmp", 28, 8},
        {"bmp/bmpsuite/good/pal4.bmp", "bmp", 28, 8},  // colour-mapped stays 8-bit
        {"bmp/bmpsuite/good/pal1.bmp", "bmp", 28, 8},
        {"pcx/commons-imaging/good/1plane4bppCompressed.pcx", "bmp", 28, 8},
        {"tga/ftrvxmtrx-tga/good/rgb24_top_left_colormap.tga", "bmp", 28, 8},
        {"bmp/bmpsuite/good/pal8.bmp", "tga", 16, 24},  // opaque: 24, not 32
        {"pcx/commons-imaging/good/1plane8bppCompressed.pcx", "tga", 16, 24},
        {"tga/ftrvxmtrx-tga/good/rgb24_top_left_colormap.tga", "tga", 16, 24},
        {"tga/ftrvxmtrx-tga/good/rgb32_top_left_rle_colormap.tga", "tga", 16, 32},  // some alpha below 255
    };
#if defined(IMAGEREADER_HAVE_PNG)
    const std::vector<Case> png = {
        {"tga/ftrvxmtrx-tga/good/monochrome8_bottom_left.tga", "png", 25, 0},
        {"bmp/bmpsuite/good/pal8.bmp", "png", 25, 3},
        {"pcx/commons-imaging/good/1plane1bppCompressed.pcx", "png", 25, 3},
        {"bmp/bmpsuite/good/rgb24.bmp", "png", 25, 2},
        {"bmp/bmpsuite/good/rgb32.bmp", "png", 25, 2},                   // every fourth byte 0: opaque
        {"bmp/bmpsuite/questionable/rgb32fakealpha.bmp", "png", 25, 6},  // fourth bytes not all 0: alpha
        {"tga/ftrvxmtrx-tga/good/rgb32_bottom_left.tga", "png", 25, 6},
    };
    cases.insert(cases.end(), png.begin(), png.end());
#endif
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.extension);
        const std::string out = testfiles::ScratchPath("kind-" + std::to_string(n++) + "." + c.extension);
        const Result result = Tool("convert " + Quote(data + c.in) + " " + Quote(out));
        ASSERT_EQ(result.code, 0) << result.err;
        const std::vector<uint8_t> bytes = testfiles::ReadFile(out);
        ASSERT_GT(bytes.size(), c.offset);
        EXPECT_EQ(bytes[c.offset], c.expected);
        ExpectSameColours(Pixels(data + c.in), Pixels(out), c.in);
    }
    // The 32-bit BMP whose fourth bytes are all 0 shows opaque in a 32-bit TGA.
    const pixels::Rgba back = Pixels(testfiles::ScratchPath("kind-4.tga"));
    ASSERT_FALSE(back.bytes.empty());
    for (size_t i = 3; i < back.bytes.size(); i += 4) ASSERT_EQ(back.bytes[i], 255) << "pixel " << i / 4;
#if defined(IMAGEREADER_HAVE_PNG)
    // A grey PNG becomes a grey TGA; a palette PNG an 8-bit BMP.
    const std::string grey = testfiles::ScratchPath("kind-15.png"), palette = testfiles::ScratchPath("kind-16.png");
    for (const auto& [in, out, offset, expected] :
         {std::make_tuple(grey, std::string("grey.tga"), size_t{2}, uint8_t{3}),
          std::make_tuple(palette, std::string("palette.bmp"), size_t{28}, uint8_t{8})}) {
        const std::string path = testfiles::ScratchPath(out);
        ASSERT_EQ(Tool("convert " + Quote(in) + " " + Quote(path)).code, 0) << in;
        EXPECT_EQ(testfiles::ReadFile(path).at(offset), expected) << out;
        ExpectSameColours(Pixels(in), Pixels(path), out);
    }
#endif
}

#if defined(IMAGEREADER_HAVE_PNG)
// A 32-bit TGA's fourth bytes as the file declares them: all 0 reads as
// opaque (as in BMP), an extension area of type 0-2 as opaque whatever the
// bytes, one of type 3 or 4 keeps them; info says what it did.
TEST(ConvertToolTest, ATgasAlphaIsReadAsTheFileDeclaresIt) {
    struct Case {
        uint8_t descriptor;
        uint8_t fourth;
        int alphaType;  // -1: no extension area
        uint8_t alphaOut;
        const char* infoLine;  // "" when info adds no alpha line
    };
    const Case cases[] = {
        {0x20, 0, -1, 255, "every fourth byte is 0: converted as opaque"},
        {0x28, 0, -1, 255, "every fourth byte is 0: converted as opaque"},
        {0x28, 7, 0, 255, "the extension area declares no alpha (type 0): converted as opaque"},
        {0x28, 7, 2, 255, "the extension area declares no alpha (type 2): converted as opaque"},
        {0x28, 0, 3, 0, ""},
        {0x28, 9, 4, 9, "the extension area declares premultiplied alpha: converted as stored"},
        {0x20, 9, -1, 9, "the descriptor gives 0 attribute bits, but the fourth bytes are not all 0"},
        {0x28, 9, -1, 9, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> file = handmade::Tga32(handmade::Pattern(3, 2, false));
        file[17] = c.descriptor;
        for (size_t i = 18 + 3; i < file.size(); i += 4) file[i] = c.fourth;
        if (c.alphaType >= 0) {
            const uint32_t extension = static_cast<uint32_t>(file.size());
            std::vector<uint8_t> area(495, 0);
            area[0] = 495 & 0xFF;
            area[1] = 495 >> 8;
            area[494] = static_cast<uint8_t>(c.alphaType);
            file.insert(file.end(), area.begin(), area.end());
            le::Append(file, extension, 4);
            le::Append(file, 0, 4);
            const char signature[18] = "TRUEVISION-XFILE.";
            file.insert(file.end(), signature, signature + 18);
        }
        const std::string in = testfiles::ScratchPath("alpha-" + std::to_string(n) + ".tga");
        const std::string out = testfiles::ScratchPath("alpha-" + std::to_string(n++) + ".png");
        testfiles::WriteFile(in, file);
        const Result converted = Tool("convert " + Quote(in) + " " + Quote(out) + " --force");
        ASSERT_EQ(converted.code, 0) << converted.err;
        EXPECT_EQ(converted.err, "");
        const pixels::Rgba back = Pixels(out);
        ASSERT_EQ(back.bytes.size(), 3u * 2u * 4u);
        for (size_t i = 3; i < back.bytes.size(); i += 4) EXPECT_EQ(back.bytes[i], c.alphaOut) << "pixel " << i / 4;
        // --stored-alpha keeps every fourth byte as the file has it.
        const Result stored = Tool("convert " + Quote(in) + " " + Quote(out) + " --force --stored-alpha");
        ASSERT_EQ(stored.code, 0) << stored.err;
        const pixels::Rgba kept = Pixels(out);
        for (size_t i = 3; i < kept.bytes.size(); i += 4) EXPECT_EQ(kept.bytes[i], c.fourth) << "pixel " << i / 4;
        const Result info = Tool("info " + Quote(in));
        ASSERT_EQ(info.code, 0) << info.err;
        const bool saysAlpha = info.out.find("converted as") != std::string::npos;
        if (*c.infoLine == '\0') {
            EXPECT_FALSE(saysAlpha) << info.out;
        } else {
            EXPECT_NE(info.out.find(c.infoLine), std::string::npos) << info.out;
        }
    }
}
#endif

// Without --depth the output keeps every bit and the alpha of its source;
// a depth that holds less converts with a warning that names the loss, and
// fails under --strict. Whole files that lose nothing print nothing.
TEST(ConvertToolTest, NothingLossyWithoutAWord) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    struct Case {
        const char* in;
        const char* out;
        const char* depth;  // "" for none
        size_t depthAt;     // where the output's bits per pixel sit
        uint8_t bits;
        const char* lost;  // "" when the output must hold everything
    };
    const Case cases[] = {
        {"bmp/peer-written/good/imagemagick-argb1555.bmp", "bmp", "", 28, 32, ""},
        {"bmp/peer-written/good/imagemagick-argb1555.bmp", "tga", "", 16, 32, ""},
        {"bmp/bmpsuite/good/rgb16-565.bmp", "tga", "", 16, 24, ""},
        {"bmp/bmpsuite/good/rgb16-565.bmp", "bmp", "", 28, 24, ""},
        {"bmp/bmpsuite/good/rgb16.bmp", "bmp", "", 28, 16, ""},
        {"bmp/bmpsuite/good/rgb16-565.bmp", "bmp", "16", 28, 16, "lossy: 6-bit green to 5 bits"},
        {"bmp/bmpsuite/good/rgb24.bmp", "bmp", "16", 28, 16, "lossy: 8-bit red, green and blue to 5 bits"},
        {"bmp/peer-written/good/imagemagick-argb1555.bmp", "tga", "16", 16, 16, "lossy: alpha dropped"},
        {"bmp/bmpsuite/questionable/rgba32-1.bmp", "bmp", "24", 28, 24, "lossy: alpha dropped"},
        {"bmp/bmpsuite/good/rgb24.bmp", "bmp", "8", 28, 8, "lossy: colours reduced to 256"},
        {"bmp/bmpsuite/good/rgb24.bmp", "tga", "Greyscale", 16, 8, "lossy: colour to grey"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = testfiles::ScratchPath("loss-" + std::to_string(n++) + "." + c.out);
        const std::string depth = *c.depth == '\0' ? "" : " --depth " + Quote(c.depth);
        const Result result = Tool("convert " + Quote(data + c.in) + " " + Quote(out) + depth + " --force");
        ASSERT_EQ(result.code, 0) << c.in << depth << ": " << result.err;
        const std::vector<uint8_t> bytes = testfiles::ReadFile(out);
        ASSERT_GT(bytes.size(), c.depthAt) << c.in;
        EXPECT_EQ(bytes[c.depthAt], c.bits) << c.in << " to " << c.out << depth;
        if (*c.lost == '\0') {
            EXPECT_EQ(result.err, "") << c.in << " to " << c.out;
            const pixels::Rgba source = Pixels(data + c.in), back = Pixels(out);
            ExpectSameColours(source, back, c.in);
            for (size_t i = 3; i < source.bytes.size() && i < back.bytes.size(); i += 4)
                ASSERT_EQ(source.bytes[i], back.bytes[i]) << c.in << " to " << c.out << ": alpha of pixel " << i / 4;
            continue;
        }
        EXPECT_NE(result.err.find(out + ": " + c.lost + " ("), std::string::npos) << result.err;
        const Result strict = Tool("convert " + Quote(data + c.in) + " " + Quote(out) + depth + " --force --strict");
        EXPECT_EQ(strict.code, 1) << c.in << depth;
        EXPECT_NE(strict.err.find("(--strict)"), std::string::npos) << strict.err;
    }
}

// A run-length save the encoders' bound refuses says so and names the way
// out: a 1-pixel-wide TGA, a 1 × 1 BMP at RLE8.
TEST(ConvertToolTest, ARunLengthSaveOverItsBoundSaysWhy) {
    struct Case {
        int width, height;
        const char* out;
        const char* depth;  // without --rle as well
    };
    const Case cases[] = {{1, 5, "narrow-rle.tga", ""}, {1, 1, "one-rle.bmp", " --depth 8"}};
    for (const Case& c : cases) {
        const std::string in = testfiles::ScratchPath(std::string(c.out) + ".in.tga");
        std::vector<uint8_t> tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        le::Append(tga, static_cast<uint32_t>(c.width), 2);
        le::Append(tga, static_cast<uint32_t>(c.height), 2);
        tga.insert(tga.end(), {24, 0x20});
        for (int i = 0; i < 3 * c.width * c.height; ++i) tga.push_back(static_cast<uint8_t>(i * 37));
        testfiles::WriteFile(in, tga);
        const std::string path = testfiles::ScratchPath(c.out);
        const Result refused = Tool("convert " + Quote(in) + " " + Quote(path) + c.depth + " --rle");
        EXPECT_EQ(refused.code, 1) << c.out;
        EXPECT_NE(refused.err.find("would take more than 133% of the plain bytes"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("leave out --rle"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(path)) << c.out;
        EXPECT_EQ(Tool("convert " + Quote(in) + " " + Quote(path) + c.depth).code, 0) << c.out;
    }
}

// What a file holds, whatever it is called: the name only orders the tries.
TEST(ConvertToolTest, TheContentDecidesTheReader) {
    const handmade::Picture picture = handmade::Pattern(7, 5, false);
    const std::string bmp = Write("real.bmp", handmade::Bmp24(picture));
    const std::string tga = Write("real.tga", handmade::Tga32(handmade::Pattern(7, 5, true)));
    const std::string pcx = Write("real.pcx", handmade::Pcx8(picture));
    struct Case {
        std::string original;
        std::string misnamed;
        std::string format;
    };
    std::vector<Case> cases = {
        {tga, "tga-named.bmp", "TGA"}, {pcx, "pcx-named.bmp", "PCX"}, {bmp, "bmp-named.tga", "BMP"},
        {bmp, "bmp-named.pcx", "BMP"}, {tga, "tga-named.img", "TGA"}, {pcx, "pcx-named", "PCX"},
    };
#if defined(IMAGEREADER_HAVE_PNG)
    const std::string png = testfiles::ScratchPath("real.png");
    ASSERT_EQ(Tool("convert " + Quote(bmp) + " " + Quote(png)).code, 0);
    cases.push_back({png, "png-named.bmp", "PNG"});
    cases.push_back({bmp, "bmp-named.png", "BMP"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misnamed);
        const std::string in = Write(c.misnamed, testfiles::ReadFile(c.original));
        const Result info = Tool("info " + Quote(in));
        ASSERT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find(in + ": " + c.format + " 7x5"), std::string::npos) << info.out;
        const std::string out = testfiles::ScratchPath(c.misnamed + "-out.tga");
        const Result convert = Tool("convert " + Quote(in) + " " + Quote(out));
        ASSERT_EQ(convert.code, 0) << convert.err;
        ExpectSameColours(Pixels(c.original), Pixels(out), c.misnamed);
    }
}

// At an explicit depth the tool writes what the plug-in saves from what it
// loads, byte for byte.
TEST(ConvertToolTest, AnExplicitDepthGivesThePluginsOwnBytes) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    struct Case {
        std::string in;
        std::string extension;
        std::string args;
        int32_t depth;
        uint32_t compress;
    };
    const Case cases[] = {
        {"bmp/bmpsuite/good/pal8.bmp", "bmp", "--depth 8", 8, 0},
        {"bmp/bmpsuite/good/pal4rle.bmp", "bmp", "--rle", 9, 0},
        {"bmp/bmpsuite/good/pal4.bmp", "bmp", "--depth 24", 24, 0},
        {"bmp/bmpsuite/good/pal8.bmp", "tga", "--depth 32", 32, 0},
        {"bmp/bmpsuite/good/rgb24.bmp", "bmp", "--depth 16", 16, 0},
        {"tga/ftrvxmtrx-tga/good/rgb32_top_left_rle.tga", "bmp", "--depth 32", 32, 0},
        {"tga/ftrvxmtrx-tga/good/rgb24_top_left.tga", "tga", "--depth Greyscale --rle", 64, 1},
        {"tga/ftrvxmtrx-tga/good/monochrome8_bottom_left.tga", "tga", "--depth 24", 24, 0},
        {"pcx/commons-imaging/good/3plane8bppCompressed.pcx", "tga", "--depth 16 --rle", 16, 1},
        {"pcx/commons-imaging/good/1plane1bppCompressed.pcx", "bmp", "--depth 32", 32, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " " + c.args);
        const std::string out = testfiles::ScratchPath("explicit-" + std::to_string(n++) + "." + c.extension);
        const Result result = Tool("convert " + Quote(data + c.in) + " " + Quote(out) + " " + c.args);
        ASSERT_EQ(result.code, 0) << result.err;

        ReaderPtr reader = NewReader(ReaderFor(data + c.in));
        BitmapProperties* loaded = nullptr;
        ASSERT_EQ(reader->LoadFile((data + c.in).c_str(), &loaded), 0);
        HostImage image;
        image.format = loaded->Format;
        image.pixels.assign(loaded->Data, loaded->Data + static_cast<size_t>(image.format.BytesPerLine) *
                                                             static_cast<size_t>(image.format.Height));
        const int writerIndex = ReaderFor(out);
        ReaderPtr writer = NewReader(writerIndex);
        HostRecord record(writerIndex == kBmp ? sizeof(BmpProperties) : sizeof(TgaProperties), image, c.depth,
                          c.compress);
        void* block = nullptr;
        const int length = writer->SaveToMemory(&block, record.Record());
        ASSERT_GT(length, 5);
        const uint8_t* saved = static_cast<const uint8_t*>(block);
        EXPECT_EQ(testfiles::ReadFile(out), std::vector<uint8_t>(saved, saved + length));
        writer->FreeMemory(block);
        FreeColorMap(*reader, loaded);
    }
}

// A refusal names what the header shows, else the reader's status sentence.
TEST(ConvertToolTest, RefusalsNameTheirCause) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    std::vector<uint8_t> header100 = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(header100, 14, 100, 4);
    // JPEG data is refused as not rows, whatever its length.
    std::vector<uint8_t> jpeg = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(jpeg, 30, 4, 4);
    jpeg.resize(60);
    std::vector<uint8_t> huge = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(huge, 18, 40000, 4);
    le::Set(huge, 22, 40000, 4);
    le::Set(huge, 28, 32, 2);
    std::vector<uint8_t> empty = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(empty, 18, 0, 4);
    le::Set(empty, 22, 0, 4);
    const std::string wide = Write("wide.bmp", handmade::Bmp24(handmade::Pattern(70000, 1, false)));
    const std::string out = testfiles::ScratchPath("refused.tga");
    struct Case {
        std::string in;
        std::string message;
    };
    const Case cases[] = {
        {Write("header100.bmp", header100), "BMP header size 100 is not read"},
        {Write("jpeg.bmp", jpeg), "BMP with JPEG data inside"},
        {Write("huge.bmp", huge), "40000 × 40000 × 4 bytes is over the 1 GiB limit"},
        {data + "bmp/bmpsuite/questionable/rgba64.bmp", "BMP bit count 64 is not read"},
        {testfiles::ScratchPath("missing.png"), "missing.png: no such file"},
        {Write("empty-image.bmp", empty), "the image is 0 × 0 pixels: it holds no picture"},
        {wide, out + ": TGA holds at most 65535 × 65535 pixels; the image is 70000 × 1"},
        {Write("empty.bmp", {}), "empty.bmp: the file is empty"},
    };
    for (const Case& c : cases) {
        const Result result = Tool("convert " + Quote(c.in) + " " + Quote(out));
        EXPECT_EQ(result.code, 1) << c.in;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.in << "\n" << result.err;
    }
    EXPECT_FALSE(fs::exists(out));
    // The plug-in loads images of no pixels; info refuses them as convert does.
    std::vector<uint8_t> noWidth = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(noWidth, 18, 0, 4);
    std::vector<uint8_t> noHeight = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(noHeight, 22, 0, 4);
    for (const auto& [name, file, size] :
         {std::make_tuple("width-0.bmp", noWidth, "0 × 2"), std::make_tuple("height-0.bmp", noHeight, "3 × 0")}) {
        const std::string in = Write(name, file);
        const Result info = Tool("info --json " + Quote(in));
        EXPECT_EQ(info.code, 1);
        EXPECT_NE(info.out.find("\"error\": \"the image is " + std::string(size) +
                                " pixels: it holds no picture\", \"warning\": null, \"cause\": \"empty-image\""),
                  std::string::npos)
            << info.out;
        const Result convert = Tool("convert " + Quote(in) + " " + Quote(out));
        EXPECT_EQ(convert.code, 1);
        EXPECT_NE(convert.err.find(in + ": the image is " + std::string(size) + " pixels: it holds no picture"),
                  std::string::npos)
            << convert.err;
    }
}

// Run-length data that ends three rows into six: a TGA of one run packet a
// row (top row first unless `descriptor` says otherwise), a PCX of one run
// a scan line.
std::vector<uint8_t> CutRunLengthTga(uint8_t type = 10, uint8_t depth = 24, uint8_t descriptor = 0x20) {
    std::vector<uint8_t> tga = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 6, 0, depth, descriptor};
    for (uint8_t row = 0; row < 3; ++row) {
        tga.push_back(0x83);
        for (uint8_t k = 0; k < depth / 8; ++k) tga.push_back(static_cast<uint8_t>(0x40 * k + row + 1));
    }
    return tga;
}

std::vector<uint8_t> CutRunLengthPcx() {
    std::vector<uint8_t> pcx(128, 0);
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 3, pcx[10] = 5, pcx[65] = 1, pcx[66] = 4;
    for (uint8_t row = 0; row < 3; ++row) pcx.insert(pcx.end(), {0xC4, static_cast<uint8_t>(row + 1)});
    return pcx;
}

// An RLE8 BMP of two palette entries, bottom row first.
std::vector<uint8_t> Rle8Bmp(int32_t width, int32_t height, const std::vector<uint8_t>& codes) {
    std::vector<uint8_t> bmp = {'B', 'M'};
    le::Append(bmp, static_cast<uint32_t>(14 + 40 + 8 + codes.size()), 4);
    le::Append(bmp, 0, 4);
    le::Append(bmp, 14 + 40 + 8, 4);
    le::Append(bmp, 40, 4);
    le::Append(bmp, static_cast<uint32_t>(width), 4);
    le::Append(bmp, static_cast<uint32_t>(height), 4);
    le::Append(bmp, 1, 2);
    le::Append(bmp, 8, 2);
    le::Append(bmp, 1, 4);
    le::Append(bmp, static_cast<uint32_t>(codes.size()), 4);
    le::Append(bmp, 0, 4);
    le::Append(bmp, 0, 4);
    le::Append(bmp, 2, 4);
    le::Append(bmp, 0, 4);
    bmp.insert(bmp.end(), {0, 0, 0xFF, 0, 0xFF, 0, 0, 0});  // red, blue
    bmp.insert(bmp.end(), codes.begin(), codes.end());
    return bmp;
}

// Each warning says which rows are missing in the picture's terms and what
// they come out as in that output; --strict fails what warns; whole files
// print nothing.
TEST(ConvertToolTest, WarningsSayWhatThePictureLacks) {
    const std::string palette =
        "its colours come from the 16-entry header palette (no 256-colour palette ends the file)";
    std::vector<uint8_t> partRowTga = CutRunLengthTga();
    partRowTga.insert(partRowTga.end(), {0x81, 9, 9, 9});
    std::vector<uint8_t> paletteCut = handmade::Pcx8(handmade::Pattern(5, 3, false));
    paletteCut.pop_back();
    std::vector<uint8_t> paddingCut = handmade::Bmp24(handmade::Pattern(3, 2, false));
    paddingCut.pop_back();
    std::vector<uint8_t> withFooter = handmade::Tga32(handmade::Pattern(3, 2, false));
    le::Append(withFooter, 0, 4);
    le::Append(withFooter, 0, 4);
    const char signature[18] = "TRUEVISION-XFILE.";
    withFooter.insert(withFooter.end(), signature, signature + 18);
    std::vector<uint8_t> footerCut = withFooter;
    footerCut.pop_back();
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        std::string args;  // before IN OUT
        std::string extension;
        std::string warning;     // after "IN: "; empty for none
        std::string lossy = "";  // the save's own warning, after "OUT: lossy: "
    };
    const Case cases[] = {
        {"top-first.tga", CutRunLengthTga(), "", "bmp",
         "its data ends after 3 of 6 rows; the bottom 3 rows are empty (black)"},
        {"bottom-first.tga", CutRunLengthTga(10, 24, 0), "", "bmp",
         "its data ends after 3 of 6 rows; the top 3 rows are empty (black)"},
        {"grey.tga", CutRunLengthTga(11, 8, 0), "", "tga",
         "its data ends after 3 of 6 rows; the top 3 rows are empty (transparent)"},
        {"grey-to-24.tga", CutRunLengthTga(11, 8, 0), "--depth 24 ", "bmp",
         "its data ends after 3 of 6 rows; the top 3 rows are empty (black)", "alpha dropped (BMP, Bit Depth: 24 bit)"},
        {"colour-32.tga", CutRunLengthTga(10, 32, 0x28), "", "tga",
         "its data ends after 3 of 6 rows; the bottom 3 rows are empty (transparent)"},
        {"cut.pcx", CutRunLengthPcx(), "", "bmp",
         "its data ends after 3 of 6 rows; the bottom 3 rows are empty (palette entry 0); " + palette},
        {"palette-cut.pcx", paletteCut, "", "bmp", palette},
        {"four-by-three.bmp", Rle8Bmp(4, 3, {4, 1, 4, 2}), "", "tga",
         "its data ends after 1 of 3 rows; the top 2 rows are empty (palette entry 0)"},
        {"one-row.bmp", Rle8Bmp(4, 2, {4, 1}), "", "tga",
         "its data ends after 1 of 2 rows; the top row is empty (palette entry 0)"},
        {"no-rows.bmp", Rle8Bmp(4, 2, {}), "", "tga",
         "its data ends before its first row; all 2 rows are empty (palette entry 0)"},
        {"part-row.bmp", Rle8Bmp(4, 3, {4, 1, 0, 0, 2, 1}), "", "tga",
         "its data ends after 1 of 3 rows; the top 2 rows are empty (palette entry 0), the lowest of them only in "
         "part"},
        {"part-row.tga", partRowTga, "", "bmp",
         "its data ends after 3 of 6 rows; the bottom 3 rows are empty (black), the highest of them only in part"},
        {"ended.bmp", Rle8Bmp(4, 3, {4, 1, 0, 1}), "", "tga", ""},
        {"whole.pcx", handmade::Pcx8(handmade::Pattern(5, 3, false)), "", "bmp", ""},
        {"whole.bmp", handmade::Bmp24(handmade::Pattern(3, 2, false)), "", "tga", ""},
        // Cut where no pixel is lost: said all the same.
        {"padding-cut.bmp", paddingCut, "", "tga",
         "the file ends 1 byte short of its last row's padding (every pixel is there)"},
        {"code-cut.bmp", Rle8Bmp(4, 1, {4, 1, 0}), "", "tga",
         "its run-length data stops inside its last code (every pixel is there)"},
        {"footer-cut.tga", footerCut, "", "bmp", "its TGA 2 footer is cut short (every pixel is there)"},
        {"footer.tga", withFooter, "", "bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Write(c.name, c.file);
        const std::string out = testfiles::ScratchPath(c.name + "." + c.extension);
        const Result converted = Tool("convert " + c.args + Quote(in) + " " + Quote(out));
        EXPECT_EQ(converted.code, 0) << converted.err;
        EXPECT_EQ(Lines(converted.err), (c.warning.empty() ? "" : "imagereader: " + in + ": " + c.warning + "\n") +
                                            (c.lossy.empty() ? "" : out + ": lossy: " + c.lossy + "\n"));
        EXPECT_TRUE(fs::exists(out));
        const std::string strictOut = testfiles::ScratchPath("strict-" + c.name + "." + c.extension);
        const Result strict = Tool("convert --strict " + c.args + Quote(in) + " " + Quote(strictOut));
        EXPECT_EQ(strict.code, c.warning.empty() ? 0 : 1);
        if (!c.warning.empty()) {
            // The first warning, without the words for an output there is none of.
            const bool truncated = c.warning.rfind("its data ends", 0) == 0;
            std::string first = c.warning.substr(0, c.warning.find("; its colours"));
            if (truncated) first.erase(first.find(" ("), first.find(')') - first.find(" (") + 1);
            EXPECT_NE(strict.err.find(in + ": " + first + " (--strict)"), std::string::npos) << strict.err;
        }
        EXPECT_EQ(fs::exists(strictOut), c.warning.empty());
    }
}

TEST(ConvertToolTest, InfoShowsWhereTheDataEndsAndWhereColoursComeFrom) {
    const std::string tga = Write("info-cut.tga", CutRunLengthTga(11, 8, 0));
    Result info = Tool("info " + Quote(tga));
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(Lines(info.out).find("  data: its data ends after 3 of 6 rows; the top 3 rows are empty (transparent)\n"),
              std::string::npos)
        << info.out;
    Result json = Tool("info --json " + Quote(tga));
    EXPECT_NE(json.out.find("\"cause\": null, \"truncated\": {\"row\": 4, \"rows\": 6, \"rows_reached\": 3, "
                            "\"part_of_next_row\": false, \"missing\": \"top\", \"empty\": \"transparent\"}, "
                            "\"header_palette_only\": false}"),
              std::string::npos)
        << json.out;

    const std::string pcx = Write("info-cut.pcx", CutRunLengthPcx());
    info = Tool("info " + Quote(pcx));
    EXPECT_NE(Lines(info.out).find("  palette: its colours come from the 16-entry header palette"), std::string::npos)
        << info.out;
    json = Tool("info --json " + Quote(pcx));
    EXPECT_NE(json.out.find("\"missing\": \"bottom\", \"empty\": \"palette entry 0\"}, \"header_palette_only\": true}"),
              std::string::npos)
        << json.out;
}

TEST(ConvertToolTest, BatchesWarnAndFailUnderStrictAlike) {
    const std::string tga = Write("cut.tga", CutRunLengthTga());
    const std::string pcx = Write("cut-pcx.pcx", CutRunLengthPcx());
    const std::string whole = Write("whole.bmp", handmade::Bmp24(handmade::Pattern(3, 2, false)));
    const std::string inputs =
        "--base " + Quote(testfiles::ScratchDir().string()) + " " + Quote(tga) + " " + Quote(pcx) + " " + Quote(whole);
    const Result batch =
        Tool("convert --quiet --to bmp -o " + Quote(testfiles::ScratchPath("cut-batch")) + " " + inputs);
    EXPECT_EQ(batch.code, 0) << batch.err;
    EXPECT_NE(batch.out.find("converted 3 of 3"), std::string::npos) << batch.out;
    EXPECT_NE(Lines(batch.err).find(tga + ": its data ends after 3 of 6 rows; the bottom 3 rows are empty (black)\n"),
              std::string::npos)
        << batch.err;
    const Result strictBatch =
        Tool("convert --quiet --strict --to bmp -o " + Quote(testfiles::ScratchPath("cut-strict")) + " " + inputs);
    EXPECT_EQ(strictBatch.code, 1);
    EXPECT_NE(strictBatch.out.find("converted 1 of 3"), std::string::npos) << strictBatch.out;
    EXPECT_NE(strictBatch.err.find(pcx + ": its data ends after 3 of 6 rows; the bottom 3 rows are empty (--strict)"),
              std::string::npos)
        << strictBatch.err;
}

TEST(ConvertToolTest, ErrorsNameTheFileAndTheCause) {
    std::vector<uint8_t> truncated = handmade::Tga32(handmade::Pattern(8, 8, false));
    truncated.resize(60);
    const std::string cut = Write("cut.tga", truncated);
    const std::string bad = Write("bad.bmp", std::vector<uint8_t>(64, 0));
    const std::string missing = testfiles::ScratchPath("missing.bmp");
    // One plane of 6-bit pixels: no record describes them, so the decoder
    // refuses them by name rather than hand over bytes no converter reads.
    std::vector<uint8_t> six(128, 0);
    six[0] = 10, six[1] = 5, six[3] = 6, six[8] = 4, six[10] = 2, six[65] = 1, six[66] = 4;
    for (int i = 0; i < 4 * 3; ++i) six.push_back(static_cast<uint8_t>(0x40 + i));
    const std::string sixBits = Write("six-bits.pcx", six);
    // Six one-bit planes have no conversion: refused, naming the layout.
    std::vector<uint8_t> planes(six.begin(), six.begin() + 128);
    planes[3] = 1, planes[65] = 6, planes[66] = 1;
    for (int i = 0; i < 6 * 3; ++i) planes.push_back(static_cast<uint8_t>(0x40 + i));
    const std::string sixPlanes = Write("six-planes.pcx", planes);
    const std::string sixBitsOut = testfiles::ScratchPath("six-bits.bmp");
    struct Case {
        std::string args;
        int code;
        std::string message;
    };
    // Its header alone names a cut TGA, whatever its name or source.
    const std::string cutDat = Write("cut-tga.dat", truncated);
    const Case cases[] = {
        {"info " + Quote(cut), 1, cut + ": file is shorter than its header requires"},
        {"info " + Quote(cutDat), 1, cutDat + ": file is shorter than its header requires: 60 bytes"},
        {"info - < " + Quote(cut), 1, "standard input: file is shorter than its header requires: 60 bytes"},
        {"info " + Quote(bad), 1, bad + ": not a file of any format this library reads (tried BMP, TGA, PCX and PNG)"},
        {"info " + Quote(missing), 1, missing + ": no such file"},
        {"convert " + Quote(bad) + " " + Quote(testfiles::ScratchPath("o.tga")), 1,
         bad + ": not a file of any format this library reads"},
        {"convert " + Quote(cut) + " " + Quote(testfiles::ScratchPath("o.pcx")), 2, "PCX is read-only"},
        {"convert " + Quote(cut) + " " + Quote(testfiles::ScratchPath("o.gif")), 2,
         "unknown output format 'gif': choose one of BMP, TGA"},
        {"convert " + Quote(cut), 2, "needs IN and OUT"},
        {"convert " + Quote(cut) + " a.bmp b.bmp", 2, "too many arguments"},
        {"convert " + Quote(cut) + " " + Quote(testfiles::ScratchDir().string()), 2,
         "is a folder; to convert into a folder use the batch form: convert --to FORMAT -o"},
        {"convert " + Quote(sixBits) + " " + Quote(sixBitsOut), 1,
         sixBits + ": PCX with 1 plane of 6 bits is not read"},
        {"info " + Quote(sixPlanes), 1, sixPlanes + ": PCX with 6 planes of 1 bit is not read"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"--plugin /nonexistent/lib.so formats", 3, "cannot load the plug-in"},
    };
    for (const Case& c : cases) {
        const Result result = Tool(c.args);
        EXPECT_EQ(result.code, c.code) << c.args;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << "\n" << result.err;
    }
    EXPECT_FALSE(fs::exists(sixBitsOut));
    // Only formats that can be written are offered.
    const Result gif = Tool("convert " + Quote(cut) + " " + Quote(testfiles::ScratchPath("o.gif")));
    EXPECT_EQ(gif.err.find("PCX"), std::string::npos) << gif.err;
#if defined(IMAGEREADER_HAVE_PNG)
    EXPECT_NE(gif.err.find("choose one of BMP, TGA, PNG"), std::string::npos) << gif.err;
#endif
}

TEST(ConvertToolTest, DemoSavesEveryOptionAndLoadsItBack) {
    const std::string dir = testfiles::ScratchPath("demo");
    const Result demo = Tool("demo -o " + Quote(dir));
    ASSERT_EQ(demo.code, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("drawing    160x120 BMP    8 bit RLE8 compression"), std::string::npos) << demo.out;
    EXPECT_EQ(demo.out.find("failed"), std::string::npos) << demo.out;
#if defined(IMAGEREADER_HAVE_PNG)
    const pixels::Rgba sheet = Pixels(dir + "/contact-sheet.png");
    EXPECT_GT(sheet.width, 0);
    ExpectSameColours(Pixels(dir + "/drawing.png"), Pixels(dir + "/drawing-bmp-24-bit.png"), "24-bit preview");

    // A second run neither replaces the first one's files nor starts.
    testfiles::WriteFile(dir + "/drawing.png", {'k', 'e', 'e', 'p'});
    const Result again = Tool("demo -o " + Quote(dir));
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("already exists (use --force to overwrite)"), std::string::npos) << again.err;
    EXPECT_EQ(testfiles::ReadFile(dir + "/drawing.png"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    const Result forced = Tool("demo --force -o " + Quote(dir));
    EXPECT_EQ(forced.code, 0) << forced.err;
    ExpectSameColours(Pixels(dir + "/drawing.png"), Pixels(dir + "/drawing-bmp-24-bit.png"), "after --force");
#endif
}

#if defined(IMAGEREADER_HAVE_PNG)
// A 16-bit PNG with neither gAMA nor sRGB, written with libpng's regular API.
void WritePng16(const std::string& path, int width, int height, int colourType, const std::vector<uint16_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t perRow = samples.size() / static_cast<size_t>(height);
    std::vector<uint8_t> row(perRow * 2);
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t v = samples[static_cast<size_t>(y) * perRow + i];
            row[2 * i] = static_cast<uint8_t>(v >> 8);  // PNG is big-endian
            row[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(ConvertToolTest, SixteenBitPngKeepsItsStoredValues) {
    // Low bytes unlike the high ones, so that no writer could store these as 8-bit.
    std::vector<uint16_t> grey, rgb;
    for (int i = 0; i < 16; ++i) grey.push_back(static_cast<uint16_t>(i * 4369 + 0x35));
    grey[5] = 0x8012;  // stored 128: the simplified reader gave 186
    for (int i = 0; i < 16 * 3; ++i) rgb.push_back(static_cast<uint16_t>((i * 1361 + 0x1234) & 0xFFFF));
    struct Case {
        std::string name;
        int colourType;
        const std::vector<uint16_t>& samples;
        int channels;
    };
    const Case cases[] = {{"grey16", PNG_COLOR_TYPE_GRAY, grey, 1}, {"rgb16", PNG_COLOR_TYPE_RGB, rgb, 3}};
    for (const Case& c : cases) {
        const std::string in = testfiles::ScratchPath(c.name + ".png");
        WritePng16(in, 4, 4, c.colourType, c.samples);
        const std::string out = testfiles::ScratchPath(c.name + ".tga");
        const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " --depth 24");
        ASSERT_EQ(result.code, 0) << result.err;
        const pixels::Rgba back = Pixels(out);
        ASSERT_EQ(back.bytes.size(), 16u * 4) << c.name;
        for (int p = 0; p < 16; ++p) {
            for (int k = 0; k < 3; ++k) {
                const int stored = c.samples[static_cast<size_t>(p * c.channels + (c.channels == 3 ? k : 0))];
                const int want = (stored * 255 + 32767) / 65535;
                EXPECT_NEAR(back.bytes[static_cast<size_t>(p) * 4 + k], want, 1) << c.name << " pixel " << p;
            }
        }
    }
}
#endif

#if defined(IMAGEREADER_HAVE_PNG)
// Today's writers' BMP and TGA files become PNG with the plug-in's pixels,
// alpha included.
TEST(ConvertToolTest, PeerWrittenFilesConvertToPng) {
    int n = 0;
    for (const char* file :
         {"bmp/peer-written/good/imagemagick-default-24.bmp", "bmp/peer-written/good/imagemagick-default-alpha.bmp",
          "bmp/peer-written/good/imagemagick-rgb565.bmp", "bmp/peer-written/good/imagemagick-argb1555.bmp",
          "bmp/peer-written/good/graphicsmagick-default-alpha.bmp", "tga/peer-written/good/pillow-la.tga"}) {
        SCOPED_TRACE(file);
        const std::string in = testfiles::TestData(file);
        const std::string out = testfiles::ScratchPath("peer-written-" + std::to_string(n++) + ".png");
        const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " --force");
        ASSERT_EQ(result.code, 0) << result.err;
        const pixels::Rgba ours = Pixels(in), png = Pixels(out);
        ASSERT_FALSE(ours.bytes.empty());
        EXPECT_EQ(png.width, ours.width);
        EXPECT_EQ(png.height, ours.height);
        EXPECT_TRUE(png.bytes == ours.bytes);
    }
}

// A 124-byte-header BMP with 10-10-10-2 bit fields: each channel comes out
// as its top 8 bits, the 2-bit alpha widened to 8.
TEST(ConvertToolTest, BitFieldsWiderThanEightBitsConvertToPng) {
    std::vector<uint8_t> bmp = {'B', 'M'};
    le::Append(bmp, 0, 8);
    le::Append(bmp, 14 + 124, 4);  // pixel offset
    le::Append(bmp, 124, 4);
    le::Append(bmp, 2, 4);   // width
    le::Append(bmp, -1, 4);  // height: one row, top first
    le::Append(bmp, 1, 2);
    le::Append(bmp, 32, 2);
    le::Append(bmp, 3, 4);  // bit fields
    le::Append(bmp, 0, 20);
    for (uint32_t mask : {0x3FF00000u, 0x000FFC00u, 0x000003FFu, 0xC0000000u}) le::Append(bmp, mask, 4);
    bmp.resize(14 + 124, 0);
    const auto pixel = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r << 20 | g << 10 | b | a << 30; };
    le::Append(bmp, pixel(0x3FF, 0x203, 0x0FF, 2), 4);
    le::Append(bmp, pixel(0x001, 0x3FC, 0x100, 3), 4);
    const std::string in = Write("bitfields-10-10-10-2.bmp", bmp);
    const std::string out = testfiles::ScratchPath("bitfields-10-10-10-2.png");
    const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " --force");
    ASSERT_EQ(result.code, 0) << result.err;
    pixels::Rgba png;
    ASSERT_TRUE(pixels::LoadPngSamples(out, png));
    ASSERT_EQ(png.width, 2);
    ASSERT_EQ(png.height, 1);
    EXPECT_EQ(png.bytes, std::vector<uint8_t>({0xFF, 0x80, 0x3F, 0xAA, 0x00, 0xFF, 0x40, 0xFF}));
}
#endif

// BMP compresses only at 8 bits: an image of more colours is quantized
// only when the user asks for the depth; one of fewer keeps its colours.
TEST(ConvertToolTest, RunLengthIntoBmpQuantizesOnlyWhenAsked) {
    const std::string photo = Write("rle-photo.bmp", handmade::Bmp24(Noise(32, 32)));
    const std::string few = Write("rle-few.bmp", handmade::Bmp24(handmade::Pattern(9, 4, false)));
    const std::string refusedOut = testfiles::ScratchPath("rle-refused.bmp");
    const Result refused = Tool("convert " + Quote(photo) + " " + Quote(refusedOut) + " --rle");
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("BMP compresses only as \"8 bit RLE8 compression\", and the image has more than 256 "
                               "colours: give --depth 8 --rle to quantize it to 256 colours (lossy)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(refusedOut));
    for (const auto& [in, args] :
         {std::make_pair(photo, std::string("--rle --depth 8")), std::make_pair(few, std::string("--rle"))}) {
        const std::string out = testfiles::ScratchPath("rle-" + std::to_string(in.size()) + ".bmp");
        const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " " + args);
        ASSERT_EQ(result.code, 0) << result.err;
        const std::vector<uint8_t> bytes = testfiles::ReadFile(out);
        ASSERT_GT(bytes.size(), 30u);
        EXPECT_EQ(bytes[28], 8) << in;
        EXPECT_EQ(bytes[30], 1) << in << ": RLE8";
        if (in == few) ExpectSameColours(Pixels(few), Pixels(out), "a few colours, run-length coded");
    }
    const std::string dir = testfiles::ScratchPath("rle-batch");
    const Result batch = Tool("convert --to bmp --rle -o " + Quote(dir) + " --base " +
                              Quote(testfiles::ScratchDir().string()) + " " + Quote(photo) + " " + Quote(few));
    EXPECT_EQ(batch.code, 1);
    EXPECT_NE(batch.out.find("converted 1 of 2 files"), std::string::npos) << batch.out;
    EXPECT_NE(batch.err.find("rle-photo.bmp: BMP compresses only as"), std::string::npos) << batch.err;
}

#if !defined(_WIN32)
TEST(ConvertToolTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string dir = testfiles::ScratchPath("full");
    fs::create_directories(dir);
    // Noise, so that no output compresses under the limit.
    const std::string in = Write("full-in.bmp", handmade::Bmp24(Noise(64, 64)));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        std::string out;
        bool existing;
        bool force;
        std::string message;
    };
    const Case cases[] = {
        {"forced.bmp", true, true, "forced.bmp: cannot be written: File too large"},
        {"forced.png", true, true, "forced.png: cannot be written: File too large"},
        {"kept.bmp", true, false, "kept.bmp: already exists (use --force to overwrite)"},
        {"new.tga", false, false, "new.tga: cannot be written: File too large"},
        {"new.png", false, true, "new.png: cannot be written: File too large"},
    };
    for (const Case& c : cases) {
#if !defined(IMAGEREADER_HAVE_PNG)
        if (fs::path(c.out).extension() == ".png") continue;
#endif
        const std::string out = dir + "/" + c.out;
        if (c.existing) testfiles::WriteFile(out, old);
        std::vector<std::string> args = {"convert", in, out};
        if (c.force) args.push_back("--force");
        const Result result = ToolWithFileLimit(args, 1024);
        EXPECT_EQ(result.code, 1) << c.out;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.out << ": " << result.err;
        if (c.existing) {
            EXPECT_EQ(testfiles::ReadFile(out), old) << c.out;
        } else {
            EXPECT_FALSE(fs::exists(out)) << c.out;
        }
    }
    // A batch, too, finds an existing output before it writes.
    testfiles::WriteFile(dir + "/full-in.tga", old);
    const Result batch =
        ToolWithFileLimit({"convert", "--to", "tga", "-o", dir, "--base", testfiles::ScratchDir().string(), in}, 1024);
    EXPECT_EQ(batch.code, 1);
    EXPECT_NE(batch.err.find("full-in.tga: already exists (use --force to overwrite)"), std::string::npos) << batch.err;
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
    // The same files without the limit are written in full.
    EXPECT_EQ(ToolWithFileLimit({"convert", in, dir + "/forced.bmp", "--force"}, RLIM_INFINITY).code, 0);
    ExpectSameColours(Pixels(in), Pixels(dir + "/forced.bmp"), "after the limit");
}
#endif

}  // namespace
