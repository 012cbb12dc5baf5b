// The batch form of convert: names, collisions, reruns, shards, reports,
// threads and interrupts.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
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

// Every regular file under `dir`, as paths relative to it ('/' between
// folders), sorted.
std::vector<std::string> FilesUnder(const std::string& dir) {
    // The error-code forms make a missing folder an empty list instead of an exception, so a test
    // can compare the result directly.
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) found.push_back(fs::relative(it->path(), dir).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Small images at these paths below `root`, by their extension.
void WriteImages(const std::string& root, const std::vector<std::string>& names) {
    // Extensions other than .pcx and .tga get BMP bytes. An existing file at the path is replaced,
    // which one test uses to mend a broken input.
    for (const std::string& name : names) {
        const fs::path path = fs::path(root) / name;
        fs::create_directories(path.parent_path());
        const std::string extension = path.extension().string();
        const handmade::Picture picture = handmade::Pattern(5, 3, false);
        testfiles::WriteFile(path.string(), extension == ".pcx"   ? handmade::Pcx8(picture)
                                            : extension == ".tga" ? handmade::Tga32(handmade::Pattern(5, 3, true))
                                                                  : handmade::Bmp24(picture));
    }
}

// Sorted again because callers pass names in the order they wrote them, with sub/a.bmp ahead of
// many/0.bmp, while FilesUnder returns a sorted list to compare with.
std::vector<std::string> WithExtension(std::vector<std::string> names, const std::string& extension) {
    for (std::string& name : names) name = fs::path(name).replace_extension(extension).generic_string();
    std::sort(names.begin(), names.end());
    return names;
}

// The tests that give relative paths run in a scratch folder of their own.
class InFolder {
public:
    // The old folder is saved in the initializer, before the body changes it. The current folder
    // belongs to the whole process, and the tool's runs inherit it, so relative arguments and the
    // test's own relative paths mean the same files.
    explicit InFolder(const std::string& folder) : before_(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    // Runs on an early return from a failed ASSERT too, so the next test does not start in this
    // one's folder.
    ~InFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

// A path as the tool prints it on this system ('\\' on Windows).
std::string Native(const std::string& path) { return fs::path(path).make_preferred().string(); }

// As a JSON string's inside shows it.
std::string InJson(std::string text) {
    // Steps over both the inserted backslash and the one found; a smaller step would find the same
    // one again without end. A path in\a becomes in\\a.
    for (size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2) text.insert(at, 1, '\\');
    return text;
}

// The last state a report gives for one file, with the two fields the tests compare.
struct Reported {
    std::string result;
    std::string cause;  // empty for null
};

// What a report's last line says of each file: every file is planned
// first, then reported again as it finishes.
std::map<std::string, Reported> LastResults(const std::string& report) {
    // Keyed by the file field, so a later line replaces the earlier one. A last line without its
    // newline is not looked at, which matters for a report whose writer was killed in the middle
    // of a line.
    std::map<std::string, Reported> last;
    for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = report.substr(at, end - at);
        auto value = [&line](const std::string& key) {
            // The pattern includes the value's opening quote, so a null does not match and comes
            // back as an empty string.
            const size_t from = line.find("\"" + key + "\": \"");
            if (from == std::string::npos) return std::string();
            // The 5 covers the key's two quotes, the colon, the space and the value's opening
            // quote. For file the value starts 9 characters after the match.
            const size_t start = from + key.size() + 5;
            // The text is taken as it stands in the JSON, still escaped, so lookups by a Windows
            // path have to go through InJson first.
            return line.substr(start, line.find('"', start) - start);
        };
        last[value("file")] = {value("result"), value("cause")};
    }
    return last;
}

std::string ReadReport(const std::string& path) {
    const std::vector<uint8_t> bytes = testfiles::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Three runs over the same folder: a first batch with one broken input, a rerun that meets its own
// outputs, and a forced run without the broken file. One failed file is enough for exit code 1,
// but it must not stop the others.
TEST(BatchToolTest, BatchReportsTheFailingFileAndConvertsTheRest) {
    const std::string good1 = Write("batch/one.bmp", {});
    testfiles::WriteFile(good1, handmade::Bmp24(handmade::Pattern(6, 3, false)));
    fs::create_directories(fs::path(good1).parent_path());
    testfiles::WriteFile(good1, handmade::Bmp24(handmade::Pattern(6, 3, false)));
    const std::string good2 = Write("batch/two.pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    // A hundred letters x match no format's signature, so the refusal has to name all the formats
    // tried.
    const std::string bad = Write("batch/bad.bmp", std::vector<uint8_t>(100, 'x'));
    const std::string dir = testfiles::ScratchPath("batch-out");
    const std::string files =
        "--base " + Quote(testfiles::ScratchPath("batch")) + " " + Quote(good1) + " " + Quote(bad) + " " + Quote(good2);

    const Result result = Tool("convert --to tga -o " + Quote(dir) + " -j 2 " + files);
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.out.find("converted 2 of 3 files to TGA"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(bad + ": not a file of any format this library reads (tried BMP, TGA, PCX and PNG)"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::exists(dir + "/one.tga"));
    EXPECT_TRUE(fs::exists(dir + "/two.tga"));
    EXPECT_FALSE(fs::exists(dir + "/bad.tga"));
    // Compares decoded colours rather than bytes, since source and output are in different
    // formats.
    ExpectSameColours(Pixels(good2), Pixels(dir + "/two.tga"), "two.pcx in the batch");

    // Nothing can be converted this time: the two good files meet existing outputs and the third
    // is still broken, hence 0 of 3.
    const Result again = Tool("convert --to tga -o " + Quote(dir) + " " + files);
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.out.find("converted 0 of 3"), std::string::npos) << again.out;
    EXPECT_NE(again.err.find("one.tga: already exists"), std::string::npos) << again.err;

    // The broken file is left out, so exit code 0 shows that --force alone settles the existing
    // outputs.
    const Result forced = Tool("convert --to tga -o " + Quote(dir) + " --force --base " +
                               Quote(testfiles::ScratchPath("batch")) + " " + Quote(good1) + " " + Quote(good2));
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
    // Numbers the folders of each pair. It is incremented where the output folder is named, so
    // sources and outputs share a number.
    int n = 0;
    for (const auto& [first, second] : pairs) {
        const std::string sources = testfiles::ScratchPath("clash-" + std::to_string(n));
        const std::string dir = testfiles::ScratchPath("clash-out-" + std::to_string(n++));
        fs::create_directories(sources);
        const std::string bmp = sources + "/" + first, pcx = sources + "/" + second;
        testfiles::WriteFile(bmp, handmade::Bmp24(handmade::Pattern(6, 3, false)));
        // Another size and pattern than the BMP's, so that an output taken from the wrong input
        // shows in the colour comparison.
        testfiles::WriteFile(pcx, handmade::Pcx8(handmade::Pattern(4, 4, false, 9)));
        const std::string output = fs::path(first).stem().string() + ".tga";
        // The order matters: the second round finds the first round's output in place, so --force
        // may replace that older file, yet must still refuse the clash within the batch. Two
        // threads are used so that the winner depends on the order of the inputs and not on which
        // one finishes first.
        for (const char* force : {"", " --force"}) {
            SCOPED_TRACE(first + force);
            const Result result = Tool("convert --to tga -o " + Quote(dir) + " -j 2" + force + " --base " +
                                       Quote(sources) + " " + Quote(bmp) + " " + Quote(pcx));
            EXPECT_EQ(result.code, 1);
            EXPECT_NE(result.out.find("converted 1 of 2 files"), std::string::npos) << result.out;
            EXPECT_NE(result.err.find(pcx + ": "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(" is also the output of " + bmp), std::string::npos) << result.err;
            std::vector<std::string> written;
            for (const auto& entry : fs::directory_iterator(dir)) written.push_back(entry.path().filename().string());
            // Compares the whole folder listing, so a second output under a changed name, or a
            // leftover temporary, would fail as well.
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
    // An ASSERT, because everything below builds on the three outputs of this first run.
    ASSERT_EQ(Tool("convert --to tga -o " + Quote(dir) + " " + Quote(sources)).code, 0);
    const std::vector<uint8_t> converted = testfiles::ReadFile(dir + "/one.tga");

    // From here the four inputs differ on purpose: one is broken but has an output, two has an
    // altered output, three has lost its output, and four is new. A resumed run should therefore
    // skip two and convert two.
    testfiles::WriteFile(sources + "/one.bmp", std::vector<uint8_t>(100, 'x'));  // read, it would fail
    testfiles::WriteFile(dir + "/two.tga", {'k', 'e', 'e', 'p'});
    fs::remove(dir + "/three.tga");
    testfiles::WriteFile(sources + "/four.pcx", handmade::Pcx8(handmade::Pattern(4, 4, false)));
    struct Run {
        std::string options;
        int code;
        std::vector<std::string> lines;  // each a whole line of standard output
    };
    // The rows run in this order against the same folder. The first fills in the two missing
    // outputs, so the second and third find all four there: one skips them, the other fails on
    // them.
    const Run runs[] = {
        {"--skip-existing", 0, {"skipped 2 whose output exists"}},
        {"--skip-existing -j 3", 0, {"converted 0 of 4 files to TGA", "skipped 4 whose output exists"}},
        {"", 1, {"converted 0 of 4 files to TGA", "failed 4 (causes above, on standard error)"}},
    };
    for (const Run& run : runs) {
        const Result result = Tool("convert --to tga -o " + Quote(dir) + " " + run.options + " " + Quote(sources));
        EXPECT_EQ(result.code, run.code) << run.options << "\n" << result.out << result.err;
        // A newline is put before both the text and the wanted line, so a match has to be a whole
        // line, even when it is the first one.
        for (const std::string& line : run.lines)
            EXPECT_NE(("\n" + Lines(result.out)).find("\n" + line + "\n"), std::string::npos) << run.options << "\n"
                                                                                              << result.out;
        const std::string hint =
            "4 outputs exist already: --skip-existing leaves them as they are, --force replaces them";
        // The hint has to be there exactly when neither option was given; comparing the two
        // booleans checks its presence and its absence in one go.
        EXPECT_EQ(result.err.find(hint) != std::string::npos, run.options.empty()) << run.options << "\n" << result.err;
        // Just the first row converts anything. Its summary goes on with a measured time, so it is
        // matched as a prefix here instead of standing in the table of whole lines.
        if (run.options == "--skip-existing") {
            EXPECT_NE(result.out.find("converted 2 of 4 files to TGA in "), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out.find("files/s"), std::string::npos) << "a batch that converted nothing has no speed";
        }
    }
    // Byte equality shows that no run wrote this output again; the broken input behind it would
    // have made that fail.
    EXPECT_EQ(testfiles::ReadFile(dir + "/one.tga"), converted);
    EXPECT_EQ(testfiles::ReadFile(dir + "/two.tga"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    ExpectSameColours(Pixels(sources + "/two.bmp"), Pixels(dir + "/three.tga"), "three.tga, converted again");
    ExpectSameColours(Pixels(sources + "/four.pcx"), Pixels(dir + "/four.tga"), "four.tga, new");
}

// However a batch spells its folder (relative, with "./", absolute,
// through a link, or as a list of paths from find under --base), each file
// has one name, one output and one shard; two machines that spell it
// differently convert every file exactly once.
TEST(BatchToolTest, NamesAndShardsDoNotDependOnHowTheFolderIsSpelled) {
    const std::string scratch = testfiles::ScratchPath("spellings");
    // Declared before the relative paths below are used and in force until the test returns.
    const InFolder cwd(scratch);
    std::vector<std::string> names = {"a.bmp", "b.pcx", "sub/a.bmp", "sub/deeper/d.tga"};
    for (int i = 0; i < 20; ++i) names.push_back("many/" + std::to_string(i) + ".bmp");
    WriteImages("photos", names);
#if defined(_WIN32)
    const std::string mounted = "photos";  // links need rights there
#else
    const std::string mounted = "mounted";  // another mount point, as it were
    // The link gives the same files a second absolute path, so names taken from the absolute path
    // instead of from below the base would differ between spellings.
    fs::create_directory_symlink(scratch + "/photos", mounted);
#endif
    std::vector<std::string> absolute, found;
    for (const std::string& name : names) {
        absolute.push_back(scratch + "/" + mounted + "/" + name);
        found.push_back("photos/" + name);
    }
    const std::string absoluteList = Text(absolute), listed = Text(found);
    testfiles::WriteFile("absolute.txt", std::vector<uint8_t>(absoluteList.begin(), absoluteList.end()));
    testfiles::WriteFile("found.txt", std::vector<uint8_t>(listed.begin(), listed.end()));
    // The arguments go into a command line as they are, which is what lets the last entry feed its
    // list through standard input. The two lists reach the files differently: one by absolute
    // paths through the link, the other relative to the current folder.
    const std::string spellings[] = {
        "photos",
        "./photos/",
        Quote(scratch + "/photos"),
        mounted + "/",
        "--files-from absolute.txt --base " + Quote(scratch + "/" + mounted),
        "--base ./photos --files-from - < found.txt",
    };
    // Gathers the names of both shards. An insert that fails means a name turned up twice, and the
    // final comparison finds names that turned up in neither.
    std::set<std::string> everyName;
    for (int k = 1; k <= 2; ++k) {
        std::string first;
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling);
            // A dry run prints the plan, one line per file, so all six spellings can be compared
            // without converting anything.
            Result dry = Tool("convert --to tga -o out --dry-run --shard " + std::to_string(k) + "/2 " + spelling);
            dry.out = Lines(dry.out);
            ASSERT_EQ(dry.code, 0) << dry.err;
            // Lists keep their order, folders go by name: the same lines.
            std::vector<std::string> lines;
            for (size_t at = 0, end; (end = dry.out.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(dry.out.substr(at, end - at));
            std::sort(lines.begin(), lines.end());
            const std::string sorted = Text(lines);
            // The first spelling sets the expected lines for this shard, and the others must give
            // the same. The variable starts empty for each k because the two shards hold different
            // names.
            if (first.empty()) first = sorted;
            EXPECT_EQ(sorted, first);
        }
        for (size_t at = 0, end; (end = first.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = first.substr(at, end - at);
            const std::string name = line.substr(0, line.find('\t'));
            // A plan line has four fields separated by tabs: name, output path, shard and action.
            // For shard 1 the file sub/a.bmp gives sub/a.bmp, out/sub/a.tga, 1/2 and convert.
            EXPECT_EQ(line, name + "\t" + Native("out/" + fs::path(name).replace_extension(".tga").generic_string()) +
                                "\t" + std::to_string(k) + "/2\tconvert");
            EXPECT_TRUE(everyName.insert(name).second) << name << " in both shards";
        }
    }
    EXPECT_EQ(everyName, std::set<std::string>(names.begin(), names.end()));
    EXPECT_FALSE(fs::exists("out")) << "a dry run wrote";

    // The real runs spell the folder differently from one another and share one output folder.
    // Together they must leave exactly one output per input, as two machines would.
    const Result one = Tool("convert --to tga -o out --shard 1/2 photos/");
    const Result two = Tool("convert --to tga -o out --shard 2/2 ./photos/");
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(two.code, 0) << two.err;
    EXPECT_EQ(FilesUnder("out"), WithExtension(names, ".tga"));
}

// Files and lists are named below --base, else below the deepest folder
// that holds them all, so same-named files of two folders keep apart; a
// file outside the base has no name and stops the batch before it starts.
TEST(BatchToolTest, FilesAndListsAreNamedBelowTheBase) {
    const std::string scratch = testfiles::ScratchPath("base");
    const InFolder cwd(scratch);
    // Both files convert to same.bmp, so they stay apart only if the folder is kept in the name.
    WriteImages("col", {"x/same.bmp", "y/same.tga"});
    const std::string list = scratch + "/col/y/same.tga\n";
    testfiles::WriteFile("list.txt", std::vector<uint8_t>(list.begin(), list.end()));
    struct Run {
        std::string args;
        std::vector<std::string> outputs;
    };
    // The same two files in each row, with different bases. Without --base the deepest common
    // folder is col, which gives the same names as --base col; with --base . the names gain the
    // col/ in front.
    const Run runs[] = {
        {"-o out1 --base col col/x/same.bmp --files-from list.txt", {"x/same.bmp", "y/same.bmp"}},
        {"-o out2 " + Quote(scratch + "/col/x/same.bmp") + " --files-from list.txt", {"x/same.bmp", "y/same.bmp"}},
        {"-o out3 --base . col/x/same.bmp --files-from list.txt", {"col/x/same.bmp", "col/y/same.bmp"}},
    };
    for (const Run& run : runs) {
        const Result result = Tool("convert --to bmp " + run.args);
        EXPECT_EQ(result.code, 0) << run.args << "\n" << result.err;
        // Cuts the output folder out of the arguments: characters 3 to 6 of "-o out1 ..." are
        // out1. A new row has to start with -o and a folder name of four letters.
        EXPECT_EQ(FilesUnder(run.args.substr(3, 4)), run.outputs) << run.args;
    }
    // These are errors in the command itself, so the exit code is 2 rather than the 1 of a batch
    // with failed files, and the output folder must not appear.
    const std::pair<std::string, std::string> refusals[] = {
        {"--base col/x col/y/same.tga", "col/y/same.tga is not inside the base folder " + Native(scratch + "/col/x")},
        {"--base col/none col/x/same.bmp", "--base col/none: not a folder"},
        {"--base", "--base needs a DIR"},
    };
    for (const auto& [args, message] : refusals) {
        const Result result = Tool("convert --to bmp -o refused " + args);
        EXPECT_EQ(result.code, 2) << args;
        EXPECT_NE(result.err.find(message), std::string::npos) << args << "\n" << result.err;
    }
    EXPECT_FALSE(fs::exists("refused"));
}

// Batches as people type them, from a folder that is not theirs: each
// file is named below the deepest folder that holds every input, so globs
// and absolute paths write flat names, two folders keep theirs, and a list
// from find keeps its sub-folders; --base still decides when given.
TEST(BatchToolTest, ABatchIsNamedBelowTheFolderThatHoldsItsInputs) {
    const std::string scratch = testfiles::ScratchPath("typed");
    const std::string photos = scratch + "/photos";
    WriteImages(photos, {"x.bmp", "y.pcx", "a/same.bmp", "b/same.tga", "b/deep/z.bmp"});
    // The working folder is a sibling of photos, so a name derived from it instead of from the
    // inputs would show up as a wrong output path.
    const InFolder elsewhere(scratch + "/elsewhere");
    const std::string found = photos + "/a/same.bmp\n" + photos + "/b/deep/z.bmp\n";  // as find prints them
    testfiles::WriteFile("found.txt", std::vector<uint8_t>(found.begin(), found.end()));
    struct Run {
        std::string inputs;
        std::vector<std::string> outputs;
    };
    // Each row's outputs follow from the deepest folder its inputs share. For photos/a/same.bmp
    // and photos/b/deep/z.bmp that is photos, so a/ and b/deep/ stay in the names. The last row
    // names a base one level higher, and photos/ appears in the output.
    std::vector<Run> runs = {
        {Quote(photos + "/x.bmp") + " " + Quote(photos + "/y.pcx"), {"x.tga", "y.tga"}},
        {Quote(photos + "/a") + " " + Quote(photos + "/b"), {"a/same.tga", "b/deep/z.tga", "b/same.tga"}},
        {"--files-from found.txt", {"a/same.tga", "b/deep/z.tga"}},
        {Quote(photos + "/"), {"a/same.tga", "b/deep/z.tga", "b/same.tga", "x.tga", "y.tga"}},
        {"--base " + Quote(scratch) + " " + Quote(photos + "/x.bmp"), {"photos/x.tga"}},
    };
#if !defined(_WIN32)
    // The star stands outside the quotes, so the shell expands it. It matches x.bmp alone, whose
    // own folder is then the base.
    runs.push_back({Quote(photos) + "/*.bmp", {"x.tga"}});  // the shell's glob
    runs.push_back({"../photos/a/*.bmp ../photos/b/*.tga", {"a/same.tga", "b/same.tga"}});
#endif
    int n = 0;
    for (const Run& run : runs) {
        // A new folder for each row, since FilesUnder lists everything in it and outputs of an
        // earlier row would count.
        const std::string out = "out" + std::to_string(n++);
        const Result result = Tool("convert --to tga -o " + out + " " + run.inputs);
        EXPECT_EQ(result.code, 0) << run.inputs << "\n" << result.err;
        EXPECT_EQ(FilesUnder(out), run.outputs) << run.inputs;
    }
}

// --max-pixels refuses an image from its header, before any decode: a
// 64-byte RLE8 BMP that claims 16384 × 16384 fails at once by name (a
// decode would take gigabytes), and the batch goes on. The bound counts
// pixels: 15 takes a 5 × 3 image, 14 does not.
TEST(BatchToolTest, AnImageOverMaxPixelsFailsByNameAndTheBatchGoesOn) {
    const std::string scratch = testfiles::ScratchPath("pixels");
    const InFolder cwd(scratch);
    WriteImages("in", {"small.bmp"});
    std::vector<uint8_t> bomb = {'B', 'M', 64,  0, 0, 0,    0, 0, 0, 0,    58, 0, 0, 0,  // file header, pixels at 58
                                 40,  0,   0,   0, 0, 0x40, 0, 0, 0, 0x40, 0,  0,        // 16384 × 16384
                                 1,   0,   8,   0, 1, 0,    0, 0, 6, 0,    0,  0,        // 8 bits, RLE8, 6 bytes
                                 0,   0,   0,   0, 0, 0,    0, 0, 1, 0,    0,  0, 0, 0, 0, 0,  // one colour
                                 0,   0,   255, 0, 2, 0,    0, 0, 0, 1};  // a run, end of line, end
    // Guards the hand-written bytes: 14 for the file header, 40 for the info header, 4 for the one
    // colour and 6 of pixel data. A miscount would make a different broken file and test another
    // refusal.
    ASSERT_EQ(bomb.size(), 64u);
    testfiles::WriteFile("in/bomb.bmp", bomb);
    // 16384 * 16384 is 268435456. The text stops at the bracket because the limit printed after it
    // differs from row to row.
    const std::string claim = "BMP of 16384 × 16384 is 268435456 pixels, more than --max-pixels allows (";
    struct Row {
        std::string option;
        std::string small;  // what becomes of the 5 × 3 one
    };
    // The large image is over the limit in each row, also by default, where 178956970 pixels are
    // allowed. The small one has 5 * 3 = 15 pixels, so the last two rows sit on either side of the
    // bound and show that a count equal to it passes.
    const Row rows[] = {{"", "converted"}, {"--max-pixels 15", "converted"}, {"--max-pixels 14", "failed"}};
    int n = 0;
    for (const Row& row : rows) {
        // The second use of n increments it, so a row's output folder and report carry the same
        // number.
        const std::string out = "out" + std::to_string(n), report = "run" + std::to_string(n++) + ".jsonl";
        const Result result = Tool("convert --to tga -o " + out + " --report " + report + " " + row.option + " in");
        EXPECT_EQ(result.code, 1) << row.option;
        EXPECT_NE(result.err.find(Native("in/bomb.bmp") + ": " + claim), std::string::npos) << result.err;
        const std::map<std::string, Reported> last = LastResults(ReadReport(report));
        // Must hold before the lookups below, since at() throws on a missing key.
        ASSERT_EQ(last.size(), 2u) << row.option;
        EXPECT_EQ(last.at(InJson(Native("in/bomb.bmp"))).result, "failed");
        EXPECT_EQ(last.at(InJson(Native("in/bomb.bmp"))).cause, "too-many-pixels");
        EXPECT_EQ(last.at(InJson(Native("in/small.bmp"))).result, row.small) << row.option;
        EXPECT_EQ(last.at(InJson(Native("in/small.bmp"))).cause, row.small == "failed" ? "too-many-pixels" : "")
            << row.option;
    }
    // The form with one input and one output applies the same default limit, and its message is
    // checked to the end, including the number and the meaning of 0.
    const Result single = Tool("convert in/bomb.bmp one.tga");
    EXPECT_EQ(single.code, 1);
    EXPECT_NE(single.err.find(claim + "178956970; 0 leaves only the plug-in's own limit)"), std::string::npos)
        << single.err;
    EXPECT_FALSE(fs::exists("one.tga"));
    // A missing value, a negative one and one with an exponent are errors in the command, with
    // exit code 2, unlike an image over the limit, which is a failed file with code 1.
    for (const char* bad : {"--max-pixels", "--max-pixels -1", "--max-pixels 1e9"}) {
        const Result refused = Tool(std::string("convert in/small.bmp two.tga ") + bad);
        EXPECT_EQ(refused.code, 2) << bad;
        EXPECT_NE(refused.err.find("--max-pixels needs a count"), std::string::npos) << bad << "\n" << refused.err;
    }
}

// An output folder inside the input folder is never walked, and a listed
// file of the output's format inside it is left alone: reruns neither nest
// nor convert outputs again.
TEST(BatchToolTest, ANestedOutputFolderIsLeftAlone) {
    const std::string scratch = testfiles::ScratchPath("nested");
    const InFolder cwd(scratch);
    // The file b.tga already has the target's format but lies outside the output folder, so it
    // must be converted like the others.
    const std::vector<std::string> names = {"a.bmp", "b.tga", "sub/c.pcx"};
    WriteImages("in", names);
    const Result first = Tool("convert --to tga -o in/tga in/");
    ASSERT_EQ(first.code, 0) << first.err;
    // Run twice because nesting would build up: if outputs counted as inputs, in/tga/tga would
    // appear and the numbers would grow. Both reruns must see the same three inputs and the same
    // three outputs.
    for (int run = 0; run < 2; ++run) {
        const Result again = Tool("convert --to tga -o in/tga --skip-existing in/");
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_NE(("\n" + Lines(again.out)).find("\nleft 3 files inside the output folder alone\n"), std::string::npos)
            << again.out;
        EXPECT_NE(again.out.find("converted 0 of 3 files"), std::string::npos) << again.out;
        EXPECT_NE(again.out.find("skipped 3 whose output exists"), std::string::npos) << again.out;
    }
    // An exact listing, so an additional file or folder level below in/tga fails the test.
    EXPECT_EQ(FilesUnder("in/tga"), WithExtension(names, ".tga"));
    // A list as 'find in' gives it: the outputs in it are passed over.
    const std::string list = "in/a.bmp\nin/tga/a.tga\nin/tga/sub/c.tga\n";
    testfiles::WriteFile("list.txt", std::vector<uint8_t>(list.begin(), list.end()));
    // Of the three listed paths two lie in the output folder and are left alone. The third,
    // in/a.bmp, is a true input whose output exists, so it counts as skipped.
    const Result listed = Tool("convert --to tga -o in/tga --base in --skip-existing --files-from list.txt");
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("left 2 files inside the output folder alone"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("skipped 1 whose output exists"), std::string::npos) << listed.out;
}

// --report writes what became of each file, one JSON object a line;
// --files-from reads a report back and takes the files that did not
// convert, under the names their batch gave them.
TEST(BatchToolTest, AReportNamesEachFileAndARerunTakesItsFailures) {
    const std::string scratch = testfiles::ScratchPath("report");
    const InFolder cwd(scratch);
    WriteImages("in", {"good.bmp", "sub/bad.bmp"});
    // Replaces the valid picture just written with bytes of no known format, so that one of the
    // two files fails.
    testfiles::WriteFile("in/sub/bad.bmp", std::vector<uint8_t>(100, 'x'));
    const Result result = Tool("convert --to tga -o out --report run.jsonl in");
    EXPECT_EQ(result.code, 1);
    const std::vector<uint8_t> bytes = testfiles::ReadFile("run.jsonl");
    const std::string report(bytes.begin(), bytes.end());
    // Two files with two lines each. The count also shows that a failed file gets its finishing
    // line.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << "each planned, then each finished\n" << report;
    // The finishing lines are matched up to the seconds field, whose value is a measured time; a
    // planned line has null there and is matched to its end.
    for (const std::string& expected :
         {"{\"name\": \"good.bmp\", \"file\": \"" + InJson(Native("in/good.bmp")) + "\", \"output\": \"" +
              InJson(Native("out/good.tga")) +
              "\", \"result\": \"planned\", \"cause\": null, \"message\": null, \"warning\": null, \"seconds\": "
              "null}\n",
          "{\"name\": \"good.bmp\", \"file\": \"" + InJson(Native("in/good.bmp")) + "\", \"output\": \"" +
              InJson(Native("out/good.tga")) +
              "\", \"result\": \"converted\", \"cause\": null, \"message\": null, \"warning\": null, \"seconds\": ",
          "{\"name\": \"sub/bad.bmp\", \"file\": \"" + InJson(Native("in/sub/bad.bmp")) + "\", \"output\": \"" +
              InJson(Native("out/sub/bad.tga")) +
              "\", \"result\": \"failed\", \"cause\": \"unknown-format\", \"message\": \"not a file of any format "
              "this library reads (tried BMP, TGA, PCX and PNG)\", \"warning\": null, \"seconds\": "}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    }
    WriteImages("in", {"sub/bad.bmp"});  // mended
    // Gives neither a folder nor --base: both paths and names come from the report. The converted
    // good.bmp is passed over, which leaves 1 of 1.
    const Result rerun = Tool("convert --to tga -o out --report rerun.jsonl --files-from run.jsonl");
    EXPECT_EQ(rerun.code, 0) << rerun.err;
    EXPECT_NE(rerun.out.find("converted 1 of 1 files"), std::string::npos) << rerun.out;
    // The folder sub/ is the point here. A single file named below its own folder would have
    // become bad.tga, so the name must come from the report.
    EXPECT_EQ(FilesUnder("out"), std::vector<std::string>({"good.tga", "sub/bad.tga"}));
    const std::vector<uint8_t> again = testfiles::ReadFile("rerun.jsonl");
    EXPECT_NE(std::string(again.begin(), again.end()).find("\"name\": \"sub/bad.bmp\""), std::string::npos);

    // A line that is not a report's, and one whose name would write outside -o.
    const std::pair<std::string, std::string> refusals[] = {
        {"{\"file\": \"in/good.bmp\"", "broken.jsonl: line 1 starts as a report's line but is not one"},
        {"{\"name\": \"../up.bmp\", \"file\": \"in/good.bmp\", \"result\": \"failed\"}",
         "in/good.bmp: the list names it '../up.bmp', which is not a path below a folder"},
    };
    // Both lines are refused before any conversion, with exit code 2. The first lacks its closing
    // brace; the second has a name that climbs out of the output folder.
    for (const auto& [line, message] : refusals) {
        testfiles::WriteFile("broken.jsonl", std::vector<uint8_t>(line.begin(), line.end()));
        const Result refused = Tool("convert --to tga -o out2 --files-from broken.jsonl");
        EXPECT_EQ(refused.code, 2) << line;
        EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists("out2"));
}

// N runs of one command, K = 1 ... N, over lists of files: each file is
// converted once, in the shard its name falls in; two inputs of one output
// name are refused as the whole batch refuses them, though they fall in
// two shards.
TEST(BatchToolTest, ShardsOfAFileListCoverEveryFileOnce) {
    constexpr int kShards = 3;
    const std::string sources = testfiles::ScratchPath("shards");
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(std::to_string(i) + ".bmp");
    // Four pairs that share an output name. With the 30 plain files this makes 38 names and 34
    // distinct outputs.
    for (int i = 0; i < 4; ++i) {
        names.push_back("clash" + std::to_string(i) + ".bmp");
        names.push_back("clash" + std::to_string(i) + ".pcx");
    }
    WriteImages(sources, names);
    // Half of the paths from a file, with Windows line ends and blank lines;
    // the rest from standard input.
    std::string listed = "\r\n", piped;
    // Even positions go to the list file, odd ones to standard input. The list alternates between
    // the two line ends, as i % 4 is 0 for every other even i; the piped half has plain newlines
    // throughout. Each clash pair is split as well: its .bmp goes to the list and its .pcx to the
    // pipe.
    for (size_t i = 0; i < names.size(); ++i)
        (i % 2 == 0 ? listed : piped) += sources + "/" + names[i] + (i % 4 == 0 ? "\r\n" : "\n");
    const std::string list = Write("shards.txt", std::vector<uint8_t>(listed.begin(), listed.end()));
    const std::string pipe = Write("shards-stdin.txt", std::vector<uint8_t>(piped.begin(), piped.end()));
    // Ends with the option's name so that each run can append its own K/N. The redirection may
    // stand in the middle of a shell command.
    const std::string batch = "convert --to tga --base " + Quote(sources) + " --files-from " + Quote(list) +
                              " --files-from - <" + Quote(pipe) + " --shard ";

    std::map<std::string, int> shardOf;  // as the dry runs name them
    for (int k = 1; k <= kShards; ++k) {
        // The 3 in this text has to match kShards.
        const Result dry = Tool(batch + std::to_string(k) + "/3 -o x --dry-run");
        for (size_t at = 0, end; (end = dry.out.find('\n', at)) != std::string::npos; at = end + 1)
            shardOf[dry.out.substr(at, dry.out.find('\t', at) - at)] = k;
    }
    // Shows that the dry runs name all 38 files. A file in two shards would not show here, since
    // the map keeps one entry per name; the sum of the shard sizes further down covers that.
    ASSERT_EQ(shardOf.size(), names.size());
    std::vector<std::string> seen;
    size_t total = 0;
    for (int k = 1; k <= kShards; ++k) {
        const std::string dir = testfiles::ScratchPath("shards-out-" + std::to_string(k));
        const std::string shard = std::to_string(k) + "/" + std::to_string(kShards);
        const Result result = Tool(batch + shard + " -o " + Quote(dir));
        size_t refusals = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string stem = "clash" + std::to_string(i);
            // The .pcx is the one refused because the list file is read before standard input, so
            // its .bmp comes first. The refusal belongs to the shard of the .pcx, wherever the
            // .bmp falls.
            const bool refused = shardOf[stem + ".pcx"] == k;
            refusals += refused ? 1 : 0;
            // Compares presence with expectation, so the message must appear in the one shard that
            // holds the .pcx and be missing from the others.
            EXPECT_EQ(result.err.find(stem + ".pcx: " + Native(dir + "/" + stem + ".tga") + " is also the output of " +
                                      sources + "/" + stem + ".bmp") != std::string::npos,
                      refused)
                << shard << "\n"
                << result.err;
        }
        // A shard without a refusal must exit with 0, even though another shard of the same batch
        // reports one.
        EXPECT_EQ(result.code, refusals > 0 ? 1 : 0) << shard << "\n" << result.out << result.err;
        const size_t at = result.out.find("shard " + shard + ": ");
        ASSERT_NE(at, std::string::npos) << result.out;
        // Skips "shard ", the K/N text and ": ", which is 8 characters besides the shard itself,
        // and reads the number of files this shard took. The three numbers must add up to all 38.
        total += std::stoul(result.out.substr(at + shard.size() + 8));
        // The summary also gives the size of the whole batch, which is the same in each shard.
        EXPECT_NE(("\n" + Lines(result.out)).find(" of " + std::to_string(names.size()) + " files\n"),
                  std::string::npos)
            << result.out;
        for (const std::string& file : FilesUnder(dir)) {
            const std::string stem = fs::path(file).stem().string();
            seen.push_back(stem);
            // An output is credited to the .bmp of its stem, since the .pcx of a clash is refused;
            // it must lie in the folder of the shard that the dry run gave.
            EXPECT_EQ(shardOf[stem + ".bmp"], k) << file;
        }
    }
    EXPECT_EQ(total, names.size());
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected;
    // Just the .bmp stems: 30 plain files and the four winners of the clashes. Comparing sorted
    // lists with duplicates kept shows a file converted in two shards.
    for (const std::string& name : names) {
        if (fs::path(name).extension() == ".bmp") expected.push_back(fs::path(name).stem().string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    // The rows that use this prefix share one output folder, so a single check at the end shows
    // that none of them created it.
    const std::string bad = "convert --to tga -o " + Quote(testfiles::ScratchPath("shards-bad")) + " ";
    const std::pair<std::string, std::string> refusals[] = {
        {bad + "--shard 0/3 " + Quote(sources), "--shard '0/3' is not K/N with 1 <= K <= N"},
        {bad + "--shard 4/3 " + Quote(sources), "--shard '4/3' is not K/N"},
        {bad + "--shard 3 " + Quote(sources), "--shard '3' is not K/N"},
        {bad + "--shard 1/-2 " + Quote(sources), "--shard '1/-2' is not K/N"},
        {bad + "--files-from " + Quote(sources + "/none.txt"), "none.txt: cannot be read: No such file"},
        {bad + "--skip-existing --force " + Quote(sources), "--force replaces the outputs that --skip-existing"},
        {"convert --shard 1/2 " + Quote(sources + "/0.bmp") + " x.tga", "need the batch form --to FORMAT -o DIR"},
        {"convert --dry-run " + Quote(sources + "/0.bmp") + " x.tga", "need the batch form --to FORMAT -o DIR"},
    };
    // Each row is an error in the command, which is found before any file is converted and gives
    // exit code 2.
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
    // Two copies under different folders, so that the same picture is loaded and saved twice
    // within one batch.
    for (const char* copy : {"a", "b"}) {
        fs::create_directories(sources + "/" + copy);
        for (const auto& entry : fs::recursive_directory_iterator(IMAGEREADER_TESTDATA_DIR)) {
            const std::string path = entry.path().generic_string();
            // Takes just the corpus files under a good folder for which a reader exists. The
            // generic form of the path has forward slashes on Windows too, so the search works
            // there.
            if (path.find("/good/") == std::string::npos || ReaderFor(path) < 0) continue;
            // Flattens the corpus path into one file name. Without the folders in it, files of the
            // same name from two folders would collide in the copy.
            std::string name = fs::relative(entry.path(), IMAGEREADER_TESTDATA_DIR).generic_string();
            std::replace(name.begin(), name.end(), '/', '_');
            fs::copy_file(entry.path(), sources + "/" + copy + "/" + name);
            ++files;
        }
    }
    // Keeps the comparison from passing on an empty or nearly empty set when the corpus is not
    // where it is expected.
    ASSERT_GE(files, 200u);
    // Each entry is pasted into the command after --to, so it may carry options of its own.
    std::vector<std::string> targets = {"tga", "bmp --depth 8"};  // the second through the quantizer
#if defined(IMAGEREADER_HAVE_PNG)
    targets.push_back("png");
#endif
    int n = 0;
    for (const std::string& target : targets) {
        std::string summary[2];
        std::vector<std::pair<std::string, std::vector<uint8_t>>> written[2];
        // Run 0 uses one thread and run 1 eight, each into a folder of its own; both results are
        // kept for the comparison after the loop.
        for (int run = 0; run < 2; ++run) {
            const std::string dir = testfiles::ScratchPath("threads-out-" + std::to_string(n++));
            const Result result = Tool("convert --to " + target + " -j " + (run == 0 ? "1" : "8") + " -o " +
                                       Quote(dir) + " " + Quote(sources));
            EXPECT_EQ(result.err.find("ThreadSanitizer"), std::string::npos) << result.err;
            // Keeps the counts and drops what follows them, such as the time taken, which differs
            // between runs.
            summary[run] = result.out.substr(0, result.out.find(" files to "));
            for (const auto& entry : fs::recursive_directory_iterator(dir)) {
                if (entry.is_regular_file())
                    written[run].push_back(
                        {fs::relative(entry.path(), dir).string(), testfiles::ReadFile(entry.path().string())});
            }
            // Directory iteration has no fixed order, so both lists are sorted by name before they
            // are compared.
            std::sort(written[run].begin(), written[run].end());
        }
        EXPECT_EQ(summary[0], summary[1]) << target;
        // Two runs that both fail on everything would also be equal; this demands that more than
        // half of the files came out.
        EXPECT_GT(written[0].size(), files / 2) << target;
        EXPECT_EQ(written[0].size(), written[1].size()) << target;
        // Written as EXPECT_TRUE so that a mismatch prints the message and not the contents of
        // hundreds of files.
        EXPECT_TRUE(written[0] == written[1]) << target << ": eight threads wrote other bytes than one";
    }
}

#if !defined(_WIN32)
// The tool in a process of its own, standard output and error to files.
pid_t StartTool(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    // Started without a shell in between, so the returned process id is the tool's own and signals
    // sent to it reach the tool. The caller has to wait for it.
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        // execv wants pointers to non-const characters but does not change them. The strings live
        // in args, which outlasts the call.
        std::vector<char*> argv{const_cast<char*>(IMAGEREADER_TOOL_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit ends the child without running the test program's exit
        // handlers a second time; 127 is what a shell gives for a command it cannot start.
        _exit(127);
    }
    return pid;
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = testfiles::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// `copies` names for one 256 × 256 picture under `sources`, hard links of
// one file.
void ManyCopies(const std::string& sources, int copies) {
    // The names run from 1000.bmp upwards, all with four digits for the counts used here, so
    // sorting by name is sorting by number. Since each name is the same picture, any output can be
    // checked against 1000.bmp.
    fs::create_directories(sources);
    testfiles::WriteFile(sources + "/1000.bmp", handmade::Bmp24(handmade::Pattern(256, 256, false)));
    for (int i = 1; i < copies; ++i)
        fs::create_hard_link(sources + "/1000.bmp", sources + "/" + std::to_string(1000 + i) + ".bmp");
}

#if defined(IMAGEREADER_HAVE_PNG)
// The tests that stop, kill or interrupt a run need it to be still working at that moment, which a
// slow encoder makes likelier.
const char* const kSlowest = "png";  // the slowest to encode
#else
const char* const kSlowest = "tga";
#endif

// Two runs with --skip-existing into one folder at once, as a re-queued
// job does: a file the other run wrote first counts as skipped, so both
// succeed and every file is converted by exactly one of them.
TEST(BatchToolTest, TwoRunsWithSkipExistingIntoOneFolderBothSucceed) {
    const std::string sources = testfiles::ScratchPath("twice");
    constexpr int kFiles = 120;
    ManyCopies(sources, kFiles);
    const std::string dir = testfiles::ScratchPath("twice-out");
    const std::vector<std::string> args = {"convert", "--to", "tga", "-o", dir, "--skip-existing", "-j", "2", sources};
    // Both processes are started before either is waited for, so that they work on the folder at
    // the same time with the same arguments.
    const pid_t first = StartTool(args, testfiles::ScratchPath("twice-1.out"), testfiles::ScratchPath("twice-1.err"));
    const pid_t second = StartTool(args, testfiles::ScratchPath("twice-2.out"), testfiles::ScratchPath("twice-2.err"));
    int converted = 0;
    for (const auto& [pid, run] : {std::make_pair(first, 1), std::make_pair(second, 2)}) {
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string out = ReadText(testfiles::ScratchPath("twice-" + std::to_string(run) + ".out"));
        EXPECT_EQ(ExitCode(status), 0) << out
                                       << ReadText(testfiles::ScratchPath("twice-" + std::to_string(run) + ".err"));
        const size_t at = out.find("converted ");
        ASSERT_NE(at, std::string::npos) << out;
        // Reads the number after "converted ", which is 10 characters long.
        converted += std::stoi(out.substr(at + 10));
        EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    }
    // The sum of both runs has to be 120: a file converted by both would push it higher, a file
    // that each left to the other would pull it lower.
    EXPECT_EQ(converted, kFiles);
    const std::vector<std::string> written = FilesUnder(dir);
    // Counts every file in the output folder, so a temporary left by either run would show as
    // well.
    EXPECT_EQ(written.size(), static_cast<size_t>(kFiles));
    for (const std::string& file : {written.front(), written.back()})
        ExpectSameColours(Pixels(sources + "/1000.bmp"), Pixels(dir + "/" + file), file);
}

// A run killed with SIGKILL leaves the temporaries it had open; a later
// run into the folder removes them, but not those of a writer still alive.
TEST(BatchToolTest, TemporariesOfKilledRunsAreRemovedByTheNext) {
    const std::string sources = testfiles::ScratchPath("killed");
    ManyCopies(sources, 300);
    const std::string dir = testfiles::ScratchPath("killed-out");
    const std::vector<std::string> args = {"convert",         "--to", kSlowest, "-o",   dir,
                                           "--skip-existing", "-j",   "2",      sources};
    const std::string out = testfiles::ScratchPath("killed.out"), err = testfiles::ScratchPath("killed.err");
    // Stops a run while it holds a temporary other than `known`; true when
    // it did.
    auto stopWithTemporary = [&](pid_t pid, const std::vector<std::string>& known) {
        for (int attempt = 0; attempt < 20000; ++attempt) {
            // kill returns before the process has halted, so the wait below is needed. After it
            // the folder cannot change under this process's hands, and a temporary seen in it is
            // really held.
            kill(pid, SIGSTOP);
            int status = 0;
            waitpid(pid, &status, WUNTRACED);  // stopped now, not soon
            std::error_code ec;
            // The output folder may not exist yet in the first rounds; it then counts as having no
            // temporaries.
            for (const std::string& path : fs::is_directory(dir, ec) ? Temporaries(dir) : std::vector<std::string>()) {
                // A path that is not in known must belong to the process just stopped, as the
                // other writer is standing still. On success the process stays stopped for the
                // caller.
                if (std::find(known.begin(), known.end(), path) == known.end()) return true;
            }
            // Lets the run go on for a moment before the next look. With 20000 attempts at 200
            // microseconds or more, the search lasts at least four seconds before it gives up.
            kill(pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    };
    // Killed and reaped however the test ends.
    struct Child {
        pid_t pid;
        ~Child() {
            // SIGKILL also ends a stopped process, so it need not be continued first. The wait
            // then removes the dead child's entry, after which its process id no longer belongs to
            // a living writer.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    };
    // A writer stopped, alive; then one killed, whose temporaries stay.
    const Child alive{StartTool(args, out, err)};
    ASSERT_TRUE(stopWithTemporary(alive.pid, {}));
    // Taken while the first writer stands still, so the list stays valid for the rest of the test.
    const std::vector<std::string> held = Temporaries(dir);
    {
        // The inner scope ends this run: its destructor kills it while it is still stopped, so it
        // has no chance to clean up and its temporaries stay behind.
        const Child killed{StartTool(args, out, err)};
        ASSERT_TRUE(stopWithTemporary(killed.pid, held));
    }
    // What the killed run left is everything now in the folder apart from the live writer's files.
    std::vector<std::string> left = Temporaries(dir);
    for (const std::string& live : held) left.erase(std::remove(left.begin(), left.end(), live), left.end());
    ASSERT_FALSE(left.empty());
    // This run has to tell the two kinds apart: it may remove the dead run's temporaries, but the
    // first writer, though stopped, still exists and needs its own.
    const Result next = Tool("convert --to " + std::string(kSlowest) + " -o " + Quote(dir) + " --skip-existing " +
                             Quote(sources) + " -j 2");
    EXPECT_EQ(next.code, 0) << next.err;
    const std::string removed = std::to_string(left.size()) + (left.size() == 1 ? " temporary" : " temporaries");
    EXPECT_NE(next.out.find("removed " + removed + " of runs that were killed"), std::string::npos) << next.out;
    for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : held) EXPECT_TRUE(fs::exists(path)) << "a live writer's " << path;
}

// A batch killed outright (SIGKILL) once it has reported a file: every
// file its report gives as converted is in place and whole, and a rerun
// from the report takes exactly the others. (--skip-existing: a file moved
// into place the instant before the kill, not yet reported, counts as
// skipped.)
TEST(BatchToolTest, ABatchKilledOutrightResumesFromItsReport) {
    const std::string sources = testfiles::ScratchPath("sigkill");
    constexpr size_t kFiles = 300;
    ManyCopies(sources, kFiles);
    const std::string dir = testfiles::ScratchPath("sigkill-out"), report = testfiles::ScratchPath("sigkill.jsonl");
    const pid_t pid = StartTool({"convert", "--to", kSlowest, "-o", dir, "-j", "2", "--report", report, sources},
                                testfiles::ScratchPath("sigkill.out"), testfiles::ScratchPath("sigkill.err"));
    // Polls the report until a file is given as converted, for 5000 rounds of at least 2
    // milliseconds. Killing earlier would leave nothing to check, killing much later might find
    // the batch finished.
    for (int wait = 0; wait < 5000 && ReadText(report).find("\"result\": \"converted\"") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Holds if the signal ended the process. A batch that had finished before the kill would have
    // exited normally and proved nothing.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The kill may have cut the last line short; LastResults reads complete lines only, so such a
    // file keeps its earlier state.
    const std::map<std::string, Reported> first = LastResults(ReadText(report));
    ASSERT_EQ(first.size(), kFiles) << "every file is planned before the first is converted";
    std::set<std::string> converted;
    for (const auto& [file, last] : first) {
        if (last.result == "converted") converted.insert(file);
    }
    ASSERT_FALSE(converted.empty());
    ASSERT_LT(converted.size(), kFiles) << "the batch ended before the kill";
    for (const std::string& file : converted) {
        // The output is found by the input's stem: 1007.bmp belongs to 1007 with the target's
        // extension.
        const std::string output = dir + "/" + fs::path(file).stem().string() + "." + kSlowest;
        ASSERT_TRUE(fs::exists(output)) << file << " reported, but not in place";
    }
    const std::string reported = *converted.begin();
    ExpectSameColours(Pixels(sources + "/1000.bmp"),
                      Pixels(dir + "/" + fs::path(reported).stem().string() + "." + kSlowest), "a reported output");

    const std::string rest = testfiles::ScratchPath("sigkill-rest.jsonl");
    // The old report serves as the list of inputs, and a second report records what this run did
    // with them.
    const Result resumed = Tool("convert --to " + std::string(kSlowest) + " -o " + Quote(dir) +
                                " --skip-existing -j 2 --report " + Quote(rest) + " --files-from " + Quote(report));
    EXPECT_EQ(resumed.code, 0) << resumed.err;
    const std::map<std::string, Reported> second = LastResults(ReadText(rest));
    // With 40 files converted before the kill, for example, the new report must name the other
    // 260.
    EXPECT_EQ(second.size(), kFiles - converted.size());
    size_t skipped = 0;
    for (const auto& [file, last] : second) {
        EXPECT_EQ(converted.count(file), 0u) << file << " was converted before";
        EXPECT_TRUE(last.result == "converted" || last.result == "skipped") << file << ": " << last.result;
        skipped += last.result == "skipped" ? 1 : 0;
    }
    // With -j 2 each of the two threads can have moved at most one file into place without having
    // reported it.
    EXPECT_LE(skipped, 2u) << "only the files moved into place the instant before the kill";
    EXPECT_EQ(FilesUnder(dir).size(), kFiles) << "every file once, no temporary left";
}

#if defined(__linux__)
// -j's default is the CPUs the process may run on, not the machine's.
TEST(BatchToolTest, ThreadsDefaultToTheCpusTheProcessMayRunOn) {
    // Tries the command on something harmless first; a machine without it, or without CPU 0 for
    // this process, skips the test.
    if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
    const std::string sources = testfiles::ScratchPath("affinity");
    ManyCopies(sources, 4);
    // The space after the word matters: "with 1 thread " does not match a summary that says
    // threads.
    std::vector<std::pair<std::string, std::string>> rows = {{"0", "with 1 thread "}};
    // The two-thread row is added just where the process may run on CPU 1 as well.
    if (std::system("taskset -c 0,1 true >/dev/null 2>&1") == 0) rows.push_back({"0,1", "with 2 threads "});
    for (const auto& [cpus, threads] : rows) {
        const std::string out = testfiles::ScratchPath("affinity.out");
        // taskset sets the CPU mask and then runs the tool under it, so the tool starts with the
        // restricted set and no -j of its own.
        const std::string line = "taskset -c " + cpus + " " + Quote(IMAGEREADER_TOOL_PATH) + " convert --to tga -o " +
                                 Quote(testfiles::ScratchPath("affinity-" + cpus)) + " " + Quote(sources) + " > " +
                                 Quote(out);
        EXPECT_EQ(ExitCode(std::system(line.c_str())), 0) << line;
        EXPECT_NE(ReadText(out).find("converted 4 of 4 files to TGA in "), std::string::npos) << ReadText(out);
        EXPECT_NE(ReadText(out).find(threads), std::string::npos) << cpus << ": " << ReadText(out);
    }
}
#endif

// Both signals must give the same orderly stop. The checks compare three accounts of the run with
// each other: the files on disk, the summary on standard output and the report.
TEST(BatchToolTest, AnInterruptedBatchKeepsWhatItConvertedAndLeavesNoTemporary) {
    const std::string sources = testfiles::ScratchPath("many");
    constexpr int kFiles = 600;
    ManyCopies(sources, kFiles);
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string dir = testfiles::ScratchPath("many-out-" + std::to_string(signal));
        const std::string out = testfiles::ScratchPath("many.out"), err = testfiles::ScratchPath("many.err");
        const std::string report = testfiles::ScratchPath("many.jsonl");
        const pid_t pid =
            StartTool({"convert", "--to", kSlowest, "-o", dir, "-j", "2", "--report", report, sources}, out, err);
        // Interrupt once the batch has written a few files.
        for (int wait = 0; wait < 2000; ++wait) {
            std::error_code ec;
            size_t written = 0;
            // Until the tool has created the folder, the error code ends the loop at once and the
            // count stays 0.
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                // Counts names with the target's extension, so the signal is sent once three of
                // them are there.
                written += it->path().extension() == std::string(".") + kSlowest ? 1 : 0;
            }
            if (written >= 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // Tells a caught signal from a fatal one: the tool has to end by its own exit, or it could
        // not have finished its summary and cleaned up.
        ASSERT_TRUE(WIFEXITED(status)) << "the tool died of the signal instead of stopping";
        // The shell's convention for a run ended by a signal: 130 for SIGINT, which is 2, and 143
        // for SIGTERM, which is 15.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        const std::string summary = ReadText(out);
        EXPECT_NE(summary.find(signal == SIGINT ? "interrupted by SIGINT: " : "interrupted by SIGTERM: "),
                  std::string::npos)
            << summary;
        // Files cut short are interrupted, not failed.
        EXPECT_EQ(summary.find("failed"), std::string::npos) << summary;
        EXPECT_EQ(ReadText(err), "");
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
        size_t converted = 0;
        // Decodes every file left in the folder, so one that was moved into place half written
        // would be found.
        for (const auto& entry : fs::directory_iterator(dir)) {
            ExpectSameColours(Pixels(sources + "/1000.bmp"), Pixels(entry.path().string()), entry.path().string());
            ++converted;
        }
        EXPECT_GT(converted, 0u);
        // Fewer than 600 shows that the signal really cut the batch short; otherwise the checks
        // around it would say nothing about interrupts.
        EXPECT_LT(converted, static_cast<size_t>(kFiles)) << "the batch ended before the signal";
        // The number in the summary must be the number of files on disk, not the number started.
        EXPECT_NE(summary.find("converted " + std::to_string(converted) + " of " + std::to_string(kFiles)),
                  std::string::npos)
            << summary;
        size_t reported = 0, unfinished = 0;
        for (const auto& [file, last] : LastResults(ReadText(report))) {
            reported += last.result == "converted" ? 1 : 0;
            // A file that was not begun is still planned in its last line, one that was cut short
            // is interrupted. Both count as unfinished.
            unfinished += last.result == "planned" || last.result == "interrupted" ? 1 : 0;
        }
        EXPECT_EQ(reported, converted);
        // Converted and unfinished files must add up to all 600, so a file missing from the
        // report, or one with another result such as failed, breaks the sum.
        EXPECT_EQ(reported + unfinished, static_cast<size_t>(kFiles));
    }
}
#endif

}  // namespace
