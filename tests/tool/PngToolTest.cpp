// PNG through the tool: every valid PngSuite file converts to the samples
// it stores, without a word; every corrupt one is refused with a cause; a
// cut file is refused or warned of by libpng; colour chunks are shown, and
// applied only when --srgb asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"

#if defined(IMAGEREADER_HAVE_PNG)

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

// Sorted because directory_iterator gives entries in no set order; a failing run then lists files
// the same way each time. Only the folder itself is searched, and the extension must be lower-case
// ".png".
std::vector<std::string> PngFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(testfiles::TestData(folder))) {
        if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The reference that the tool's output is held against, decoded without going through the tool. A
// failed decode is reported with the path but does not stop the caller, which goes on with
// whatever `samples` then holds.
pixels::Rgba StoredSamples(const std::string& path) {
    pixels::Rgba samples;
    EXPECT_TRUE(pixels::DecodeStoredPng(testfiles::ReadFile(path), samples)) << path;
    return samples;
}

// `in` converted to BMP and to TGA holds exactly `want`, and the tool says
// nothing on standard error.
void ExpectConvertsExactly(const std::string& in, const pixels::Rgba& want, const std::string& options = "") {
    // Output names come from the stem alone, so two inputs with the same stem write the same
    // scratch files; a later conversion to such a name needs --force.
    const std::string name = fs::path(in).stem().string();
    for (const char* extension : {"bmp", "tga"}) {
        SCOPED_TRACE(name + " as " + extension);
        const std::string out = testfiles::ScratchPath(name + "." + extension);
        const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " --force " + options);
        // ASSERT leaves only this helper, not the test that calls it: a file that fails here skips
        // its remaining output, and the caller's loop goes on with the next file.
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const pixels::Rgba got = Pixels(out);
        // Sizes are settled before the samples are compared, so a wrong width is reported as such
        // and not as a difference in pixels.
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        EXPECT_EQ(pixels::MaxDifference(got, want, false), 0);
    }
}

// Appends one PNG chunk: length, four-letter name, data, checksum. The length counts the data
// alone, while the checksum covers name and data. A chunk thus adds 12 bytes to its data: IHDR
// with 13 bytes of data takes 25. `name` must have at least four characters.
void AppendChunk(std::vector<uint8_t>& png, const char* name, const std::vector<uint8_t>& data) {
    const size_t start = png.size();
    const uint32_t length = static_cast<uint32_t>(data.size());
    // PNG numbers are big-endian, so the highest byte goes first: a length of 13 is written as 0,
    // 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(length >> shift));
    png.insert(png.end(), name, name + 4);
    png.insert(png.end(), data.begin(), data.end());
    // `start + 4` steps over the length field, which the checksum leaves out. The address is taken
    // only after the inserts, since each of them may move the vector's storage.
    const uLong crc = crc32(0, &png[start + 4], static_cast<uInt>(4 + data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(crc >> shift));
}

// A 3 × 2 8-bit RGB PNG with `chunks` (name, data) before its pixels.
std::vector<uint8_t> SmallRgbPng(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width 3 and height 2 as four bytes each, then bit depth 8, colour type 2 (RGB), and zeros
    // for compression, filter and interlace method.
    AppendChunk(png, "IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0});
    // The extra chunks go between IHDR and IDAT because PNG wants colour chunks such as sRGB and
    // iCCP ahead of the pixel data.
    for (const auto& [name, data] : chunks) AppendChunk(png, name, data);
    std::vector<uint8_t> rows;
    for (int y = 0; y < 2; ++y) {
        rows.push_back(0);  // no filter
        // Nine bytes are three RGB pixels. Row 0 runs from 3 to 203 and row 1 from 43 to 243, so
        // no value wraps round in a byte and neighbouring samples differ.
        for (int i = 0; i < 9; ++i) rows.push_back(static_cast<uint8_t>(40 * y + 25 * i + 3));
    }
    // The rows take 2 × (1 + 9) = 20 bytes, and compressBound gives the most that zlib can need
    // for them. `size` goes in as the room available and comes back as the length used; the resize
    // then drops the slack, which would otherwise end up inside IDAT.
    std::vector<uint8_t> deflated(compressBound(static_cast<uLong>(rows.size())));
    uLongf size = static_cast<uLongf>(deflated.size());
    EXPECT_EQ(compress(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    deflated.resize(size);
    AppendChunk(png, "IDAT", deflated);
    AppendChunk(png, "IEND", {});
    return png;
}

TEST(PngToolTest, EveryValidPngSuiteFileGivesItsStoredSamples) {
    const std::vector<std::string> files = PngFiles("png/pngsuite/good");
    // A fixed count, so that a missing or half-copied corpus fails here instead of passing with
    // fewer files tested.
    ASSERT_EQ(files.size(), 160u);
    for (const std::string& file : files) ExpectConvertsExactly(file, StoredSamples(file));

    // info on all of them: no warning, nothing cut.
    std::string all;
    for (const std::string& file : files) all += " " + Quote(file);
    // One run of the tool takes all the files, which also shows that nothing carries over from one
    // file into the report on the next.
    const Result info = Tool("info --json" + all);
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.err, "");
    const std::string out = Lines(info.out);
    // info --json gives one line per file, so the count of newlines must equal the count of files.
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), files.size());
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
        const std::string object = out.substr(at, out.find('\n', at) - at);
        // The text searched for ends in the closing brace, so these four fields must stand in this
        // order at the end of an object. Adding a field there means changing this string.
        EXPECT_NE(object.find("\"warning\": null, \"cause\": null, \"truncated\": null, "
                              "\"header_palette_only\": false}"),
                  std::string::npos)
            << object;
    }
}

