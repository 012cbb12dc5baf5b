// Files the plug-in writes, decoded by peers (ImageMagick, Pillow, netpbm)
// to the pixels the plug-in itself reads back, and files the peers wrote,
// read by the plug-in as the peers read them. Each peer is skipped where the
// machine lacks it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PixelChecksum.h"
#include "support/TestFiles.h"
#include "support/HandMadeImages.h"
#include "support/PluginUnderTest.h"

namespace {

using namespace plugintest;

// Gives the command's exit code, or -1 when the shell did not end by exiting, for instance when a
// signal stopped it. Callers compare with 0, so -1 counts as a failure or as a missing program.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Have(const std::string& program) { return Shell("command -v " + program + " >/dev/null 2>&1") == 0; }

// Single quotes keep spaces, $ and double quotes literal for the shell. The text must hold no
// single quote of its own, which would end the quoting early, so the Python scripts below have to
// keep to double quotes.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Interpreter with Pillow: the first python3 on PATH may lack it.
std::string PillowPython() {
    // Tried in this order; the first whose import of PIL succeeds is used. An empty result makes
    // the calling test skip itself.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (Shell(std::string(python) + " -c 'import PIL' >/dev/null 2>&1") == 0) return python;
    }
    return "";
}

struct Written {
    std::string name;
    std::string path;
    int tolerance;             // 5-bit channels widen differently from one decoder to another
    std::vector<uint8_t> rgb;  // as the plug-in reads the file back
};

// Every save option of BMP and TGA, on a picture of few colours with runs.
std::vector<Written> WriteEveryOption() {
    handmade::Picture picture = handmade::Pattern(13, 7, false);
    // Copies each even-numbered pixel over the one after it: bytes 0-3 go to 4-7, then 8-11 to
    // 12-15. This gives the run-length options runs to pack. Pixels are paired by their place in
    // the whole picture, so with 13 to a row the last pixel of the first row pairs with the first
    // of the second.
    for (size_t i = 4; i < picture.rgba.size(); i += 8) {
        for (int c = 0; c < 4; ++c) picture.rgba[i + c] = picture.rgba[i - 4 + c];
    }
    const HostImage image = Bgra32(picture, false);
    // reader and size belong together: a kBmp row carries the size of BmpProperties and a kTga row
    // that of TgaProperties. extension names the scratch file, and its last three letters later
    // choose the netpbm program.
    struct Option {
        int reader;
        uint32_t size;
        int depth;
        uint32_t compress;
        const char* extension;
    };
    const Option options[] = {
        {kBmp, sizeof(BmpProperties), 8, 0, "bmp"},  {kBmp, sizeof(BmpProperties), 9, 0, "bmp"},
        {kBmp, sizeof(BmpProperties), 16, 0, "bmp"}, {kBmp, sizeof(BmpProperties), 24, 0, "bmp"},
        {kBmp, sizeof(BmpProperties), 32, 0, "bmp"}, {kTga, sizeof(TgaProperties), 16, 0, "tga"},
        {kTga, sizeof(TgaProperties), 16, 1, "tga"}, {kTga, sizeof(TgaProperties), 24, 0, "tga"},
        {kTga, sizeof(TgaProperties), 24, 1, "tga"}, {kTga, sizeof(TgaProperties), 32, 0, "tga"},
        {kTga, sizeof(TgaProperties), 32, 1, "tga"}, {kTga, sizeof(TgaProperties), 64, 0, "tga"},
        {kTga, sizeof(TgaProperties), 64, 1, "tga"},
    };
    std::vector<Written> out;
    for (const Option& option : options) {
        ReaderPtr reader = NewReader(option.reader);
        HostRecord record(option.size, image, option.depth, option.compress);
        void* block = nullptr;
        const int length = reader->SaveToMemory(&block, record.Record());
        Written w;
        w.name = std::string(option.extension) + "-" + std::to_string(option.depth) + (option.compress ? "-rle" : "");
        // A result of 5 or less is taken as a failed save and not as a byte count, so the block is
        // not read. The failure is recorded and the remaining options still run.
        if (length <= 5) {
            ADD_FAILURE() << w.name << ": save result " << length;
            continue;
        }
        w.path = testfiles::ScratchPath("interop-" + w.name + "." + option.extension);
        const uint8_t* bytes = static_cast<const uint8_t*>(block);
        testfiles::WriteFile(w.path, std::vector<uint8_t>(bytes, bytes + length));
        reader->FreeMemory(block);
        // A decoder may widen 5 bits by shifting alone or by repeating the top bits below. For 31
        // that gives 248 or 255, the largest gap there is, hence 7; the other depths must match
        // exactly.
        w.tolerance = option.depth == 16 ? 7 : 0;
        BitmapProperties* back = nullptr;
        // The expected pixels come from the saved file and not from the source picture. What a low
        // depth loses in saving is therefore not held against a peer.
        if (reader->LoadFile(w.path.c_str(), &back) != 0) {
            ADD_FAILURE() << w.name << ": does not load back";
            continue;
        }
        const pixels::Rgba rgba = pixels::ToRgba(back->Format, back->Data);
        for (size_t i = 0; i < rgba.bytes.size(); ++i) {
            if (i % 4 != 3) w.rgb.push_back(rgba.bytes[i]);
        }
        out.push_back(w);
    }
    return out;
}

