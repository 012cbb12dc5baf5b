#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/DecodeCause.h"
#include "codecs/common/PixelMasks.h"

// The headers of a BMP file read over its bytes, with every check a decode
// makes before its pixels. The decoder runs it first; the tool runs it to
// tell what a file stores and why it is refused.

enum class BmpMode { Indexed, Rle8, Rle4, Direct };

struct BmpHeader {
    // As stored.
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative means top row first
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    bool bitFields = false;  // the file names its channels by masks
    ChannelMasks masks;      // alpha 0 when the file gives none

    // The palette: entries as the header counts them, from paletteAt on.
    uint64_t paletteEntries = 0;
    size_t paletteAt = 0;
    size_t paletteEntryBytes = 0;
    uint64_t paletteBytes = 0;
    // Where the pixel data starts in fact: after the palette when the offset
    // points at it (writers that count the header alone).
    uint64_t rowsAt = 0;

    // The decoded image; known once the header is accepted.
    BmpMode mode = BmpMode::Indexed;
    uint32_t outWidth = 0;
    uint32_t outHeight = 0;
    bool bottomUp = true;  // known once the info header is read
    int32_t outBitsPerPixel = 0;
    uint64_t outRowBytes = 0;
    uint64_t outBytes = 0;
    // Uncompressed rows: padded to 4 bytes, the last one's padding optional.
    uint64_t rowStride = 0;
    uint64_t rowPixelBytes = 0;

    bool RunLength() const { return mode == BmpMode::Rle8 || mode == BmpMode::Rle4; }
    // An uncompressed 32-bit image's fourth byte is alpha, though most writers leave it 0.
    bool FourthByteAlpha() const { return bitCount == 32 && !bitFields && compression == 0; }
    bool StoresAlpha() const { return FourthByteAlpha() || (bitFields && masks.alpha != 0); }
};

// Fills `header` as far as the file goes and returns the first refusal.
DecodeResult ReadBmpHeader(const uint8_t* data, size_t size, BmpHeader& header);

// "core", "OS/2 2.x", "V4", "V5"; null for the sizes known by number.
const char* BmpHeaderName(uint32_t headerSize);
// "none", "RLE8", "Huffman 1D" ...; null for a value with no name.
const char* BmpCompressionName(const BmpHeader& header);