TEST(PngToolTest, EveryCorruptPngSuiteFileIsRefusedWithACause) {
    const std::vector<std::string> files = PngFiles("png/pngsuite/bad");
    ASSERT_EQ(files.size(), 14u);
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        SCOPED_TRACE(name);
        // The whole file name is kept, ".png" included, so the output ends in ".png.bmp".
        const std::string out = testfiles::ScratchPath(name + ".bmp");
        const Result result = Tool("convert " + Quote(file) + " " + Quote(out));
        EXPECT_EQ(result.code, 1);
        const size_t named = result.err.find(name + ": ");
        ASSERT_NE(named, std::string::npos) << result.err;
        // The cause starts at `named + name.size() + 2`, past the colon and the space, and one
        // more byte is the newline. For "x.png: " and a newline the size is 8, and 8 > 8 fails; a
        // single letter of cause makes it 9 and passes.
        EXPECT_GT(Lines(result.err).size(), named + name.size() + 3) << "no cause: " << result.err;
        // A refused conversion must leave no output behind, not even a partial one.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Tool("info " + Quote(file)).code, 1);
    }
}

// ImageMagick writes 16-bit interlaced PNGs with gAMA and cHRM; libpng's
// simplified reader gave other rows' data in their even rows.
TEST(PngToolTest, SixteenBitInterlacedColourManagedFilesAreExact) {
    struct Case {
        const char* file;
        int channels;
        const char* declared;  // of info --json
    };
    const Case cases[] = {
        {"im-interlaced16-rgb.png", 3, "\"bits_per_pixel\": 48, \"compression\": \"deflate, interlaced\""},
        {"im-interlaced16-rgba.png", 4, "\"bits_per_pixel\": 64, \"compression\": \"deflate, interlaced\""},
        {"im-interlaced16-grey.png", 1, "\"bits_per_pixel\": 16, \"compression\": \"deflate, interlaced\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = testfiles::TestData(std::string("png/peer-written/") + c.file);
        const Result info = Tool("info --json " + Quote(in));
        ASSERT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find(c.declared), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("\"gamma\": 0.45455"), std::string::npos) << info.out;
        // The pictures the files were made of (testdata/png/SOURCES.md).
        pixels::Rgba made;
        made.width = 7;
        made.height = 5;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                for (int k = 0; k < 4; ++k) {
                    // A grey file has one channel, so red, green and blue all take the formula for
                    // channel 0. For the colour files `k` itself picks the channel.
                    const int channel = c.channels == 1 ? 0 : k;
                    // Only the four-channel file has an alpha formula; the others are opaque at
                    // 65535. The modulo keeps samples within 16 bits: at x 6, y 4, blue gives
                    // 54006 + 16396 + 40022 + 7512 = 117936, which becomes 52400.
                    const long sample = k == 3 ? (c.channels == 4 ? (5000L * x * y + 7) % 65536 : 65535)
                                               : (9001L * x + 4099L * y + 20011L * channel + 313L * x * y) % 65536;
                    // Scales 16 bits to 8 and rounds to nearest, half of the divisor being added
                    // first. The 52400 above gives 13394767 / 65535 = 204, whereas keeping just
                    // the high byte would also give 204 here but differ for other samples.
                    made.bytes.push_back(static_cast<uint8_t>((sample * 255 + 32767) / 65535));
                }
            }
        }
        const pixels::Rgba stored = StoredSamples(in);
        // The reference decoder is checked against the formula first, so a failure tells whether
        // the reference or the tool is at odds with the file.
        EXPECT_EQ(pixels::MaxDifference(stored, made, false), 0) << "the reference misreads the file";
        ExpectConvertsExactly(in, made);
    }
}

