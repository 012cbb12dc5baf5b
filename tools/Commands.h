#pragma once

#include <string>
#include <vector>

#include "tools/Catalogue.h"
#include "tools/Image.h"
#include "tools/SaveImage.h"
#include "tools/Plugin.h"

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

// Save options for `format` from the user's --depth (empty: `keptDepth`
// when not 0, else the reader's default) and --rle. False with `error` when
// the format has no such choice.
bool ChooseOptions(const FormatInfo& format, ReaderSet& readers, const std::string& depth, bool rle, int keptDepth,
                   OptionValues& values, std::string& error);
std::string DescribeOptions(const FormatInfo& format, const OptionValues& values);
