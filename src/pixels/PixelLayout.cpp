/*
 * Checks image descriptors, turns them into a Layout, and converts rows between that layout and
 * RGBA words. ReadSourceLayout or ReadDestinationLayout must succeed first, since the row code
 * relies on the sizes, masks and colour map they have checked. RowDecoder and RowEncoder build
 * lookup tables once in their constructors, so that the work per pixel is mostly table reads; both
 * keep a reference to the Layout, which must outlive them. A decoder prefers a converter from
 * FindFastPath and falls back to its tables. Rows of palette indices are written by PackRow rather
 * than by RowEncoder.
 */
#include "pixels/PixelLayout.h"

#include <cstring>

namespace pixels {
namespace {

// These counts divide a byte evenly, so a pixel never straddles two bytes. UnpackRow, PackRow and
// the grey branch of Encode depend on that.
bool IsPackedBitCount(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Gives 32 for an empty mask, and HighestBit gives -1; ChannelOf tests for zero before calling
// either.
int LowestBit(uint32_t mask) {
    int bit = 0;
    while (bit < 32 && !(mask & (1u << bit))) ++bit;
    return bit;
}

int HighestBit(uint32_t mask) {
    int bit = 31;
    while (bit >= 0 && !(mask & (1u << bit))) --bit;
    return bit;
}

// For 0x07E0 the lowest bit is 5 and the highest 10, so shift is 5 and bits is 6. A gap inside the
// mask counts towards bits. An empty mask leaves both at 0, which the table builders below accept.
Channel ChannelOf(uint32_t mask) {
    Channel channel;
    channel.mask = mask;
    if (mask != 0) {
        channel.shift = LowestBit(mask);
        channel.bits = HighestBit(mask) - channel.shift + 1;
    }
    return channel;
}

// Width, height, pixels and rows: what a source and a destination both need.
bool ReadGeometry(const QmImageDescEx& desc, Layout& layout) {
    if (desc.Image == nullptr || desc.Width <= 0 || desc.Height <= 0) return false;
    const int bits = desc.BitsPerPixel;
    // Refuses 3, 5, 6 and 7 bits as well as counts outside 1 to 32.
    if (!IsPackedBitCount(bits) && (bits < 9 || bits > 32)) return false;
    // Pixels of 9 bits or more take whole bytes each.
    const int64_t rowBytes = IsPackedBitCount(bits) ? (static_cast<int64_t>(desc.Width) * bits + 7) / 8
                                                    : static_cast<int64_t>(desc.Width) * ((bits + 7) / 8);
    // A line may be longer than its pixels but not shorter. As rowBytes is positive here, this
    // also refuses zero and negative line lengths.
    if (desc.BytesPerLine < rowBytes) return false;
    // A buffer the address space cannot hold is a wrong descriptor, not a big image.
    const int64_t totalBytes = static_cast<int64_t>(desc.BytesPerLine) * desc.Height;
    if (static_cast<uint64_t>(totalBytes) > static_cast<uint64_t>(PTRDIFF_MAX)) return false;

    // The layout is filled in after the last check, so a refused descriptor leaves it untouched.
    layout.width = desc.Width;
    layout.height = desc.Height;
    layout.bitsPerPixel = bits;
    layout.bytesPerLine = desc.BytesPerLine;
    layout.rowBytes = static_cast<size_t>(rowBytes);
    layout.image = desc.Image;
    return true;
}

// The default masks replace the colours alone; alpha always comes from the descriptor. A 32-bit
// image without colour masks is therefore Bgra32 or Bgrx32 to FindFastPath, depending on its alpha
// mask. At depths without a default, such as 12, the colour channels stay empty and decode as 0.
void ReadMasks(const QmImageDescEx& desc, Layout& layout) {
    layout.kind = LayoutKind::Masked;
    layout.bytesPerPixel = (layout.bitsPerPixel + 7) / 8;
    uint32_t red = desc.RedMask, green = desc.GreenMask, blue = desc.BlueMask;
    // No colour masks at all: the layout every writer of that depth means.
    if ((red | green | blue) == 0) {
        if (layout.bitsPerPixel == 15 || layout.bitsPerPixel == 16) {
            red = 0x7C00, green = 0x03E0, blue = 0x001F;
        } else if (layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32) {
            red = 0xFF0000, green = 0xFF00, blue = 0xFF;
        }
    }
    layout.red = ChannelOf(red);
    layout.green = ChannelOf(green);
    layout.blue = ChannelOf(blue);
    layout.alpha = ChannelOf(desc.AlphaMask);
}

bool ReadColorMap(const QmImageDescEx& desc, Layout& layout, int fewestEntries) {
    if (desc.BytesPerColorEntry != 3 && desc.BytesPerColorEntry != 4) return false;
    // The upper limit matches the 256 values a byte can index and the size of RowDecoder's
    // palette.
    if (desc.ColorMapEntries < fewestEntries || desc.ColorMapEntries > 256) return false;
    layout.kind = LayoutKind::Indexed;
    layout.colorMap = desc.ColorMap;
    layout.entryBytes = desc.BytesPerColorEntry;
    layout.entries = desc.ColorMapEntries;
    return true;
}

uint32_t ExpandTo8(uint32_t value, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return value >> (bits - 8);
    // Bit replication, so that the largest value becomes 255.
    uint32_t result = value << (8 - bits);
    // Each round copies the bits gathered so far further down. For value 5 in 3 bits, 0xA0 becomes
    // 0xB4 and then 0xB6, the pattern 101 repeated.
    for (int filled = bits; filled < 8; filled += bits) result |= result >> filled;
    return result & 0xFF;
}

// Up to 8 bits the low bits are cut off: 200 in 5 bits is 25. Beyond 8 the byte is repeated and
// the top bits are taken: 0xAB in 10 bits is 0xABAB >> 6 = 0x2AE, so 255 still fills the whole
// channel.
uint32_t ReduceFrom8(uint32_t value, int bits) {
    if (bits <= 8) return value >> (8 - bits);
    uint64_t widened = 0;
    int filled = 0;
    for (; filled < bits; filled += 8) widened = (widened << 8) | value;
    return static_cast<uint32_t>(widened >> (filled - bits));
}

uint32_t LoadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 2: return p[0] | (uint32_t{p[1]} << 8);
        case 3: return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        default: return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
}

// Masked pixels start at 9 bits and so have at least two bytes; the third and fourth are written
// just when they belong to the pixel, which keeps the end of the row intact.
void StorePixel(uint8_t* p, uint32_t value, int bytes) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    if (bytes > 2) p[2] = static_cast<uint8_t>(value >> 16);
    if (bytes > 3) p[3] = static_cast<uint8_t>(value >> 24);
}

// The weights add up to 256 and 128 rounds to nearest, so a grey pixel keeps its level and white
// stays 255. Pure red gives (77 * 255 + 128) >> 8 = 77. Alpha has no influence.
uint32_t Luma(uint32_t rgba) { return (77 * RedOf(rgba) + 150 * GreenOf(rgba) + 29 * BlueOf(rgba) + 128) >> 8; }

// ReadGeometry must come first because the choice of kind reads the bit count it stores. A colour
// map is ignored above 8 bits; at 8 or fewer, its absence is what makes the image grey.
bool ReadLayout(const QmImageDescEx& desc, Layout& layout, int fewestEntries) {
    if (!ReadGeometry(desc, layout)) return false;
    if (!IsPackedBitCount(layout.bitsPerPixel)) {
        ReadMasks(desc, layout);
        return true;
    }
    if (desc.ColorMap == nullptr) {
        layout.kind = LayoutKind::Grey;
        return true;
    }
    return ReadColorMap(desc, layout, fewestEntries);
}

}  // namespace

