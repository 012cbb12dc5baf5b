/*
 * Declares the demo command's entry point and its help text.
 */
#pragma once

#include "tool/Tool.h"

int DemoCommand(const Tool& tool, const Args& args);
extern const char* const kDemoHelp;
