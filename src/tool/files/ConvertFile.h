#pragma once

#include <string>

#include "tool/host/Catalogue.h"
#include "tool/files/SaveOptions.h"
#include "tool/host/ReaderSet.h"

enum class ConvertResult {
    Converted,
    OutputExists,  // without --force; nothing was read
    Interrupted,   // cut short by SIGINT or SIGTERM
    Refused,       // the command line must change (a choice is needed)
    Failed,
};

struct Conversion {
    ConvertResult result = ConvertResult::Failed;
    std::string detail;   // when converted: "BMP 7x5 24-bit -> TGA (...), 140 bytes"
    std::string subject;  // the file a failure concerns: IN or OUT
    std::string cause;
    std::string warning;  // converted, but "IN: its data ends after 23 of 43 rows; ..."

    std::string Message() const { return subject + ": " + cause; }
};

// Loads `in` ("-": standard input), converts it for `target` and writes
// `out` ("-": standard output). An existing `out` without `force` is found
// before anything is read. A file the loaded picture falls short of (data
// that ends early, an 8-bit PCX without its end palette) converts with a
// warning that says what is missing, or under `strict` fails.
Conversion ConvertFile(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, const std::string& out,
                       const Target& target, bool force, bool strict);
