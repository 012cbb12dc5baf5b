/*
 * Builds one common description of a BMP, TGA or PCX file from the codecs' own header readers.
 * Each function reads the header first, copies its fields over even when the file is refused, and
 * walks the pixel data for the rows it reaches only when the header was accepted. A refused file
 * therefore has rowsReached unset and does not count as truncated. Variant() words the finished
 * result for messages.
 */
#include "tool/stored/StoredImage.h"

#include <cstring>

#include <cctype>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/pcx/PcxCodec.h"
#include "codecs/tga/TgaCodec.h"

namespace {

// A null `name` means there is no name for the value, so its number is shown after `prefix`
// instead.
std::string OrNumber(const char* name, const std::string& prefix, uint64_t value) {
    return name != nullptr ? std::string(name) : prefix + std::to_string(value);
}

}  // namespace

std::string StoredImage::Variant() const {
    std::string out = header;
    if (format == "BMP") {
        // "40" becomes "40-byte header" and "V5" becomes "V5 header". The empty test comes before
        // header[0] is read, and the cast is there because isdigit must not be given a negative
        // char.
        const bool number = !header.empty() && std::isdigit(static_cast<unsigned char>(header[0]));
        out = header + (number ? "-byte header" : " header");
    }
    out += ", " + std::to_string(bitsPerPixel) + " bits per pixel";
    if (!compression.empty()) out += ", " + (compression == "none" ? std::string("uncompressed") : compression);
    return out;
}

StoredImage StoredBmp(const uint8_t* data, size_t size) {
    BmpHeader h;
    StoredImage s;
    s.format = "BMP";
    s.refusal = ReadBmpHeader(data, size, h);
    s.fileBytes = size;
    s.headerBytes = static_cast<int>(h.headerSize);
    s.header = OrNumber(BmpHeaderName(h.headerSize), "", h.headerSize);
    s.width = h.width;
    // A negative height is shown as its size. It is widened before the negation, because the
    // lowest 32-bit value has no positive counterpart in 32 bits.
    s.height = h.height < 0 ? -int64_t{h.height} : h.height;
    s.bitsPerPixel = h.bitCount;
    s.compression = OrNumber(BmpCompressionName(h), "compression ", h.compression);
    s.paletteEntries = static_cast<int64_t>(h.paletteEntries);
    s.origin = h.bottomUp ? "bottom-left" : "top-left";
    s.decodedBitsPerPixel = h.outBitsPerPixel;
    s.fourthByteAlpha = h.FourthByteAlpha();
    s.alpha = h.StoresAlpha();
    s.colourMapped = h.paletteEntries != 0;
    bool insideCode = false;
    if (s.refusal.Ok()) s.rowsReached = BmpRowsReached(data, size, h, &s.partOfNextRow, &insideCode);
    // Set only when the data reaches all rows; data that stops inside an earlier code shows in
    // rowsReached instead.
    s.codeCut = insideCode && s.rowsReached == static_cast<uint64_t>(h.outHeight);
    if (s.refusal.Ok() && !h.RunLength() && s.rowsReached == static_cast<uint64_t>(h.outHeight)) {
        // A 24-bit image 3 pixels wide has 12-byte rows, 3 bytes of them padding. With 2 rows
        // starting at 54, `end` is 78, and a 76-byte file lacks 2 padding bytes.
        const uint64_t end = h.rowsAt + h.rowStride * h.outHeight;
        if (size < end) s.paddingBytesMissing = end - size;
    }
    s.bottomRowFirst = h.bottomUp;
    s.emptyIsPaletteEntry0 = h.RunLength();
    s.bmp = h;
    return s;
}

StoredImage StoredTga(const uint8_t* data, size_t size) {
    TgaHeader h;
    StoredImage s;
    s.format = "TGA";
    s.refusal = ReadTgaHeader(data, size, h);
    s.fileBytes = size;
    const std::string number = "type " + std::to_string(h.imageType);
    s.header = !h.knownType                      ? number
               : h.kind == TgaKind::ColourMapped ? "colour-mapped, " + number
               : h.kind == TgaKind::TrueColour   ? "true-colour, " + number
                                                 : "grey, " + number;
    s.width = h.width;
    s.height = h.height;
    s.bitsPerPixel = h.pixelDepth;
    s.compression = !h.knownType ? number : h.runLength ? "run-length" : "none";
    s.paletteEntries = h.StoredColourMapEntries();
    s.origin = std::string(h.TopFirst() ? "top" : "bottom") + (h.RightToLeft() ? "-right" : "-left");
    s.decodedBitsPerPixel = static_cast<int>(8 * h.outputPixelBytes);
    s.grey = h.knownType && h.kind == TgaKind::Grey;
    s.colourMapped = h.knownType && h.kind == TgaKind::ColourMapped;
    s.alpha = h.StoresAlpha();
    // Older writers leave the fourth byte of 32-bit pixels 0, whatever the
    // descriptor says; the loader reads such pixels as opaque.
    s.fourthByteAlpha = h.knownType && (h.kind == TgaKind::ColourMapped ? h.colourMapEntryBits : h.pixelDepth) == 32 &&
                        h.kind != TgaKind::Grey;
    s.alphaType = TgaExtensionAlphaType(data, size);
    if (s.refusal.Ok()) s.rowsReached = TgaRowsReached(data, size, h, &s.partOfNextRow);
    // A footer whose signature stops short: the file was cut in it.
    for (size_t kept = kFooterSignatureBytes - 1; kept >= 8 && !s.footerCut; --kept) {
        // Tries the longest partial signature first, from one byte short of whole down to 8;
        // shorter tails do not count. The size test must come before the comparison, since `data +
        // size - kept` would otherwise point before the data.
        s.footerCut = size >= kept && std::memcmp(data + size - kept, kFooterSignature, kept) == 0;
    }
    s.bottomRowFirst = !h.TopFirst();
    s.tga = h;
    return s;
}

StoredImage StoredPcx(const uint8_t* data, size_t size) {
    PcxHeader h;
    StoredImage s;
    s.format = "PCX";
    s.refusal = ReadPcxHeader(data, size, h);
    s.fileBytes = size;
    s.header = "version " + std::to_string(h.version) + ", " + std::to_string(h.planes) +
               (h.planes == 1 ? " plane" : " planes");
    // The layout's size can be 0 or less when the window ends before it starts; it is then shown
    // as 0.
    s.width = h.layout.width > 0 ? h.layout.width : 0;
    s.height = h.layout.height > 0 ? h.layout.height : 0;
    s.bitsPerPixel = h.bitsPerPlane * h.planes;
    s.compression = h.RunLength() ? "run-length" : "none";
    s.decodedBitsPerPixel = h.layout.bitsPerPixel;
    s.colourMapped = h.HasColourMap();
    s.paletteEntries = h.StoredPaletteEntries();
    s.origin = "top-left";
    s.alpha = h.StoresAlpha();
    if (s.refusal.Ok()) s.rowsReached = PcxRowsReached(data, size, h, &s.partOfNextRow);
    s.headerPaletteOnly = s.refusal.Ok() && h.layout.bitsPerPixel == 8 && !h.endPalette;
    s.pcx = h;
    return s;
}
