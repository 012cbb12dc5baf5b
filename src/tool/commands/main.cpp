// imagereader: a host for the ImageReader plug-in, driving it only through
// its exported entry points and reader slots.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool/commands/Commands.h"

#if !defined(IMAGEREADER_VERSION)
// Fallback for a build that defines no version, so --version still has a string to print.
#define IMAGEREADER_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "usage: imagereader [--plugin PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  formats                       the formats the plug-in offers, with their save options\n"
    "  info [--json] FILE...         what each file stores, and the layout it loads as\n"
    "  convert IN OUT [OPTIONS]      convert one file (BMP, TGA, PCX, PNG in; BMP, TGA, PNG out;\n"
    "                                '-' for standard input or output)\n"
    "  convert --to FORMAT -o DIR FILE...\n"
    "                                convert many files on all cores\n"
    "  demo [-o DIR] [FILE...]       save test pictures at every option, load them back,\n"
    "                                print sizes and fidelity, write PNG previews\n"
    "  help COMMAND                  the options of one command (also COMMAND --help)\n"
    "\n"
    "options:\n"
    "  --plugin PATH   load the plug-in from PATH (default: beside this program, then ../lib)\n"
    "  --help          show this text\n"
    "  --version       show the tool's version\n"
    "\n"
    "exit codes: 0 success, 1 a file did not load, convert or save (or standard\n"
    "            output could not be written), 2 usage error, 3 the plug-in did not\n"
    "            load, 130 and 143 interrupted by SIGINT and SIGTERM\n";

struct Command {
    const char* name;
    // Takes the arguments after the command name; its return value becomes the exit code, subject
    // to main's check of standard output.
    int (*run)(const Tool&, const Args&);
    // The address of the command's help variable, not its text, so the table has to be
    // dereferenced once more when printing: *command->help.
    const char* const* help;
};

const Command kCommands[] = {
    {"formats", FormatsCommand, &kFormatsHelp},
    {"info", InfoCommand, &kInfoHelp},
    {"convert", ConvertCommand, &kConvertHelp},
    {"demo", DemoCommand, &kDemoHelp},
};

// Exact, case-sensitive match. Null means no such command, which both lookups in Run turn into a
// usage error.
const Command* FindCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

namespace {

// Handles the options that stand before the command name, then hands everything after the name to
// the command. It returns the exit code rather than exiting, so that main can still check standard
// output.
int Run(int argc, char** argv) {
    std::string pluginPath;
    int first = 1;
    while (first < argc && argv[first][0] == '-') {
        const std::string arg = argv[first];
        // A trailing --plugin with no path after it fails this test and ends in the usage error
        // below.
        if (arg == "--plugin" && first + 1 < argc) {
            pluginPath = argv[first + 1];
            first += 2;
        } else if (IsHelp(arg)) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--version") {
            std::printf("imagereader %s\n", IMAGEREADER_VERSION);
            return kExitOk;
        } else {
            std::fprintf(stderr, "imagereader: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        }
    }
    // Help that was asked for goes to standard output with success; here it accompanies an error,
    // so it goes to standard error.
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string name = argv[first];
    // For "--plugin P info a b" the loop above stops with first at 3, so args holds a and b.
    const Args args(argv + first + 1, argv + argc);
    // Answered before the plug-in is opened, so help works even where the plug-in cannot load.
    if (name == "help") {
        const Command* command = args.empty() ? nullptr : FindCommand(args[0]);
        if (args.empty()) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (command == nullptr) {
            std::fprintf(stderr, "imagereader: no command '%s'\n%s", args[0].c_str(), kUsage);
            return kExitUsage;
        }
        std::fputs(*command->help, stdout);
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        std::fprintf(stderr, "imagereader: unknown command '%s'\n%s", name.c_str(), kUsage);
        return kExitUsage;
    }
    // Help counts at any position: "convert a b --help" prints the help and converts nothing.
    for (const std::string& arg : args) {
        if (IsHelp(arg)) {
            std::fputs(*command->help, stdout);
            return kExitOk;
        }
    }
    // Declared before the catalogue that is read from it, and therefore destroyed after it.
    Plugin plugin;
    std::string error;
    if (!plugin.Open(pluginPath, error)) {
        std::fprintf(stderr, "imagereader: cannot load the plug-in: %s\n", error.c_str());
        return kExitNoPlugin;
    }
    Catalogue catalogue;
    if (!catalogue.Read(plugin, error)) {
        std::fprintf(stderr, "imagereader: %s: %s\n", plugin.Path().c_str(), error.c_str());
        return kExitNoPlugin;
    }
    return command->run(Tool{plugin, catalogue}, args);
}

}  // namespace

// Output that never reached standard output (a full disk, a closed
// descriptor) fails the command, whatever it printed.
int main(int argc, char** argv) {
    const int code = Run(argc, argv);
    // The error flag stays set after a failed write, while a later flush with nothing left to
    // write can succeed, so both have to be looked at.
    const bool failedBefore = std::ferror(stdout) != 0;
    // Cleared so that the message names a cause from this flush; if just an earlier write failed,
    // errno can stay 0 and the cause is left out.
    errno = 0;
    if (std::fflush(stdout) == 0 && !failedBefore) return code;
    const int cause = errno;
    std::fprintf(stderr, "imagereader: standard output: cannot be written%s%s\n", cause != 0 ? ": " : "",
                 cause != 0 ? std::strerror(cause) : "");
    // A command that already failed keeps its own code, for example 2 for a usage error; success
    // turns into 1.
    return code == kExitOk ? kExitFailure : code;
}
