#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/DecodeCause.h"
#include "codecs/tga/TgaFormat.h"

// The header of a TGA file read over its bytes, with every check a decode
// makes before its pixels. The decoder runs it first; the tool runs it to
// tell what a file stores and why it is refused.

enum class TgaKind { ColourMapped, TrueColour, Grey };

struct TgaHeader {
    // As stored.
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    uint8_t descriptor = 0;

    // What the type and depth say.
    bool knownType = false;
    TgaKind kind = TgaKind::TrueColour;
    bool runLength = false;
    size_t storedBytes = 0;  // per pixel; 0 for a depth not read
    bool eightBit = false;   // looked up through a 256-entry table
    bool greyAlpha = false;  // 16-bit grey: a grey byte, then an alpha byte

    // Where the pixels are and what they become.
    uint64_t pixelCount = 0;
    uint64_t pixelOffset = 0;
    uint64_t storedSize = 0;  // uncompressed pixel bytes
    uint64_t packetEnd = 0;   // run-length images: where their packets must stop
    size_t outputPixelBytes = 0;
    uint64_t outputSize = 0;

    // Entries of the colour map the file says it carries; 0 without one.
    int StoredColourMapEntries() const { return colourMapType != 0 ? colourMapLength : 0; }
    bool TopFirst() const;
    bool RightToLeft() const;
    // Grey and alpha, or 16- and 32-bit colours with attribute bits.
    bool StoresAlpha() const;
};

// Fills `header` as far as the file goes and returns the first refusal.
DecodeResult ReadTgaHeader(const uint8_t* data, size_t size, TgaHeader& header);

// The attributes type of the file's extension area (0 no alpha, 1 and 2
// undefined, 3 alpha, 4 premultiplied alpha), or -1 without one.
int TgaExtensionAlphaType(const uint8_t* data, size_t size);
