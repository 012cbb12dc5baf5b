/*
 * Turns the convert command line into a ConvertArgs in one pass from left to right. Each argument
 * is taken as an option, refused when it starts with '-' and is unknown, or kept as a positional
 * in its order. Whether the options fit together is not decided here: the convert command checks
 * that after the parse.
 */
#include "tool/commands/ConvertArgs.h"

#include <cstdlib>

bool ParseConvertArgs(const Args& args, ConvertArgs& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value, so the loop does not meet it again; a value may itself start
        // with '-', as in '--files-from -'.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string n, list;
        if (a == "--depth") {
            if (!value(out.options.depth) || out.options.depth.empty()) error = "--depth needs a LABEL or VALUE";
        } else if (a == "--rle") {
            out.options.rle = true;
        } else if (a == "--srgb") {
            out.options.srgb = true;
        } else if (a == "--stored-alpha") {
            out.options.storedAlpha = true;
        } else if (a == "--strict") {
            out.options.strict = true;
        } else if (a == "--force") {
            out.options.force = true;
        } else if (a == "--quiet" || a == "-q") {
            out.options.quiet = true;
        } else if (a == "--skip-existing") {
            out.options.skipExisting = true;
        } else if (a == "--dry-run") {
            out.options.dryRun = true;
        } else if (a == "--base") {
            if (!value(out.options.base) || out.options.base.empty()) error = "--base needs a DIR";
        } else if (a == "--report") {
            if (!value(out.options.report) || out.options.report.empty()) error = "--report needs a FILE";
        } else if (a == "--files-from") {
            if (!value(list) || list.empty()) error = "--files-from needs a LIST file (- for standard input)";
            out.lists.push_back(list);
        } else if (a == "--shard") {
            if (!value(out.shard)) error = "--shard needs K/N";
        } else if (a == "--to") {
            if (!value(out.options.to)) error = "--to needs a FORMAT";
        } else if (a == "-o") {
            if (!value(out.options.dir)) error = "-o needs a DIR";
        } else if (a == "--max-pixels") {
            // Digits alone pass, since strtoull would also take a sign; 19 of them stay below 2^64
            // = 18446744073709551616, so the conversion cannot overflow.
            if (!value(n) || n.empty() || n.size() > 19 || n.find_first_not_of("0123456789") != std::string::npos) {
                error = "--max-pixels needs a count (0: no bound but the plug-in's own)";
            } else {
                out.options.maxPixels = std::strtoull(n.c_str(), nullptr, 10);
            }
        } else if (a == "-j") {
            // atoi gives 0 for a text that starts with no number, so '-j x' is refused like '-j
            // 0'.
            if (!value(n) || (out.options.threads = std::atoi(n.c_str())) <= 0) error = "-j needs a count above 0";
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
        } else {
            // A lone '-' lands here too, as it names a standard stream.
            out.positional.push_back(a);
        }
        // Tested after each argument, so the first error ends the parse; error must be empty on
        // entry.
        if (!error.empty()) return false;
    }
    return true;
}