// A PNG has no count of rows reached: what libpng says decides. Pixels cut
// are refused; an end cut after them is a warning that --strict fails.
TEST(PngToolTest, CutPngIsRefusedOrWarnedOfByLibpng) {
    const std::vector<uint8_t> whole = testfiles::ReadFile(testfiles::TestData("png/pngsuite/good/basn6a16.png"));
    ASSERT_GT(whole.size(), 1000u);
    struct Case {
        const char* name;
        size_t size;
        int code;  // without --strict
        const char* said;
    };
    // The expected text depends on where the cut falls. The last 12 bytes are the whole IEND
    // chunk: length, name, no data, checksum. Taking one byte off leaves IEND without the end of
    // its checksum, and it is reported just like a missing one.
    const Case cases[] = {
        {"cut-in-pixels", whole.size() / 2, 1, "the PNG is damaged: the file ends inside its pixel data"},
        {"cut-iend", whole.size() - 12, 0, "libpng: the file ends after its pixel data, before IEND"},
        {"cut-one-byte", whole.size() - 1, 0, "libpng: the file ends after its pixel data, before IEND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in =
            Write(std::string(c.name) + ".png", std::vector<uint8_t>(whole.begin(), whole.begin() + c.size));
        const std::string out = testfiles::ScratchPath(std::string(c.name) + ".tga");
        const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " --force");
        EXPECT_EQ(result.code, c.code);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // The same command with --strict: a cut that was only warned of now fails with 1, and the
        // cut inside the pixels fails as before.
        const Result strict = Tool("convert " + Quote(in) + " " + Quote(out) + " --force --strict");
        EXPECT_EQ(strict.code, 1) << strict.err;
        const Result info = Tool("info --json " + Quote(in));
        EXPECT_EQ(info.code, c.code);
        EXPECT_NE(info.out.find(c.said), std::string::npos) << info.out;
        // "truncated" stays null even for these cut files, so a reader of the JSON has to look at
        // the cause or the warning.
        EXPECT_NE(info.out.find("\"truncated\": null"), std::string::npos) << info.out;
        // The picture is read after the strict run was given the same output path. A strict run
        // that fails must therefore leave the earlier file there whole. The cut inside the pixels
        // has no picture to compare.
        if (c.code == 0)
            ExpectSameColours(Pixels(out), StoredSamples(testfiles::TestData("png/pngsuite/good/basn6a16.png")),
                              c.name);
    }
}

// What libpng warns of, past the header, is said, and --strict fails it.
TEST(PngToolTest, LibpngWarningsAreSaid) {
    std::vector<uint8_t> damaged = SmallRgbPng({{"tEXt", {'a', 0, 'b'}}});
    // 8 bytes of signature, 25 of IHDR, 8 of tEXt's length and name and 3 of its data make 44, the
    // first byte of the checksum. Flipping all its bits is certain to change it. A different text
    // or an added chunk before it moves this offset.
    damaged[8 + 25 + 8 + 3] ^= 0xFF;  // tEXt's checksum, after IHDR's 25 bytes
    const std::string in = Write("damaged-text.png", damaged);
    const std::string out = testfiles::ScratchPath("damaged-text.tga");
    const Result result = Tool("convert " + Quote(in) + " " + Quote(out) + " --force");
    EXPECT_EQ(result.code, 0);
    // The whole of standard error is compared, so a second warning or a repeated one fails too.
    EXPECT_EQ(Lines(result.err), "imagereader: " + in + ": libpng: tEXt: CRC error\n");
    // tEXt is ancillary: its bad checksum costs the text, not the pixels.
    ExpectSameColours(Pixels(out), StoredSamples(in), "damaged tEXt");
    const Result strict = Tool("convert " + Quote(in) + " " + Quote(out) + " --force --strict");
    EXPECT_EQ(strict.code, 1);
    EXPECT_NE(strict.err.find("libpng: tEXt: CRC error (--strict)"), std::string::npos) << strict.err;
}

