// The batch form of convert: names, collisions, reruns, shards, threads and
// interrupts.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"
#include "support/HandMadeImages.h"
#include "support/PluginUnderTest.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace plugintest;
using namespace tooltest;

// Three runs share one output folder, so their order matters: the first fills it, the second meets
// the existing outputs, and the third replaces them with --force.
TEST(BatchToolTest, BatchReportsTheFailingFileAndConvertsTheRest) {
    const std::string good1 = Write("batch/one.bmp", {});
    testfiles::WriteFile(good1, handmade::Bmp24(handmade::Pattern(6, 3, false)));
    fs::create_directories(fs::path(good1).parent_path());
    testfiles::WriteFile(good1, handmade::Bmp24(handmade::Pattern(6, 3, false)));
    const std::string good2 = Write("batch/two.pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    // The name promises a BMP but the bytes match no reader, which makes this the one input that
    // has to fail.
    const std::string bad = Write("batch/bad.bmp", std::vector<uint8_t>(100, 'x'));
    const std::string dir = testfiles::ScratchPath("batch-out");
    const std::string files = Quote(good1) + " " + Quote(bad) + " " + Quote(good2);

    const Result result = Tool("convert --to tga -o " + Quote(dir) + " -j 2 " + files);
    // One failed file makes the whole batch exit with 1, although the other two are converted.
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
    // Nothing converts now: the two good files stop at their existing outputs and the bad one
    // fails as before, hence 0 of 3.
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.out.find("converted 0 of 3"), std::string::npos) << again.out;
    EXPECT_NE(again.err.find("one.tga: already exists"), std::string::npos) << again.err;

    // The bad file is left out here, so exit code 0 depends on --force alone.
    const Result forced = Tool("convert --to tga -o " + Quote(dir) + " --force " + Quote(good1) + " " + Quote(good2));
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(forced.out.find("converted 2 of 2"), std::string::npos) << forced.out;
}

// Two inputs with one output name: the first is converted, the second is
// refused by name, --force or not; never one silently over the other.
TEST(BatchToolTest, BatchInputsWithOneOutputNameAreNotOverwritten) {
    std::vector<std::pair<std::string, std::string>> pairs = {{"a.bmp", "a.pcx"}};
#if defined(_WIN32)
    pairs.push_back({"B.bmp", "b.pcx"});  // one name where case does not count
#endif
    int n = 0;
    // Both names lose their extension and gain .tga, so a.bmp and a.pcx meet at a.tga.
    for (const auto& [first, second] : pairs) {
        const std::string sources = testfiles::ScratchPath("clash-" + std::to_string(n));
        const std::string dir = testfiles::ScratchPath("clash-out-" + std::to_string(n++));
        fs::create_directories(sources);
        const std::string bmp = sources + "/" + first, pcx = sources + "/" + second;
        testfiles::WriteFile(bmp, handmade::Bmp24(handmade::Pattern(6, 3, false)));
        // A 4x4 picture against the 6x3 of the BMP: if the second input won, the colour check at
        // the end would fail on size alone.
        testfiles::WriteFile(pcx, handmade::Pcx8(handmade::Pattern(4, 4, false, 9)));
        const std::string output = fs::path(first).stem().string() + ".tga";
        // The run without --force must come first, while a.tga does not exist yet; the second run
        // replaces that file and must still refuse the PCX.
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
            // Comparing the whole folder listing also catches a second output under another name
            // or a leftover temporary file.
            EXPECT_EQ(written, std::vector<std::string>{output});
            ExpectSameColours(Pixels(bmp), Pixels(dir + "/" + output), output);
        }
    }
}

