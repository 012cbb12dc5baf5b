#pragma once

#include <cstdint>
#include <string>

#include "tool/host/Catalogue.h"
#include "tool/files/OutputFile.h"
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
    std::string causeName;  // the cause's short name: a header cause's (CauseName), or the tool's own
    std::string warning;    // converted, but "IN: its data ends after 23 of 43 rows; ..."
    StagedFile staged;      // under `stage`: the output, waiting in its temporary

    std::string Message() const { return subject + ": " + cause; }
};

// An image of more pixels than this is refused from its header, unless
// --max-pixels says otherwise: Pillow's bound for a decompression bomb.
constexpr uint64_t kDefaultMaxPixels = 178956970;

struct ConvertRules {
    bool force = false;                      // replace an existing output
    bool strict = false;                     // a file whose data ends early fails
    uint64_t maxPixels = kDefaultMaxPixels;  // 0: only the plug-in's own limit
    bool stage = false;                      // leave the output in its temporary for CommitStaged
};

// Loads `in` ("-": standard input), converts it for `target` and writes
// `out` ("-": standard output). An existing `out` without `force` is found
// before anything is read. A file the loaded picture falls short of (data
// that ends early, an 8-bit PCX without its end palette) converts with a
// warning that says what is missing, or under `strict` fails.
Conversion ConvertFile(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, const std::string& out,
                       const Target& target, const ConvertRules& rules);
