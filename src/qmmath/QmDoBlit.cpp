/*
 * Converts one image into another of the same size, between the pixel layouts the two descriptors
 * give. The destination layout is read first, so that its image can be zeroed when the source is
 * unusable, the sizes differ or memory runs out. An indexed destination keeps the source's indices
 * and palette if they fit, and otherwise gets a palette built from the source's colours. Other
 * destinations are filled row by row, by a fast path or through a row of RGBA values.
 */
#include "host/QmDoBlit.h"

#include <cstring>
#include <new>
#include <vector>

#include "pixels/PixelLayout.h"
#include "pixels/Quantizer.h"

namespace {

using pixels::Layout;
using pixels::LayoutKind;

uint8_t* RowOf(const Layout& layout, int y) { return layout.image + static_cast<ptrdiff_t>(y) * layout.bytesPerLine; }

// Clears the bytes between the pixels and the end of the row. bytesPerLine must be at least
// rowBytes, or the unsigned subtraction wraps to a huge count.
void ZeroPadding(const Layout& layout, uint8_t* row) {
    std::memset(row + layout.rowBytes, 0, static_cast<size_t>(layout.bytesPerLine) - layout.rowBytes);
}

void WritePalette(const Layout& to, const std::vector<uint32_t>& palette) {
    uint8_t* map = const_cast<uint8_t*>(to.colorMap);
    // Zeroing the whole map first leaves unused entries, and any bytes of an entry past the third,
    // at zero.
    std::memset(map, 0, static_cast<size_t>(to.entries) * static_cast<size_t>(to.entryBytes));
    for (size_t i = 0; i < palette.size(); ++i) {
        uint8_t* entry = map + i * static_cast<size_t>(to.entryBytes);
        entry[0] = static_cast<uint8_t>(pixels::RedOf(palette[i]));
        entry[1] = static_cast<uint8_t>(pixels::GreenOf(palette[i]));
        entry[2] = static_cast<uint8_t>(pixels::BlueOf(palette[i]));
    }
}

int LargestIndex(const Layout& from, std::vector<uint8_t>& values) {
    int largest = 0;
    for (int y = 0; y < from.height; ++y) {
        pixels::UnpackRow(from, RowOf(from, y), values.data());
        // Scans the whole vector, so `values` must hold exactly one row of from.width indices.
        for (uint8_t v : values) largest = v > largest ? v : largest;
    }
    return largest;
}

// A colour-mapped source whose indices all fit keeps them, and its palette.
bool CopyIndices(const Layout& from, const Layout& to) {
    const int capacity = pixels::PaletteCapacity(to);
    std::vector<uint8_t> values(static_cast<size_t>(from.width));
    // The largest index in use decides, not the size of the source palette: 256 entries with
    // indices up to 15 still fit a capacity of 16.
    if (LargestIndex(from, values) >= capacity) return false;

    std::vector<uint32_t> palette(static_cast<size_t>(from.entries < capacity ? from.entries : capacity));
    for (size_t i = 0; i < palette.size(); ++i) {
        const uint8_t* entry = from.colorMap + i * static_cast<size_t>(from.entryBytes);
        palette[i] = pixels::PackRgba(entry[0], entry[1], entry[2], 255);
    }
    WritePalette(to, palette);
    for (int y = 0; y < from.height; ++y) {
        pixels::UnpackRow(from, RowOf(from, y), values.data());
        uint8_t* row = RowOf(to, y);
        pixels::PackRow(to, values.data(), row);
        ZeroPadding(to, row);
    }
    return true;
}

void ConvertToIndexed(const Layout& from, const Layout& to) {
    // CopyIndices returns false before it writes to the destination, so the quantizer below can
    // start from scratch.
    if (from.kind == LayoutKind::Indexed && CopyIndices(from, to)) return;

    const size_t width = static_cast<size_t>(from.width);
    pixels::RowDecoder decoder(from);
    std::vector<uint32_t> rgba(width);
    pixels::quantizer::PaletteBuilder builder(pixels::PaletteCapacity(to));
    for (int y = 0; y < from.height; ++y) {
        decoder.Decode(RowOf(from, y), rgba.data());
        builder.AddRow(rgba.data(), from.width);
    }
    // The palette needs the colours of all rows, so the source is decoded twice: once to gather
    // them, once to map them.
    const std::vector<uint32_t> palette = builder.Build();
    WritePalette(to, palette);

    std::vector<uint8_t> indices(width);
    for (int y = 0; y < from.height; ++y) {
        decoder.Decode(RowOf(from, y), rgba.data());
        builder.MapRow(rgba.data(), from.width, indices.data());
        uint8_t* row = RowOf(to, y);
        pixels::PackRow(to, indices.data(), row);
        ZeroPadding(to, row);
    }
}

void ConvertRows(const Layout& from, const Layout& to) {
    if (const pixels::FastRowFunction fast = pixels::FindFastPath(from, to)) {
        for (int y = 0; y < from.height; ++y) {
            uint8_t* row = RowOf(to, y);
            fast(RowOf(from, y), row, from.width);
            ZeroPadding(to, row);
        }
        return;
    }
    pixels::RowDecoder decoder(from);
    const pixels::RowEncoder encoder(to);
    std::vector<uint32_t> rgba(static_cast<size_t>(from.width));
    for (int y = 0; y < from.height; ++y) {
        uint8_t* row = RowOf(to, y);
        decoder.Decode(RowOf(from, y), rgba.data());
        encoder.Encode(rgba.data(), row);
        ZeroPadding(to, row);
    }
}

}  // namespace

void QmDoBlit(const QmImageDescEx& source, const QmImageDescEx& destination) {
    Layout to;
    // Without a readable destination layout there is nothing to zero, so the call returns without
    // writing.
    if (!pixels::ReadDestinationLayout(destination, to)) return;
    Layout from;
    if (!pixels::ReadSourceLayout(source, from) || from.width != to.width || from.height != to.height) {
        pixels::ZeroFill(to);
        return;
    }
    try {
        if (to.kind == LayoutKind::Indexed) {
            ConvertToIndexed(from, to);
        } else {
            ConvertRows(from, to);
        }
    } catch (const std::bad_alloc&) {
        // Working rows and histograms are the only allocations.
        pixels::ZeroFill(to);
    }
}
