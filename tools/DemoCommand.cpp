// demo: every picture at every save option, loaded back and compared.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/Commands.h"
#include "tools/DemoPictures.h"
#include "tools/PngFile.h"

const char* const kDemoHelp =
    "usage: imagereader demo [-o DIR] [FILE...]\n"
    "\n"
    "Draws a few test pictures (a gradient, a few-colour drawing, one with\n"
    "alpha, one of odd width), adds any FILE given, saves each through the\n"
    "plug-in at every combination of its save options, loads every result\n"
    "back through the same reader and prints a table: format, options, bytes,\n"
    "compression ratio (raw pixel bytes / file bytes) and the round trip,\n"
    "'exact' or its PSNR in dB (alpha counted where the reader says the save\n"
    "keeps it; grey results against the picture's grey). Writes a PNG\n"
    "preview of each result and one contact sheet of all of them into DIR\n"
    "(default: imagereader-demo).\n"
    "Exit code 1 when any save or load-back fails.\n";

namespace {

// One format with a full set of option values. The pointer does not own the format: it points into
// the catalogue's list, which must stay in place while variants are in use.
struct Variant {
    const FormatInfo* format;
    OptionValues options;
};

// Every combination of the enumerations' choices and the booleans.
std::vector<Variant> Variants(const Catalogue& catalogue, ReaderSet& readers) {
    std::vector<Variant> out;
    for (const FormatInfo& format : catalogue.Formats()) {
        if (!format.CanSave()) continue;
        // Starts from one combination, the defaults, and multiplies it by each option in turn: an
        // enumeration of three choices and then a boolean take the list from 1 to 3 to 6.
        std::vector<OptionValues> combos{DefaultOptions(format, readers)};
        for (size_t o = 0; o < format.options.size(); ++o) {
            // An option that was not parsed keeps its default in every combination.
            if (!format.optionParsed[o]) continue;
            std::vector<int> values;
            if (format.options[o].kind == OptionText::Kind::Boolean) {
                values = {0, 1};
            } else {
                for (const OptionChoice& choice : format.options[o].choices) values.push_back(choice.value);
            }
            std::vector<OptionValues> next;
            // Earlier options form the outer loop, so the last option changes fastest. This order
            // carries through to the table and the contact sheet's columns.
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

// Makes text fit for a file name: each run of other characters becomes one dash, with none at
// either end. "8 bit (RLE)" gives "8-bit-rle": the bracket after the space adds no second dash,
// and the closing one is trimmed.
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
        // Matches the skip in Variants: an option that never varies would not help tell names
        // apart.
        if (!format.optionParsed[o]) continue;
        const OptionText& option = format.options[o];
        if (option.kind == OptionText::Kind::Boolean) {
            // A set boolean reads "RLE" whatever its own name, and a cleared one adds nothing, so
            // a pair shows as "24-bit" and "24-bit RLE".
            if (variant.options[o] != 0) out += " RLE";
            continue;
        }
        for (const OptionChoice& choice : option.choices) {
            if (choice.value == variant.options[o]) out += (out.empty() ? "" : " ") + choice.label;
        }
    }
    return out;
}

// The outcome of one round trip. `psnr` is 0 both for an exact match and for a size mismatch, so
// `exact` has to be tested first.
struct Fidelity {
    bool exact = false;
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
    // Different sizes give the default result, printed as "PSNR 0.0 dB". Returning here also lets
    // the loop below use one index for both buffers.
    if (original.width != back.width || original.height != back.height) return result;
    const bool withAlpha = original.alpha && keepsAlpha;
    result.alphaDropped = original.alpha && !keepsAlpha;
    // A picture that was grey to begin with is compared directly and gets no "as grey" remark.
    result.asGrey = AllGrey(back) && !AllGrey(original);
    double squares = 0;
    size_t samples = 0;
    for (size_t i = 0; i < original.bytes.size(); ++i) {
        // Every fourth byte is alpha. Skipping it keeps it out of the sample count too, so the
        // mean is then over three values per pixel.
        if (i % 4 == 3 && !withAlpha) continue;
        // Rounds down to the pixel's first byte: i = 6 gives 4, so all channels of a pixel share
        // one grey.
        const size_t pixel = i - i % 4;
        const int grey = (original.bytes[pixel] + original.bytes[pixel + 1] + original.bytes[pixel + 2]) / 3;
        // Alpha is held against the original alpha even when the colours are held against grey.
        const double want = (result.asGrey && i % 4 != 3) ? grey : original.bytes[i];
        const double d = want - back.bytes[i];
        squares += d * d;
        ++samples;
    }
    result.exact = squares == 0;
    // The exact case is split off because a zero error would mean dividing by zero. If every
    // sample is off by 1, the mean square is 1 and the result is 10 · log10(65025), about 48.1 dB.
    result.psnr = result.exact ? 0 : 10.0 * std::log10(255.0 * 255.0 / (squares / samples));
    return result;
}

// The remarks are independent of the score: "exact, alpha dropped" means the colours matched and
// alpha was left out of the comparison.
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

// Transparent parts over a checkerboard, so the sheet shows the alpha.
void Paste(Rgba& sheet, int left, int top, const Rgba& picture) {
    // Nothing is clipped, so the caller must place the picture wholly inside the sheet.
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Widened before multiplying, so the offset of a large picture does not overflow int.
            const uint8_t* p = &picture.bytes[(static_cast<size_t>(y) * picture.width + x) * 4];
            uint8_t* s = &sheet.bytes[(static_cast<size_t>(top + y) * sheet.width + left + x) * 4];
            // Squares of 8 pixels, counted from the picture's own corner, so the pattern does not
            // depend on its place in the sheet.
            const int board = ((x / 8 + y / 8) % 2) ? 200 : 150;
            const int a = picture.alpha ? p[3] : 255;
            // Integer blend that rounds down: colour 255 at alpha 128 over board 150 gives (32640
            // + 19050) / 255 = 202. Alpha 255 yields the picture's colour unchanged, alpha 0 the
            // board.
            for (int c = 0; c < 3; ++c) s[c] = static_cast<uint8_t>((p[c] * a + board * (255 - a)) / 255);
            s[3] = 255;
        }
    }
}

