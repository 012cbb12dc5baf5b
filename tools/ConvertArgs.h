#pragma once

#include <string>
#include <vector>

#include "tools/Commands.h"

// The convert command line, as given.
struct ConvertArgs {
    std::vector<std::string> positional;
    std::vector<std::string> lists;  // --files-from
    std::string depth;
    std::string to;
    std::string dir;  // -o
    std::string shard;
    std::string base;    // root of the files and lists of a batch
    std::string report;  // --report FILE
    int threads = 0;     // 0: every core
    bool rle = false;
    bool force = false;
    bool strict = false;  // a truncated file fails
    bool quiet = false;
    bool skipExisting = false;
    bool dryRun = false;

    // Options only the batch form takes.
    bool BatchOnly() const {
        return skipExisting || dryRun || !lists.empty() || !shard.empty() || !base.empty() || !report.empty();
    }
    // --to names OUT's format too, so a batch is -o DIR, or --to without
    // one IN and OUT.
    bool IsBatch() const { return !dir.empty() || (!to.empty() && positional.size() != 2) || BatchOnly(); }
};

// False with `error` on an unknown option or one without its value.
bool ParseConvertArgs(const Args& args, ConvertArgs& out, std::string& error);
