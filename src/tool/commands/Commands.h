/*
 * Declares the entry points of formats, info and convert, each returning an exit code, along with
 * their help texts.
 */
#pragma once

#include <string>
#include <vector>

#include "tool/Tool.h"
#include "tool/demo/DemoCommand.h"

int FormatsCommand(const Tool& tool, const Args& args);
int InfoCommand(const Tool& tool, const Args& args);
int ConvertCommand(const Tool& tool, const Args& args);

extern const char* const kFormatsHelp;
extern const char* const kInfoHelp;
extern const char* const kConvertHelp;