// One picture's line in the contact sheet. An entry's index in `results` is its variant's index,
// so failures need a placeholder to keep later columns aligned.
struct SheetRow {
    Rgba original;
    std::vector<Rgba> results;  // one per variant; empty when that one failed
};

// Lays the pictures out on a grid of equal cells. `columns` includes the one for the original, so
// it is one more than the number of variants.
Rgba ContactSheet(const std::vector<SheetRow>& rows, size_t columns) {
    constexpr int kGap = 8;
    int cellWidth = 0, cellHeight = 0;
    for (const SheetRow& row : rows) {
        // Width and height are maximised separately, so the cell may match no single picture.
        cellWidth = std::max(cellWidth, row.original.width);
        cellHeight = std::max(cellHeight, row.original.height);
    }
    Rgba sheet;
    // One gap follows each cell and one more leads the row: 3 columns of 100 pixels make 3 · 108 +
    // 8 = 332.
    sheet.width = static_cast<int>(columns) * (cellWidth + kGap) + kGap;
    sheet.height = static_cast<int>(rows.size()) * (cellHeight + kGap) + kGap;
    sheet.alpha = false;
    // Filling every byte with 255 makes the sheet opaque white, which is what gaps and failed
    // cells show.
    sheet.bytes.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int top = kGap + static_cast<int>(r) * (cellHeight + kGap);
        Paste(sheet, kGap, top, rows[r].original);
        for (size_t c = 0; c < rows[r].results.size(); ++c) {
            if (rows[r].results[c].bytes.empty()) continue;
            // Column 0 belongs to the original, hence c + 1.
            Paste(sheet, kGap + static_cast<int>(c + 1) * (cellWidth + kGap), top, rows[r].results[c]);
        }
    }
    return sheet;
}

}  // namespace

