// formats and info: what the plug-in offers, and what a file holds.
#include <algorithm>
#include <cstdio>

#include "tool/stored/HeaderCauseText.h"
#include "tool/commands/Commands.h"
#include "tool/files/InputFile.h"
#include "tool/stored/Json.h"
#include "tool/files/LoadImage.h"
#include "tool/stored/PngHeader.h"
#include "tool/host/ReaderSet.h"

const char* const kFormatsHelp =
    "usage: imagereader formats\n"
    "\n"
    "Lists every descriptor the plug-in exports: its index, extension, names,\n"
    "capabilities, the size of its reader's record, and each save option\n"
    "parsed from its option text (kind, label, and for an enumeration each\n"
    "choice with its value); a read-only format has none.\n";

// Json, MasksJson and ColourChunksJson spell these keys out themselves, so a key renamed or added
// there has to be changed here by hand.
const char* const kInfoHelp =
    "usage: imagereader info [--json] FILE...\n"
    "\n"
    "Reads each file's header, then loads it as 'convert' does (the reader\n"
    "its content fits; '-' is standard input) and prints what the file\n"
    "stores: format, size, the header (for BMP core, 40, V4, V5 ...; for TGA\n"
    "its type; for PCX its version and planes; for PNG its colour type), bits\n"
    "per pixel, compression, palette entries, origin and alpha; then what\n"
    "loads: bits per pixel, bytes per line, channel masks and colour map.\n"
    "For a PNG also the colour chunks it declares (gAMA, cHRM, sRGB, iCCP)\n"
    "and what libpng warned of.\n"
    "A BMP, TGA or PCX file whose data ends before its image does shows how\n"
    "many rows it reaches and which rows load empty, and an 8-bit PCX without\n"
    "its end palette that its colours come from the 16-entry header palette.\n"
    "An image of width or height 0 loads in the plug-in, but is refused.\n"
    "\n"
    "  --json   one JSON object per file, one a line (JSON Lines), with the\n"
    "           keys file, format, width, height, stored {header,\n"
    "           bits_per_pixel, compression, palette_entries, origin, alpha,\n"
    "           colour_chunks {gamma, chromaticities, srgb_intent, icc_profile}},\n"
    "           loaded {bits_per_pixel, bytes_per_line, red_mask, green_mask,\n"
    "           blue_mask, alpha_mask, colour_map_entries, alpha_read_as_opaque,\n"
    "           alpha_type}\n"
    "           error and warning; cause, the name of why the plug-in refuses\n"
    "           the file (\"plane-layout\", \"too-short\" ..., or \"empty-image\");\n"
    "           truncated {row, rows, rows_reached, part_of_next_row, missing,\n"
    "           empty}: the stored row where the data ends, the rows, the whole\n"
    "           rows it reaches, whether it reaches into the next one, the edge\n"
    "           of the picture left empty (\"top\", \"bottom\") and what the\n"
    "           empty pixels load as (\"black\", \"transparent\", \"palette\n"
    "           entry 0\"); header_palette_only, an 8-bit PCX without its end\n"
    "           palette; null where a file gives nothing (masks\n"
    "           are null for palette images). A name that is not UTF-8 shows its bad bytes\n"
    "           as U+FFFD, and file_bytes holds its bytes in hex.\n"
    "\n"
    "Exit code 1 when any file does not load.\n";

