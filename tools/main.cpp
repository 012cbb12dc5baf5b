// imagereader: a host for the ImageReader plug-in, driving it only through
// its exported entry points and reader slots.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/Plugin.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* kUsage =
    "usage: imagereader [--plugin PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  formats    list the formats the plug-in offers\n"
    "\n"
    "options:\n"
    "  --plugin PATH   load the plug-in from PATH (default: beside this program)\n"
    "  --help          show this text\n"
    "\n"
    "exit codes: 0 success, 1 a command failed, 2 usage error, 3 the plug-in did not load\n";

// Prints one row per descriptor. Null entries are skipped without a row, and a zero id prints the
// end mark without stopping the loop.
int Formats(const Plugin& plugin) {
    std::printf("plug-in: %s\n", plugin.Path().c_str());
    std::printf("%-5s  %-4s  %-18s  %-15s  %s\n", "index", "ext", "description", "summary", "version");
    const int count = plugin.DescriptorCount();
    for (int i = 0; i < count; ++i) {
        const PluginDescriptor* d = plugin.Descriptor(i);
        if (d == nullptr) continue;
        if (d->ReaderGuid[0] == 0 && d->ReaderGuid[1] == 0) {
            std::printf("%-5d  (end of table)\n", i);
            continue;
        }
        std::printf("%-5d  %-4s  %-18s  %-15s  %u\n", i, d->Extension, d->Description.Text(),
                    d->Summary.Text(), d->Version);
    }
    return kExitOk;
}

}  // namespace

// Collects the arguments before touching the plug-in, so help and a missing command are answered
// even where it cannot be loaded. An unknown command is noticed only after loading, so a failed
// load takes precedence with exit code 3.
int main(int argc, char** argv) {
    std::string pluginPath;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // Takes the next argument as the path and steps over it, so it is not mistaken for the
        // command. If the option is repeated, the last path counts.
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    Plugin plugin;
    std::string error;
    // `pluginPath` is still empty here when no --plugin was given.
    if (!plugin.Open(pluginPath, error)) {
        std::fprintf(stderr, "imagereader: cannot load the plug-in: %s\n", error.c_str());
        return 3;
    }
    // args[0] exists because an empty list has already returned above.
    if (args[0] == "formats") return Formats(plugin);
    std::fprintf(stderr, "imagereader: unknown command '%s'\n%s", args[0].c_str(), kUsage);
    return kExitUsage;
}
