// Standard input and output, pipes and FIFOs, and an interrupt while the
// tool waits on its input.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ToolRunner.h"
#include "support/HandMadeImages.h"
#include "support/PluginUnderTest.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace plugintest;
using namespace tooltest;

// '-' is standard input as IN and standard output as OUT; pipes and FIFOs
// are read whole.
TEST(StreamsToolTest, StandardStreamsPipesAndFifos) {
    // One source for each of the three readers, so that the streams below are fed more than one
    // format.
    const std::string bmp = Write("stream.bmp", handmade::Bmp24(handmade::Pattern(9, 4, false)));
    const std::string tga = Write("stream.tga", handmade::Tga32(handmade::Pattern(9, 4, true)));
    const std::string pcx = Write("stream.pcx", handmade::Pcx8(handmade::Pattern(9, 4, false)));

    const std::string fromStdin = testfiles::ScratchPath("from-stdin.tga");
    // The input has no file name here, so its format has to be found from its bytes.
    Result result = Tool("convert - " + Quote(fromStdin) + " < " + Quote(bmp));
    ASSERT_EQ(result.code, 0) << result.err;
    ExpectSameColours(Pixels(bmp), Pixels(fromStdin), "standard input");

    // OUT '-': the bytes a file gets, and nothing else.
    const std::string asFile = testfiles::ScratchPath("as-file.tga");
    ASSERT_EQ(Tool("convert " + Quote(bmp) + " " + Quote(asFile)).code, 0);
    result = Tool("convert " + Quote(bmp) + " - --to tga");
    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<uint8_t> file = testfiles::ReadFile(asFile);
    // Compared byte for byte, not as pixels: a message mixed into the output, or a newline
    // translated on the way, would show up here.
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
    // Mistakes in the command line end with 2, while input that is refused ends with 1, as the
    // empty input below does.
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
    result = Tool("convert - " + Quote(testfiles::ScratchPath("empty.tga")) + " < /dev/null");
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("standard input: the input is empty"), std::string::npos) << result.err;

    struct Pipe {
        std::string command;  // of the shell, with IN and OUT
        std::string in;
        std::string out;
    };
    const std::string fifo = testfiles::ScratchPath("fifo.bmp");
    // mkfifo fails when the path exists, so one left by an earlier run has to go first.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer to the FIFO runs in the background because opening a FIFO for writing waits until
    // someone opens it for reading; in the foreground the tool would never be started.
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
            // The search starts from the front after each replacement, so a value must not contain
            // its own key. Nor may a path contain a key that is replaced after it, such as "TOOL".
            for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
        }
        // The shell gives the exit code of a pipeline's last command. In the two-tool line a
        // failure of the first tool is seen through the second one's result or the pixels compared
        // next.
        ASSERT_EQ(ExitCode(std::system((command + " 2>/dev/null").c_str())), 0) << command;
        ExpectSameColours(Pixels(p.in), Pixels(p.out), command);
    }
#endif
}

#if defined(__linux__)
// Waiting on standard input that never ends, the tool still stops on
// SIGINT, and writes nothing.
TEST(StreamsToolTest, AnInterruptEndsAWaitOnStandardInput) {
    const std::string out = testfiles::ScratchPath("never.tga");
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(feed[0], 0);
        // The parent is left as the only holder of the write end, so it alone decides when the
        // input ends.
        close(feed[1]);
        std::freopen("/dev/null", "w", stderr);
        execl(IMAGEREADER_TOOL_PATH, IMAGEREADER_TOOL_PATH, "convert", "-", out.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's own exit
        // handlers or flushing its copied buffers in the child.
        _exit(127);
    }
    close(feed[0]);
    // Once the tool catches SIGINT (bit 1 of SigCgt), it is waiting on its input.
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    bool catching = false;
    // Polls for up to 1000 × 5 ms, about 5 seconds. A signal sent before the handler is set would
    // kill the tool by default, which is not what is tested.
    for (int wait = 0; wait < 1000 && !catching; ++wait) {
        const std::vector<uint8_t> bytes = testfiles::ReadFile(status);
        const std::string text(bytes.begin(), bytes.end());
        const size_t at = text.find("SigCgt:");
        // SigCgt is a hexadecimal mask with signal n at bit n - 1. SIGINT is 2, so its mask is 2;
        // 7 is the length of "SigCgt:".
        catching = at != std::string::npos && (std::stoull(text.substr(at + 7), nullptr, 16) & 2u) != 0;
        if (!catching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(catching);
    kill(pid, SIGINT);
    int code = 0;
    bool ended = false;
    for (int wait = 0; wait < 2000 && !ended; ++wait) {
        // WNOHANG returns 0 while the tool still runs, so the wait is bounded at about 10 seconds
        // instead of hanging the test.
        ended = waitpid(pid, &code, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        // A tool that did not stop is killed and reaped before the assertions, which may leave the
        // test early.
        kill(pid, SIGKILL);
        waitpid(pid, &code, 0);
    }
    // Closed only now: an earlier close would end the input, and the tool could finish for that
    // reason and not because of the signal.
    close(feed[1]);
    ASSERT_TRUE(ended) << "the tool waited on for input after SIGINT";
    ASSERT_TRUE(WIFEXITED(code)) << "the tool died of the signal instead of stopping";
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT. The tool must return
    // it by itself, having caught the signal.
    EXPECT_EQ(WEXITSTATUS(code), 130);
    EXPECT_FALSE(fs::exists(out));
}
#endif

}  // namespace