namespace {

std::string CapabilityText(int capabilities) {
    const bool saves = (capabilities & kCapabilitySave) != 0;
    return std::to_string(capabilities) + (saves ? " (loads and saves)" : " (read-only)");
}

// With parsed false the raw text is shown and option is not read. An option without choices prints
// just its first line.
void PrintOption(size_t index, const std::string& text, bool parsed, const OptionText& option) {
    if (!parsed) {
        std::printf("    option %zu: \"%s\" (not a text this tool understands)\n", index, text.c_str());
        return;
    }
    std::printf("    option %zu: %-7s \"%s\"\n", index, KindName(option.kind), option.label.c_str());
    for (const OptionChoice& choice : option.choices) {
        // The quotes are added before the padding, so the 26 columns include them and the values
        // line up for labels of up to 24 bytes.
        std::printf("        %-26s = %d\n", ("\"" + choice.label + "\"").c_str(), choice.value);
    }
}

// What `info` found of one file: the header always when the bytes show a
// format, the loaded layout when a reader took it.
struct FileInfo {
    std::string path;
    // LoadImage is given this to fill even for a file that then fails to load; an empty format
    // means that the bytes showed none.
    StoredImage stored;
    bool loaded = false;
    // Its format describes a layout only when loaded is true; loadWarning is read either way.
    Image image;
    std::string error;
};

std::string JsonBool(bool value) { return value ? "true" : "false"; }

// Palette images have no channel masks: their pixels are indices.
bool Indexed(const QmImageDescEx& f) { return f.ColorMap != nullptr && f.ColorMapEntries > 0 && f.BitsPerPixel <= 8; }

// Starts with a comma because it goes into the middle of the loaded object. An alpha mask set
// aside because alpha is read as opaque is put back with |, so the mask still shows, and
// alpha_read_as_opaque tells that it was not used. Masks are decimal here and hexadecimal in
// PrintText: a red mask of 00FF0000 reads 16711680.
std::string MasksJson(const Image& image) {
    const QmImageDescEx& f = image.format;
    if (Indexed(f)) return ", \"red_mask\": null, \"green_mask\": null, \"blue_mask\": null, \"alpha_mask\": null";
    return ", \"red_mask\": " + std::to_string(f.RedMask) + ", \"green_mask\": " + std::to_string(f.GreenMask) +
           ", \"blue_mask\": " + std::to_string(f.BlueMask) +
           ", \"alpha_mask\": " + std::to_string(f.AlphaMask | image.ignoredAlphaMask);
}

// "1 palette entry", "2 palette entries".
std::string Count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A PNG's colour chunks; null for other formats.
std::string ColourChunksJson(const StoredImage& s) {
    if (s.format != "PNG") return "null";
    const PngColourChunks& c = s.png;
    // A gamma of 0 and a negative srgbIntent stand for an absent chunk; intent 0 is a real value
    // and is printed. The gamma text goes in without quotes, so GammaText must return a plain
    // number.
    return "{\"gamma\": " + (c.gamma != 0 ? GammaText(c) : "null") +
           ", \"chromaticities\": " + JsonBool(c.chromaticities) +
           ", \"srgb_intent\": " + (c.srgbIntent >= 0 ? JsonString(SrgbIntentText(c)) : "null") +
           ", \"icc_profile\": " + (c.iccProfile ? JsonString(c.iccName) : "null") + "}";
}

// What the pixels no data reaches load as: a load keeps its alpha.
const char* EmptyText(const FileInfo& info) {
    // Needs a loaded image, which both callers check first. AlphaMask is tested without
    // ignoredAlphaMask, so alpha that is read as opaque does not count as alpha here.
    const QmImageDescEx& f = info.image.format;
    return EmptyPixelsText(info.stored, Indexed(f), f.AlphaMask != 0);
}

// One object with the same keys for every file; null where nothing is known.
std::string Json(const FileInfo& info) {
    const StoredImage& s = info.stored;
    // An empty format marks a file whose header told nothing: format, width, height and stored
    // become null, though their keys stay.
    const bool known = !s.format.empty();
    std::string out = "{" + JsonNameField("file", info.path);
    out += ", \"format\": " + (known ? JsonString(s.format) : "null");
    out += ", \"width\": " + (known ? std::to_string(s.width) : "null");
    out += ", \"height\": " + (known ? std::to_string(s.height) : "null");
    if (known) {
        out += ", \"stored\": {\"header\": " + JsonString(s.header) +
               ", \"bits_per_pixel\": " + std::to_string(s.bitsPerPixel) +
               ", \"compression\": " + JsonString(s.compression) +
               ", \"palette_entries\": " + std::to_string(s.paletteEntries) + ", \"origin\": " + JsonString(s.origin) +
               ", \"alpha\": " + JsonBool(s.alpha) + ", \"colour_chunks\": " + ColourChunksJson(s) + "}";
    } else {
        out += ", \"stored\": null";
    }
    if (info.loaded) {
        const QmImageDescEx& f = info.image.format;
        const int entries = f.ColorMap != nullptr ? f.ColorMapEntries : 0;
        out += ", \"loaded\": {\"bits_per_pixel\": " + std::to_string(f.BitsPerPixel) +
               ", \"bytes_per_line\": " + std::to_string(f.BytesPerLine) + MasksJson(info.image) +
               ", \"colour_map_entries\": " + std::to_string(entries) +
               ", \"alpha_read_as_opaque\": " + JsonBool(info.image.ignoredAlphaMask != 0) +
               ", \"alpha_type\": " + (s.alphaType >= 0 ? std::to_string(s.alphaType) : std::string("null")) + "}";
    } else {
        out += ", \"loaded\": null";
    }
    out += ", \"error\": " + (info.loaded ? "null" : JsonString(info.error));
    out += ", \"warning\": " + (info.image.loadWarning.empty() ? "null" : JsonString(info.image.loadWarning));
    // The cause comes from what is stored, not from info.loaded, so a load can fail with an error
    // and a null cause. A refusal goes before an empty image, which has a name of its own.
    const bool refused = !s.refusal.Ok();
    out += ", \"cause\": " + (refused      ? JsonString(CauseName(s.refusal.cause))
                              : s.noPixels ? JsonString(kEmptyImageName)
                                           : "null");
    // rowsReached is dereferenced only after Truncated, which must imply that it holds a value.
    // The row counts from 1 and is the first one that is not whole: data that reaches 23 of 43
    // rows gives rows_reached 23 and row 24.
    if (info.loaded && s.Truncated()) {
        out += ", \"truncated\": {\"row\": " + std::to_string(*s.rowsReached + 1) +
               ", \"rows\": " + std::to_string(s.height) + ", \"rows_reached\": " + std::to_string(*s.rowsReached) +
               ", \"part_of_next_row\": " + JsonBool(s.partOfNextRow) + ", \"missing\": " + JsonString(MissingEdge(s)) +
               ", \"empty\": " + JsonString(EmptyText(info)) + "}";
    } else {
        out += ", \"truncated\": null";
    }
    out += ", \"header_palette_only\": " + JsonBool(s.headerPaletteOnly);
    return out + "}";
}

// A BMP header kind that starts with a digit is itself the size, so '40' becomes '40-byte header';
// a named kind gets its size added, as in 'V5 header (124 bytes)'. Other formats show their header
// text as it is.
std::string HeaderText(const StoredImage& s) {
    if (s.format != "BMP") return s.header;
    const bool number = !s.header.empty() && s.header[0] >= '0' && s.header[0] <= '9';
    return number ? s.header + "-byte header" : s.header + " header (" + std::to_string(s.headerBytes) + " bytes)";
}

// Prints the stored part first, then what loads, and stops in between for a file that did not
// load, as image.format then describes nothing. The caller makes sure that stored.format is known.
void PrintText(const FileInfo& info) {
    const StoredImage& s = info.stored;
    const QmImageDescEx& f = info.image.format;
    std::printf("%s: %s %lldx%lld\n", ShownName(info.path).c_str(), s.format.c_str(), static_cast<long long>(s.width),
                static_cast<long long>(s.height));
    std::printf("  stored: %s, %s, compression %s, %s, origin %s, %s\n", HeaderText(s).c_str(),
                Count(s.bitsPerPixel, "bit per pixel", "bits per pixel").c_str(), s.compression.c_str(),
                Count(s.paletteEntries, "palette entry", "palette entries").c_str(), s.origin.c_str(),
                s.alpha ? "alpha" : "no alpha");
    if (s.format == "PNG") {
        std::printf(
            "  colour chunks: %s%s\n", ColourChunksText(s.png).c_str(),
            ColourChunksText(s.png) == "none" ? "" : " (loads as the stored samples; convert --srgb applies gAMA)");
    }
    if (!info.loaded) {
        std::printf("  does not load: %s\n", info.error.c_str());
        return;
    }
    if (!info.image.loadWarning.empty()) std::printf("  warning: %s\n", info.image.loadWarning.c_str());
    if (s.Truncated()) std::printf("  data: %s\n", TruncationText(s, EmptyText(info)).c_str());
    if (s.headerPaletteOnly) std::printf("  palette: %s\n", HeaderPaletteText(s).c_str());
    if (!ShortEndText(s).empty()) std::printf("  end: %s\n", ShortEndText(s).c_str());
    std::printf("  loads as: %s, %s, ", Count(f.BitsPerPixel, "bit per pixel", "bits per pixel").c_str(),
                Count(f.BytesPerLine, "byte per line", "bytes per line").c_str());
    // Indexed also asks for at most 8 bits per pixel, which the colour map test below does not: a
    // 16-bit image that carries a map shows both its masks and the map.
    if (!Indexed(f)) {
        std::printf("masks red %08X green %08X blue %08X alpha %08X, ", f.RedMask, f.GreenMask, f.BlueMask,
                    f.AlphaMask | info.image.ignoredAlphaMask);
    }
    if (f.ColorMap != nullptr && f.ColorMapEntries > 0) {
        std::printf("colour map of %s, %s each\n", Count(f.ColorMapEntries, "entry", "entries").c_str(),
                    Count(f.BytesPerColorEntry, "byte", "bytes").c_str());
    } else {
        std::printf("no colour map\n");
    }
    // The order of these tests matters, as at most one line is printed. A negative alphaType means
    // that no type is known. Alpha that was set aside is put down to the extension area for types
    // 0 to 2, and otherwise to fourth bytes that are 0; the last two tests are reached only when
    // no alpha was set aside.
    if (info.image.ignoredAlphaMask != 0 && s.alphaType >= 0 && s.alphaType <= 2) {
        std::printf("  the extension area declares no alpha (type %d): converted as opaque\n", s.alphaType);
    } else if (info.image.ignoredAlphaMask != 0) {
        std::printf("  every fourth byte is 0: converted as opaque\n");
    } else if (s.alphaType == 4) {
        std::printf("  the extension area declares premultiplied alpha: converted as stored\n");
    } else if (s.format == "TGA" && s.fourthByteAlpha && (s.tga.descriptor & 0x0F) == 0 && f.AlphaMask != 0) {
        // The low four bits of a TGA descriptor count the attribute bits: 0x20 gives 0 and can
        // reach this line, 0x28 gives 8 and cannot.
        std::printf(
            "  the descriptor gives 0 attribute bits, but the fourth bytes are not all 0: converted as alpha\n");
    }
}

}  // namespace

