#pragma once

// The imagereader tool run as a user runs it, and its outputs read back
// through the plug-in (and libpng for PNG).
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "support/PixelChecksum.h"

namespace tooltest {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text);
// The exit code of a std::system or waitpid status.
int ExitCode(int status);
// The tool with `args`, through the shell (so redirections work);
// standard output to the file `standardOutput` when given (and not read
// back), else into `out`.
Result Tool(const std::string& args, const std::string& standardOutput = "");

// A scratch file of these bytes; returns its path.
std::string Write(const std::string& name, const std::vector<uint8_t>& bytes);
// The plug-in's reader for the path's extension, or -1.
int ReaderFor(const std::string& path);
// RGBA as the plug-in (or libpng for .png) reads the file; empty on failure.
pixels::Rgba Pixels(const std::string& path);
void ExpectSameColours(const pixels::Rgba& a, const pixels::Rgba& b, const std::string& what);
// Lines as the tool prints them, whatever the platform ends them with.
std::string Lines(std::string text);

#if !defined(_WIN32)
// The tool under a file-size limit with SIGXFSZ ignored, so that a write
// past `limit` bytes fails with EFBIG as on a full disk.
Result ToolWithFileLimit(const std::vector<std::string>& args, rlim_t limit);
// Names in `dir` that look like the tool's temporary files.
std::vector<std::string> Temporaries(const std::string& dir);
#endif

}  // namespace tooltest
