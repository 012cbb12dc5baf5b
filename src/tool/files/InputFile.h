#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/stored/FormatSniffing.h"

// An input as the tool takes it. A regular file larger than the head is
// loaded by name, so only its first and last bytes are read here, for its
// header. Standard input ("-"), pipes, FIFOs and devices cannot be read
// twice: they are read whole and loaded from memory, as small files are.
struct InputFile {
    std::string path;  // as given
    bool whole = false;
    std::vector<uint8_t> bytes;  // every byte when `whole`, else the first ones
    std::vector<uint8_t> tail;   // the last bytes, when not `whole`
    uint64_t size = 0;

    bool IsStandardInput() const { return path == "-"; }
    FileBytes View() const;
};

// The name messages give an input: "standard input" for "-".
std::string ShownName(const std::string& path);

// On failure `error` says why ("no such file", "is empty" ...).
bool ReadInputFile(const std::string& path, InputFile& out, std::string& error);
// Reads the rest of a regular file, so that `bytes` holds all of it.
bool ReadWholeInput(InputFile& input, std::string& error);

// Writes all of `bytes` to standard output, in binary on Windows too.
bool WriteStandardOutput(const uint8_t* bytes, size_t size, std::string& error);
