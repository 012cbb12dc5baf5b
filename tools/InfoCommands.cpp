// formats and info: what the plug-in offers, and what a file holds.
#include <cstdio>

#include "tools/Commands.h"

const char* const kFormatsHelp =
    "usage: imagereader formats\n"
    "\n"
    "Lists every descriptor the plug-in exports: its index, extension, names,\n"
    "capabilities, the size of its reader's record, and each save option\n"
    "parsed from its option text (kind, label, and for an enumeration each\n"
    "choice with its value).\n";

const char* const kInfoHelp =
    "usage: imagereader info FILE...\n"
    "\n"
    "Loads each file through the reader its extension names (PNG through\n"
    "libpng; any reader in turn when the extension is unknown) and prints its\n"
    "width, height, bits per pixel, bytes per line, channel masks and colour\n"
    "map. Exit code 1 when any file does not load.\n";

namespace {

// Tests the save bit alone: 15 & 2 is 2, giving "15 (loads and saves)", while 5 & 2 is 0, giving
// "5 (loads only)".
std::string CapabilityText(int capabilities) {
    const bool saves = (capabilities & kCapabilitySave) != 0;
    return std::to_string(capabilities) + (saves ? " (loads and saves)" : " (loads only)");
}

// `parsed` decides which arguments count: an unparsed text is printed raw and `option` is left
// alone, so nothing half-filled gets shown.
void PrintOption(size_t index, const std::string& text, bool parsed, const OptionText& option) {
    if (!parsed) {
        std::printf("    option %zu: \"%s\" (not a text this tool understands)\n", index, text.c_str());
        return;
    }
    std::printf("    option %zu: %-7s \"%s\"\n", index, KindName(option.kind), option.label.c_str());
    for (const OptionChoice& choice : option.choices) {
        // The quotes are added before padding, so they count towards the 26 columns; a longer
        // label is not cut but pushes its equals sign to the right.
        std::printf("        %-26s = %d\n", ("\"" + choice.label + "\"").c_str(), choice.value);
    }
}

}  // namespace

// Walks the plug-in's descriptor table rather than the catalogue, so that entries without a reader
// still get a line. The catalogue then supplies the capabilities and options for those that have
// one.
int FormatsCommand(const Tool& tool, const Args& args) {
    if (!args.empty()) return UsageError("formats", "takes no arguments");
    std::printf("plug-in: %s\n", tool.plugin.Path().c_str());
    const int count = tool.plugin.DescriptorCount();
    std::printf("%d descriptors\n", count);
    for (int i = 0; i < count; ++i) {
        const PluginDescriptor* d = tool.plugin.Descriptor(i);
        if (d == nullptr) {
            std::printf("%d  (no descriptor)\n", i);
            continue;
        }
        // A zero id in both words marks the end of the table. The entry is printed and the loop
        // goes on to `count`, so later entries would be listed too.
        if (d->ReaderGuid[0] == 0 && d->ReaderGuid[1] == 0) {
            std::printf("%d  (end of table)\n", i);
            continue;
        }
        std::printf("%d  %-4s %s (%s), by %s, version %u, reader %08X-%08X\n", i, d->Extension, d->Description.Text(),
                    d->Summary.Text(), d->Author.Text(), d->Version, d->ReaderGuid[0], d->ReaderGuid[1]);
        const FormatInfo* format = nullptr;
        // Matches on the stored descriptor index, not on the position in the catalogue, so the two
        // need not line up.
        for (const FormatInfo& f : tool.catalogue.Formats()) {
            if (f.index == i) format = &f;
        }
        if (format == nullptr) {
            std::printf("    (the plug-in gives no reader for it)\n");
            continue;
        }
        std::printf("    capabilities %s, record %u bytes, %zu option%s\n",
                    CapabilityText(format->capabilities).c_str(), format->recordSize, format->options.size(),
                    format->options.size() == 1 ? "" : "s");
        // Texts, flags and parsed options are parallel lists: entry `o` of each describes the same
        // option, and the size of `options` bounds all three.
        for (size_t o = 0; o < format->options.size(); ++o) {
            PrintOption(o, format->optionTexts[o], format->optionParsed[o], format->options[o]);
        }
    }
    return kExitOk;
}

// Checks every argument before loading anything, so a mistyped option gives a usage error without
// output for the files ahead of it.
int InfoCommand(const Tool& tool, const Args& args) {
    if (args.empty()) return UsageError("info", "needs at least one FILE");
    for (const std::string& arg : args) {
        if (!arg.empty() && arg[0] == '-') return UsageError("info", "unknown option '" + arg + "'");
    }
    // Shared by all files, so a reader is created once and reused. It must stay outside the loop:
    // each `image` hands its buffers back through its reader and has to be destroyed before the
    // set.
    ReaderSet readers(tool.plugin);
    int failures = 0;
    for (const std::string& path : args) {
        Image image;
        std::string error;
        // A failed file is reported and counted, and the remaining files are still tried.
        if (!LoadImage(tool.catalogue, readers, path, image, error)) {
            std::fprintf(stderr, "imagereader: %s: %s\n", path.c_str(), error.c_str());
            ++failures;
            continue;
        }
        const QmImageDescEx& f = image.format;
        std::printf(
            "%s: %s %dx%d, %d bits per pixel, %d bytes per line, masks red %08X green %08X blue %08X alpha %08X, ",
            path.c_str(), image.formatName.c_str(), f.Width, f.Height, f.BitsPerPixel, f.BytesPerLine, f.RedMask,
            f.GreenMask, f.BlueMask, f.AlphaMask);
        if (f.ColorMap != nullptr && f.ColorMapEntries > 0) {
            std::printf("colour map of %d entries, %d bytes each\n", f.ColorMapEntries, f.BytesPerColorEntry);
        } else {
            std::printf("no colour map\n");
        }
    }
    // With a single file the message above already says it all, so the total appears only for two
    // or more.
    if (failures > 0 && args.size() > 1) {
        std::fprintf(stderr, "imagereader: %d of %zu files did not load\n", failures, args.size());
    }
    return failures == 0 ? kExitOk : kExitFailure;
}
