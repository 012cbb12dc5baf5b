/*
 * Converts one input to one output and reports the outcome as a Conversion. Convert looks for an
 * existing output, loads the image, applies the strict checks, then takes ConvertToPng when the
 * target has no format and ConvertThroughPlugin when it has one. Both encode completely in memory
 * before Deliver writes, so a refused save never touches the output. ConvertFile wraps this and
 * sorts out failures that were really a signal or an output that appeared meanwhile.
 */
#include "tool/files/ConvertFile.h"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tool/stored/HeaderCauseText.h"
#include "tool/files/ConversionLoss.h"
#include "tool/files/InputFile.h"
#include "tool/files/LoadImage.h"
#include "tool/files/OutputFile.h"
#include "tool/files/OutputKind.h"
#include "tool/files/PngFile.h"
#include "tool/host/ReaderSet.h"

namespace {

// To standard output when `out` is "-", else through a temporary file,
// left there under `rules.stage`.
bool Deliver(const std::string& out, const uint8_t* bytes, size_t size, const ConvertRules& rules, StagedFile& staged,
             std::string& error) {
    // Neither `force` nor `stage` applies to standard output, and `staged` stays as it was.
    if (out == "-") return WriteStandardOutput(bytes, size, error);
    if (rules.stage) return StageOutputFile(out, bytes, size, rules.force, staged, error);
    return WriteOutputFile(out, bytes, size, rules.force, error);
}

// The default of 8 bits a channel serves the PNG path; the plug-in path passes the measured
// widths, which DefaultDepth receives.
SourceKind KindOf(const StoredImage& stored, bool opaque, const ChannelBits& bits = ChannelBits()) {
    SourceKind kind;
    kind.storedBits = stored.bitsPerPixel;
    kind.grey = stored.grey;
    kind.colourMapped = stored.colourMapped;
    kind.opaque = opaque;
    kind.redBits = bits.red;
    kind.greenBits = bits.green;
    kind.blueBits = bits.blue;
    return kind;
}

// `grey` starts from the stored flag, so a colour file whose pixels all happen to be grey does not
// count as grey, while one coloured pixel is enough to clear the flag of a grey file.
PngKind PngKindFor(const StoredImage& stored, const Rgba& rgba, size_t& colours) {
    bool opaque = true, grey = stored.grey;
    // Both answers can only go from true to false, so the scan ends once neither is left to
    // disprove.
    for (size_t i = 0; i < rgba.bytes.size() && (opaque || grey); i += 4) {
        const uint8_t* p = &rgba.bytes[i];
        opaque = opaque && p[3] == 255;
        grey = grey && p[0] == p[1] && p[1] == p[2];
    }
    // 257 is one more than a palette holds: a source without a colour map is passed as having too
    // many colours, without counting them.
    colours = stored.colourMapped ? DistinctColours(rgba.bytes.data(), rgba.bytes.size() / 4) : 257;
    return ChoosePngKind(KindOf(stored, opaque), grey, colours);
}

// A save the plug-in refused, where the image, not the options, is the cause.
std::string SaveRefusal(const Target& target, const Image& image, const std::string& error) {
    constexpr int kTgaMaxSide = 65535;  // its header holds 16-bit sizes
    const QmImageDescEx& f = image.format;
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

// Detail, warning and `staged` keep their defaults, so a failure never carries an output to
// commit.
Conversion Failure(ConvertResult result, const std::string& subject, const std::string& causeName,
                   const std::string& cause) {
    Conversion conversion;
    conversion.result = result;
    conversion.subject = subject;
    conversion.causeName = causeName;
    conversion.cause = cause;
    return conversion;
}

// The loaded image, or the reason there is nothing to convert.
bool LoadConvertible(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, uint64_t maxPixels,
                     const Target& target, Image& image, StoredImage& stored, Conversion& failure) {
    std::string cause, causeName;
    if (!LoadImageWithin(catalogue, readers, in, maxPixels, target.pngToSrgb, image, stored, cause, causeName,
                         target.storedAlpha)) {
        failure = Failure(ConvertResult::Failed, ShownName(in), causeName, cause);
        return false;
    }
    // A successful load does not mean the pixels can be walked. This has to come before the
    // conversion, where ToRgba and the other pixel code rely on the layout.
    const std::string layout = UnreadableLayout(image.format, image.data);
    if (!layout.empty()) {
        failure = Failure(ConvertResult::Failed, ShownName(in), "unreadable-layout",
                          "the loaded image has a layout the converter cannot read (" + layout + ")");
        return false;
    }
    return true;
}

Conversion ConvertToPng(const Image& image, const StoredImage& stored, const std::string& out,
                        const ConvertRules& rules, bool& keepsAlpha) {
    const Rgba rgba = ToRgba(image);
    size_t colours = 0;
    const PngKind kind = PngKindFor(stored, rgba, colours);
    // A palette of colours that are not all opaque is written with their alpha.
    keepsAlpha = kind != PngKind::Grey && kind != PngKind::Rgb;
    std::vector<uint8_t> png;
    std::string cause;
    if (!EncodePng(rgba.width, rgba.height, rgba.bytes.data(), kind, png, cause))
        return Failure(ConvertResult::Failed, out, "save-refused", cause);
    Conversion done;
    if (!Deliver(out, png.data(), png.size(), rules, done.staged, cause))
        return Failure(ConvertResult::Failed, out, "write-failed", cause);
    done.result = ConvertResult::Converted;
    // `colours` is a real count only for colour-mapped sources, so it is named for the palette
    // kind alone.
    done.detail =
        " -> PNG " + std::string(PngKindName(kind)) +
        (kind == PngKind::Palette ? " of " + std::to_string(colours) + (colours == 1 ? " colour" : " colours") : "");
    return done;
}

// Run-length coding offered only at a lower depth (BMP's RLE8) quantizes
// an image of more colours than that depth holds: the user must ask for
// the depth, knowing it.
std::string LossyRunLength(const Target& target, const Image& image, int kept, const OptionValues& options) {
    // An empty result means no objection. One can arise only for --rle without --depth, and only
    // when ChooseOptions moved the depth away from `kept`, the one picked to suit the source.
    const int option = target.format->FindOption(OptionText::Kind::Enum);
    if (!target.rle || !target.depth.empty() || option < 0 || options[option] == kept) return "";
    const OptionText& depthOption = target.format->options[option];
    const OptionChoice* chosen = ChoiceOfValue(depthOption, options[option]);
    constexpr size_t kPaletteSize = 256;
    // With 256 colours or fewer the palette holds them all, so the lower depth costs nothing and
    // the save may go on.
    if (chosen == nullptr || !IsRunLengthChoice(*chosen) || DistinctRgb(ToRgba(image), kPaletteSize) <= kPaletteSize)
        return "";
    // The advice names the plain depth because --rle stands beside it in the suggested command;
    // the run-length choice's own value is the fallback.
    const OptionChoice* plain = PlainChoiceOf(depthOption, *chosen);
    const std::string depth = std::to_string(plain != nullptr ? plain->value : chosen->value);
    return target.name + " compresses only as \"" + chosen->label +
           "\", and the image has more than 256 colours: " + "give --depth " + depth +
           " --rle to quantize it to 256 colours (lossy), or leave out --rle";
}

// A run-length save refused where the same save without run-length coding
// succeeds: the packets would pass the encoders' bound of 133% of the
// plain bytes (noisy rows, or rows of one or two pixels).
bool RunLengthOverBound(ReaderSet& readers, const Image& image, const Target& target, const OptionValues& options) {
    // Finds the cause by experiment: the copy of the options gets run-length coding switched off,
    // and the image is saved once more with it.
    OptionValues plain = options;
    const int rleOption = target.format->FindOption(OptionText::Kind::Boolean);
    const int depthOption = target.format->FindOption(OptionText::Kind::Enum);
    // A separate on/off option is simply cleared. Without one, the coding is part of the depth
    // choice, which has to be swapped for its plain counterpart.
    if (rleOption >= 0) {
        plain[rleOption] = 0;
    } else if (depthOption >= 0) {
        // BMP's "8 bit RLE8 compression": the plain choice it extends.
        const OptionText& option = target.format->options[depthOption];
        const OptionChoice* chosen = ChoiceOfValue(option, options[depthOption]);
        const OptionChoice* plainChoice =
            chosen != nullptr && IsRunLengthChoice(*chosen) ? PlainChoiceOf(option, *chosen) : nullptr;
        // The depth in use has no run-length coding to take away, so the refusal must have another
        // cause.
        if (plainChoice == nullptr) return false;
        plain[depthOption] = plainChoice->value;
    } else {
        return false;
    }
    // Only success matters here; the block and the error text are thrown away.
    SavedBlock block;
    std::string ignored;
    return SaveImage(*target.format, readers, image, plain, block, ignored);
}

// The order matters: options first, then the save into memory, then the loss, and the write last.
// `keepsAlpha` is an output for the caller as well, which needs it for its own warning.
Conversion ConvertThroughPlugin(ReaderSet& readers, const Image& image, const StoredImage& stored,
                                const std::string& out, const Target& target, const ConvertRules& rules,
                                bool& keepsAlpha) {
    OptionValues options = target.options;
    std::string cause;
    const ChannelBits sourceBits = SourceChannelBits(image);
    const int depthOption = target.format->FindOption(OptionText::Kind::Enum);
    // When the user gave a depth, `target.options` are used as they stand. Otherwise the depth
    // depends on the source, which is known only now that it is loaded.
    if (target.depth.empty()) {
        const int option = depthOption;
        const int kept = option < 0 ? 0
                                    : DefaultDepth(target.format->options[option],
                                                   KindOf(stored, sourceBits.alpha == 0, sourceBits));
        if (!ChooseOptions(*target.format, readers, target.depth, target.rle, kept, options, cause))
            return Failure(ConvertResult::Failed, out, "save-refused", cause);
        const std::string lossy = LossyRunLength(target, image, kept, options);
        // Refused rather than Failed, since the command line has to change; nothing has been
        // encoded yet.
        if (!lossy.empty()) return Failure(ConvertResult::Refused, out, "needs-depth", lossy);
    }
    SavedBlock block;
    if (!SaveImage(*target.format, readers, image, options, block, cause, &keepsAlpha)) {
        // The trial save runs only after a refusal under --rle, so a conversion that works pays
        // for one save.
        if (target.rle && RunLengthOverBound(readers, image, target, options)) {
            cause = "its run-length data would take more than 133% of the plain bytes, which " + target.name +
                    " saves refuse; leave out --rle";
            return Failure(ConvertResult::Failed, out, "run-length-bound", cause);
        }
        return Failure(ConvertResult::Failed, out, "save-refused", SaveRefusal(target, image, cause));
    }
    // This has to follow the save, which fills in `keepsAlpha`. An opaque 5-6-5 source at depth 16
    // gives "6-bit green to 5 bits"; a format without a depth option reports no loss.
    const std::string lost =
        depthOption < 0 ? "" : ConversionLoss(image, sourceBits, OutputChannelsOf(options[depthOption], keepsAlpha));
    // Checked ahead of Deliver, so under `strict` a lossy result is neither written nor staged.
    if (!lost.empty() && rules.strict)
        return Failure(ConvertResult::Failed, out, "lossy", "lossy: " + lost + " (--strict)");
    Conversion done;
    if (!Deliver(out, block.Bytes(), block.Length(), rules, done.staged, cause))
        return Failure(ConvertResult::Failed, out, "write-failed", cause);
    done.result = ConvertResult::Converted;
    if (!lost.empty())
        done.warning =
            out + ": lossy: " + lost + " (" + target.name + ", " + DescribeOptions(*target.format, options) + ")";
    done.detail = " -> " + target.name + " (" + DescribeOptions(*target.format, options) + "), " +
                  std::to_string(block.Length()) + " bytes";
    return done;
}

Conversion Convert(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, const std::string& out,
                   const Target& target, const ConvertRules& rules) {
    std::error_code ec;
    // With `ec`, exists answers false on an error instead of throwing, and the trouble then
    // surfaces at the write. This early look only saves work: an output created later is left to
    // the write to detect.
    if (!rules.force && out != "-" && std::filesystem::exists(out, ec))
        return Failure(ConvertResult::OutputExists, out, "exists", kAlreadyExists);
    Image image;
    StoredImage stored;
    Conversion failure;
    if (!LoadConvertible(catalogue, readers, in, rules.maxPixels, target, image, stored, failure)) return failure;
    // The strict checks come before any encoding, and the first that applies supplies the cause.
    // Without `strict` the conversion goes on.
    if (rules.strict && stored.Truncated())
        return Failure(ConvertResult::Failed, ShownName(in), "truncated", TruncationText(stored) + " (--strict)");
    if (rules.strict && stored.headerPaletteOnly)
        return Failure(ConvertResult::Failed, ShownName(in), "header-palette",
                       HeaderPaletteText(stored) + " (--strict)");
    if (rules.strict && !ShortEndText(stored).empty())
        return Failure(ConvertResult::Failed, ShownName(in), "cut-short", ShortEndText(stored) + " (--strict)");
    if (rules.strict && !image.loadWarning.empty())
        return Failure(ConvertResult::Failed, ShownName(in), "warned", image.loadWarning + " (--strict)");
    bool keepsAlpha = false;
    Conversion done = target.format == nullptr
                          ? ConvertToPng(image, stored, out, rules, keepsAlpha)
                          : ConvertThroughPlugin(readers, image, stored, out, target, rules, keepsAlpha);
    if (done.result != ConvertResult::Converted) return done;
    // Both converters begin their detail with " -> ", so the source text joins it without a
    // separator.
    done.detail = SourceText(image, stored) + done.detail;
    const QmImageDescEx& f = image.format;
    const bool indexed = f.ColorMap != nullptr && f.BitsPerPixel <= 8;
    std::string warning = LossText(stored, EmptyPixelsText(stored, indexed, keepsAlpha && f.AlphaMask != 0));
    // The loader's warning is used only when the stored data gave none; the two are not combined.
    if (warning.empty()) warning = image.loadWarning;
    if (!warning.empty()) warning = ShownName(in) + ": " + warning;
    // The input's warning comes first and the output's loss goes on a line of its own.
    // `done.warning` already starts with the output's name, which is why only the input's part got
    // a prefix above.
    if (!done.warning.empty()) warning += (warning.empty() ? "" : "\n") + done.warning;
    done.warning = warning;
    return done;
}

}  // namespace

Conversion ConvertFile(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, const std::string& out,
                       const Target& target, const ConvertRules& rules) {
    Conversion conversion = Convert(catalogue, readers, in, out, target, rules);
    // Deliver reports failure as text alone, so an output that already exists is recognised by
    // comparing with kAlreadyExists. The wording used by the writers and this constant must stay
    // the same.
    if (conversion.result == ConvertResult::Converted) return conversion;
    // An output that appeared while this one was written: another writer won.
    if (!rules.force && out != "-" && conversion.cause == kAlreadyExists) {
        conversion.result = ConvertResult::OutputExists;
        conversion.causeName = "exists";
    } else if (InterruptSignal() != 0) {
        // A read or write cut off by a signal surfaces as an ordinary error, so the flag overrides
        // whatever result and cause name the failing step gave. The cause text is kept.
        conversion.result = ConvertResult::Interrupted;
        conversion.causeName = "interrupted";
    }
    return conversion;
}
