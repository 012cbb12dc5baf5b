// demo: every picture at every save option, loaded back and compared.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tool/demo/DemoCommand.h"
#include "tool/demo/ContactSheet.h"
#include "tool/demo/DemoPictures.h"
#include "tool/files/LoadImage.h"
#include "tool/files/SaveImage.h"
#include "tool/files/OutputFile.h"
#include "tool/files/PngFile.h"
#include "tool/host/ReaderSet.h"
#include "tool/host/FileNames.h"

// A const at namespace scope has internal linkage by default; the extern declaration in
// DemoCommand.h, included above, is what lets the command table link to it.
const char* const kDemoHelp =
    "usage: imagereader demo [-o DIR] [--force] [FILE...]\n"
    "\n"
    "Draws a few test pictures (a gradient, a few-colour drawing, one with\n"
    "alpha, one of odd width), adds any FILE given, saves each through the\n"
    "plug-in at every combination of its save options, loads every result\n"
    "back through the same reader and prints a table: format, options, bytes,\n"
    "compression ratio (raw pixel bytes / file bytes) and the round trip,\n"
    "'exact' or its PSNR in dB (alpha counted where the reader says the save\n"
    "keeps it; grey results against the picture's grey). Writes a PNG\n"
    "preview of each result and one contact sheet of all of them into DIR\n"
    "(default: imagereader-demo). The sheet has a column per option, titled,\n"
    "and a row per picture, labelled with its name and size; pictures under\n"
    "128 pixels are shown enlarged by a whole factor.\n"
    "\n"
    "  --force   overwrite files of an earlier run (otherwise the demo refuses\n"
    "            to start when DIR holds any file it would write)\n"
    "\n"
    "Exit code 1 when any save or load-back fails.\n";

