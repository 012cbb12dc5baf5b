#include "codecs/pcx/PcxHeader.h"

#include "codecs/common/ByteReader.h"
#include "codecs/common/CheckedSize.h"

namespace {

constexpr size_t kEndPaletteBytes = 1 + kPcxPaletteBytes;

DecodeResult ReadFields(ByteReader& reader, PcxHeader& header) {
    uint8_t manufacturer = 0;
    if (!reader.U8(manufacturer) || manufacturer != kPcxManufacturer) return DecodeCause::kNotThisFormat;
    if (reader.Size() < kPcxHeaderBytes)
        return DecodeResult::Short(DecodeCause::kNotThisFormat, kPcxHeaderBytes, reader.Size());
    const bool whole = reader.U8(header.version) && reader.U8(header.encoding) && reader.U8(header.bitsPerPlane) &&
                       reader.I16(header.xMin) && reader.I16(header.yMin) && reader.I16(header.xMax) &&
                       reader.I16(header.yMax) && reader.Seek(65) && reader.U8(header.planes) &&
                       reader.I16(header.bytesPerLine);
    return whole ? DecodeResult() : DecodeResult::Short(DecodeCause::kNotThisFormat, kPcxHeaderBytes, reader.Size());
}

DecodeResult PlanLayout(const PcxHeader& header, PcxLayout& layout) {
    // The window fields are signed, so width and height range over -65534..65536.
    layout.width = int32_t{header.xMax} - header.xMin + 1;
    layout.height = int32_t{header.yMax} - header.yMin + 1;
    if (layout.width < 0 || layout.height < 0) return DecodeCause::kWindow;

    const uint32_t bits = header.bitsPerPlane;
    const uint32_t planes = header.planes;
    layout.bitsPerPixel = static_cast<int32_t>(bits * planes);
    layout.planeCount = planes;
    // Two or three 1-bit planes are the 16-colour layout with its top planes left out.
    if (bits == 1 && (planes == 2 || planes == 3)) {
        layout.bitsPerPixel = 4;
        layout.planes = PcxPlanes::FourBitPlanes;
    } else if (bits == 1 && planes == 4) {
        layout.planes = PcxPlanes::FourBitPlanes;
    } else if (bits == 8 && planes == 3) {
        layout.planes = PcxPlanes::ThreeBytePlanes;
    } else if (bits == 8 && planes == 4) {
        layout.planes = PcxPlanes::FourBytePlanes;
    } else if (planes >= 2) {
        // Taken as they stand, their bytes would be no picture at all.
        return DecodeCause::kPlaneLayout;
    } else if (planes == 0) {
        return DecodeCause::kNoPlanes;
    } else if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24) {
        // No record describes such pixels: 16 bits would get the 24-bit masks.
        return DecodeCause::kPlaneBits;
    }

    // A plane's row: the bytes of one plane that hold pixels; the rest is padding.
    uint64_t planeRow = 0, rowBytes = 0, scanLine = 0;
    if (!checked::RowBytes(static_cast<uint64_t>(layout.width), bits, 1, planeRow)) return DecodeCause::kOverSizeLimit;
    if (header.bytesPerLine < 0 || static_cast<uint64_t>(header.bytesPerLine) < planeRow)
        return DecodeCause::kLineBytes;
    if (!checked::RowBytes(static_cast<uint64_t>(layout.width), static_cast<uint64_t>(layout.bitsPerPixel), 1,
                           rowBytes) ||
        !checked::Multiply(planes, static_cast<uint64_t>(header.bytesPerLine), scanLine) ||
        !checked::Multiply(scanLine, static_cast<uint64_t>(layout.height), layout.streamBytes) ||
        !checked::ImageBytes(rowBytes, static_cast<uint64_t>(layout.height), layout.imageBytes)) {
        return DecodeCause::kOverSizeLimit;
    }
    // rowBytes ≤ scanLine ≤ 255 × 32767, so both fit in size_t.
    layout.planeStride = static_cast<size_t>(header.bytesPerLine);
    layout.rowBytes = static_cast<size_t>(rowBytes);
    layout.scanLine = static_cast<size_t>(scanLine);
    return {};
}

// The marker must lie after the header, so the palette never overlaps it.
bool HasEndPalette(const PcxHeader& header, const ByteReader& reader) {
    uint8_t marker = 0;
    return header.version >= 5 && header.layout.bitsPerPixel == 8 &&
           reader.Size() >= kPcxHeaderBytes + kEndPaletteBytes &&
           reader.U8At(reader.Size() - kEndPaletteBytes, marker) && marker == kPcxEndPaletteMarker;
}

// Stream bytes up to the last pixel byte of the last scan line: the padding
// after it need not be there.
uint64_t StreamBytesToLastPixel(const PcxLayout& layout) {
    if (layout.height == 0 || layout.rowBytes == 0) return 0;
    return (static_cast<uint64_t>(layout.height) - 1) * layout.scanLine + PcxLineBytesToLastPixel(layout);
}

// Two bytes give at most 63 bytes of a scan line, one byte one. A large
// image that its stream could not cover even then is truncated, and refused
// before its buffer is allocated.
DecodeResult TestRunLengthCover(const PcxLayout& layout, size_t encodedBytes) {
    if (layout.imageBytes <= kMaxUncoveredRunLengthBytes) return {};
    const uint64_t mostBytes = uint64_t{encodedBytes} / 2 * 63 + encodedBytes % 2;
    const uint64_t needed = StreamBytesToLastPixel(layout);
    if (mostBytes >= needed) return {};
    return DecodeResult::Short(DecodeCause::kRunLengthTooShort, (needed + 62) / 63 * 2, encodedBytes);
}

}  // namespace

uint64_t PcxLineBytesToLastPixel(const PcxLayout& layout) {
    const uint64_t before = (layout.planeCount - 1) * uint64_t{layout.planeStride};
    switch (layout.planes) {
        case PcxPlanes::ThreeBytePlanes:
        case PcxPlanes::FourBytePlanes: return before + static_cast<uint64_t>(layout.width);
        case PcxPlanes::FourBitPlanes: return before + (static_cast<uint64_t>(layout.width) + 7) / 8;
        case PcxPlanes::AsDecoded: break;
    }
    return layout.rowBytes;
}

bool PcxHeader::HasColourMap() const {
    const int32_t bits = layout.bitsPerPixel;
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

int PcxHeader::ColourMapEntries() const { return !HasColourMap() ? 0 : layout.bitsPerPixel == 8 ? 256 : 16; }

int PcxHeader::StoredPaletteEntries() const {
    if (!HasColourMap()) return 0;
    if (endPalette) return 256;
    return layout.bitsPerPixel >= 4 ? 16 : 1 << layout.bitsPerPixel;
}

DecodeResult ReadPcxHeader(const uint8_t* data, size_t size, PcxHeader& header) {
    ByteReader reader(data, size);
    if (DecodeResult r = ReadFields(reader, header)) return r;
    if (DecodeResult r = PlanLayout(header, header.layout)) return r;
    const size_t dataBytes = size - kPcxHeaderBytes;
    if (!header.RunLength() && header.layout.streamBytes > dataBytes)
        return DecodeResult::Short(DecodeCause::kTooShort, kPcxHeaderBytes + header.layout.streamBytes, size);
    header.endPalette = HasEndPalette(header, reader);
    header.encodedBytes = header.endPalette ? dataBytes - kEndPaletteBytes : dataBytes;
    if (header.RunLength()) return TestRunLengthCover(header.layout, header.encodedBytes);
    return {};
}
