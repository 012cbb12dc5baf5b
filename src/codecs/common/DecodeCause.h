#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/CheckedSize.h"  // the decoded-size limit kOverSizeLimit names

// Why a decoder refuses a source: one name for each check, so that the
// readers, which tell the host only a status, and the tool, which tells a
// person why, hear the same thing.
enum class DecodeCause : uint8_t {
    kNone,
    kNotThisFormat,       // no signature of the format
    kTooShort,            // the data ends before what its header requires
    kRunLengthTooShort,   // no run-length stream of that length covers the image
    kHeaderSize,          // BMP: a header size not read
    kBitCount,            // BMP: bits per pixel not read
    kCompression,         // BMP: data that is not rows, or run-length at another bit count
    kMaskRoom,            // BMP: pixels start where the masks would be
    kMaskOverlap,         // BMP: two masks share a bit
    kMaskNotOneRun,       // BMP: a mask of more than one run of bits
    kMaskAboveBitCount,   // BMP: a mask with bits above the pixel's
    kNoColourMask,        // BMP: red, green and blue masks all 0
    kPixelOffset,         // BMP: pixels start past the end
    kNegativeWidth,       // BMP
    kHeightWithoutSize,   // BMP: the one height without a magnitude
    kRunLengthWidthZero,  // BMP: run-length rows of no pixels
    kImageType,           // TGA: an image type not read
    kPixelDepth,          // TGA: a pixel depth not read
    kDepthForType,        // TGA: a depth that type is not read at
    kNoColourMap,         // TGA: colour-mapped without a colour map
    kPlaneLayout,         // PCX: planes no conversion reads
    kNoPlanes,            // PCX: 0 planes
    kPlaneBits,           // PCX: one plane of a depth no record describes
    kLineBytes,           // PCX: bytes per line shorter than a plane's row
    kWindow,              // PCX: a window that ends before it starts
    kOverSizeLimit,       // larger than the decoded-size limit, or than sizes can say
    kOutOfMemory,         // a decoder's only: header readers allocate nothing
};

// The causes a header reader can give: all those before kOutOfMemory.
constexpr size_t kHeaderCauseCount = static_cast<size_t>(DecodeCause::kOutOfMemory);

// A decoder's answer: a cause, and for a short source the bytes its header
// requires and the bytes it holds.
struct DecodeResult {
    DecodeCause cause = DecodeCause::kNone;
    uint64_t needed = 0;
    uint64_t held = 0;

    constexpr DecodeResult() = default;
    constexpr DecodeResult(DecodeCause c) : cause(c) {}  // NOLINT: a cause alone is a result
    static constexpr DecodeResult Short(DecodeCause c, uint64_t needed, uint64_t held) {
        DecodeResult r(c);
        r.needed = needed;
        r.held = held;
        return r;
    }
    constexpr bool Ok() const { return cause == DecodeCause::kNone; }
    constexpr explicit operator bool() const { return !Ok(); }  // true for a refusal, as a nonzero status was
};