// Walks the plug-in's own descriptor table and looks each entry up in the catalogue, so entries
// that the catalogue left out are listed too. They do not change the exit code, which is kExitOk
// once the arguments are in order.
int FormatsCommand(const Tool& tool, const Args& args) {
    if (!args.empty()) return UsageError("formats", "takes no arguments");
    std::printf("plug-in: %s\n", tool.plugin.Path().c_str());
    const int count = tool.plugin.DescriptorCount();
    // The test of count keeps an empty table from asking for descriptor -1. Two zero halves of
    // ReaderGuid mark the end entry, which is included in count but is no reader.
    const PluginDescriptor* last = count > 0 ? tool.plugin.Descriptor(count - 1) : nullptr;
    const bool endOfTable = last != nullptr && last->ReaderGuid[0] == 0 && last->ReaderGuid[1] == 0;
    const size_t readers = tool.catalogue.Formats().size();
    std::printf("%zu reader%s, %d descriptor%s%s\n", readers, readers == 1 ? "" : "s", count, count == 1 ? "" : "s",
                endOfTable ? " (the last one ends the table)" : "");
    for (int i = 0; i < count; ++i) {
        const PluginDescriptor* d = tool.plugin.Descriptor(i);
        if (d == nullptr) {
            std::printf("%d  (no descriptor)\n", i);
            continue;
        }
        if (d->ReaderGuid[0] == 0 && d->ReaderGuid[1] == 0) {
            std::printf("%d  (end of table)\n", i);
            continue;
        }
        std::printf("%d  %-4s %s (%s), by %s, version %u, reader %08X-%08X\n", i, d->Extension, d->Description.Text(),
                    d->Summary.Text(), d->Author.Text(), d->Version, d->ReaderGuid[0], d->ReaderGuid[1]);
        // Matched by the stored index, not by position, since the catalogue can be shorter than
        // the table. The pointer is used after the loop, so Formats must return the catalogue's
        // own list and not a copy.
        const FormatInfo* format = nullptr;
        for (const FormatInfo& f : tool.catalogue.Formats()) {
            if (f.index == i) format = &f;
        }
        if (format == nullptr) {
            std::printf("    (the plug-in gives no reader for it)\n");
            continue;
        }
        // A read-only format's option texts describe saves it never makes.
        if (!format->CanSave()) {
            std::printf("    capabilities %s, record %u bytes, no save options\n",
                        CapabilityText(format->capabilities).c_str(), format->recordSize);
            continue;
        }
        std::printf("    capabilities %s, record %u bytes, %s\n", CapabilityText(format->capabilities).c_str(),
                    format->recordSize,
                    Count(static_cast<long long>(format->options.size()), "option", "options").c_str());
        // The three vectors run in step: entry o of each belongs to the same option, so they must
        // have the same length.
        for (size_t o = 0; o < format->options.size(); ++o) {
            PrintOption(o, format->optionTexts[o], format->optionParsed[o], format->options[o]);
        }
    }
    return kExitOk;
}

