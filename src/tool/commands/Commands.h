#pragma once

#include <string>
#include <vector>

#include "tool/host/Catalogue.h"
#include "tool/host/Plugin.h"

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // a file did not load, convert or save
constexpr int kExitUsage = 2;     // the command line is wrong
constexpr int kExitNoPlugin = 3;  // the plug-in did not load

struct Tool {
    const Plugin& plugin;
    const Catalogue& catalogue;
};

using Args = std::vector<std::string>;

int FormatsCommand(const Tool& tool, const Args& args);
int InfoCommand(const Tool& tool, const Args& args);
int ConvertCommand(const Tool& tool, const Args& args);
int DemoCommand(const Tool& tool, const Args& args);

extern const char* const kFormatsHelp;
extern const char* const kInfoHelp;
extern const char* const kConvertHelp;
extern const char* const kDemoHelp;

// Reports a usage error for `command` and returns kExitUsage.
int UsageError(const char* command, const std::string& message);