// A source may have an empty colour map: RowDecoder shows indices without an entry as opaque
// black.
bool ReadSourceLayout(const QmImageDescEx& desc, Layout& layout) { return ReadLayout(desc, layout, 0); }

bool ReadDestinationLayout(const QmImageDescEx& desc, Layout& layout) { return ReadLayout(desc, layout, 1); }

// Whichever limit is smaller applies: 4-bit pixels with 256 entries can use 16 colours, 8-bit
// pixels with 20 entries can use 20.
int PaletteCapacity(const Layout& indexed) {
    const int addressable = 1 << indexed.bitsPerPixel;
    return indexed.entries < addressable ? indexed.entries : addressable;
}

void ZeroFill(const Layout& layout) {
    std::memset(layout.image, 0, static_cast<size_t>(layout.bytesPerLine) * static_cast<size_t>(layout.height));
    if (layout.kind == LayoutKind::Indexed) {
        // Layout holds the map as const because sources use the same type. This writes into the
        // descriptor's own map, so it must be called for a destination whose map is writable.
        std::memset(const_cast<uint8_t*>(layout.colorMap), 0,
                    static_cast<size_t>(layout.entries) * static_cast<size_t>(layout.entryBytes));
    }
}

void UnpackRow(const Layout& layout, const uint8_t* row, uint8_t* values) {
    const size_t width = static_cast<size_t>(layout.width);
    const int bits = layout.bitsPerPixel;
    if (bits == 8) {
        std::memcpy(values, row, width);
        return;
    }
    const unsigned valueMask = (1u << bits) - 1;
    for (size_t x = 0; x < width; ++x) {
        const size_t bit = x * static_cast<size_t>(bits);
        // The leftmost pixel sits in the highest bits. With 2 bits and x = 5, bit is 10, so the
        // pixel is in byte 1 and shift is 8 - 2 - 2 = 4.
        const int shift = 8 - bits - static_cast<int>(bit & 7);
        values[x] = static_cast<uint8_t>((row[bit >> 3] >> shift) & valueMask);
    }
}

