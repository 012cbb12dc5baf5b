#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/DecodeCause.h"

// The header of a PCX file read over its bytes, with every check a decode
// makes before its pixels. The decoder runs it first; the tool runs it to
// tell what a file stores and why it is refused.

// How the planes of one scan line become an output row.
enum class PcxPlanes { AsDecoded, FourBitPlanes, ThreeBytePlanes, FourBytePlanes };

// The decoded image and the scan lines it comes from.
struct PcxLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    PcxPlanes planes = PcxPlanes::AsDecoded;
    size_t planeCount = 0;
    size_t planeStride = 0;  // bytes per line: plane k of a scan line starts k × this in
    size_t scanLine = 0;     // planes × bytes per line
    size_t rowBytes = 0;     // one output row
    uint64_t imageBytes = 0;
    uint64_t streamBytes = 0;  // scan lines × height: what the pixel data encodes
};

struct PcxHeader {
    // As stored.
    uint8_t version = 0;
    uint8_t encoding = 0;
    uint8_t bitsPerPlane = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint8_t planes = 0;
    int16_t bytesPerLine = 0;

    PcxLayout layout;         // known once the header is accepted
    bool endPalette = false;  // a 256-colour palette ends the file
    size_t encodedBytes = 0;  // the pixel data's bytes, the end palette left out

    bool RunLength() const { return encoding != 0; }
    bool HasColourMap() const;
    // Entries of the colour map the decoder hands over: 16, 256 or none.
    int ColourMapEntries() const;
    // Palette entries the file stores for its pixels: the end palette's 256,
    // else those of the 16 header colours its indices reach; 0 without indices.
    int StoredPaletteEntries() const;
    // Four byte planes: the fourth is alpha.
    bool StoresAlpha() const { return bitsPerPlane == 8 && planes == 4; }
};

constexpr size_t kPcxHeaderBytes = 128;
constexpr uint8_t kPcxManufacturer = 0x0A;
// The 16 header colours of red, green and blue start here.
constexpr size_t kPcxHeaderPaletteAt = 16;
constexpr size_t kPcxHeaderPaletteBytes = 48;
// A 256-colour palette may end the file, after one marker byte.
constexpr uint8_t kPcxEndPaletteMarker = 0x0C;
constexpr size_t kPcxPaletteBytes = 768;

// Fills `header` as far as the file goes and returns the first refusal. A
// source shorter than the header is not PCX; its cause then holds the bytes
// needed and held.
DecodeResult ReadPcxHeader(const uint8_t* data, size_t size, PcxHeader& header);

// Bytes of one scan line up to its last pixel byte: the rest is padding.
uint64_t PcxLineBytesToLastPixel(const PcxLayout& layout);
