// The imagereader tool run as a user runs it, its output files read back
// through the plug-in (and libpng for PNG).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/PixelChecksum.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"
#include "support/HandMadeImages.h"
#include "support/LittleEndian.h"
#include "support/PluginUnderTest.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace plugintest;

// What one run of the tool left behind. The code stays -1 until the run is decoded, and -1 is also
// what ExitCode gives on POSIX systems for a process ended by a signal, so it equals none of the
// exit codes the tests expect.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Single quotes keep spaces and shell characters in a path as they are. The text must hold no
// single quote of its own, since nothing escapes it. On Windows ShellLine turns these quotes into
// double ones.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

#if defined(_WIN32)
// cmd.exe knows only double quotes, and drops the outermost pair of a line.
std::string ShellLine(std::string command) {
    // Reaches every single quote in the line, not just those from Quote, so a literal like --depth
    // '8 bit' in a test also works under cmd.exe.
    std::replace(command.begin(), command.end(), '\'', '"');
    return "\"" + command + "\"";
}
int ExitCode(int status) { return status; }
#else
std::string ShellLine(const std::string& command) { return command; }
// On POSIX std::system returns a wait status with the exit code packed inside; compared raw, a
// tool that exits with 1 would not equal 1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

// Runs the tool through the shell and waits for it. Since args is pasted into a command line, a
// test can add its own redirection, such as < file, but has to quote its paths. Both output
// streams go to files that are read back after the run.
Result Tool(const std::string& args) {
    static int run = 0;
    const std::string out = testfiles::ScratchPath("tool-" + std::to_string(run) + ".out");
    // The counter moves on here, after both names have used it, so the two files of a run share a
    // number and no later run in this process overwrites them.
    const std::string err = testfiles::ScratchPath("tool-" + std::to_string(run++) + ".err");
    const int status = std::system(
        ShellLine(Quote(IMAGEREADER_TOOL_PATH) + " " + args + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    Result result;
    result.code = ExitCode(status);
    const std::vector<uint8_t> o = testfiles::ReadFile(out), e = testfiles::ReadFile(err);
    // Copies by iterator and not as a C string, because standard output can hold a whole TGA file
    // with zero bytes in it.
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    return result;
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testfiles::ScratchPath(name);
    testfiles::WriteFile(path, bytes);
    return path;
}

// Maps a name to the index that NewReader takes. The match is on the last extension and on lower
// case: a.BMP gives -1, as does .png, which Pixels then leaves to libpng.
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
    // Anything without a plug-in reader is tried as PNG; in a build without libpng the result
    // stays empty, and ExpectSameColours fails on it.
    if (index < 0) {
#if defined(IMAGEREADER_HAVE_PNG)
        pixels::LoadPng(path, rgba);
#endif
        return rgba;
    }
    ReaderPtr reader = NewReader(index);
    BitmapProperties* record = nullptr;
    if (reader->LoadFile(path.c_str(), &record) != 0) return rgba;
    // The pixels are converted through the record, so this has to happen before its colour map is
    // freed.
    rgba = pixels::ToRgba(record->Format, record->Data);
    FreeColorMap(*reader, record);
    return rgba;
}

// Compares red, green and blue and leaves alpha out, so a 32-bit source can be checked against a
// 24-bit copy. Its ASSERT lines return from this helper and not from the calling test, which
// records the failure and goes on.
void ExpectSameColours(const pixels::Rgba& a, const pixels::Rgba& b, const std::string& what) {
    // Two files that both failed to load would otherwise compare as equal.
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
    // Adds at most one corpus file a format, which gives between three and six inputs. Where the
    // corpus folder is missing, the error code form of the iterator yields nothing instead of
    // throwing.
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
        // The order of a directory walk is not fixed; sorting makes the chosen file the same from
        // run to run.
        std::sort(found.begin(), found.end());
        if (!found.empty()) inputs.push_back(found.front().string());
    }
    return inputs;
}

// Every input goes to every output format, named by the extension of OUT. The proof is twofold:
// the plug-in or libpng must read the same colours from the result, and info must accept it and
// print the size of the source.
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
            EXPECT_NE(info.out.find(std::to_string(source.width) + "x" + std::to_string(source.height)),
                      std::string::npos);
        }
    }
}

TEST(ImagereaderToolTest, DepthByLabelOrValueGivesTheSameFile) {
    const std::string in = Write("depth.bmp", handmade::Bmp24(handmade::Pattern(9, 4, false)));
    // The spellings of one case have to produce identical files, and one header byte shows that
    // the wanted kind was written: for BMP offset 28 is the bit count and 30 the compression, for
    // TGA offset 2 is the image type and 16 the pixel depth.
    struct Case {
        std::string extension;
        std::vector<std::string> spellings;  // each must give the same bytes
        size_t offset;
        uint8_t expected;
    };
    // Run-length coding is asked for in two ways: in BMP it is a depth of its own, value 9, which
    // --rle alone also selects, while in TGA --rle is combined with a depth. So 8 with --rle lands
    // on 9 for BMP, and 64 with --rle gives TGA image type 11.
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
    // A depth that the format lacks is an error of the command line, exit code 2, and the message
    // lists the choices by label and value.
    const Result unknown = Tool("convert " + Quote(in) + " " + Quote(testfiles::ScratchPath("x.tga")) + " --depth 12");
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("TGA has no depth '12'; choose one of \"16 bit\" (16)"), std::string::npos)
        << unknown.err;
    // 24 bits and --rle contradict each other in BMP. The tool must refuse the pair and not
    // quietly drop one of the two options.
    const Result noRle =
        Tool("convert " + Quote(in) + " " + Quote(testfiles::ScratchPath("x.bmp")) + " --depth 24 --rle");
    EXPECT_EQ(noRle.code, 2);
    EXPECT_NE(noRle.err.find("BMP compresses only as \"8 bit RLE8 compression\""), std::string::npos) << noRle.err;
}

