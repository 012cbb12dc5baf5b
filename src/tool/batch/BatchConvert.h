#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/batch/BatchPlan.h"
#include "tool/files/ConvertFile.h"
#include "tool/Tool.h"

// What the batch form's options ask for.
struct Batch {
    std::string to;
    std::string dir;
    std::string base;    // the root every file is named below; empty: the deepest folder common to the inputs
    std::string report;  // --report FILE, or empty
    std::string depth;
    int threads = 0;  // 0: every CPU the process may run on
    uint64_t maxPixels = kDefaultMaxPixels;
    bool rle = false;
    bool force = false;
    bool strict = false;       // a truncated file fails
    bool srgb = false;         // PNG sources converted to sRGB by their gAMA
    bool storedAlpha = false;  // --stored-alpha: 32-bit fourth bytes as stored
    bool quiet = false;
    bool skipExisting = false;
    bool dryRun = false;
    int shard = 0;  // K of --shard K/N; 0 when the batch is not split
    int shards = 0;
};

// Converts every input on `batch.threads` threads and prints a summary.
// Returns the exit code.
// The CPUs this process may run on (its affinity mask), at least 1.
int UsableCpus();

int BatchConvert(const Tool& tool, const Batch& batch, const std::vector<BatchInput>& inputs);