// A rerun with --skip-existing leaves each file whose output is there
// alone, without reading it: a broken input behind an existing output, or
// an output the user changed, stays as it is.
TEST(BatchToolTest, ARerunWithSkipExistingResumesTheBatch) {
    const std::string sources = testfiles::ScratchPath("resume");
    const std::string dir = testfiles::ScratchPath("resume-out");
    fs::create_directories(sources);
    for (const char* name : {"one", "two", "three"})
        testfiles::WriteFile(sources + "/" + name + ".bmp", handmade::Bmp24(handmade::Pattern(6, 3, false)));
    // Fills the folder with three outputs; the changes below then give every input a different
    // state before the reruns.
    ASSERT_EQ(Tool("convert --to tga -o " + Quote(dir) + " " + Quote(sources)).code, 0);
    const std::vector<uint8_t> converted = testfiles::ReadFile(dir + "/one.tga");

    testfiles::WriteFile(sources + "/one.bmp", std::vector<uint8_t>(100, 'x'));  // read, it would fail
    testfiles::WriteFile(dir + "/two.tga", {'k', 'e', 'e', 'p'});
    // Input three has lost its output and four never had one, so those two are the work left for
    // the first rerun.
    fs::remove(dir + "/three.tga");
    testfiles::WriteFile(sources + "/four.pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    struct Run {
        std::string options;
        int code;
        std::vector<std::string> lines;  // each a whole line of standard output
    };
    // The order counts, since the runs share the folder. The first converts three and four and
    // skips one and two; the second finds all four outputs and skips 4; the third, without the
    // option, fails on the same four existing files and exits with 1.
    const Run runs[] = {
        {"--skip-existing", 0, {"skipped 2 whose output exists"}},
        {"--skip-existing -j 3", 0, {"converted 0 of 4 files to TGA", "skipped 4 whose output exists"}},
        {"", 1, {"converted 0 of 4 files to TGA", "failed 4 (causes above, on standard error)"}},
    };
    for (const Run& run : runs) {
        const Result result = Tool("convert --to tga -o " + Quote(dir) + " " + run.options + " " + Quote(sources));
        EXPECT_EQ(result.code, run.code) << run.options << "\n" << result.out << result.err;
        // The newline put before the text and after the wanted line makes find match whole lines,
        // including the first one.
        for (const std::string& line : run.lines)
            EXPECT_NE(("\n" + Lines(result.out)).find("\n" + line + "\n"), std::string::npos) << run.options << "\n"
                                                                                              << result.out;
        if (run.options == "--skip-existing") {
            // This line goes on after "in ", so it is matched by its start and kept out of the
            // whole-line table.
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
    uint64_t hash = 14695981039346656037ull;
    // The cast matters for bytes from 0x80: with a signed char, 0xE9 would widen to
    // 0xFFFFFFFFFFFFFFE9 and give another hash. The product wraps modulo 2^64, as FNV-1a expects.
    for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The remainder runs from 0 to shards - 1, so with 3 shards a remainder of 2 gives shard 3.
    // The count must be above zero.
    return static_cast<int>((hash >> 32) % static_cast<uint64_t>(shards)) + 1;
}

// N runs of one command, K = 1 ... N, over a list of files: each file is
// converted once, by the shard its path names; two inputs of one output name
// are refused as the whole batch refuses them, though they fall in two shards.
TEST(BatchToolTest, ShardsOfAFileListCoverEveryFileOnce) {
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
    // Tries stems until the two names hash to different shards; otherwise one shard would hold
    // both inputs and the refusal across shards would go untested.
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
    // Even numbers go to the list file, odd ones to standard input. Of the even ones, 0, 4, 8 end
    // in "\r\n" and 2, 6, 10 in "\n", so the list file mixes both line ends.
    for (size_t i = 0; i < paths.size(); ++i) (i % 2 == 0 ? listed : piped) += paths[i] + (i % 4 == 0 ? "\r\n" : "\n");
    const std::string list = Write("shards.txt", std::vector<uint8_t>(listed.begin(), listed.end()));
    const std::string pipe = Write("shards-stdin.txt", std::vector<uint8_t>(piped.begin(), piped.end()));

    std::vector<std::string> seen;
    size_t total = 0;
    for (int k = 1; k <= kShards; ++k) {
        const std::string dir = testfiles::ScratchPath("shards-out-" + std::to_string(k));
        const std::string shard = std::to_string(k) + "/" + std::to_string(kShards);
        // The option is given twice, once with the file and once with - for standard input, so all
        // 32 paths reach each of the three runs.
        const Result result = Tool("convert --to tga -o " + Quote(dir) + " --files-from " + Quote(list) + " --shard " +
                                   shard + " --files-from - <" + Quote(pipe));
        // The BMP comes first in the list and wins the name; the run that owns the PCX has to
        // report the clash and exit with 1.
        const bool refuses = ShardOf(clash + ".pcx", kShards) == k;
        EXPECT_EQ(result.code, refuses ? 1 : 0) << shard << "\n" << result.out << result.err;
        EXPECT_EQ(result.err.find(" is also the output of " + clash + ".bmp") != std::string::npos, refuses)
            << shard << "\n"
            << result.err;
        const size_t at = result.out.find("shard " + shard + ": ");
        ASSERT_NE(at, std::string::npos) << result.out;
        // "shard " and ": " make up the 8 characters beside the K/N text, so the number starts at
        // that offset; stoul stops at the first character that is no digit.
        total += std::stoul(result.out.substr(at + shard.size() + 8));
        EXPECT_NE(("\n" + Lines(result.out)).find(" of 32 files\n"), std::string::npos) << result.out;
        std::error_code ec;
        // With the error code a missing output folder just ends the loop, where the throwing form
        // would end the test.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string stem = it->path().stem().string();
            seen.push_back(stem);
            const std::string input = stem.rfind("clash", 0) == 0 ? clash + ".bmp" : sources + "/" + stem + ".bmp";
            EXPECT_EQ(ShardOf(input, kShards), k) << stem;
        }
    }
    // The 32 counted inputs include the refused PCX, while the folders hold 31 outputs: thirty
    // numbers and one clash.
    EXPECT_EQ(total, 32u);
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = {fs::path(clash).filename().string()};
    for (int i = 0; i < 30; ++i) expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    const std::string batch = "convert --to tga -o " + Quote(testfiles::ScratchPath("shards-bad")) + " ";
    // Bad command lines exit with 2; the check after the loop shows that none of them got as far
    // as creating the output folder.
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
TEST(BatchToolTest, BatchesOnEightThreadsWriteWhatOneThreadWrites) {
    const std::string sources = testfiles::ScratchPath("threads");
    size_t files = 0;
    for (const char* copy : {"a", "b"}) {
        fs::create_directories(sources + "/" + copy);
        for (const auto& entry : fs::recursive_directory_iterator(IMAGEREADER_TESTDATA_DIR)) {
            const std::string path = entry.path().generic_string();
            // Takes the good files that one of the three readers claims by extension; a PNG gives
            // -1 and is left out.
            if (path.find("/good/") == std::string::npos || ReaderFor(path) < 0) continue;
            std::string name = fs::relative(entry.path(), IMAGEREADER_TESTDATA_DIR).generic_string();
            // Flattens the path so that files of one name in different corpus folders stay apart:
            // bmp/bmpsuite/good/pal8.bmp becomes bmp_bmpsuite_good_pal8.bmp.
            std::replace(name.begin(), name.end(), '/', '_');
            fs::copy_file(entry.path(), sources + "/" + copy + "/" + name);
            ++files;
        }
    }
    // Without this a missing or thin corpus would let the comparison pass on almost nothing.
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
            // Cuts the summary before " files to ", because what follows includes the speed, which
            // differs from run to run.
            summary[run] = result.out.substr(0, result.out.find(" files to "));
            for (const auto& entry : fs::recursive_directory_iterator(dir)) {
                if (entry.is_regular_file())
                    written[run].push_back(
                        {fs::relative(entry.path(), dir).string(), testfiles::ReadFile(entry.path().string())});
            }
            // Directory iteration has no fixed order, so both lists are sorted by relative path
            // before they are compared.
            std::sort(written[run].begin(), written[run].end());
        }
        EXPECT_EQ(summary[0], summary[1]) << target;
        EXPECT_GT(written[0].size(), files / 2) << target;
        EXPECT_EQ(written[0].size(), written[1].size()) << target;
        EXPECT_TRUE(written[0] == written[1]) << target << ": eight threads wrote other bytes than one";
    }
}