TEST(ImagereaderToolTest, RefusesToOverwriteUnlessForced) {
    const std::string in = Write("keep.bmp", handmade::Bmp24(handmade::Pattern(5, 5, false)));
    const std::string out = testfiles::ScratchPath("keep.tga");
    ASSERT_EQ(Tool("convert " + Quote(in) + " " + Quote(out)).code, 0);
    const std::vector<uint8_t> before = testfiles::ReadFile(out);
    // Asks for 16 bits where the file on disk came from a 24-bit source without --depth, so an
    // overwrite would change the bytes and show up in the comparison.
    const Result again = Tool("convert " + Quote(in) + " " + Quote(out) + " --depth 16");
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find(out + ": already exists (use --force to overwrite)"), std::string::npos) << again.err;
    EXPECT_EQ(testfiles::ReadFile(out), before);
    EXPECT_EQ(Tool("convert " + Quote(in) + " " + Quote(out) + " --depth 16 --force").code, 0);
    EXPECT_NE(testfiles::ReadFile(out), before);
}

// One folder serves three batches in a row, so each one starts from what the one before it left;
// changing their order changes the expected counts.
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
    EXPECT_NE(result.err.find(bad + ": not a file of any format this library reads (tried BMP, TGA, PCX and PNG)"),
              std::string::npos)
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

