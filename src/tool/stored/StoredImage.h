#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "codecs/bmp/BmpHeader.h"
#include "codecs/pcx/PcxHeader.h"
#include "codecs/tga/TgaHeader.h"

// The colour chunks a PNG declares before its pixels.
struct PngColourChunks {
    uint32_t gamma = 0;           // gAMA's value (gamma × 100000); 0 when absent
    bool chromaticities = false;  // cHRM
    int srgbIntent = -1;          // sRGB's rendering intent, 0-3; -1 when absent
    bool iccProfile = false;      // iCCP, named `iccName`
    std::string iccName;
};

// What a file stores, as its own header tells it: for `info`, for the
// messages of a refused load and for the depth a conversion keeps. For BMP,
// TGA and PCX the plug-in's own header readers say it.
struct StoredImage {
    std::string format;  // "BMP", "TGA", "PCX", "PNG"
    int64_t width = 0;
    int64_t height = 0;
    std::string
        header;  // BMP "core", "40", "V4", "V5"...; TGA its type; PCX "version 5, 3 planes"; PNG its colour type
    int headerBytes = 0;          // BMP only: the header's size field
    int bitsPerPixel = 0;         // as stored: a 4-bit BMP is 4, an RGB PNG 24
    int decodedBitsPerPixel = 0;  // as the plug-in decodes it, once its header reader knows
    std::string compression;      // "none", "RLE8", "RLE4", "bit fields", "JPEG", "run-length", "deflate"...
    int64_t paletteEntries = 0;
    std::string origin;  // the corner of the first stored pixel: "bottom-left", "top-left"...
    bool alpha = false;  // an alpha channel is stored (a 32-bit BMP's fourth byte counts)
    bool grey = false;
    bool colourMapped = false;
    // An uncompressed 32-bit BMP: its fourth byte is alpha to the plug-in,
    // though most writers leave it 0.
    bool fourthByteAlpha = false;
    // TGA: the extension area's attributes type (0 no alpha, 1 and 2
    // undefined, 3 alpha, 4 premultiplied), -1 without one.
    int alphaType = -1;

    // Why the plug-in's decoder refuses the file, as its header reader finds,
    // and that reader's fields for the format read (the others stay empty).
    DecodeResult refusal;
    uint64_t fileBytes = 0;
    BmpHeader bmp;
    TgaHeader tga;
    PcxHeader pcx;
    PngColourChunks png;
    // Stored rows the data reaches: fewer than `height` when run-length
    // data ends before the image does, as the decoder's own walk finds.
    // Unknown unless the format's header reader tells it, and unknown is
    // not cut.
    std::optional<uint64_t> rowsReached;
    bool partOfNextRow = false;  // the data ends inside the row after those
    bool Truncated() const {
        return refusal.Ok() && rowsReached.has_value() && static_cast<int64_t>(*rowsReached) < height;
    }
    // Loaded with width or height 0: the plug-in takes it, but there is no
    // picture, and the tool refuses it.
    bool noPixels = false;
    // The file stores its bottom row first, so a short file misses the top.
    bool bottomRowFirst = false;
    // Pixels no data reaches: zero bytes, or (BMP run-length) palette entry 0.
    bool emptyIsPaletteEntry0 = false;
    // An 8-bit PCX without its end palette: the decoder takes the 16 header
    // colours and black for the rest.
    bool headerPaletteOnly = false;
    // Cut where no pixel is lost: bytes of the last rows' padding missing
    // from a BMP, or the end of a TGA 2 footer.
    uint64_t paddingBytesMissing = 0;
    bool footerCut = false;
    bool codeCut = false;  // BMP run-length data that stops inside its last code

    // The variant in a few words ("V5 header, 32 bits per pixel, bit fields").
    std::string Variant() const;
};

// The whole file's bytes, read by the plug-in's header readers.
StoredImage StoredBmp(const uint8_t* data, size_t size);
StoredImage StoredTga(const uint8_t* data, size_t size);
StoredImage StoredPcx(const uint8_t* data, size_t size);
