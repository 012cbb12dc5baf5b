/*
 * Runs the imagereader tool as a separate process and gathers its exit code and output for the
 * tests to check. Tool goes through the shell, with both streams sent to scratch files that are
 * read back once the process has ended; ToolWithFileLimit forks and executes directly, so that it
 * can set limits on the child alone. Pictures that the tool wrote are then loaded as RGBA through
 * the plug-in's readers, or libpng for PNG, and compared colour by colour. A picture that fails to
 * load comes back empty, which the comparison rejects.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/PluginUnderTest.h"
#include "support/ReferencePng.h"
#include "support/TestFiles.h"

namespace tooltest {

namespace fs = std::filesystem;
using namespace plugintest;

// `text` must not contain a single quote itself, as nothing is escaped.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

#if defined(_WIN32)
// cmd.exe knows only double quotes, and drops the outermost pair of a line.
static std::string ShellLine(std::string command) {
    // Every single quote in the line is changed, so callers can write Quote's form on all
    // platforms.
    std::replace(command.begin(), command.end(), '\'', '"');
    return "\"" + command + "\"";
}
int ExitCode(int status) { return status; }
#else
static std::string ShellLine(const std::string& command) { return command; }
// -1 stands for a process that did not exit by itself, for instance one killed by a signal, so it
// matches no real exit code.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

Result Tool(const std::string& args, const std::string& standardOutput) {
    static int run = 0;
    const std::string out =
        standardOutput.empty() ? testfiles::ScratchPath("tool-" + std::to_string(run) + ".out") : standardOutput;
    // The counter goes up here, after the output name has used it, so both files of a run share a
    // number and later runs do not overwrite them.
    const std::string err = testfiles::ScratchPath("tool-" + std::to_string(run++) + ".err");
    const int status = std::system(
        ShellLine(Quote(IMAGEREADER_TOOL_PATH) + " " + args + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    Result result;
    result.code = ExitCode(status);
    const std::vector<uint8_t> e = testfiles::ReadFile(err);
    result.err.assign(e.begin(), e.end());
    // The caller named the file, so `out` stays empty and the caller reads the file itself.
    if (!standardOutput.empty()) return result;
    const std::vector<uint8_t> o = testfiles::ReadFile(out);
    result.out.assign(o.begin(), o.end());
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
    FreeColorMap(*reader, record);
    return rgba;
}

void ExpectSameColours(const pixels::Rgba& a, const pixels::Rgba& b, const std::string& what) {
    // Without this check two pictures that both failed to load would count as equal.
    ASSERT_FALSE(a.bytes.empty()) << what;
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        // Alpha is left out, so a picture with alpha can be compared with one whose format stores
        // none.
        if (i % 4 == 3) continue;
        ASSERT_EQ(a.bytes[i], b.bytes[i]) << what << " at byte " << i;
    }
}

std::string Lines(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

#if !defined(_WIN32)
Result ToolWithFileLimit(const std::vector<std::string>& args, rlim_t limit) {
    const std::string out = testfiles::ScratchPath("limited.out"), err = testfiles::ScratchPath("limited.err");
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        const rlimit rl{limit, limit};
        // An ignored signal and a resource limit both survive execv, so they are set here in the
        // child and leave the test process unchanged.
        signal(SIGXFSZ, SIG_IGN);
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

std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
    }
    return found;
}
#endif

}  // namespace tooltest
