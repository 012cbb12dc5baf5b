/*
 * Prints a command's usage error on standard error, with a pointer to its help.
 */
#include "tool/Tool.h"

#include <cstdio>

int UsageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "imagereader %s: %s\n(see 'imagereader %s --help')\n", command, message.c_str(), command);
    return kExitUsage;
}