TEST(PngToolTest, InfoShowsTheColourChunksAFileDeclares) {
    // An iCCP chunk whose profile is not one: libpng complains of it.
    std::vector<uint8_t> iccp = {'t', 'e', 's', 't', 0, 0};
    iccp.insert(iccp.end(), {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    struct Case {
        std::string file;
        const char* text;
        const char* json;
    };
    // Three kinds of file: no colour chunks at all, sRGB together with iCCP, and gAMA together
    // with cHRM. Each must read the same in the text and in the JSON form.
    const Case cases[] = {
        {Write("no-colour-chunks.png", SmallRgbPng({})), "colour chunks: none",
         "\"colour_chunks\": {\"gamma\": null, \"chromaticities\": false, \"srgb_intent\": null, \"icc_profile\": "
         "null}"},
        {Write("srgb-iccp.png", SmallRgbPng({{"sRGB", {1}}, {"iCCP", iccp}})),
         "colour chunks: sRGB relative colorimetric, iCCP \"test\"",
         "\"colour_chunks\": {\"gamma\": null, \"chromaticities\": false, \"srgb_intent\": \"relative "
         "colorimetric\", \"icc_profile\": \"test\"}"},
        {testfiles::TestData("png/pngsuite/good/ccwn2c08.png"), "colour chunks: gAMA 1.00000, cHRM",
         "\"colour_chunks\": {\"gamma\": 1.00000, \"chromaticities\": true, \"srgb_intent\": null, \"icc_profile\": "
         "null}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result text = Tool("info " + Quote(c.file));
        EXPECT_EQ(text.code, 0) << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        const Result json = Tool("info --json " + Quote(c.file));
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
        // The broken profile is listed by name without a complaint, since info only shows colour
        // chunks and does not apply them.
        EXPECT_EQ(json.err, "");
    }
    // A format without colour chunks has null for the whole object, unlike a PNG that merely
    // declares none, whose object is there with its fields null or false.
    EXPECT_NE(Tool("info --json " + Quote(testfiles::TestData("tga/sdl-image/good/sample.tga")))
                  .out.find("\"colour_chunks\": null"),
              std::string::npos);
}

// --srgb converts as a colour-managed viewer shows the file; the default
// keeps the stored samples, and complaints about colour chunks count only
// where they are applied.
TEST(PngToolTest, SrgbAppliesTheFileGammaOnlyWhenAsked) {
    const std::string linear = testfiles::TestData("png/pngsuite/good/basn0g08.png");  // gAMA 1.0
    const pixels::Rgba stored = StoredSamples(linear);
    const std::string out = testfiles::ScratchPath("srgb-basn0g08.tga");
    Result result = Tool("convert " + Quote(linear) + " " + Quote(out) + " --force --srgb");
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const pixels::Rgba shown = Pixels(out);
    ASSERT_EQ(shown.bytes.size(), stored.bytes.size());
    int worst = 0, changed = 0;
    for (size_t i = 0; i < stored.bytes.size(); ++i) {
        // Every fourth byte is alpha, which gamma does not touch.
        if (i % 4 == 3) continue;
        // Linear samples are raised to 1 / 2.2 for display: a stored 64 should be shown as about
        // 136. The difference is rounded before it is compared, so anything under 1.5 steps
        // passes.
        const double want = 255.0 * std::pow(stored.bytes[i] / 255.0, 1 / 2.2);
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(shown.bytes[i] - want))));
        changed += shown.bytes[i] != stored.bytes[i];
    }
    EXPECT_LE(worst, 1);
    // Black and white map to themselves under any gamma, so this makes sure that values between
    // them were really moved.
    EXPECT_GT(changed, 0);

    // A file without colour chunks counts as sRGB.
    const std::string untagged = Write("srgb-untagged.png", SmallRgbPng({}));
    ExpectConvertsExactly(untagged, StoredSamples(untagged), "--srgb");

    // An sRGB file is what sRGB shows; the broken profile beside it is
    // silent until --srgb applies colour chunks.
    std::vector<uint8_t> iccp = {'b', 'a', 'd', 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::string tagged = Write("srgb-bad-iccp.png", SmallRgbPng({{"sRGB", {0}}, {"iCCP", iccp}}));
    ExpectConvertsExactly(tagged, StoredSamples(tagged));
    const std::string taggedOut = testfiles::ScratchPath("srgb-bad-iccp.tga");
    // Run directly, because the helper demands an empty standard error and a complaint is expected
    // here. The helper's plain conversion has already written this very path, hence --force.
    result = Tool("convert " + Quote(tagged) + " " + Quote(taggedOut) + " --force --srgb");
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find("libpng: iCCP"), std::string::npos) << result.err;
    ExpectSameColours(Pixels(taggedOut), StoredSamples(tagged), "sRGB to sRGB");
}

}  // namespace

#endif
