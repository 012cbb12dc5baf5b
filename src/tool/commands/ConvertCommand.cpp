// convert: one file, or many on all cores.
#include <cstdio>
#include <filesystem>

#include "tool/batch/BatchConvert.h"
#include "tool/batch/BatchPlan.h"
#include "tool/commands/Commands.h"
#include "tool/commands/ConvertArgs.h"
#include "tool/files/ConvertFile.h"
#include "tool/files/OutputFile.h"
#include "tool/files/SaveOptions.h"
#include "tool/host/ReaderSet.h"
#include "tool/host/FileNames.h"

// ParseConvertArgs matches the option names on its own, so a change there needs one here. The
// default pixel bound, 178956970, is plain text too and does not follow the value a new Batch
// starts with.
const char* const kConvertHelp =
    "usage: imagereader convert IN OUT [--to FORMAT] [--depth LABEL|VALUE] [--rle] [--force]\n"
    "                           [--strict] [--srgb] [--stored-alpha]\n"
    "                           [--max-pixels N]\n"
    "       imagereader convert --to FORMAT -o DIR [-j N] [--depth LABEL|VALUE] [--rle] [--strict] [--srgb]\n"
    "                           [--stored-alpha] [--max-pixels N] [--force|--skip-existing] [--quiet]\n"
    "                           [--files-from LIST] [--base DIR] [--shard K/N] [--dry-run]\n"
    "                           [--report FILE] FILE|FOLDER...\n"
    "\n"
    "Loads IN through the reader its content fits: the one its extension names\n"
    "first, then the others, then PNG. Saves OUT in the format its extension\n"
    "or --to names: BMP and TGA through the plug-in, PNG through libpng; PCX is\n"
    "read-only. IN '-' reads standard input, OUT '-' writes standard output\n"
    "(give --to FORMAT; nothing else goes there). Pipes and FIFOs work too.\n"
    "\n"
    "  --depth X   a choice of the format's \"Bit Depth\" option, by its label or\n"
    "              its value: --depth 8 and --depth \"8 bit RLE8 compression\"\n"
    "              both work (see 'imagereader formats' for the choices).\n"
    "              Without --depth the output takes the kind of its source:\n"
    "              - grey stays grey (TGA Greyscale), unless it has alpha;\n"
    "              - colour-mapped sources stay 8-bit in BMP;\n"
    "              - else OUT keeps the depth IN stores when OUT's format\n"
    "                offers it (a 24-bit TGA stays 24-bit, 16-bit stays 16-bit);\n"
    "              - else 24 bits when every alpha is 255, 32 when not.\n"
    "              PNG takes no --depth: grey for grey sources, a palette for\n"
    "              colour-mapped ones (up to 256 colours), RGB when every alpha\n"
    "              is 255, RGBA otherwise. A 32-bit BMP whose fourth bytes are\n"
    "              all 0 counts as opaque, as browsers show it.\n"
    "  --rle       run-length compression: TGA's \"Run Length Encoding\"; for BMP\n"
    "              the RLE8 choice (8 bit). An image of more than 256 colours\n"
    "              is refused unless --depth 8 says to quantize it (lossy)\n"
    "  --force     overwrite existing files (otherwise they are refused before\n"
    "              anything is written)\n"
    "  --strict    a file the loaded picture falls short of fails (exit 1; in a\n"
    "              batch it counts as failed, with its cause): data that ends\n"
    "              before the image does, an 8-bit PCX without its end palette,\n"
    "              a PNG that libpng warns of (data past the image, a damaged\n"
    "              chunk, an end cut after the pixels); without it the file\n"
    "              converts with a warning on standard error that says which\n"
    "              rows are empty and what they hold\n"
    "  --srgb      PNG sources converted to sRGB by their gAMA (or sRGB chunk),\n"
    "              as a colour-managed viewer shows them; cHRM and iCCP are not\n"
    "              applied. Without it a PNG converts as the samples it stores\n"
    "              (16-bit ones rounded to 8 bits, tRNS as alpha)\n"
    "  --stored-alpha  the fourth bytes of 32-bit BMP and TGA pixels as stored,\n"
    "              even where they are 0 everywhere or a TGA extension area\n"
    "              declares no alpha (which the tool reads as opaque without it)\n"
    "  --max-pixels N  refuse, from its header and before it is decoded, an\n"
    "              image of more than N pixels (default 178956970; 0 leaves\n"
    "              only the plug-in's own limit); in a batch it counts as failed\n"
    "Each file is written to a temporary file beside it and moved into place\n"
    "when complete: a failed or interrupted write leaves the old file as it was.\n"
    "\n"
    "With -o DIR the command converts every FILE and every image file under\n"
    "each FOLDER into DIR, on all CPUs, one reader per thread. Each file is\n"
    "named by its path below the deepest folder that holds every input (a\n"
    "FOLDER counts as its contents), or below --base; its output is DIR/NAME\n"
    "with the format's extension: 'photos/*.bmp' gives DIR/x.tga, 'photos/a\n"
    "photos/b' DIR/a/... and DIR/b/...\n"
    "  --to FORMAT  bmp, tga or png\n"
    "  -o DIR       output folder, created when missing; the batch never walks\n"
    "               into it, nor takes a file of the output's format in it\n"
    "  -j N         threads (default: every CPU the process may run on)\n"
    "  --quiet      no progress bar (it is shown only on a terminal anyway)\n"
    "  --skip-existing  leave every file whose output exists alone, unread (also\n"
    "               one that another run writes meanwhile); it counts as skipped,\n"
    "               not failed, so a rerun resumes a batch\n"
    "  --files-from LIST  also every path in LIST, one a line (- reads standard\n"
    "               input), as from 'find photos -name \"*.pcx\"'; the lines of a\n"
    "               --report give back the files that did not convert\n"
    "  --base DIR   the folder every file is named below (default: the deepest\n"
    "               folder common to the inputs); a file outside it is a usage\n"
    "               error\n"
    "  --shard K/N  only the files of shard K of N (1 <= K <= N): a file's shard\n"
    "               is 1 + the high 32 bits of the 64-bit FNV-1a hash of its\n"
    "               name, modulo N. N machines that run the same command with\n"
    "               K = 1 ... N convert every file once, however each spells\n"
    "               or mounts the folder\n"
    "  --dry-run    print NAME, OUTPUT, K/N and what a run would do (convert,\n"
    "               skip, exists, refused) for each file, tab-separated; convert\n"
    "               nothing\n"
    "  --report FILE  JSON Lines written as the batch goes: each file first as\n"
    "               planned, then once it is done, with the keys name, file,\n"
    "               output, result (planned, converted, skipped, failed,\n"
    "               interrupted), cause (a short name, as info --json gives),\n"
    "               message (the cause in words), warning and seconds; given\n"
    "               as a LIST it resumes the files not done, even after kill -9\n"
    "A summary follows; each failure is listed with its cause on standard\n"
    "error. Temporaries that killed runs of this machine left in DIR are\n"
    "removed. Exit code 0 when every file converted or was skipped, 1\n"
    "otherwise. On SIGINT or SIGTERM the batch takes no new file, finishes or\n"
    "removes the ones in flight (counted as interrupted, not failed), prints\n"
    "the summary and exits with 130 (SIGINT) or 143 (SIGTERM).\n";

