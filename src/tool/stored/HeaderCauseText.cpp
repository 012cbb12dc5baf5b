/*
 * Puts into sentences why an image was refused and what is missing from one that was cut short.
 * The refusal's cause indexes kCauses, whose entry holds a short name and a function that builds
 * the sentence from the header's fields; a compile-time check keeps that indexing right.
 * RefusalText prefers this sentence to the one for the decode status. LossText joins separate
 * notes on missing rows, a short end and the header palette, where an empty string means nothing
 * to report.
 */
#include "tool/stored/HeaderCauseText.h"

#include <cstdio>
#include <iterator>

#include "plugin/Records.h"
#include "tool/stored/PluginStatusText.h"

namespace {

std::string Hex(uint32_t value) {
    // Room for eight digits and the terminator: 0xFF00 becomes "0000FF00".
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// 64 bits hold signed and unsigned 32-bit header fields alike, so a negative height keeps its sign
// and a large unsigned width does not turn negative.
std::string N(int64_t value) { return std::to_string(value); }

// Uses the largest unit that divides the limit exactly, so nothing is rounded: a limit of 1.5 GiB
// would read "1536 MiB".
std::string LimitText() {
    constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
    if (kMaxDecodedBytes % kGiB == 0) return std::to_string(kMaxDecodedBytes / kGiB) + " GiB";
    if (kMaxDecodedBytes % kMiB == 0) return std::to_string(kMaxDecodedBytes / kMiB) + " MiB";
    return std::to_string(kMaxDecodedBytes) + " bytes";
}

std::string Masks(const BmpHeader& h) {
    const ChannelMasks& m = h.masks;
    return "BMP bit-field masks " + Hex(m.red) + ", " + Hex(m.green) + ", " + Hex(m.blue) + ", " + Hex(m.alpha);
}

// For RLE8 and RLE4 the depth is part of the sentence, as in "BMP with RLE8 data at 4 bits per
// pixel", because there the pairing of the two matters and not the compression alone.
std::string CompressionText(const StoredImage& s) {
    if (s.compression == "RLE8" || s.compression == "RLE4")
        return "BMP with " + s.compression + " data at " + N(s.bitsPerPixel) + " bits per pixel";
    if (s.compression == "JPEG" || s.compression == "PNG") return "BMP with " + s.compression + " data inside";
    return "BMP with " + s.compression + " compression is not read";
}

std::string DepthText(const StoredImage& s) {
    // The colour map is asked about first, so an image flagged both colour-mapped and grey is
    // called colour-mapped.
    const std::string kind = s.colourMapped ? "colour-mapped" : s.grey ? "grey" : "true-colour";
    return kind + " TGA at " + N(s.bitsPerPixel) + " bits per pixel is not read";
}

// The text is a plain function pointer, so the lambdas in the table must capture nothing; that
// also lets the table be constexpr and be checked while compiling.
struct CauseEntry {
    DecodeCause cause;
    const char* name;
    std::string (*text)(const StoredImage&);
};

// One sentence for each cause a header reader gives, in the causes' order.
constexpr CauseEntry kCauses[] = {
    {DecodeCause::kNone, "none", [](const StoredImage&) { return std::string(); }},
    {DecodeCause::kNotThisFormat, "not-this-format",
     [](const StoredImage& s) {
         // A non-zero needed means the file was too short to judge: a 10-byte file read as TGA
         // gives "10 of 18 bytes". Otherwise the general status sentence serves.
         if (s.refusal.needed != 0)
             return "file is shorter than a " + s.format + " header (" + N(s.refusal.held) + " of " +
                    N(s.refusal.needed) + " bytes)";
         return DecodeStatusText(kDecodeUnsupported, s.format);
     }},
    {DecodeCause::kTooShort, "too-short",
     [](const StoredImage& s) {
         return DecodeStatusText(kDecodeTruncated, s.format) + ": " + N(s.refusal.held) +
                " bytes, where its header asks for " + N(s.refusal.needed);
     }},
    {DecodeCause::kRunLengthTooShort, "run-length-too-short",
     [](const StoredImage& s) {
         return "its " + N(s.refusal.held) + " bytes of run-length data cannot hold a " + N(s.width) + " × " +
                N(s.height) + " image";
     }},
    {DecodeCause::kHeaderSize, "header-size",
     [](const StoredImage& s) { return "BMP header size " + N(s.bmp.headerSize) + " is not read"; }},
    {DecodeCause::kBitCount, "bit-count",
     [](const StoredImage& s) { return "BMP bit count " + N(s.bitsPerPixel) + " is not read"; }},
    {DecodeCause::kCompression, "compression", CompressionText},
    {DecodeCause::kMaskRoom, "mask-room",
     [](const StoredImage& s) {
         return "BMP pixel offset " + N(s.bmp.pixelOffset) + " leaves no room for the bit-field masks";
     }},
    {DecodeCause::kMaskOverlap, "mask-overlap", [](const StoredImage& s) { return Masks(s.bmp) + " overlap"; }},
    {DecodeCause::kMaskNotOneRun, "mask-not-one-run",
     [](const StoredImage& s) { return Masks(s.bmp) + ": one is not a single run of bits"; }},
    {DecodeCause::kMaskAboveBitCount, "mask-above-bit-count",
     [](const StoredImage& s) { return Masks(s.bmp) + " reach above the " + N(s.bitsPerPixel) + " bits of a pixel"; }},
    {DecodeCause::kNoColourMask, "no-colour-mask",
     [](const StoredImage&) { return std::string("BMP bit-field masks for red, green and blue are all 0"); }},
    {DecodeCause::kPixelOffset, "pixel-offset",
     [](const StoredImage& s) {
         return "BMP pixels start at byte " + N(s.bmp.pixelOffset) + ", past the end of the file (" + N(s.fileBytes) +
                " bytes)";
     }},
    {DecodeCause::kNegativeWidth, "negative-width",
     [](const StoredImage& s) { return "BMP width " + N(s.bmp.width) + " is negative"; }},
    {DecodeCause::kHeightWithoutSize, "height-without-size",
     [](const StoredImage& s) { return "BMP height " + N(s.bmp.height) + " has no positive counterpart"; }},
    {DecodeCause::kRunLengthWidthZero, "run-length-width-zero",
     [](const StoredImage&) { return std::string("BMP run-length image of width 0"); }},
    {DecodeCause::kImageType, "image-type",
     [](const StoredImage& s) { return "TGA image type " + N(s.tga.imageType) + " is not read"; }},
    {DecodeCause::kPixelDepth, "pixel-depth",
     [](const StoredImage& s) { return "TGA pixel depth " + N(s.bitsPerPixel) + " is not read"; }},
    {DecodeCause::kDepthForType, "depth-for-type", DepthText},
    {DecodeCause::kNoColourMap, "no-colour-map",
     [](const StoredImage&) { return std::string("colour-mapped TGA without a colour map"); }},
    {DecodeCause::kPlaneLayout, "plane-layout",
     [](const StoredImage& s) {
         return "PCX with " + N(s.pcx.planes) + " planes of " + N(s.pcx.bitsPerPlane) +
                (s.pcx.bitsPerPlane == 1 ? " bit" : " bits") + " is not read";
     }},
    {DecodeCause::kNoPlanes, "no-planes",
     [](const StoredImage&) { return std::string("PCX with 0 planes is not read"); }},
    {DecodeCause::kPlaneBits, "plane-bits",
     [](const StoredImage& s) { return "PCX with 1 plane of " + N(s.pcx.bitsPerPlane) + " bits is not read"; }},
    {DecodeCause::kLineBytes, "line-bytes",
     [](const StoredImage& s) {
         return "PCX bytes per line " + N(s.pcx.bytesPerLine) + " is shorter than a row of " + N(s.pcx.layout.width) +
                " pixels at " + N(s.pcx.bitsPerPlane) + " bits";
     }},
    {DecodeCause::kWindow, "window",
     [](const StoredImage& s) {
         const PcxHeader& h = s.pcx;
         return "PCX window (" + N(h.xMin) + ", " + N(h.yMin) + ") to (" + N(h.xMax) + ", " + N(h.yMax) +
                ") ends before it starts";
     }},
    {DecodeCause::kOverSizeLimit, "over-size-limit",
     [](const StoredImage& s) {
         // The limit applies to decoded bytes, so the decoded depth counts; the stored depth
         // stands in when the decoded one is 0.
         const int bits = s.decodedBitsPerPixel != 0 ? s.decodedBitsPerPixel : s.bitsPerPixel;
         // Whole bytes can be shown as a product, 24 bits as "× 3 bytes"; a depth such as 4 bits
         // needs the other wording.
         if (bits % 8 == 0)
             return N(s.width) + " × " + N(s.height) + " × " + N(bits / 8) + " bytes is over the " + LimitText() +
                    " limit";
         return "a " + N(s.width) + " × " + N(s.height) + " image at " + N(bits) + " bits per pixel is over the " +
                LimitText() + " limit";
     }},
};

// Entry i must hold the cause of value i, since Find indexes without comparing causes. The count
// catches a cause missing at the end, which the loop alone would not notice.
constexpr bool EveryCauseInOrder() {
    for (size_t i = 0; i < std::size(kCauses); ++i) {
        if (static_cast<size_t>(kCauses[i].cause) != i) return false;
    }
    return std::size(kCauses) == kHeaderCauseCount;
}
static_assert(EveryCauseInOrder(), "every cause a header reader gives needs its sentence, in order");

// Null for a value beyond the table, so callers must test the result before using it.
const CauseEntry* Find(DecodeCause cause) {
    const size_t index = static_cast<size_t>(cause);
    return index < std::size(kCauses) ? &kCauses[index] : nullptr;
}

}  // namespace

const char* CauseName(DecodeCause cause) {
    const CauseEntry* entry = Find(cause);
    return entry != nullptr ? entry->name : "unknown";
}

// Not an entry of kCauses, so CauseName does not return it.
const char* const kEmptyImageName = "empty-image";

std::string NoPixelsText(int64_t width, int64_t height) {
    return "the image is " + N(width) + " × " + N(height) + " pixels: it holds no picture";
}

// Empty both for no refusal and for a cause the table does not hold.
std::string CauseText(const StoredImage& stored) {
    const CauseEntry* entry = Find(stored.refusal.cause);
    return entry != nullptr ? entry->text(stored) : "";
}

// The header's refusal comes first because its sentence carries the actual numbers. The stored
// variant is added only to an unsupported status, and only when a header description was read.
std::string RefusalText(const StoredImage& stored, int status) {
    // A missing signature tells no more than the status sentence; a file
    // too short to hold one does.
    const DecodeResult& r = stored.refusal;
    if (!r.Ok() && (r.cause != DecodeCause::kNotThisFormat || r.needed != 0)) return CauseText(stored);
    const std::string sentence = DecodeStatusText(status, stored.format);
    if (status != kDecodeUnsupported || stored.header.empty()) return sentence;
    return sentence + " (" + stored.format + " " + stored.Variant() + ")";
}

// Rows are missing at the end stored last: a file that starts with the bottom row lacks its top.
const char* MissingEdge(const StoredImage& stored) { return stored.bottomRowFirst ? "top" : "bottom"; }

// With 4 of 10 rows reached, top row first, part of the next row present and empty as "black", the
// result is "its data ends after 4 of 10 rows; the bottom 6 rows are empty (black), the highest of
// them only in part". The count of missing rows includes the partial one.
std::string TruncationText(const StoredImage& stored, const std::string& empty) {
    if (!stored.Truncated()) return "";
    const int64_t height = stored.height;
    const int64_t reached = static_cast<int64_t>(*stored.rowsReached);
    // rowsReached is dereferenced just above without a test of its own; the early return on
    // Truncated() has to cover the case where it holds no value.
    const int64_t missing = height - reached;
    const bool part = stored.partOfNextRow;
    const std::string edge = MissingEdge(stored);
    const std::string what = empty.empty() ? "" : " (" + empty + ")";
    const std::string text = reached > 0 ? "its data ends after " + N(reached) + " of " + N(height) + " rows; "
                             : part      ? "its data ends inside its first row; "
                                         : "its data ends before its first row; ";
    // A single missing row needs singular wording, and in an image of height 1 it has no edge to
    // be named by.
    if (missing == 1)
        return text + (height == 1 ? "the row is " : "the " + edge + " row is ") + (part ? "partly empty" : "empty") +
               what;
    // The row the data ends in lies next to the rows it reaches.
    const std::string inPart = !part                   ? ""
                               : stored.bottomRowFirst ? ", the lowest of them only in part"
                                                       : ", the highest of them only in part";
    const std::string rows =
        missing == height ? "all " + N(height) + " rows" : "the " + edge + " " + N(missing) + " rows";
    return text + rows + " are empty" + what + inPart;
}

// The palette is tested before alpha, because an empty pixel in an indexed image is index 0 and
// takes that entry's colour.
const char* EmptyPixelsText(const StoredImage& stored, bool indexed, bool keepsAlpha) {
    if (stored.emptyIsPaletteEntry0 || indexed) return "palette entry 0";
    return keepsAlpha ? "transparent" : "black";
}

std::string HeaderPaletteText(const StoredImage& stored) {
    if (!stored.headerPaletteOnly) return "";
    return "its colours come from the 16-entry header palette (no 256-colour palette ends the file)";
}

// Reports one defect at most, in this order: padding, footer, last code. Each sentence says that
// no pixel is lost, which sets these apart from TruncationText.
std::string ShortEndText(const StoredImage& stored) {
    if (stored.paddingBytesMissing != 0)
        return "the file ends " + N(static_cast<int64_t>(stored.paddingBytesMissing)) +
               (stored.paddingBytesMissing == 1 ? " byte" : " bytes") +
               " short of its last row's padding (every pixel is there)";
    if (stored.footerCut) return "its TGA 2 footer is cut short (every pixel is there)";
    if (stored.codeCut) return "its run-length data stops inside its last code (every pixel is there)";
    return "";
}

std::string LossText(const StoredImage& stored, const std::string& empty) {
    std::string text = TruncationText(stored, empty);
    const std::string end = ShortEndText(stored);
    // The separator goes in only when text precedes it, so a lone note does not start with "; ".
    if (!end.empty()) text += (text.empty() ? "" : "; ") + end;
    const std::string palette = HeaderPaletteText(stored);
    if (!palette.empty()) text += (text.empty() ? "" : "; ") + palette;
    return text;
}