// Two inputs with one output name: the first is converted, the second is
// refused by name, --force or not; never one silently over the other.
TEST(ImagereaderToolTest, BatchInputsWithOneOutputNameAreNotOverwritten) {
    std::vector<std::pair<std::string, std::string>> pairs = {{"a.bmp", "a.pcx"}};
#if defined(_WIN32)
    pairs.push_back({"B.bmp", "b.pcx"});  // one name where case does not count
#endif
    int n = 0;
    // One stem gives one output, so a.bmp and a.pcx both ask for a.tga. The result must not depend
    // on which of the two threads of -j 2 is faster: the first named input wins.
    for (const auto& [first, second] : pairs) {
        const std::string sources = testfiles::ScratchPath("clash-" + std::to_string(n));
        const std::string dir = testfiles::ScratchPath("clash-out-" + std::to_string(n++));
        fs::create_directories(sources);
        const std::string bmp = sources + "/" + first, pcx = sources + "/" + second;
        testfiles::WriteFile(bmp, handmade::Bmp24(handmade::Pattern(6, 3, false)));
        // Differs from the BMP in size, 4x4 against 6x3, so the final check can tell whose picture
        // was written.
        testfiles::WriteFile(pcx, handmade::Pcx8(handmade::Pattern(4, 4, false, 9)));
        const std::string output = fs::path(first).stem().string() + ".tga";
        // First a fresh folder, then --force over the a.tga of the first pass. The option may
        // replace a file from an earlier run, but not one made in the same batch.
        for (const char* force : {"", " --force"}) {
            SCOPED_TRACE(first + force);
            const Result result =
                Tool("convert --to tga -o " + Quote(dir) + " -j 2" + force + " " + Quote(bmp) + " " + Quote(pcx));
            EXPECT_EQ(result.code, 1);
            EXPECT_NE(result.out.find("converted 1 of 2 files"), std::string::npos) << result.out;
            EXPECT_NE(result.err.find(pcx + ": "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(" is also the output of " + bmp), std::string::npos) << result.err;
            std::vector<std::string> written;
            for (const auto& entry : fs::directory_iterator(dir)) written.push_back(entry.path().filename().string());
            EXPECT_EQ(written, std::vector<std::string>{output});
            ExpectSameColours(Pixels(bmp), Pixels(dir + "/" + output), output);
        }
    }
}

// Standard output as lines end on every system (Windows writes "\r\n").
std::string PlainLines(std::string text) {
    // Drops every carriage return and puts a newline in front, so a search for "\n" + line + "\n"
    // matches whole lines, the first included.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return "\n" + text;
}

// A rerun with --skip-existing leaves each file whose output is there
// alone, without reading it: a broken input behind an existing output, or
// an output the user changed, stays as it is.
TEST(ImagereaderToolTest, ARerunWithSkipExistingResumesTheBatch) {
    // Sets up four states before the reruns: one has an unreadable input with a good output, two
    // has a foreign output, three has lost its output, and four is a new input.
    const std::string sources = testfiles::ScratchPath("resume");
    const std::string dir = testfiles::ScratchPath("resume-out");
    fs::create_directories(sources);
    for (const char* name : {"one", "two", "three"})
        testfiles::WriteFile(sources + "/" + name + ".bmp", handmade::Bmp24(handmade::Pattern(6, 3, false)));
    ASSERT_EQ(Tool("convert --to tga -o " + Quote(dir) + " " + Quote(sources)).code, 0);
    const std::vector<uint8_t> converted = testfiles::ReadFile(dir + "/one.tga");

    testfiles::WriteFile(sources + "/one.bmp", std::vector<uint8_t>(100, 'x'));  // read, it would fail
    testfiles::WriteFile(dir + "/two.tga", {'k', 'e', 'e', 'p'});
    fs::remove(dir + "/three.tga");
    testfiles::WriteFile(sources + "/four.pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    struct Run {
        std::string options;
        int code;
        std::vector<std::string> lines;  // each a whole line of standard output
    };
    // These build on each other. The first converts three and four and skips the other two, the
    // second then finds all 4 outputs, and the third drops --skip-existing, so the same 4 outputs
    // turn from skips into failures with exit code 1.
    const Run runs[] = {
        {"--skip-existing", 0, {"skipped 2 whose output exists"}},
        {"--skip-existing -j 3", 0, {"converted 0 of 4 files to TGA", "skipped 4 whose output exists"}},
        {"", 1, {"converted 0 of 4 files to TGA", "failed 4 (causes above, on standard error)"}},
    };
    for (const Run& run : runs) {
        const Result result = Tool("convert --to tga -o " + Quote(dir) + " " + run.options + " " + Quote(sources));
        EXPECT_EQ(result.code, run.code) << run.options << "\n" << result.out << result.err;
        for (const std::string& line : run.lines)
            EXPECT_NE(PlainLines(result.out).find("\n" + line + "\n"), std::string::npos) << run.options << "\n"
                                                                                          << result.out;
        // True for the first run only. Its summary line continues after "in ", so it cannot be
        // checked as a whole line, and an empty standard error shows that the broken one.bmp was
        // not complained about.
        if (run.options == "--skip-existing") {
            EXPECT_NE(result.out.find("converted 2 of 4 files to TGA in "), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out.find("files/s"), std::string::npos) << "a batch that converted nothing has no speed";
        }
    }
    EXPECT_EQ(testfiles::ReadFile(dir + "/one.tga"), converted);
    EXPECT_EQ(testfiles::ReadFile(dir + "/two.tga"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    ExpectSameColours(Pixels(sources + "/two.bmp"), Pixels(dir + "/three.tga"), "three.tga, converted again");
    ExpectSameColours(Pixels(sources + "/four.pcx"), Pixels(dir + "/four.tga"), "four.tga, new");
}

// The split that --shard documents: 1 + the high half of the path's 64-bit
// FNV-1a hash, modulo N.
int ShardOf(const std::string& path, int shards) {
    // Start value and multiplier of 64-bit FNV-1a. The hash is taken over the path text, so the
    // spelling, folder included, has to match what the tool is given.
    uint64_t hash = 14695981039346656037ull;
    // Bytes are widened as unsigned; where char is signed, a byte such as 0xC3 would otherwise
    // flip the upper 56 bits and change the result.
    for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The shift leaves a value below 2^32; its remainder by 3 is 0, 1 or 2, and adding 1 gives
    // shards 1 to 3. Zero shards would divide by zero, so callers pass a positive number.
    return static_cast<int>((hash >> 32) % static_cast<uint64_t>(shards)) + 1;
}

// N runs of one command, K = 1 ... N, over a list of files: each file is
// converted once, by the shard its path names; two inputs of one output name
// are refused as the whole batch refuses them, though they fall in two shards.
TEST(ImagereaderToolTest, ShardsOfAFileListCoverEveryFileOnce) {
    constexpr int kShards = 3;
    const std::string sources = testfiles::ScratchPath("shards");
    fs::create_directories(sources);
    const std::vector<uint8_t> picture = handmade::Bmp24(handmade::Pattern(5, 2, false));
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) {
        paths.push_back(sources + "/" + std::to_string(i) + ".bmp");
        testfiles::WriteFile(paths.back(), picture);
    }
    std::string clash;  // clash.bmp and clash.pcx, in different shards
    // Looks for a stem whose two names fall in different shards. With both in the same shard, that
    // run would see the clash among its own files.
    for (int i = 0; clash.empty(); ++i) {
        const std::string stem = sources + "/clash" + std::to_string(i);
        if (ShardOf(stem + ".bmp", kShards) != ShardOf(stem + ".pcx", kShards)) clash = stem;
    }
    testfiles::WriteFile(clash + ".bmp", picture);
    testfiles::WriteFile(clash + ".pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    // Half of the paths from a file, with Windows line ends and blank lines;
    // the rest from standard input.
    std::string listed = clash + ".bmp\r\n\r\n";
    std::string piped = clash + ".pcx\n";
    // Index 0 goes to the list with "\r\n", 1 to the pipe with "\n", 2 to the list with "\n", 3 to
    // the pipe with "\n", and so on. Fifteen paths land on each side.
    for (size_t i = 0; i < paths.size(); ++i) (i % 2 == 0 ? listed : piped) += paths[i] + (i % 4 == 0 ? "\r\n" : "\n");
    const std::string list = Write("shards.txt", std::vector<uint8_t>(listed.begin(), listed.end()));
    const std::string pipe = Write("shards-stdin.txt", std::vector<uint8_t>(piped.begin(), piped.end()));

    std::vector<std::string> seen;
    size_t total = 0;
    for (int k = 1; k <= kShards; ++k) {
        const std::string dir = testfiles::ScratchPath("shards-out-" + std::to_string(k));
        const std::string shard = std::to_string(k) + "/" + std::to_string(kShards);
        // --files-from stands twice with --shard between the two, so the sources must add up; the
        // shell feeds the second list to standard input.
        const Result result = Tool("convert --to tga -o " + Quote(dir) + " --files-from " + Quote(list) + " --shard " +
                                   shard + " --files-from - <" + Quote(pipe));
        const bool refuses = ShardOf(clash + ".pcx", kShards) == k;
        EXPECT_EQ(result.code, refuses ? 1 : 0) << shard << "\n" << result.out << result.err;
        EXPECT_EQ(result.err.find(" is also the output of " + clash + ".bmp") != std::string::npos, refuses)
            << shard << "\n"
            << result.err;
        const size_t at = result.out.find("shard " + shard + ": ");
        ASSERT_NE(at, std::string::npos) << result.out;
        // Skips "shard " (6 characters), the K/N text and ": " (2 characters) to reach the number,
        // which stoul reads up to the next character that is no digit.
        total += std::stoul(result.out.substr(at + shard.size() + 8));
        EXPECT_NE(PlainLines(result.out).find(" of 32 files\n"), std::string::npos) << result.out;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string stem = it->path().stem().string();
            seen.push_back(stem);
            // rfind with position 0 tests for the prefix. A clash output can come from the BMP
            // alone, as the PCX is refused.
            const std::string input = stem.rfind("clash", 0) == 0 ? clash + ".bmp" : sources + "/" + stem + ".bmp";
            EXPECT_EQ(ShardOf(input, kShards), k) << stem;
        }
    }
    EXPECT_EQ(total, 32u);
    // Both lists are sorted as text, 10 before 2. Equality then rules out a file converted twice
    // as well as one left out.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = {fs::path(clash).filename().string()};
    for (int i = 0; i < 30; ++i) expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    const std::string batch = "convert --to tga -o " + Quote(testfiles::ScratchPath("shards-bad")) + " ";
    // The shard forms cover K below 1, K above N, a missing slash and a negative N; the last entry
    // lacks the batch form that --shard needs.
    const std::pair<std::string, std::string> refusals[] = {
        {batch + "--shard 0/3 " + Quote(sources), "--shard '0/3' is not K/N with 1 <= K <= N"},
        {batch + "--shard 4/3 " + Quote(sources), "--shard '4/3' is not K/N"},
        {batch + "--shard 3 " + Quote(sources), "--shard '3' is not K/N"},
        {batch + "--shard 1/-2 " + Quote(sources), "--shard '1/-2' is not K/N"},
        {batch + "--files-from " + Quote(sources + "/none.txt"), "none.txt: cannot be read: No such file"},
        {batch + "--skip-existing --force " + Quote(sources), "--force replaces the outputs that --skip-existing"},
        {"convert --shard 1/2 " + Quote(paths[0]) + " x.tga", "need the batch form --to FORMAT -o DIR"},
    };
    for (const auto& [args, message] : refusals) {
        const Result result = Tool(args);
        EXPECT_EQ(result.code, 2) << args;
        EXPECT_NE(result.err.find(message), std::string::npos) << args << "\n" << result.err;
    }
    EXPECT_FALSE(fs::exists(testfiles::ScratchPath("shards-bad")));
}

// Every corpus file twice, converted on one thread and on eight, where eight
// readers load and save at once: the outputs must be the same bytes. In the
// tsan build a data race anywhere in the tool, the plug-in or QmMath fails
// the run as well.
TEST(ImagereaderToolTest, BatchesOnEightThreadsWriteWhatOneThreadWrites) {
    const std::string sources = testfiles::ScratchPath("threads");
    size_t files = 0;
    for (const char* copy : {"a", "b"}) {
        fs::create_directories(sources + "/" + copy);
        for (const auto& entry : fs::recursive_directory_iterator(IMAGEREADER_TESTDATA_DIR)) {
            const std::string path = entry.path().generic_string();
            if (path.find("/good/") == std::string::npos || ReaderFor(path) < 0) continue;
            std::string name = fs::relative(entry.path(), IMAGEREADER_TESTDATA_DIR).generic_string();
            std::replace(name.begin(), name.end(), '/', '_');
            fs::copy_file(entry.path(), sources + "/" + copy + "/" + name);
            ++files;
        }
    }
    ASSERT_GE(files, 200u);
    std::vector<std::string> targets = {"tga", "bmp --depth 8"};  // the second through the quantizer
#if defined(IMAGEREADER_HAVE_PNG)
    targets.push_back("png");
#endif
    int n = 0;
    for (const std::string& target : targets) {
        std::string summary[2];
        std::vector<std::pair<std::string, std::vector<uint8_t>>> written[2];
        for (int run = 0; run < 2; ++run) {
            const std::string dir = testfiles::ScratchPath("threads-out-" + std::to_string(n++));
            const Result result = Tool("convert --to " + target + " -j " + (run == 0 ? "1" : "8") + " -o " +
                                       Quote(dir) + " " + Quote(sources));
            EXPECT_EQ(result.err.find("ThreadSanitizer"), std::string::npos) << result.err;
            // Keeps the text before " files to ", which holds the counts. The rest of the line
            // carries the speed and differs between runs.
            summary[run] = result.out.substr(0, result.out.find(" files to "));
            for (const auto& entry : fs::recursive_directory_iterator(dir)) {
                if (entry.is_regular_file())
                    written[run].push_back(
                        {fs::relative(entry.path(), dir).string(), testfiles::ReadFile(entry.path().string())});
            }
            // Directories list their entries in no fixed order; sorted by relative path, the two
            // lists can be compared entry by entry.
            std::sort(written[run].begin(), written[run].end());
        }
        EXPECT_EQ(summary[0], summary[1]) << target;
        EXPECT_GT(written[0].size(), files / 2) << target;
        EXPECT_EQ(written[0].size(), written[1].size()) << target;
        EXPECT_TRUE(written[0] == written[1]) << target << ": eight threads wrote other bytes than one";
    }
}

TEST(ImagereaderToolTest, ErrorsNameTheFileAndTheCause) {
    std::vector<uint8_t> truncated = handmade::Tga32(handmade::Pattern(8, 8, false));
    // 8x8 pixels of 4 bytes need 256 bytes of data; 60 bytes keep the 18-byte TGA header intact
    // and cut the pixels short.
    truncated.resize(60);
    const std::string cut = Write("cut.tga", truncated);
    const std::string bad = Write("bad.bmp", std::vector<uint8_t>(64, 0));
    const std::string missing = testfiles::ScratchPath("missing.bmp");
    // One plane of 6-bit pixels: the decoder hands them over as they stand,
    // which no converter reads; converting must fail rather than write black.
    std::vector<uint8_t> six(128, 0);
    // A PCX header by hand: byte 3 is the bits per pixel, 8 and 10 the last column and row, 65 the
    // planes and 66 the bytes per line. Last column 4 and last row 2 mean 5x3 pixels, and 5 pixels
    // of 6 bits fill 30 bits, hence 4 bytes a line.
    six[0] = 10, six[1] = 5, six[3] = 6, six[8] = 4, six[10] = 2, six[65] = 1, six[66] = 4;
    // Three rows of 4 bytes, stored plainly since byte 2 of the header is 0, no run-length coding.
    for (int i = 0; i < 4 * 3; ++i) six.push_back(static_cast<uint8_t>(0x40 + i));
    const std::string sixBits = Write("six-bits.pcx", six);
    // Six one-bit planes have no conversion: refused, naming the layout.
    std::vector<uint8_t> planes(six.begin(), six.begin() + 128);
    // Turns the copied header into 1 bit a pixel in 6 planes; 5 pixels then fit in 1 byte a line,
    // and the loop adds 6 planes of 3 rows.
    planes[3] = 1, planes[65] = 6, planes[66] = 1;
    for (int i = 0; i < 6 * 3; ++i) planes.push_back(static_cast<uint8_t>(0x40 + i));
    const std::string sixPlanes = Write("six-planes.pcx", planes);
    const std::string sixBitsOut = testfiles::ScratchPath("six-bits.bmp");
    // Exit code 1 stands for a file that failed, 2 for a command line that cannot be carried out,
    // and 3 for a plug-in that does not load. The message is a part of standard error, with the
    // path where a file is to blame.
    struct Case {
        std::string args;
        int code;
        std::string message;
    };
    // The commands that use cut.tga with a bad output must give 2 and not 1: the command line is
    // judged before the broken input gets a chance to fail.
    const Case cases[] = {
        {"info " + Quote(cut), 1, cut + ": file is shorter than its header requires"},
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
         sixBits + ": the loaded image has a layout the converter cannot read (6 bits per pixel)"},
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
    // o.gif asks for an unknown format, so the tool lists its choices; PCX, which it reads but
    // does not write, must not be among them.
    EXPECT_EQ(gif.err.find("PCX"), std::string::npos) << gif.err;
#if defined(IMAGEREADER_HAVE_PNG)
    EXPECT_NE(gif.err.find("choose one of BMP, TGA, PNG"), std::string::npos) << gif.err;
#endif
}

TEST(ImagereaderToolTest, HelpAndFormatsDescribeTheChoices) {
    for (const char* command : {"formats", "info", "convert", "demo"}) {
        const Result help = Tool(std::string(command) + " --help");
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find(std::string("usage: imagereader ") + command), std::string::npos) << command;
    }
    const Result formats = Tool("formats");
    ASSERT_EQ(formats.code, 0) << formats.err;
    // The texts are matched with their column spacing, so a change to the layout of the table
    // breaks this test as surely as a changed value.
    for (const char* expected : {"\"8 bit RLE8 compression\"   = 9", "\"Greyscale\"                = 64",
                                 "option 1: Boolean \"Run Length Encoding\"", "capabilities 5 (loads only)",
                                 "capabilities 15 (loads and saves)", "3  (end of table)",
                                 "3 readers, 4 descriptors (the last one ends the table)"}) {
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
    // 24 bits keep each colour exactly, so the drawing and its reloaded BMP must agree; lower
    // depths would not allow this check.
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

// Without --depth: grey stays grey, colour-mapped stays 8-bit in BMP, the
// stored depth is kept where offered, else 24 bits when opaque; PNG picks
// its colour type from the source.
TEST(ImagereaderToolTest, WithoutDepthTheOutputTakesTheSourcesKind) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    struct Case {
        std::string in;
        std::string extension;
        size_t offset;     // of the output's kind byte
        uint8_t expected;  // BMP bit count, TGA image type or pixel depth, PNG colour type
    };
    // The position in this list becomes the number in the output name, and later checks use
    // kind-4, kind-15 and kind-16 by name. A case added in the middle shifts those numbers: entry
    // 4 is rgb32.bmp to TGA, and the fifteen entries here make the first two PNG cases 15 and 16.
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
    // Offset 25 is the colour type in a PNG: 8 bytes of signature, 8 of chunk length and name, 8
    // of width and height, 1 of bit depth. The values are 0 grey, 2 RGB, 3 palette and 6 RGB with
    // alpha.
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
    // Starts at 3 and steps by 4 to visit just the alpha bytes; i / 4 is then the pixel number, so
    // byte 7 belongs to pixel 1.
    for (size_t i = 3; i < back.bytes.size(); i += 4) ASSERT_EQ(back.bytes[i], 255) << "pixel " << i / 4;
#if defined(IMAGEREADER_HAVE_PNG)
    // A grey PNG becomes a grey TGA; a palette PNG an 8-bit BMP.
    const std::string grey = testfiles::ScratchPath("kind-15.png"), palette = testfiles::ScratchPath("kind-16.png");
    // Feeds two PNG outputs back in as sources. Byte 2 with value 3 is an uncompressed grey TGA,
    // and byte 28 with value 8 is the bit count of the BMP.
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

// What a file holds, whatever it is called: the name only orders the tries.
TEST(ImagereaderToolTest, TheContentDecidesTheReader) {
    const handmade::Picture picture = handmade::Pattern(7, 5, false);
    const std::string bmp = Write("real.bmp", handmade::Bmp24(picture));
    const std::string tga = Write("real.tga", handmade::Tga32(handmade::Pattern(7, 5, true)));
    const std::string pcx = Write("real.pcx", handmade::Pcx8(picture));
    struct Case {
        std::string original;
        std::string misnamed;
        std::string format;
    };
    // The names cover three kinds of mismatch: the extension of another format, an unknown one,
    // and none at all.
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
        // Pixels chooses its reader by extension, so the reference has to come from the correctly
        // named original and not from the copy.
        ExpectSameColours(Pixels(c.original), Pixels(out), c.misnamed);
    }
}

// '-' is standard input as IN and standard output as OUT; pipes and FIFOs
// are read whole.
TEST(ImagereaderToolTest, StandardStreamsPipesAndFifos) {
    const std::string bmp = Write("stream.bmp", handmade::Bmp24(handmade::Pattern(9, 4, false)));
    const std::string tga = Write("stream.tga", handmade::Tga32(handmade::Pattern(9, 4, true)));
    const std::string pcx = Write("stream.pcx", handmade::Pcx8(handmade::Pattern(9, 4, false)));

    const std::string fromStdin = testfiles::ScratchPath("from-stdin.tga");
    // The redirection is part of args; the shell opens the BMP and the tool sees an unnamed
    // stream, with no extension to go by.
    Result result = Tool("convert - " + Quote(fromStdin) + " < " + Quote(bmp));
    ASSERT_EQ(result.code, 0) << result.err;
    ExpectSameColours(Pixels(bmp), Pixels(fromStdin), "standard input");

    // OUT '-': the bytes a file gets, and nothing else.
    const std::string asFile = testfiles::ScratchPath("as-file.tga");
    ASSERT_EQ(Tool("convert " + Quote(bmp) + " " + Quote(asFile)).code, 0);
    result = Tool("convert " + Quote(bmp) + " - --to tga");
    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<uint8_t> file = testfiles::ReadFile(asFile);
    // Byte for byte: a message among the image data, or a line end translated on the way, would
    // break the file for the next program.
    EXPECT_EQ(std::vector<uint8_t>(result.out.begin(), result.out.end()), file);
    EXPECT_EQ(result.err, "");

    result = Tool("info - < " + Quote(tga));
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("standard input: TGA 9x4"), std::string::npos) << result.out;

    struct Refusal {
        std::string args;
        int code;
        std::string message;
    };
    const Refusal refusals[] = {
        {"convert " + Quote(bmp) + " -", 2, "OUT '-' is standard output: name its format with --to FORMAT"},
        {"convert " + Quote(bmp) + " " + Quote(testfiles::ScratchPath("named.bmp")) + " --to tga", 2,
         "names bmp, but --to says tga"},
        {"info - -", 2, "'-' given twice"},
    };
    for (const Refusal& r : refusals) {
        result = Tool(r.args);
        EXPECT_EQ(result.code, r.code) << r.args;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << r.args << "\n" << result.err;
    }
#if !defined(_WIN32)
    // An empty stream is a failure of the input, so exit code 1, unlike the refusals above.
    result = Tool("convert - " + Quote(testfiles::ScratchPath("empty.tga")) + " < /dev/null");
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("standard input: the input is empty"), std::string::npos) << result.err;

    struct Pipe {
        std::string command;  // of the shell, with IN and OUT
        std::string in;
        std::string out;
    };
    const std::string fifo = testfiles::ScratchPath("fifo.bmp");
    // mkfifo fails on a name that exists, so a FIFO left by an earlier run has to go first.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // In the third command cat runs in the background: opening a FIFO for writing blocks until
    // someone opens it for reading, so without the & the shell would wait for cat and not reach
    // the tool. The last command chains two runs through OUT - and IN -.
    const Pipe pipes[] = {
        {"cat IN | TOOL convert - OUT", pcx, testfiles::ScratchPath("pipe.bmp")},
        {"cat IN | TOOL convert /dev/stdin OUT", tga, testfiles::ScratchPath("dev-stdin.bmp")},
        {"(cat IN > " + Quote(fifo) + " &) ; TOOL convert " + Quote(fifo) + " OUT", tga,
         testfiles::ScratchPath("fifo-out.bmp")},
        {"TOOL convert IN - --to bmp | TOOL convert - OUT", pcx, testfiles::ScratchPath("two-pipes.bmp")},
    };
    for (const Pipe& p : pipes) {
        std::string command = p.command;
        for (const auto& [key, value] : {std::pair<std::string, std::string>("IN", Quote(p.in)),
                                         {"OUT", Quote(p.out)},
                                         {"TOOL", Quote(IMAGEREADER_TOOL_PATH)}}) {
            // Replaces a key until none is left, which handles two TOOL words in one command. The
            // paths put in must not contain the keys in capitals, or the search would find its own
            // replacement.
            for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
        }
        // The shell returns the status of the last command, which is the tool in all four cases.
        ASSERT_EQ(ExitCode(std::system((command + " 2>/dev/null").c_str())), 0) << command;
        ExpectSameColours(Pixels(p.in), Pixels(p.out), command);
    }
#endif
}