void PackRow(const Layout& layout, const uint8_t* values, uint8_t* row) {
    const size_t width = static_cast<size_t>(layout.width);
    const int bits = layout.bitsPerPixel;
    if (bits == 8) {
        std::memcpy(row, values, width);
        return;
    }
    // Pixels are ORed in below, so old contents must go first. Padding after rowBytes is left
    // alone.
    std::memset(row, 0, layout.rowBytes);
    const unsigned valueMask = (1u << bits) - 1;
    for (size_t x = 0; x < width; ++x) {
        const size_t bit = x * static_cast<size_t>(bits);
        const int shift = 8 - bits - static_cast<int>(bit & 7);
        // The mask keeps a value too large for the depth from spilling into neighbouring pixels.
        row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | ((values[x] & valueMask) << shift));
    }
}

// The local layout describes the decoder's output words: kind stays at its default, Masked, and
// the masks put red in the low byte, which Identify recognises as Rgba32.
RowDecoder::RowDecoder(const Layout& source) : source_(source), palette_(), expand_() {
    Layout rgba;
    rgba.bitsPerPixel = 32;
    rgba.bytesPerPixel = 4;
    rgba.red = ChannelOf(0xFF);
    rgba.green = ChannelOf(0xFF00);
    rgba.blue = ChannelOf(0xFF0000);
    rgba.alpha = ChannelOf(0xFF000000);
    fast_ = FindFastPath(source, rgba);
    if (source.kind != LayoutKind::Masked && source.bitsPerPixel < 8) values_.resize(static_cast<size_t>(source.width));
    if (source.kind == LayoutKind::Indexed) {
        // Fills all 256 places, so Decode can look up whatever index a row holds without a range
        // check.
        for (int i = 0; i < 256; ++i) {
            if (i < source.entries) {
                const uint8_t* entry =
                    source.colorMap + static_cast<size_t>(i) * static_cast<size_t>(source.entryBytes);
                // Entries store red first. A fourth byte, where present, is ignored and alpha is
                // always 255.
                palette_[i] = PackRgba(entry[0], entry[1], entry[2], 255);
            } else {
                palette_[i] = kOpaque;
            }
        }
    } else if (source.kind == LayoutKind::Grey) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t grey = ExpandTo8(v & ((1u << source.bitsPerPixel) - 1), source.bitsPerPixel);
            palette_[v] = PackRgba(grey, grey, grey, 255);
        }
    } else {
        const Channel* channels[4] = {&source.red, &source.green, &source.blue, &source.alpha};
        for (int c = 0; c < 4; ++c) {
            // Wider channels can exceed 255 and have no table; Decode shifts them down to 8 bits
            // instead.
            if (channels[c]->bits > 8) continue;
            for (uint32_t v = 0; v < 256; ++v) expand_[c][v] = static_cast<uint8_t>(ExpandTo8(v, channels[c]->bits));
        }
    }
}