#if !defined(_WIN32)
TEST(BatchToolTest, AnInterruptedBatchKeepsWhatItConvertedAndLeavesNoTemporary) {
    const std::string sources = testfiles::ScratchPath("many");
    fs::create_directories(sources);
    testfiles::WriteFile(sources + "/1000.bmp", handmade::Bmp24(handmade::Pattern(256, 256, false)));
    constexpr int kFiles = 600;
    // Hard links give 600 input names, 1000 to 1599, for the cost of one stored file.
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
            // Reached only when exec fails; _exit leaves without running the test program's own
            // exit handlers or flushing its copied buffers.
            _exit(127);
        }
        // Interrupt once the batch has written a few files.
        for (int wait = 0; wait < 2000; ++wait) {
            std::error_code ec;
            size_t written = 0;
            // The tool may not have created the folder yet; the error code form then counts 0 and
            // the loop tries again.
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                written += it->path().extension() == "." + extension ? 1 : 0;
            }
            if (written >= 3) break;
            // At 5 ms a turn the loop gives up after about 10 s and sends the signal anyway.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit, not death by signal, shows that the tool caught it and shut down by itself; the
        // code is then 128 + 2 = 130 or 128 + 15 = 143.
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
        // All 600 done would mean that the signal came too late and nothing about interruption was
        // tested.
        EXPECT_LT(converted, static_cast<size_t>(kFiles)) << "the batch ended before the signal";
        // The count in the summary must equal the number of files on disk, so no finished file
        // goes unreported.
        EXPECT_NE(summary.find("converted " + std::to_string(converted) + " of " + std::to_string(kFiles)),
                  std::string::npos)
            << summary;
    }
}
#endif

}  // namespace