namespace {

// The batch form's own checks, then the batch.
int ConvertBatch(const Tool& tool, const ConvertArgs& args) {
    // Either may be missing when IsBatch saw another sign of a batch. 'a.bmp b.tga --dry-run' gets
    // the first message, as BatchOnly is true; '--to tga a.bmp' has one positional and no
    // batch-only option, so it gets the second.
    if (args.options.to.empty() || args.options.dir.empty()) {
        return UsageError("convert", args.BatchOnly() ? "--skip-existing, --dry-run, --files-from, --base, --report "
                                                        "and --shard need the batch form --to FORMAT -o DIR"
                                                      : "a batch needs both --to FORMAT and -o DIR");
    }
    // A LIST alone is enough here, even one that turns out to hold no path: it is read further
    // down.
    if (args.positional.empty() && args.lists.empty()) return UsageError("convert", "a batch needs at least one FILE");
    if (args.options.force && args.options.skipExisting) {
        return UsageError("convert", "--force replaces the outputs that --skip-existing leaves: choose one");
    }
    // A copy, because args is const and ParseShard writes the two shard numbers. Without --shard
    // they keep the values Batch gives them.
    Batch batch = args.options;
    if (!args.shard.empty() && !ParseShard(args.shard, batch.shard, batch.shards)) {
        return UsageError("convert", "--shard '" + args.shard + "' is not K/N with 1 <= K <= N");
    }
    // With an error_code is_directory does not throw: a base that is missing or cannot be looked
    // up gives false and is reported as not a folder.
    std::error_code ec;
    if (!batch.base.empty() && !std::filesystem::is_directory(batch.base, ec))
        return UsageError("convert", "--base " + batch.base + ": not a folder");
    // Paths of the command line come first, then the lists in the order given. A list that cannot
    // be read ends the command before BatchConvert starts, so nothing has been converted by then.
    std::vector<BatchInput> inputs;
    for (const std::string& path : args.positional) inputs.push_back({path, ""});
    std::string error;
    for (const std::string& list : args.lists) {
        if (!ReadFileList(list, inputs, error)) return UsageError("convert", error);
    }
    return BatchConvert(tool, batch, inputs);
}

// Empty when IN and OUT make a conversion of one file; else why not.
std::string SingleFileUsage(const Tool& tool, const ConvertArgs& args) {
    // A count other than 2 gets here only without --to and -o, as IsBatch takes such a line for a
    // batch; both messages therefore name the batch form.
    if (args.positional.size() > 2)
        return "too many arguments: one IN and one OUT, or the batch form --to FORMAT -o DIR FILE...";
    if (args.positional.size() != 2) return "needs IN and OUT (or --to FORMAT -o DIR FILE...)";
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    const std::string& to = args.options.to;
    const bool toStandardOutput = out == "-";
    std::error_code folderError;
    // is_directory knows only folders that exist, so a trailing slash or backslash counts as one
    // too: 'new/' is refused even before 'new' is made. The test for '-' comes first, so '-' is
    // not looked up as a path.
    if (!toStandardOutput &&
        (std::filesystem::is_directory(out, folderError) || out.back() == '/' || out.back() == '\\')) {
        return "OUT '" + out + "' is a folder; to convert into a folder use the batch form: convert --to FORMAT -o " +
               out + " " + in;
    }
    // Standard output has no extension to take a format from; ConvertSingleFile relies on this
    // test when it picks the format.
    if (toStandardOutput && to.empty()) return "OUT '-' is standard output: name its format with --to FORMAT";
    const std::string named = toStandardOutput ? "" : ExtensionOf(out);
    // Only an extension that is a known format can contradict --to: 'x.png' with --to tga is
    // refused, while 'x.dat' passes unless the catalogue has a dat. --to loses a leading dot and
    // its case first, so '.TGA' agrees with 'x.tga'. The test also catches a batch of two files
    // that lacks its -o: '--to tga a.png b.png' counts as IN and OUT, and without it b.png would
    // be taken as the output.
    if (!to.empty() && !named.empty() && (named == "png" || tool.catalogue.Find(named) != nullptr) &&
        Lower(named) != Lower(to[0] == '.' ? to.substr(1) : to)) {
        return "OUT '" + out + "' names " + Lower(named) + ", but --to says " + to + " (for a batch, give -o DIR)";
    }
    return "";
}

// Works in a fixed order: usage, then the target format, then the conversion, so a faulty command
// line is turned down before ConvertFile is called. The result decides the exit code: a refusal
// goes to UsageError, an interruption to InterruptExitCode, other failures to kExitFailure.
int ConvertSingleFile(const Tool& tool, const ConvertArgs& args) {
    const std::string usage = SingleFileUsage(tool, args);
    if (!usage.empty()) return UsageError("convert", usage);
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    const bool toStandardOutput = out == "-";
    // Has to precede ConvertFile: a signal that arrives with no handler in place ends the process
    // by default, with no Interrupted result to report.
    CatchInterrupts();
    ReaderSet readers(tool.plugin);
    Target target;
    std::string error;
    // --to wins over the extension, which lets 'x.dat' be written as TGA. For OUT '-'
    // SingleFileUsage has made sure that --to is there.
    const std::string format = args.options.to.empty() ? ExtensionOf(out) : args.options.to;
    // A format or depth that cannot be resolved counts as a mistake in the command, so it returns
    // kExitUsage, unlike a failed conversion, which returns kExitFailure.
    if (!ResolveTarget(tool.catalogue, readers, format, args.options.depth, args.options.rle, target, error)) {
        std::fprintf(stderr, "imagereader: %s: %s\n", out.c_str(), error.c_str());
        return kExitUsage;
    }
    // Set after ResolveTarget, which fills target and could otherwise overwrite them.
    target.pngToSrgb = args.options.srgb;
    target.storedAlpha = args.options.storedAlpha;
    ConvertRules rules;
    rules.force = args.options.force;
    rules.strict = args.options.strict;
    rules.maxPixels = args.options.maxPixels;
    const Conversion conversion = ConvertFile(tool.catalogue, readers, in, out, target, rules);
    // Printed before the result is looked at, so a warning shows whether or not the conversion
    // succeeded; standard error keeps it out of an image sent to standard output.
    if (!conversion.warning.empty()) std::fprintf(stderr, "imagereader: %s\n", conversion.warning.c_str());
    switch (conversion.result) {
        case ConvertResult::Converted: break;
        case ConvertResult::Refused: return UsageError("convert", conversion.Message());
        case ConvertResult::Interrupted:
            std::fprintf(stderr, "imagereader: %s\n", conversion.Message().c_str());
            return InterruptExitCode();
        default: std::fprintf(stderr, "imagereader: %s\n", conversion.Message().c_str()); return kExitFailure;
    }
    // With OUT "-" standard output carries the image and nothing else.
    if (!toStandardOutput) std::printf("%s -> %s: %s\n", in.c_str(), out.c_str(), conversion.detail.c_str());
    return kExitOk;
}

}  // namespace

int ConvertCommand(const Tool& tool, const Args& args) {
    ConvertArgs parsed;
    std::string error;
    if (!ParseConvertArgs(args, parsed, error)) return UsageError("convert", error);
    return parsed.IsBatch() ? ConvertBatch(tool, parsed) : ConvertSingleFile(tool, parsed);
}
