#pragma once

#include <string>
#include <vector>

#include "tool/batch/BatchConvert.h"
#include "tool/commands/Commands.h"

// The convert command line, as given; `options` serve one file or a batch.
struct ConvertArgs {
    std::vector<std::string> positional;
    std::vector<std::string> lists;  // --files-from
    std::string shard;               // K/N, as given
    Batch options;                   // `base` empty when not given

    // Options only the batch form takes.
    bool BatchOnly() const {
        return options.skipExisting || options.dryRun || !lists.empty() || !shard.empty() || !options.base.empty() ||
               !options.report.empty();
    }
    // --to names OUT's format too, so a batch is -o DIR, or --to without
    // one IN and OUT.
    bool IsBatch() const {
        return !options.dir.empty() || (!options.to.empty() && positional.size() != 2) || BatchOnly();
    }
};

// False with `error` on an unknown option or one without its value.
bool ParseConvertArgs(const Args& args, ConvertArgs& out, std::string& error);