// RGB bytes of a binary PNM (P5 grey or P6 colour), samples scaled to 255
// (netpbm gives 16-bit TGA a maximum of 31).
bool ReadPnm(const std::string& path, std::vector<uint8_t>& rgb) {
    const std::vector<uint8_t> file = testfiles::ReadFile(path);
    size_t at = 0;
    auto token = [&] {
        std::string t;
        while (at < file.size()) {
            const char c = static_cast<char>(file[at]);
            if (c == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // Stops on the whitespace byte without consuming it. The single step after the
                // maximum relies on this: skipping further here could swallow a first sample whose
                // value happens to be 10 or 32.
                if (!t.empty()) break;
                ++at;
            } else {
                t += c;
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    const int width = std::atoi(token().c_str()), height = std::atoi(token().c_str());
    const int maximum = std::atoi(token().c_str());
    ++at;  // the one whitespace byte before the samples
    if ((magic != "P5" && magic != "P6") || maximum < 1 || maximum > 255) return false;
    const size_t samples = static_cast<size_t>(width) * height * (magic == "P6" ? 3 : 1);
    if (file.size() < at + samples) return false;
    rgb.clear();
    for (size_t i = 0; i < samples; ++i) {
        // Adding half the maximum rounds to the nearest value: with a maximum of 31, sample 16
        // becomes (4080 + 15) / 31 = 132. With a maximum of 255 the sample comes out unchanged.
        const uint8_t v = static_cast<uint8_t>((file[at + i] * 255 + maximum / 2) / maximum);
        if (magic == "P6") {
            rgb.push_back(v);
        } else {
            rgb.insert(rgb.end(), {v, v, v});
        }
    }
    return true;
}

// A size mismatch leaves just this function, so the caller's loop goes on to the next file.
// Otherwise the largest single difference is reported, once per file.
void ExpectSameRgb(const Written& w, const std::vector<uint8_t>& peer, const char* who) {
    ASSERT_EQ(peer.size(), w.rgb.size()) << who << " on " << w.name;
    int worst = 0;
    for (size_t i = 0; i < peer.size(); ++i) worst = std::max(worst, std::abs(peer[i] - w.rgb[i]));
    EXPECT_LE(worst, w.tolerance) << who << " on " << w.name;
}

TEST(InteropTest, ImageMagickReadsEverySaveOptionWithoutWarnings) {
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const Written& w : WriteEveryOption()) {
        const std::string raw = w.path + ".rgb", errors = w.path + ".stderr";
        const int status = Shell("convert " + Quote(w.path) + " -depth 8 rgb:" + Quote(raw) + " 2>" + Quote(errors));
        EXPECT_EQ(status, 0) << w.name;
        // ImageMagick can warn and still exit with 0, so the captured error text has to be empty
        // as well.
        const std::vector<uint8_t> warnings = testfiles::ReadFile(errors);
        EXPECT_TRUE(warnings.empty()) << w.name << ": " << std::string(warnings.begin(), warnings.end());
        ExpectSameRgb(w, testfiles::ReadFile(raw), "ImageMagick");
    }
}

TEST(InteropTest, PillowReadsEverySaveOption) {
    const std::string python = PillowPython();
    if (python.empty()) GTEST_SKIP() << "no python3 with Pillow";
    // Under python -c the first argument after the script is sys.argv[1], the input; the second is
    // the output. The output is bare RGB, three bytes per pixel, the layout of Written::rgb.
    const std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "open(sys.argv[2], \"wb\").write(im.convert(\"RGB\").tobytes())";
    for (const Written& w : WriteEveryOption()) {
        const std::string raw = w.path + ".pil";
        EXPECT_EQ(Shell(python + " -c " + Quote(script) + " " + Quote(w.path) + " " + Quote(raw)), 0) << w.name;
        ExpectSameRgb(w, testfiles::ReadFile(raw), "Pillow");
    }
}

TEST(InteropTest, NetpbmReadsEverySaveOption) {
    if (!Have("bmptopnm") || !Have("tgatoppm")) GTEST_SKIP() << "netpbm is not installed";
    for (const Written& w : WriteEveryOption()) {
        const std::string pnm = w.path + ".pnm";
        // Works because each extension in the option table has three letters; whatever is not bmp
        // goes to tgatoppm.
        const std::string program = w.path.substr(w.path.size() - 3) == "bmp" ? "bmptopnm" : "tgatoppm";
        EXPECT_EQ(Shell(program + " " + Quote(w.path) + " >" + Quote(pnm) + " 2>/dev/null"), 0) << w.name;
        std::vector<uint8_t> rgb;
        EXPECT_TRUE(ReadPnm(pnm, rgb)) << w.name;
        ExpectSameRgb(w, rgb, "netpbm");
    }
}

// Files the peers wrote (testdata/*/peer-written/), each beside the peers
// that read it right: ImageMagick 6 widens ARGB1555's one bit of alpha to
// 128 and reads 16-bit grey TGA as one grey channel, and Pillow reads
// ARGB1555 without its alpha.
struct PeerWritten {
    const char* file;
    bool pillow, imageMagick;
    bool alpha;     // compared too
    int tolerance;  // 5- and 6-bit channels widen differently from one decoder to another
};

// A tolerance of 1 covers rounding against bit repetition: the 5-bit value 3 is 24.7 on the 255
// scale and rounds to 25, while repeating its bits gives 24.
const PeerWritten kPeerWritten[] = {
    {"bmp/peer-written/good/imagemagick-default-24.bmp", true, true, true, 0},
    {"bmp/peer-written/good/imagemagick-default-alpha.bmp", true, true, true, 0},
    {"bmp/peer-written/good/imagemagick-rgb565.bmp", true, true, true, 1},
    {"bmp/peer-written/good/imagemagick-argb1555.bmp", true, true, false, 1},
    {"bmp/peer-written/good/graphicsmagick-default-24.bmp", true, true, true, 0},
    {"bmp/peer-written/good/graphicsmagick-default-alpha.bmp", true, true, true, 0},
    {"tga/peer-written/good/pillow-la.tga", true, false, true, 0},
    {"tga/peer-written/good/pillow-la-rle.tga", true, false, true, 0},
};

// RGBA as the plug-in reads the file; empty when it does not load.
std::vector<uint8_t> PluginRgba(const std::string& path) {
    // Any extension but bmp goes to the TGA reader, so a table row of a third format needs its own
    // case here.
    ReaderPtr reader = NewReader(path.substr(path.size() - 3) == "bmp" ? kBmp : kTga);
    BitmapProperties* record = nullptr;
    if (reader->LoadFile(path.c_str(), &record) != 0) return {};
    return pixels::ToRgba(record->Format, record->Data).bytes;
}

void ExpectSameRgba(const PeerWritten& p, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& peer,
                    const char* who) {
    ASSERT_FALSE(ours.empty()) << p.file << " does not load";
    ASSERT_EQ(peer.size(), ours.size()) << who << " on " << p.file;
    int worst = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
        if (i % 4 == 3 && !p.alpha) continue;
        worst = std::max(worst, std::abs(peer[i] - ours[i]));
    }
    EXPECT_LE(worst, p.tolerance) << who << " on " << p.file;
}

TEST(InteropTest, PeerWrittenFilesReadAsImageMagickReadsThem) {
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const PeerWritten& p : kPeerWritten) {
        if (!p.imageMagick) continue;
        const std::string path = testfiles::TestData(p.file);
        const std::string raw = testfiles::ScratchPath("peer-written.rgba");
        // The same scratch name serves each file in turn. A failed conversion has to end the test
        // here, or the previous file's pixels could be compared with this one.
        ASSERT_EQ(Shell("convert " + Quote(path) + " -depth 8 rgba:" + Quote(raw)), 0) << p.file;
        ExpectSameRgba(p, PluginRgba(path), testfiles::ReadFile(raw), "ImageMagick");
    }
}

TEST(InteropTest, PeerWrittenFilesReadAsPillowReadsThem) {
    const std::string python = PillowPython();
    if (python.empty()) GTEST_SKIP() << "no python3 with Pillow";
    // Converting to RGBA gives pictures without alpha an alpha of 255, so the output has four
    // bytes per pixel for each file, as the plug-in's pixels do.
    const std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "open(sys.argv[2], \"wb\").write(im.convert(\"RGBA\").tobytes())";
    for (const PeerWritten& p : kPeerWritten) {
        if (!p.pillow) continue;
        const std::string path = testfiles::TestData(p.file);
        const std::string raw = testfiles::ScratchPath("peer-written.pil");
        ASSERT_EQ(Shell(python + " -c " + Quote(script) + " " + Quote(path) + " " + Quote(raw)), 0) << p.file;
        ExpectSameRgba(p, PluginRgba(path), testfiles::ReadFile(raw), "Pillow");
    }
}

}  // namespace
