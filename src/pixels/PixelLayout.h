#pragma once

// Internal to QmMath: how QmDoBlit reads a descriptor and moves pixels
// between layouts. Every row goes through 32-bit RGBA values (red in the low
// byte, alpha in the high byte) unless a fast path knows both layouts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/QmImageDesc.h"
#include "pixels/FastRows.h"

namespace pixels {

constexpr uint32_t kOpaque = 0xFF000000u;

inline uint32_t PackRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}
inline uint32_t RedOf(uint32_t rgba) { return rgba & 0xFF; }
inline uint32_t GreenOf(uint32_t rgba) { return (rgba >> 8) & 0xFF; }
inline uint32_t BlueOf(uint32_t rgba) { return (rgba >> 16) & 0xFF; }
inline uint32_t AlphaOf(uint32_t rgba) { return rgba >> 24; }

enum class LayoutKind {
    Indexed,  // packed indices through a colour map
    Grey,     // packed grey levels, no colour map
    Masked,   // 9 to 32 bits a pixel, channels chosen by the masks
};

struct Channel {
    uint32_t mask = 0;
    int shift = 0;  // lowest bit of the mask
    int bits = 0;   // span of the mask from its lowest to its highest bit
};

struct Layout {
    LayoutKind kind = LayoutKind::Masked;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int bytesPerPixel = 0;  // Masked only
    ptrdiff_t bytesPerLine = 0;
    size_t rowBytes = 0;  // bytes a row of pixels occupies, without padding
    uint8_t* image = nullptr;
    Channel red, green, blue, alpha;    // Masked only; alpha.mask 0 means no alpha
    const uint8_t* colorMap = nullptr;  // Indexed only
    int entryBytes = 0;
    int entries = 0;  // Indexed: entries the colour map holds, at most 256
};

// False when the descriptor cannot be read as a source: null pixels,
// non-positive sizes, a bit count or colour map it does not describe, or rows
// shorter than Width pixels.
bool ReadSourceLayout(const QmImageDescEx& desc, Layout& layout);

// The same for a destination. An indexed destination (1, 2, 4 or 8 bits with
// a colour map) also needs 3- or 4-byte entries and 1 to 256 of them.
bool ReadDestinationLayout(const QmImageDescEx& desc, Layout& layout);

// Number of palette colours an indexed destination can address.
int PaletteCapacity(const Layout& indexed);

// Zeroes every row of the layout, padding included, and an indexed layout's
// colour map.
void ZeroFill(const Layout& layout);

// Row of an Indexed or Grey layout as one byte per pixel.
void UnpackRow(const Layout& layout, const uint8_t* row, uint8_t* values);
// The reverse; also zeroes the unused low bits of a row's last byte.
void PackRow(const Layout& layout, const uint8_t* values, uint8_t* row);

class RowDecoder {
public:
    explicit RowDecoder(const Layout& source);
    void Decode(const uint8_t* row, uint32_t* rgba);

private:
    const Layout& source_;
    uint32_t palette_[256];        // Indexed and Grey: value to RGBA
    uint8_t expand_[4][256];       // Masked channels of up to 8 bits: value to 8 bits
    std::vector<uint8_t> values_;  // packed rows unpacked, one byte a pixel
    FastRowFunction fast_ = nullptr;
};

// Writes RGBA pixels into a Masked or Grey destination row.
class RowEncoder {
public:
    explicit RowEncoder(const Layout& destination);
    void Encode(const uint32_t* rgba, uint8_t* row) const;

private:
    const Layout& destination_;
    uint32_t place_[4][256];  // Masked: 8-bit channel value to its bits in the pixel
};

}  // namespace pixels