namespace {

// One format with one full set of option values, which makes one table line per picture and one
// column of the sheet.
struct Variant {
    // Not owned: it points at the catalogue's entry, so the catalogue has to outlive the variants.
    const FormatInfo* format;
    // Indexed like format->options, including the options that were not parsed.
    OptionValues options;
};

// Every combination of the enumerations' choices and the booleans.
std::vector<Variant> Variants(const Catalogue& catalogue, ReaderSet& readers) {
    std::vector<Variant> out;
    for (const FormatInfo& format : catalogue.Formats()) {
        if (!format.CanSave()) continue;
        // Starts from a single combination of defaults, so options that are skipped below keep
        // their default value in each variant.
        std::vector<OptionValues> combos{DefaultOptions(format, readers)};
        for (size_t o = 0; o < format.options.size(); ++o) {
            if (!format.optionParsed[o]) continue;
            // Each parsed option multiplies the list by its number of values: three choices and
            // then a boolean take it from 1 to 3 to 6. The last option varies fastest. An
            // enumeration needs at least one choice, since an empty list would leave the format
            // without variants.
            std::vector<int> values;
            if (format.options[o].kind == OptionText::Kind::Boolean) {
                values = {0, 1};
            } else {
                for (const OptionChoice& choice : format.options[o].choices) values.push_back(choice.value);
            }
            std::vector<OptionValues> next;
            for (const OptionValues& combo : combos) {
                for (int value : values) {
                    OptionValues extended = combo;
                    extended[o] = value;
                    next.push_back(extended);
                }
            }
            combos.swap(next);
        }
        for (OptionValues& combo : combos) out.push_back({&format, combo});
    }
    return out;
}

// Reduces a label to what is harmless in a file name: ASCII letters and digits, with each run of
// other characters becoming one hyphen and none at either end. "24 bit, RLE" becomes "24-bit-rle".
std::string Slug(const std::string& text) {
    std::string out;
    for (char c : Lower(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// The option values as a short name: "8-bit-rle8-compression", "24-bit-rle".
std::string VariantName(const Variant& variant) {
    std::string out;
    const FormatInfo& format = *variant.format;
    for (size_t o = 0; o < format.options.size(); ++o) {
        if (!format.optionParsed[o]) continue;
        const OptionText& option = format.options[o];
        if (option.kind == OptionText::Kind::Boolean) {
            // A boolean adds to the name when it is set and leaves no trace when it is not.
            if (variant.options[o] != 0) out += " RLE";
            continue;
        }
        for (const OptionChoice& choice : option.choices) {
            // The parentheses matter: they pick the separator before the label is appended. A
            // value that matches no choice adds nothing.
            if (choice.value == variant.options[o]) out += (out.empty() ? "" : " ") + choice.label;
        }
    }
    return out;
}

// Used both by the check for existing files and by the code that writes them, so a change here
// keeps the two in step.
std::string PreviewName(const DemoPicture& picture, const Variant& variant) {
    return picture.name + "-" + variant.format->extension + "-" + Slug(VariantName(variant)) + ".png";
}

// How close a loaded-back picture came to its original, with notes on what was left out of the
// comparison.
struct Fidelity {
    bool exact = false;
    // In decibels, higher being closer. It stays 0 for an exact match, and also when the sizes
    // differ and nothing was compared.
    double psnr = 0;
    bool alphaDropped = false;
    bool asGrey = false;
};

// Alpha is ignored, and an image without pixels counts as grey.
bool AllGrey(const Rgba& image) {
    for (size_t i = 0; i < image.bytes.size(); i += 4) {
        if (image.bytes[i] != image.bytes[i + 1] || image.bytes[i] != image.bytes[i + 2]) return false;
    }
    return true;
}

// Alpha counts only when the reader says the save keeps it. A result that
// came back grey from a colour picture is held against the picture's grey
// (the mean of its channels).
Fidelity Compare(const Rgba& original, const Rgba& back, bool keepsAlpha) {
    Fidelity result;
    // Different sizes cannot be compared pixel by pixel; the defaults stand, so the result is not
    // exact and has a PSNR of 0.
    if (original.width != back.width || original.height != back.height) return result;
    const bool withAlpha = original.alpha && keepsAlpha;
    result.alphaDropped = original.alpha && !keepsAlpha;
    // Both tests are needed: a picture that was grey from the start is compared as it is and gets
    // no "as grey" remark.
    result.asGrey = AllGrey(back) && !AllGrey(original);
    double squares = 0;
    size_t samples = 0;
    for (size_t i = 0; i < original.bytes.size(); ++i) {
        // Every fourth byte is alpha. Skipping it also keeps it out of samples, so dropped alpha
        // neither lowers nor raises the PSNR.
        if (i % 4 == 3 && !withAlpha) continue;
        const size_t pixel = i - i % 4;
        // The mean is rounded down, as in (10 + 20 + 31) / 3 = 20, so a reader that weights or
        // rounds differently shows a small error.
        const int grey = (original.bytes[pixel] + original.bytes[pixel + 1] + original.bytes[pixel + 2]) / 3;
        const double want = (result.asGrey && i % 4 != 3) ? grey : original.bytes[i];
        const double d = want - back.bytes[i];
        squares += d * d;
        ++samples;
    }
    result.exact = squares == 0;
    // An exact match is set apart because its error of 0 would be a division by zero. A mean
    // squared error of 1 gives 10 * log10(65025), about 48.1 dB. A nonzero sum implies at least
    // one sample, so the inner division is sound.
    result.psnr = result.exact ? 0 : 10.0 * std::log10(255.0 * 255.0 / (squares / samples));
    return result;
}

// Builds the last column of the table, for instance "PSNR 38.2 dB as grey, alpha dropped". The
// remarks can follow "exact" too, since that refers to the samples that were compared.
std::string FidelityText(const Fidelity& fidelity) {
    char text[64];
    if (fidelity.exact) {
        std::snprintf(text, sizeof(text), "exact");
    } else {
        std::snprintf(text, sizeof(text), "PSNR %.1f dB", fidelity.psnr);
    }
    std::string out = text;
    if (fidelity.asGrey) out += " as grey";
    if (fidelity.alphaDropped) out += ", alpha dropped";
    return out;
}

// Every file the demo writes into `dir`.
std::vector<std::string> OutputNames(const std::vector<DemoPicture>& pictures, const std::vector<Variant>& variants) {
    // Has to list the same names that RunPicture, RunVariant and WriteSheet build, or
    // PrepareFolder would miss a conflict.
    std::vector<std::string> names;
    for (const DemoPicture& picture : pictures) {
        names.push_back(picture.name + ".png");
        for (const Variant& variant : variants) names.push_back(PreviewName(picture, variant));
    }
    names.push_back("contact-sheet.png");
    return names;
}

struct DemoArgs {
    std::string dir = "imagereader-demo";
    std::vector<std::string> files;
    bool force = false;
};

// 0, or the usage error's exit code.
int ParseDemoArgs(const Args& args, DemoArgs& out) {
    // Stops at the first error. A repeated -o replaces the earlier folder, and options and files
    // may be mixed in any order.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--force") {
            out.force = true;
        } else if (args[i] == "-o") {
            if (i + 1 >= args.size()) return UsageError("demo", "-o needs a DIR");
            out.dir = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return UsageError("demo", "unknown option '" + args[i] + "'");
        } else {
            out.files.push_back(args[i]);
        }
    }
    return 0;
}

// The user's files join the drawn pictures; returns how many failed.
int AddFiles(const Tool& tool, ReaderSet& readers, const std::vector<std::string>& files,
             std::vector<DemoPicture>& pictures) {
    // A file that cannot be used is reported and counted but does not stop the rest; the count
    // ends up in the exit code.
    int failures = 0;
    for (const std::string& file : files) {
        Image image;
        StoredImage stored;
        std::string error;
        if (!LoadImage(tool.catalogue, readers, file, image, stored, error)) {
            std::fprintf(stderr, "imagereader: %s: %s\n", file.c_str(), error.c_str());
            ++failures;
            continue;
        }
        // Has to come before ToRgba below: a non-empty text names a pixel layout that the
        // conversion cannot read.
        const std::string layout = UnreadableLayout(image.format, image.data);
        if (!layout.empty()) {
            std::fprintf(stderr, "imagereader: %s: the loaded image has a layout the converter cannot read (%s)\n",
                         file.c_str(), layout.c_str());
            ++failures;
            continue;
        }
        // The name is the file name without folder and last extension, so photos/cat.bmp appears
        // as "cat" in the table and in the preview names.
        pictures.push_back({std::filesystem::path(file).stem().string(), ToRgba(image), 1});
    }
    return failures;
}

// Refuses to start over an earlier run's files unless forced, and makes
// the folder. False after saying why.
bool PrepareFolder(const DemoArgs& demo, const std::vector<DemoPicture>& pictures,
                   const std::vector<Variant>& variants) {
    namespace fs = std::filesystem;
    // Passing an error code keeps these calls from throwing. For exists, a failed query reads as
    // "not there".
    std::error_code ec;
    if (!demo.force) {
        // The whole list is checked before anything is written, so a refusal leaves the folder as
        // it was.
        for (const std::string& name : OutputNames(pictures, variants)) {
            const fs::path path = fs::path(demo.dir) / name;
            if (fs::exists(path, ec)) {
                std::fprintf(stderr, "imagereader: %s: %s\n", path.string().c_str(), kAlreadyExists);
                return false;
            }
        }
    }
    // Creates missing parents too. A folder that already exists leaves ec clear and is no error.
    fs::create_directories(demo.dir, ec);
    if (ec) {
        std::fprintf(stderr, "imagereader: %s: cannot create the folder: %s\n", demo.dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// What one picture's round trips gave.
struct PictureRun {
    SheetRow row;
    // Counts previews of results; the picture's own PNG is not included.
    int previews = 0;
    int failures = 0;
};

// One variant's save and load-back: a line of the table, and its preview.
void RunVariant(ReaderSet& readers, const DemoPicture& picture, const Image& source, const Variant& variant,
                const DemoArgs& demo, bool previews, PictureRun& run) {
    const std::string size = std::to_string(picture.rgba.width) + "x" + std::to_string(picture.rgba.height);
    const std::string option = VariantName(variant);
    // Adds the empty slot first, so that the early return below still leaves one result per
    // variant and later results stay under their own titles.
    run.row.results.emplace_back();
    SavedBlock block;
    Image back;
    bool keepsAlpha = false;
    std::string error;
    // The load runs only after a successful save, because it reads the block that the save filled.
    // The same reader format does both, which makes this a round trip.
    if (!SaveImage(*variant.format, readers, source, variant.options, block, error, &keepsAlpha) ||
        !LoadMemoryWith(*variant.format, readers, block.Bytes(), block.Length(), back, error)) {
        // A failure keeps its line in the table, with dashes for size and ratio, so the table has
        // a line for each variant tried.
        std::printf("%-10s %-7s %-6s %-30s %8s %6s  failed: %s\n", picture.name.c_str(), size.c_str(),
                    variant.format->name.c_str(), option.c_str(), "-", "-", error.c_str());
        ++run.failures;
        return;
    }
    const Rgba rgba = ToRgba(back);
    // Counts 3 or 4 bytes per pixel without row padding. The 256x96 gradient is 73728 bytes raw,
    // so a file of 36864 bytes would show a ratio of 2.00.
    const size_t rawBytes =
        static_cast<size_t>(picture.rgba.width) * picture.rgba.height * (picture.rgba.alpha ? 4 : 3);
    std::printf("%-10s %-7s %-6s %-30s %8zu %6.2f  %s\n", picture.name.c_str(), size.c_str(),
                variant.format->name.c_str(), option.c_str(), block.Length(),
                static_cast<double>(rawBytes) / static_cast<double>(block.Length()),
                FidelityText(Compare(picture.rgba, rgba, keepsAlpha)).c_str());
    if (previews) {
        const std::string name = PreviewName(picture, variant);
        if (WritePngFile((std::filesystem::path(demo.dir) / name).string(), rgba, demo.force, error)) {
            ++run.previews;
        } else {
            std::fprintf(stderr, "imagereader: %s: %s\n", name.c_str(), error.c_str());
            // An unwritten preview counts as a failure, but the result itself was good and still
            // goes onto the sheet below.
            ++run.failures;
        }
    }
    run.row.results.back() = rgba;
}

PictureRun RunPicture(ReaderSet& readers, const DemoPicture& picture, const std::vector<Variant>& variants,
                      const DemoArgs& demo, bool previews) {
    PictureRun run;
    run.row.name = picture.name;
    run.row.original = picture.rgba;
    // Converted once and shared by the picture's variants, so they all start from the same pixels
    // and the same row alignment.
    const Image source = ImageFromRgba(picture.rgba, picture.name, picture.rowAlign);
    std::string error;
    const std::string original = (std::filesystem::path(demo.dir) / (picture.name + ".png")).string();
    // Failing to write the original is counted but does not prevent the round trips, which do not
    // read that file.
    if (previews && !WritePngFile(original, picture.rgba, demo.force, error)) {
        std::fprintf(stderr, "imagereader: %s: %s\n", original.c_str(), error.c_str());
        ++run.failures;
    }
    for (const Variant& variant : variants) RunVariant(readers, picture, source, variant, demo, previews, run);
    return run;
}

// False after saying why the sheet was not written.
bool WriteSheet(const DemoArgs& demo, const std::vector<Variant>& variants, const std::vector<SheetRow>& rows,
                int previews) {
    // Returns whether the file was written, which the caller adds to its failures; the summary
    // lines are printed either way.
    const std::string sheetPath = (std::filesystem::path(demo.dir) / "contact-sheet.png").string();
    std::vector<std::string> titles = {"original"};
    // The titles follow the order of variants, which is also the order in which RunVariant
    // appended the results, so columns and results match by position.
    for (const Variant& variant : variants) titles.push_back(variant.format->name + " " + VariantName(variant));
    std::string error;
    const bool written = WritePngFile(sheetPath, ContactSheet(titles, rows), demo.force, error);
    if (!written) std::fprintf(stderr, "imagereader: %s: %s\n", sheetPath.c_str(), error.c_str());
    std::printf("\ncontact sheet %s: one row per picture, labelled; columns: original", sheetPath.c_str());
    for (const Variant& variant : variants)
        std::printf(", %s %s", variant.format->name.c_str(), VariantName(variant).c_str());
    std::printf("\npreviews: %d PNG files and the originals in %s/\n", previews, demo.dir.c_str());
    return written;
}

}  // namespace

// Collects the pictures, works out the variants, checks the folder, then runs each picture through
// each variant and finishes with the sheet. Failures along the way are counted rather than ending
// the run, and any of them makes the exit code 1.
int DemoCommand(const Tool& tool, const Args& args) {
    DemoArgs demo;
    if (const int usage = ParseDemoArgs(args, demo)) return usage;
    ReaderSet readers(tool.plugin);
    std::vector<DemoPicture> pictures = DrawDemoPictures();
    int failures = AddFiles(tool, readers, demo.files, pictures);
    // Needed before the folder check, because the preview names depend on the variants.
    const std::vector<Variant> variants = Variants(tool.catalogue, readers);
    const bool previews = PngAvailable();
    // Without PNG support no file is written, so the folder is neither checked nor created and the
    // run just prints its table.
    if (previews && !PrepareFolder(demo, pictures, variants)) return kExitFailure;

    CatchInterrupts();
    std::printf("%-10s %-7s %-6s %-30s %8s %6s  %s\n", "picture", "size", "format", "option", "bytes", "ratio",
                "round trip");
    std::vector<SheetRow> rows;
    int previewCount = 0;
    for (const DemoPicture& picture : pictures) {
        // Looked at between pictures, so one that has begun is finished and its lines in the table
        // are complete.
        if (InterruptSignal() != 0) break;
        PictureRun run = RunPicture(readers, picture, variants, demo, previews);
        failures += run.failures;
        previewCount += run.previews;
        // The row carries the pixels of the original and of each result, so it is moved rather
        // than copied; the counts were read beforehand.
        rows.push_back(std::move(run.row));
    }
    // These formats yielded no variants, so this explains why they are missing from the table.
    for (const FormatInfo& format : tool.catalogue.Formats()) {
        if (!format.CanSave()) std::printf("(%s is read-only: nothing to save)\n", format.name.c_str());
    }
    // Comes before the sheet, which would otherwise be drawn from part of the pictures. The
    // signal's exit code takes precedence over counted failures.
    if (InterruptSignal() != 0) {
        std::printf("interrupted: %zu of %zu pictures done, no contact sheet\n", rows.size(), pictures.size());
        return InterruptExitCode();
    }
    if (!previews) {
        std::printf("no previews: this build of imagereader has no PNG support\n");
        return failures == 0 ? kExitOk : kExitFailure;
    }
    if (!WriteSheet(demo, variants, rows, previewCount)) ++failures;
    return failures == 0 ? kExitOk : kExitFailure;
}