// Reads the whole argument list before it opens a file, so --json counts wherever it stands, and a
// bad option stops the command with nothing printed for the files. A lone '-' is a path.
int InfoCommand(const Tool& tool, const Args& args) {
    bool json = false;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("info", "unknown option '" + arg + "'");
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) return UsageError("info", "needs at least one FILE");
    if (std::count(paths.begin(), paths.end(), "-") > 1)
        return UsageError("info", "'-' given twice: standard input can be read once");
    ReaderSet readers(tool.plugin);
    int failures = 0;
    for (const std::string& path : paths) {
        // New for each path, so that no header, layout or error of the previous file shows in this
        // one.
        FileInfo info;
        info.path = path;
        info.loaded = LoadImage(tool.catalogue, readers, info.path, info.image, info.stored, info.error);
        if (!info.loaded) {
            std::fprintf(stderr, "imagereader: %s: %s\n", ShownName(info.path).c_str(), info.error.c_str());
            ++failures;
        }
        // JSON gives an object for failed files too, so the output has one line per path. Text is
        // left out when no format was recognised, and the message on standard error is then all
        // there is.
        if (json) {
            std::printf("%s\n", Json(info).c_str());
        } else if (!info.stored.format.empty()) {
            PrintText(info);
        }
    }
    // A single file has its own message already; with one failure among three files this reads '1
    // of 3 files did not load'.
    if (failures > 0 && paths.size() > 1) {
        std::fprintf(stderr, "imagereader: %d of %zu files did not load\n", failures, paths.size());
    }
    return failures == 0 ? kExitOk : kExitFailure;
}
