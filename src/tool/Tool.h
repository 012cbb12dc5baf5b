#pragma once

#include <string>
#include <vector>

#include "tool/host/Catalogue.h"
#include "tool/host/Plugin.h"

// What every room of the tool shares: the exit codes, the loaded plug-in
// with its catalogue, and how a command reports a usage error.

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // a file did not load, convert or save
constexpr int kExitUsage = 2;     // the command line is wrong
constexpr int kExitNoPlugin = 3;  // the plug-in did not load

struct Tool {
    const Plugin& plugin;
    const Catalogue& catalogue;
};

using Args = std::vector<std::string>;

// Reports a usage error for `command` and returns kExitUsage.
int UsageError(const char* command, const std::string& message);