#if defined(__linux__)
// Waiting on standard input that never ends, the tool still stops on
// SIGINT, and writes nothing.
TEST(ImagereaderToolTest, AnInterruptEndsAWaitOnStandardInput) {
    const std::string out = testfiles::ScratchPath("never.tga");
    // The parent keeps the write end open and writes nothing, so the tool sees neither data nor an
    // end of input and has to wait.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(feed[0], 0);
        // The child gives up its copy of the write end; a reader that holds one itself would not
        // see the end of input even after the parent closes its own.
        close(feed[1]);
        std::freopen("/dev/null", "w", stderr);
        execl(IMAGEREADER_TOOL_PATH, IMAGEREADER_TOOL_PATH, "convert", "-", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(feed[0]);
    // Once the tool catches SIGINT (bit 1 of SigCgt), it is waiting on its input.
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    bool catching = false;
    // Polls for up to 1000 x 5 ms = 5 s. A SIGINT sent before the tool has its handler would end
    // it by the default action and fail the test for the wrong reason.
    for (int wait = 0; wait < 1000 && !catching; ++wait) {
        const std::vector<uint8_t> bytes = testfiles::ReadFile(status);
        const std::string text(bytes.begin(), bytes.end());
        const size_t at = text.find("SigCgt:");
        // The text after the 7 characters of "SigCgt:" is a hexadecimal mask in which signal n has
        // bit n - 1; SIGINT is 2, so its bit has the value 2. stoull skips the tab in front.
        catching = at != std::string::npos && (std::stoull(text.substr(at + 7), nullptr, 16) & 2u) != 0;
        if (!catching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(catching);
    kill(pid, SIGINT);
    int code = 0;
    bool ended = false;
    for (int wait = 0; wait < 2000 && !ended; ++wait) {
        // WNOHANG returns 0 while the tool still runs, so a tool that ignores the signal costs 10
        // s here and does not hang the test.
        ended = waitpid(pid, &code, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        // SIGKILL cannot be caught, so the waitpid after it returns and no process is left behind.
        kill(pid, SIGKILL);
        waitpid(pid, &code, 0);
    }
    // Closed only now: earlier, the tool would get an end of input and could stop for that reason
    // instead of the signal. The ASSERT lines follow this cleanup, so a failure leaves nothing
    // open.
    close(feed[1]);
    ASSERT_TRUE(ended) << "the tool waited on for input after SIGINT";
    ASSERT_TRUE(WIFEXITED(code)) << "the tool died of the signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(code), 130);
    EXPECT_FALSE(fs::exists(out));
}
#endif

// Lines as the tool prints them, whatever the platform ends them with.
std::string Lines(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(ImagereaderToolTest, InfoTellsWhatIsStoredThenWhatLoads) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    Result result = Tool("info " + Quote(data + "bmp/bmpsuite/good/pal4rle.bmp"));
    result.out = Lines(result.out);
    ASSERT_EQ(result.code, 0) << result.err;
    // The stored line describes the file, 4 bits with RLE4, and the loaded line what the reader
    // makes of it: 127 pixels x 4 bytes = 508 bytes a line.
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
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.out.find("stored: 40-byte header, 64 bits per pixel"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("does not load: BMP bit count 64 is not read"), std::string::npos) << result.out;

    // The keys as scripts read them, for a file that loads and one that does not.
    const std::string bmp = Write("info.bmp", handmade::Bmp24(handmade::Pattern(7, 5, false)));
    const std::string missing = testfiles::ScratchPath("no-such.tga");
    // Escapes backslash and double quote, which covers the separators in Windows paths; control
    // characters are left as they are.
    auto json = [](const std::string& text) {
        std::string out;
        for (char c : text) out += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
        return "\"" + out + "\"";
    };
    // Two files give a JSON array, and the missing one keeps its place in it with null members and
    // an error. The exit code is 1 although the BMP loaded.
    result = Tool("info --json " + Quote(bmp) + " " + Quote(missing));
    EXPECT_EQ(result.code, 1);
    // The whole text is compared, so a renamed key or a changed order fails. 7 pixels x 3 bytes
    // give 21 bytes a line in memory, without the padding to 24 of a BMP row; 16711680 is
    // 0x00FF0000 in decimal, as JSON has no hexadecimal.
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
    EXPECT_EQ(result.out.substr(0, 1), "{");
    // 4278190080 is 0xFF000000. The mask claims alpha, but the fourth bytes of this file are all
    // 0, so the flag says that they are read as opaque.
    EXPECT_NE(result.out.find("\"alpha_mask\": 4278190080, \"colour_map_entries\": 0, \"alpha_read_as_opaque\": true"),
              std::string::npos)
        << result.out;
}

// A refusal names what the header shows, else the reader's status sentence.
TEST(ImagereaderToolTest, RefusalsNameTheirCause) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    std::vector<uint8_t> header100 = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(header100, 14, 100, 4);
    // JPEG data, shorter than the rows it stands for: the plug-in reads
    // compression 4 as rows and finds them cut short.
    std::vector<uint8_t> jpeg = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(jpeg, 30, 4, 4);
    // The two headers take 54 bytes, so 6 bytes of pixels remain, where two padded rows of 12
    // bytes would need 24.
    jpeg.resize(60);
    std::vector<uint8_t> huge = handmade::Bmp24(handmade::Pattern(3, 2, false));
    // 40000 x 40000 x 4 is 6.4 billion bytes against a limit of about 1.07 billion. The file
    // itself stays tiny, so the refusal has to rest on the header.
    le::Set(huge, 18, 40000, 4);
    le::Set(huge, 22, 40000, 4);
    le::Set(huge, 28, 32, 2);
    std::vector<uint8_t> empty = handmade::Bmp24(handmade::Pattern(3, 2, false));
    le::Set(empty, 18, 0, 4);
    le::Set(empty, 22, 0, 4);
    // Loads without trouble but cannot be stored: TGA keeps width and height in 16 bits each, so
    // 65535 is the largest. The message therefore starts with the output path.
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
        {Write("empty-image.bmp", empty), "the image is 0 × 0 pixels; there is nothing to convert"},
        {wide, out + ": TGA holds at most 65535 × 65535 pixels; the image is 70000 × 1"},
        {Write("empty.bmp", {}), "empty.bmp: the file is empty"},
    };
    for (const Case& c : cases) {
        const Result result = Tool("convert " + Quote(c.in) + " " + Quote(out));
        EXPECT_EQ(result.code, 1) << c.in;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.in << "\n" << result.err;
    }
    EXPECT_FALSE(fs::exists(out));
    // The 0 × 0 image loads; it only cannot be converted.
    EXPECT_EQ(Tool("info " + Quote(testfiles::ScratchPath("empty-image.bmp"))).code, 0);
}

// At an explicit depth the tool writes what the plug-in saves from what it
// loads, byte for byte.
TEST(ImagereaderToolTest, AnExplicitDepthGivesThePluginsOwnBytes) {
    const std::string data = std::string(IMAGEREADER_TESTDATA_DIR) + "/";
    // args is what the tool gets and depth with compress what the plug-in gets; the two must say
    // the same thing. In BMP --rle is depth 9 with compress 0, in TGA it is compress 1 beside the
    // depth.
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

        // From here the test repeats the conversion by hand: load with the reader of the input,
        // copy the pixels, save with the reader of the output format, and compare with the file of
        // the tool.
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
        // A return of 5 or less is not accepted as a length, which also stops the range built
        // below from running on a failed save.
        ASSERT_GT(length, 5);
        const uint8_t* saved = static_cast<const uint8_t*>(block);
        EXPECT_EQ(testfiles::ReadFile(out), std::vector<uint8_t>(saved, saved + length));
        writer->FreeMemory(block);
        FreeColorMap(*reader, loaded);
    }
}

TEST(ImagereaderToolTest, VersionAndTopLevelHelp) {
    const Result version = Tool("--version");
    EXPECT_EQ(version.code, 0);
    // rfind at position 0 checks the start. "imagereader " has 12 characters, so index 12 is the
    // first one of the version and must be a digit; the size test in front keeps the index in
    // range.
    EXPECT_EQ(version.out.rfind("imagereader ", 0), 0u) << version.out;
    EXPECT_TRUE(version.out.size() > 13 && std::isdigit(static_cast<unsigned char>(version.out[12]))) << version.out;
    const Result help = Tool("--help");
    EXPECT_NE(help.out.find("130 and 143 interrupted by SIGINT and SIGTERM"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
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
    // Samples a row, all channels together: 48 RGB samples over 4 rows give 12, so a row buffer of
    // 24 bytes. The height must not be 0 and has to divide the sample count evenly.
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

TEST(ImagereaderToolTest, SixteenBitPngKeepsItsStoredValues) {
    // Low bytes unlike the high ones, so that no writer could store these as 8-bit.
    std::vector<uint16_t> grey, rgb;
    // 4369 is 0x1111, so the steps run through the whole range: 1 gives 0x1146. The last one,
    // 65535 + 53, wraps to 0x0034.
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
                // Adding half the divisor rounds to nearest: 129 gives 1 and 128 still 0. The
                // tolerance of 1 below also allows for a converter that just keeps the high byte.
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
TEST(ImagereaderToolTest, PeerWrittenFilesConvertToPng) {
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
        // Compares all four channels, unlike ExpectSameColours, because here the alpha has to
        // arrive as well.
        EXPECT_TRUE(png.bytes == ours.bytes);
    }
}

// A 124-byte-header BMP with 10-10-10-2 bit fields: each channel comes out
// as its top 8 bits, the 2-bit alpha widened to 8.
TEST(ImagereaderToolTest, BitFieldsWiderThanEightBitsConvertToPng) {
    std::vector<uint8_t> bmp = {'B', 'M'};
    le::Append(bmp, 0, 8);
    le::Append(bmp, 14 + 124, 4);  // pixel offset
    le::Append(bmp, 124, 4);
    le::Append(bmp, 2, 4);   // width
    le::Append(bmp, -1, 4);  // height: one row, top first
    le::Append(bmp, 1, 2);
    le::Append(bmp, 32, 2);
    le::Append(bmp, 3, 4);  // bit fields
    // Image size, resolution and colour counts, five fields of 4 bytes, all 0. The masks that
    // follow then start at offset 54, where the 124-byte header keeps them.
    le::Append(bmp, 0, 20);
    for (uint32_t mask : {0x3FF00000u, 0x000FFC00u, 0x000003FFu, 0xC0000000u}) le::Append(bmp, mask, 4);
    bmp.resize(14 + 124, 0);
    // Puts the channels where the masks say: red in bits 20 to 29, green in 10 to 19, blue in 0 to
    // 9 and alpha in 30 and 31.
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
    // Red 0x3FF, green 0x203 and blue 0x0FF lose two bits and give FF, 80 and 3F; alpha 2 of 3
    // becomes 2 x 85 = 170, AA. In the second pixel red 0x001 drops to 0 and alpha 3 gives FF.
    EXPECT_EQ(png.bytes, std::vector<uint8_t>({0xFF, 0x80, 0x3F, 0xAA, 0x00, 0xFF, 0x40, 0xFF}));
}
#endif

#if !defined(_WIN32)
// The tool under a file-size limit with SIGXFSZ ignored, so that a write
// past `limit` bytes fails with EFBIG as on a full disk.
Result ToolWithFileLimit(const std::vector<std::string>& args, rlim_t limit) {
    // Starts the tool directly with fork and exec, so the limit applies to the child and not to
    // the test program, and args need no quoting. The out member of the result stays empty;
    // messages are read from standard error.
    const std::string out = testfiles::ScratchPath("limited.out"), err = testfiles::ScratchPath("limited.err");
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        const rlimit rl{limit, limit};
        // The default action of SIGXFSZ would end the tool at the limit. An ignored signal and a
        // resource limit both survive exec, which is why they can be set up here.
        signal(SIGXFSZ, SIG_IGN);
        // The limit covers each file the tool writes, its redirected standard error too, so the
        // messages must also fit below it.
        setrlimit(RLIMIT_FSIZE, &rl);
        std::vector<char*> argv{const_cast<char*>(IMAGEREADER_TOOL_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    result.code = ExitCode(status);
    const std::vector<uint8_t> e = testfiles::ReadFile(err);
    result.err.assign(e.begin(), e.end());
    return result;
}

// Names in `dir` that look like the tool's temporary files.
std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
    }
    return found;
}

TEST(ImagereaderToolTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string dir = testfiles::ScratchPath("full");
    fs::create_directories(dir);
    // Noise, so that no output compresses under the limit.
    handmade::Picture noise = handmade::Pattern(64, 64, false);
    // A small generator with a fixed start value gives the same noise in each run. The top byte is
    // used, and alpha is left alone; 64 x 64 x 3 = 12288 noisy bytes are far above the limit of
    // 1024.
    uint32_t state = 1;
    for (size_t i = 0; i < noise.rgba.size(); ++i) {
        state = state * 1103515245u + 12345u;
        if (i % 4 != 3) noise.rgba[i] = static_cast<uint8_t>(state >> 24);
    }
    const std::string in = Write("full-in.bmp", handmade::Bmp24(noise));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        std::string out;
        bool existing;
        bool force;
        std::string message;
    };
    // Cases with an old file must keep its three bytes, whether the write failed or was refused;
    // the others must end with no file at all. kept.bmp fails before any writing, since it lacks
    // --force.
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
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
    // The same files without the limit are written in full.
    EXPECT_EQ(ToolWithFileLimit({"convert", in, dir + "/forced.bmp", "--force"}, RLIM_INFINITY).code, 0);
    ExpectSameColours(Pixels(in), Pixels(dir + "/forced.bmp"), "after the limit");
}

TEST(ImagereaderToolTest, AnInterruptedBatchKeepsWhatItConvertedAndLeavesNoTemporary) {
    const std::string sources = testfiles::ScratchPath("many");
    fs::create_directories(sources);
    testfiles::WriteFile(sources + "/1000.bmp", handmade::Bmp24(handmade::Pattern(256, 256, false)));
    constexpr int kFiles = 600;
    // i starts at 1 because 1000.bmp is the file that the links point to; 599 links and the file
    // itself make 600 inputs without storing the picture 600 times.
    for (int i = 1; i < kFiles; ++i)
        fs::create_hard_link(sources + "/1000.bmp", sources + "/" + std::to_string(1000 + i) + ".bmp");
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string dir = testfiles::ScratchPath("many-out-" + std::to_string(signal));
        const std::string out = testfiles::ScratchPath("many.out");
#if defined(IMAGEREADER_HAVE_PNG)
        const std::string extension = "png";  // the slowest to encode
#else
        const std::string extension = "tga";
#endif
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen(out.c_str(), "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl(IMAGEREADER_TOOL_PATH, IMAGEREADER_TOOL_PATH, "convert", "--to", extension.c_str(), "-o", dir.c_str(),
                  "-j", "2", sources.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Interrupt once the batch has written a few files.
        for (int wait = 0; wait < 2000; ++wait) {
            std::error_code ec;
            size_t written = 0;
            // The folder may not exist yet and its entries change during the walk; with an error
            // code this round just counts fewer files and the next one tries again.
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                written += it->path().extension() == "." + extension ? 1 : 0;
            }
            // Three finished files out of 600 leave most of the work undone when the signal
            // arrives. Without them the loop ends after 2000 x 5 ms = 10 s.
            if (written >= 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // WIFEXITED is true for a normal exit, which needs a handler in the tool; the code then is
        // 130 for SIGINT (2) or 143 for SIGTERM (15).
        ASSERT_TRUE(WIFEXITED(status)) << "the tool died of the signal instead of stopping";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        const std::vector<uint8_t> o = testfiles::ReadFile(out);
        const std::string summary(o.begin(), o.end());
        EXPECT_NE(summary.find(signal == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"),
                  std::string::npos)
            << summary;
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
        size_t converted = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            ExpectSameColours(Pixels(sources + "/1000.bmp"), Pixels(entry.path().string()), entry.path().string());
            ++converted;
        }
        EXPECT_GT(converted, 0u);
        EXPECT_LT(converted, static_cast<size_t>(kFiles)) << "the batch ended before the signal";
        // Ties the report to the disk: the number the tool prints must be the number of files
        // found.
        EXPECT_NE(summary.find("converted " + std::to_string(converted) + " of " + std::to_string(kFiles)),
                  std::string::npos)
            << summary;
    }
}
#endif

}  // namespace