// The output needs room for the source's width in pixels. For packed rows below 8 bits the scratch
// buffer values_ is overwritten, so one decoder must not be used by two threads at once.
void RowDecoder::Decode(const uint8_t* row, uint32_t* rgba) {
    const int width = source_.width;
    if (fast_ != nullptr) {
        fast_(row, reinterpret_cast<uint8_t*>(rgba), width);
        return;
    }
    if (source_.kind != LayoutKind::Masked) {
        if (source_.bitsPerPixel == 8) {
            for (int x = 0; x < width; ++x) rgba[x] = palette_[row[x]];
            return;
        }
        UnpackRow(source_, row, values_.data());
        for (int x = 0; x < width; ++x) rgba[x] = palette_[values_[x]];
        return;
    }
    const Channel* channels[4] = {&source_.red, &source_.green, &source_.blue, &source_.alpha};
    const int bytes = source_.bytesPerPixel;
    const bool hasAlpha = source_.alpha.mask != 0;
    for (int x = 0; x < width; ++x) {
        const uint32_t value = LoadPixel(row + static_cast<size_t>(x) * static_cast<size_t>(bytes), bytes);
        // Without an alpha mask the pixel starts opaque and the loop stops after blue. For example
        // an R565 source, which has no converter to Rgba32, turns 0x07E0 into green 63, then 255,
        // giving 0xFF00FF00.
        uint32_t out = hasAlpha ? 0 : kOpaque;
        for (int c = 0; c < (hasAlpha ? 4 : 3); ++c) {
            const Channel& channel = *channels[c];
            const uint32_t raw = (value & channel.mask) >> channel.shift;
            const uint32_t eight = channel.bits > 8 ? raw >> (channel.bits - 8) : expand_[c][raw];
            out |= eight << (8 * c);
        }
        rgba[x] = out;
    }
}

RowEncoder::RowEncoder(const Layout& destination) : destination_(destination), place_() {
    if (destination.kind != LayoutKind::Masked) return;
    const Channel* channels[4] = {&destination.red, &destination.green, &destination.blue, &destination.alpha};
    for (int c = 0; c < 4; ++c) {
        const Channel& channel = *channels[c];
        // An absent channel keeps its zeros from place_(), so it adds nothing to the pixel; this
        // is how alpha is dropped.
        if (channel.mask == 0) continue;
        for (uint32_t v = 0; v < 256; ++v) {
            const uint64_t placed = static_cast<uint64_t>(ReduceFrom8(v, channel.bits)) << channel.shift;
            // ANDing with the mask keeps the value out of gaps in the mask. For R565 green, 200 is
            // reduced to 50 and placed as 0x0640.
            place_[c][v] = static_cast<uint32_t>(placed) & channel.mask;
        }
    }
}

// Changes nothing in the encoder, so its tables can be shared between rows. The destination must
// be Grey or Masked, because place_ is not filled for an indexed one.
void RowEncoder::Encode(const uint32_t* rgba, uint8_t* row) const {
    const int width = destination_.width;
    if (destination_.kind == LayoutKind::Grey) {
        const int bits = destination_.bitsPerPixel;
        if (bits == 8) {
            for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(Luma(rgba[x]));
            return;
        }
        std::memset(row, 0, destination_.rowBytes);
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            const size_t bit = x * static_cast<size_t>(bits);
            const int shift = 8 - bits - static_cast<int>(bit & 7);
            // Keeps the top bits of the grey level without dithering: with 2 bits, 200 becomes 3,
            // and at x = 1 it is ORed in as 0x30.
            row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | ((Luma(rgba[x]) >> (8 - bits)) << shift));
        }
        return;
    }
    const int bytes = destination_.bytesPerPixel;
    for (int x = 0; x < width; ++x) {
        const uint32_t p = rgba[x];
        const uint32_t value =
            place_[0][RedOf(p)] | place_[1][GreenOf(p)] | place_[2][BlueOf(p)] | place_[3][AlphaOf(p)];
        StorePixel(row + static_cast<size_t>(x) * static_cast<size_t>(bytes), value, bytes);
    }
}

}  // namespace pixels
