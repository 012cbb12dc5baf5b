/*
 * Converts one image file into another format in a single pass. The source is loaded and vetted
 * first, then a truncated source is either refused or noted, and only after that does control
 * split: a target without a format goes to the PNG encoder, any other to a plug-in save. Both
 * routes build the whole output in memory before the shared delivery step, so a failed encode or
 * save writes nothing. Inner steps report a bare cause and the caller puts the file name in front
 * of it.
 */
#include "tools/ConvertFile.h"

#include <cstdint>
#include <vector>

#include "tools/CauseText.h"
#include "tools/InputFile.h"
#include "tools/LoadImage.h"
#include "tools/OutputFile.h"
#include "tools/OutputKind.h"
#include "tools/PngFile.h"

namespace {

// To standard output when `out` is "-", else through a temporary file.
bool Deliver(const std::string& out, const uint8_t* bytes, size_t size, bool force, std::string& error) {
    if (out == "-") return WriteStandardOutput(bytes, size, error);
    return WriteOutputFile(out, bytes, size, force, error);
}

// Opacity is a parameter because each route finds it its own way: the PNG route from its RGBA
// pixels, the plug-in route from the loaded image.
SourceKind KindOf(const StoredImage& stored, bool opaque) {
    SourceKind kind;
    kind.storedBits = stored.bitsPerPixel;
    kind.grey = stored.grey;
    kind.colourMapped = stored.colourMapped;
    kind.opaque = opaque;
    return kind;
}

PngKind PngKindFor(const StoredImage& stored, const Rgba& rgba, size_t& colours) {
    // Pixels can only take these properties away. A source not stored as grey starts with `grey`
    // false, even if its pixels all turn out grey.
    bool opaque = true, grey = stored.grey;
    // Stops as soon as both answers are no; a fully opaque or fully grey image is read to the end.
    for (size_t i = 0; i < rgba.bytes.size() && (opaque || grey); i += 4) {
        const uint8_t* p = &rgba.bytes[i];
        opaque = opaque && p[3] == 255;
        grey = grey && p[0] == p[1] && p[1] == p[2];
    }
    // A PNG palette holds at most 256 entries, so 257 says "too many" for a source without a
    // colour map and saves counting its colours.
    colours = stored.colourMapped ? DistinctColours(rgba.bytes.data(), rgba.bytes.size() / 4) : 257;
    return ChoosePngKind(KindOf(stored, opaque), grey, colours);
}

// A save the plug-in refused, where the image, not the options, is the cause.
std::string SaveRefusal(const Target& target, const Image& image, const std::string& error) {
    constexpr int kTgaMaxSide = 65535;  // its header holds 16-bit sizes
    const QmImageDescEx& f = image.format;
    // Looked at only after a save has failed, so it changes the message and not the outcome. A
    // side of 65535 keeps the plug-in's own text; 65536 gets this one.
    if (target.name == "TGA" && (f.Width > kTgaMaxSide || f.Height > kTgaMaxSide))
        return "TGA holds at most 65535 × 65535 pixels; the image is " + std::to_string(f.Width) + " × " +
               std::to_string(f.Height);
    return error;
}

// "BMP 7x5 24-bit grey": the source as the conversion's detail names it.
std::string SourceText(const Image& image, const StoredImage& stored) {
    return image.formatName + " " + std::to_string(image.format.Width) + "x" + std::to_string(image.format.Height) +
           " " + std::to_string(stored.bitsPerPixel) + "-bit" + (stored.grey ? " grey" : "");
}

// The loaded image, or the reason there is nothing to convert.
bool LoadConvertible(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, Image& image,
                     StoredImage& stored, std::string& error) {
    std::string cause;
    if (!LoadImage(catalogue, readers, in, image, stored, cause)) {
        error = ShownName(in) + ": " + cause;
        return false;
    }
    // One zero side is enough to refuse: 0 × 5 has no pixels either.
    if (image.format.Width == 0 || image.format.Height == 0) {
        error = ShownName(in) + ": the image is " + std::to_string(image.format.Width) + " × " +
                std::to_string(image.format.Height) + " pixels; there is nothing to convert";
        return false;
    }
    // An empty text means the layout can be read. Checking here covers both routes before either
    // of them reads pixels.
    const std::string layout = UnreadableLayout(image.format, image.data);
    if (!layout.empty()) {
        error = ShownName(in) + ": the loaded image has a layout the converter cannot read (" + layout + ")";
        return false;
    }
    return true;
}

bool ConvertToPng(const Image& image, const StoredImage& stored, const std::string& out, bool force,
                  std::string& detail, std::string& error) {
    const Rgba rgba = ToRgba(image);
    size_t colours = 0;
    const PngKind kind = PngKindFor(stored, rgba, colours);
    std::vector<uint8_t> png;
    std::string cause;
    // Delivery runs only if encoding succeeded, so `cause` belongs to whichever of the two steps
    // failed first.
    if (!EncodePng(rgba.width, rgba.height, rgba.bytes.data(), kind, png, cause) ||
        !Deliver(out, png.data(), png.size(), force, cause)) {
        error = out + ": " + cause;
        return false;
    }
    // The count is shown for a palette only, since for other kinds it may be the 257 placeholder.
    detail =
        " -> PNG " + std::string(PngKindName(kind)) +
        (kind == PngKind::Palette ? " of " + std::to_string(colours) + (colours == 1 ? " colour" : " colours") : "");
    return true;
}

bool ConvertThroughPlugin(ReaderSet& readers, const Image& image, const StoredImage& stored, const std::string& out,
                          const Target& target, bool force, std::string& detail, std::string& error) {
    // A working copy: the target is const, and the depth choice below may differ from one source
    // image to the next.
    OptionValues options = target.options;
    std::string cause;
    // With a depth given, the target's options are used as they stand. An empty one lets the
    // source's own kind suggest the depth.
    if (target.depth.empty()) {
        const int option = target.format->FindOption(OptionText::Kind::Enum);
        // A negative index means the format has no enumeration, so 0 is passed and the option list
        // is not indexed.
        const int kept = option < 0 ? 0 : DefaultDepth(target.format->options[option], KindOf(stored, Opaque(image)));
        if (!ChooseOptions(*target.format, readers, target.depth, target.rle, kept, options, cause)) {
            error = out + ": " + cause;
            return false;
        }
    }
    SavedBlock block;
    if (!SaveImage(*target.format, readers, image, options, block, cause)) {
        error = out + ": " + SaveRefusal(target, image, cause);
        return false;
    }
    if (!Deliver(out, block.Bytes(), block.Length(), force, cause)) {
        error = out + ": " + cause;
        return false;
    }
    // Describes the working copy, so the text shows the values the save was given, including a
    // depth chosen above.
    detail = " -> " + target.name + " (" + DescribeOptions(*target.format, options) + "), " +
             std::to_string(block.Length()) + " bytes";
    return true;
}

}  // namespace

bool ConvertFile(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, const std::string& out,
                 const Target& target, bool force, bool strict, std::string& detail, std::string& warning,
                 std::string& error) {
    Image image;
    StoredImage stored;
    if (!LoadConvertible(catalogue, readers, in, image, stored, error)) return false;
    // Settled before anything is written, so a strict refusal leaves no output behind. The warning
    // is set ahead of the conversion and remains set if that then fails.
    if (stored.Truncated()) {
        const std::string truncation = ShownName(in) + ": " + TruncationText(stored);
        if (strict) {
            error = truncation + " (--strict)";
            return false;
        }
        warning = truncation + "; the rest is black";
    }
    std::string to;
    const bool ok = target.format == nullptr
                        ? ConvertToPng(image, stored, out, force, to, error)
                        : ConvertThroughPlugin(readers, image, stored, out, target, force, to, error);
    // The second half brings its own leading space: "BMP 7x5 24-bit" plus " -> PNG ..." joins
    // without a separator. On failure `detail` is left as it was.
    if (ok) detail = SourceText(image, stored) + to;
    return ok;
}