// Gathers the drawn and given pictures, takes each through every variant, then writes the sheet.
// Failed loads and round trips are counted and the run goes on; before the table, only bad
// arguments or a folder that cannot be created end it.
int DemoCommand(const Tool& tool, const Args& args) {
    namespace fs = std::filesystem;
    std::string dir = "imagereader-demo";
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) return UsageError("demo", "-o needs a DIR");
            dir = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return UsageError("demo", "unknown option '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }

    ReaderSet readers(tool.plugin);
    std::vector<DemoPicture> pictures = DrawDemoPictures();
    int failures = 0;
    for (const std::string& file : files) {
        Image image;
        std::string error;
        if (!LoadImage(tool.catalogue, readers, file, image, error)) {
            std::fprintf(stderr, "imagereader: %s: %s\n", file.c_str(), error.c_str());
            ++failures;
            continue;
        }
        pictures.push_back({fs::path(file).stem().string(), ToRgba(image), 1});
    }

    // Without PNG support the folder is not created and the table is still printed.
    const bool previews = PngAvailable();
    std::error_code ec;
    if (previews) {
        fs::create_directories(dir, ec);
        // A folder that already exists is not an error, so a repeated run can use the same one.
        if (ec) {
            std::fprintf(stderr, "imagereader: %s: cannot create the folder: %s\n", dir.c_str(), ec.message().c_str());
            return kExitFailure;
        }
    }

    const std::vector<Variant> variants = Variants(tool.catalogue, readers);
    std::printf("%-10s %-7s %-6s %-30s %8s %6s  %s\n", "picture", "size", "format", "option", "bytes", "ratio",
                "round trip");
    std::vector<SheetRow> rows;
    int previewCount = 0;
    for (const DemoPicture& picture : pictures) {
        const Image source = ImageFromRgba(picture.rgba, picture.name, picture.rowAlign);
        // Three bytes a pixel, four with alpha, without row padding. A 7x5 picture without alpha
        // is 105 bytes; saved in 140 it shows a ratio of 0.75, and above 1 the file is smaller
        // than its pixels.
        const size_t rawBytes = static_cast<size_t>(picture.rgba.width) * picture.rgba.height * (picture.rgba.alpha ? 4 : 3);
        const std::string size = std::to_string(picture.rgba.width) + "x" + std::to_string(picture.rgba.height);
        SheetRow row;
        row.original = picture.rgba;
        std::string error;
        // A preview that cannot be written is reported but does not count as a failure.
        if (previews && !WritePngFile((fs::path(dir) / (picture.name + ".png")).string(), picture.rgba, true, error)) {
            std::fprintf(stderr, "imagereader: %s\n", error.c_str());
        }
        for (const Variant& variant : variants) {
            const std::string option = VariantName(variant);
            // Added before the save, so a variant that fails leaves an empty entry in its column.
            row.results.emplace_back();
            SavedBlock block;
            Image back;
            bool keepsAlpha = false;
            // The load runs only after a good save, and `error` tells which step failed. The save
            // also fills `keepsAlpha`, which the comparison needs.
            if (!SaveImage(*variant.format, readers, source, variant.options, block, error, &keepsAlpha) ||
                !LoadMemoryWith(*variant.format, readers, block.Bytes(), block.Length(), back, error)) {
                std::printf("%-10s %-7s %-6s %-30s %8s %6s  failed: %s\n", picture.name.c_str(), size.c_str(),
                            variant.format->name.c_str(), option.c_str(), "-", "-", error.c_str());
                ++failures;
                continue;
            }
            const Rgba rgba = ToRgba(back);
            const Fidelity fidelity = Compare(picture.rgba, rgba, keepsAlpha);
            std::printf("%-10s %-7s %-6s %-30s %8zu %6.2f  %s\n", picture.name.c_str(), size.c_str(),
                        variant.format->name.c_str(), option.c_str(), block.Length(),
                        static_cast<double>(rawBytes) / static_cast<double>(block.Length()),
                        FidelityText(fidelity).c_str());
            if (previews) {
                const std::string name = picture.name + "-" + variant.format->extension + "-" + Slug(option) + ".png";
                if (WritePngFile((fs::path(dir) / name).string(), rgba, true, error)) {
                    // Counts results only, which is why the closing line mentions the originals
                    // separately.
                    ++previewCount;
                } else {
                    std::fprintf(stderr, "imagereader: %s: %s\n", name.c_str(), error.c_str());
                }
            }
            row.results.back() = rgba;
        }
        rows.push_back(std::move(row));
    }
    for (const FormatInfo& format : tool.catalogue.Formats()) {
        if (!format.CanSave()) std::printf("(%s is read-only: nothing to save)\n", format.name.c_str());
    }

    if (!previews) {
        // The table is complete by now, so only the contact sheet is skipped and the exit code
        // still reflects the round trips.
        std::printf("no previews: this build of imagereader has no PNG support\n");
        return failures == 0 ? kExitOk : kExitFailure;
    }
    const std::string sheetPath = (fs::path(dir) / "contact-sheet.png").string();
    std::string error;
    // Unlike a single preview, a contact sheet that cannot be written makes the command fail.
    if (!WritePngFile(sheetPath, ContactSheet(rows, variants.size() + 1), true, error)) {
        std::fprintf(stderr, "imagereader: %s: %s\n", sheetPath.c_str(), error.c_str());
        ++failures;
    }
    std::printf("\ncontact sheet %s: one row per picture; columns: original", sheetPath.c_str());
    for (const Variant& variant : variants) std::printf(", %s %s", variant.format->name.c_str(), VariantName(variant).c_str());
    std::printf("\npreviews: %d PNG files and the originals in %s/\n", previewCount, dir.c_str());
    return failures == 0 ? kExitOk : kExitFailure;
}
