#include "codecs/bmp/BmpHeader.h"

#include "codecs/bmp/BmpFormat.h"
#include "codecs/common/ByteReader.h"
#include "codecs/common/CheckedSize.h"

namespace {

DecodeResult Short(uint64_t needed, size_t held) { return DecodeResult::Short(DecodeCause::kTooShort, needed, held); }

DecodeResult ReadFileHeader(ByteReader& reader, BmpHeader& header) {
    uint8_t b = 0, m = 0;
    if (!reader.U8(b) || !reader.U8(m)) return Short(2, reader.Size());
    if (b != 'B' || m != 'M') return DecodeCause::kNotThisFormat;
    if (!reader.Skip(8) || !reader.U32(header.pixelOffset) || !reader.U32(header.headerSize))
        return Short(kFileHeaderBytes + 4, reader.Size());
    switch (header.headerSize) {
        case kCoreHeaderBytes:
        case kInfoHeaderBytes:
        case kV2HeaderBytes:
        case kV3HeaderBytes:
        case kOs2HeaderBytes:
        case kV4HeaderBytes:
        case kV5HeaderBytes: return {};
        default: return DecodeCause::kHeaderSize;
    }
}

DecodeResult ReadInfoHeader(ByteReader& reader, BmpHeader& header) {
    const uint64_t end = kFileHeaderBytes + header.headerSize;
    if (header.headerSize == kCoreHeaderBytes) {
        uint16_t width = 0, height = 0;
        if (!(reader.U16(width) && reader.U16(height) && reader.Skip(2) && reader.U16(header.bitCount)))
            return Short(end, reader.Size());
        header.width = width;
        header.height = height;
        return {};
    }
    // Past these fields only the masks are read (ReadBitFields), but the
    // whole header must be there. Only these heights are signed; a negative
    // one is top row first.
    const bool complete = reader.I32(header.width) && reader.I32(header.height) && reader.Skip(2) &&
                          reader.U16(header.bitCount) && reader.U32(header.compression) && reader.Skip(12) &&
                          reader.U32(header.colorsUsed) && reader.Skip(header.headerSize - 36);
    header.bottomUp = header.height >= 0;
    return complete ? DecodeResult() : Short(end, reader.Size());
}

// 16- and 32-bit images whose channels the file names by masks.
bool UsesBitFields(const BmpHeader& header) {
    return (header.bitCount == 16 || header.bitCount == 32) &&
           (header.compression == kCompressionBitFields || header.compression == kCompressionAlphaBitFields);
}

// The masks start right after the file header's 14 + 40 bytes: after a
// 40-byte header, where the pixel offset must leave room for them (writers
// that set compression 3 without writing masks put pixels there), or inside
// the later headers, which from 56 bytes on always carry alpha.
DecodeResult ReadBitFields(const ByteReader& reader, BmpHeader& header) {
    constexpr size_t kMasksAt = kFileHeaderBytes + kInfoHeaderBytes;
    if (!UsesBitFields(header) || header.headerSize == kOs2HeaderBytes) return {};
    size_t count = 4;
    if (header.headerSize == kInfoHeaderBytes) {
        count = header.compression == kCompressionAlphaBitFields ? 4 : 3;
        if (header.pixelOffset < kMasksAt + 4 * count) return DecodeCause::kMaskRoom;
    } else if (header.headerSize == kV2HeaderBytes) {
        count = 3;
    }
    uint32_t* const slots[4] = {&header.masks.red, &header.masks.green, &header.masks.blue, &header.masks.alpha};
    for (size_t i = 0; i < count; ++i) {
        if (!reader.U32At(kMasksAt + 4 * i, *slots[i])) return Short(kMasksAt + 4 * count, reader.Size());
    }
    header.bitFields = true;
    return {};
}

DecodeResult LocatePalette(const ByteReader& reader, BmpHeader& header) {
    if (header.bitCount > 8) return {};
    const bool core = header.headerSize == kCoreHeaderBytes;
    header.paletteEntryBytes = core ? 3 : 4;
    header.paletteEntries = 1ull << header.bitCount;
    if (!core && header.colorsUsed != 0) header.paletteEntries = header.colorsUsed;
    header.paletteAt = reader.Position();
    // Compared before narrowing: on 32-bit builds 0x40000000 entries would wrap to none.
    if (!checked::Multiply(header.paletteEntries, header.paletteEntryBytes, header.paletteBytes) ||
        header.paletteBytes > reader.Remaining())
        return Short(header.paletteAt + header.paletteBytes, reader.Size());
    return {};
}

// Tested once the headers and palette are known to be whole, so that a
// truncated file reads as truncated rather than as a bad offset.
DecodeResult CheckPixelOffset(const BmpHeader& header, uint64_t length) {
    return header.pixelOffset > length ? DecodeResult(DecodeCause::kPixelOffset) : DecodeResult();
}

void PlaceRows(BmpHeader& header) {
    header.rowsAt = header.pixelOffset;
    if (header.bitCount <= 8 && header.pixelOffset == kFileHeaderBytes + header.headerSize)
        header.rowsAt += header.paletteBytes;
}

DecodeResult Accept(BmpHeader& header) {
    const uint16_t b = header.bitCount;
    const uint32_t c = header.compression;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return DecodeCause::kBitCount;
    // Under the 64-byte header 3 and 4 are Huffman 1D and RLE24, and it has
    // no masks for 6; elsewhere 4 and 5 wrap a JPEG or PNG file, and 7 on
    // are CMYK or unknown. None of these is rows.
    if (header.headerSize == kOs2HeaderBytes && (c == kCompressionBitFields || c == kCompressionJpeg))
        return DecodeCause::kCompression;
    if (UsesBitFields(header) && header.headerSize == kOs2HeaderBytes) return DecodeCause::kCompression;
    if (c == kCompressionJpeg || c == kCompressionPng || c > kCompressionAlphaBitFields)
        return DecodeCause::kCompression;
    if (c == kCompressionRle8 && b != 8) return DecodeCause::kCompression;
    if (c == kCompressionRle4 && b != 4) return DecodeCause::kCompression;
    if (c == kCompressionRle8) header.mode = BmpMode::Rle8;
    else if (c == kCompressionRle4) header.mode = BmpMode::Rle4;
    else if (b <= 8) header.mode = BmpMode::Indexed;
    else header.mode = BmpMode::Direct;
    return {};
}

// Each mask one run of bits inside the pixel, no two sharing a bit, and
// some colour among them.
bool IsOneRun(uint32_t mask) {
    if (mask == 0) return true;
    while ((mask & 1) == 0) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

DecodeResult AcceptBitFields(const BmpHeader& header) {
    if (!header.bitFields) return {};
    const ChannelMasks& m = header.masks;
    const uint32_t all[4] = {m.red, m.green, m.blue, m.alpha};
    uint32_t seen = 0;
    for (uint32_t mask : all) {
        if (!IsOneRun(mask)) return DecodeCause::kMaskNotOneRun;
        if ((mask & seen) != 0) return DecodeCause::kMaskOverlap;
        if (header.bitCount < 32 && (mask >> header.bitCount) != 0) return DecodeCause::kMaskAboveBitCount;
        seen |= mask;
    }
    if ((m.red | m.green | m.blue) == 0) return DecodeCause::kNoColourMask;
    return {};
}

// Sizes the output; anything it cannot represent, or larger than the decoded
// size limit, is refused before a byte is allocated.
DecodeResult Measure(BmpHeader& header) {
    if (header.width < 0) return DecodeCause::kNegativeWidth;
    if (header.height == INT32_MIN) return DecodeCause::kHeightWithoutSize;
    // Run-length positions divide by the width.
    if (header.RunLength() && header.width == 0) return DecodeCause::kRunLengthWidthZero;
    header.outWidth = static_cast<uint32_t>(header.width);
    header.outHeight = static_cast<uint32_t>(header.height < 0 ? -static_cast<int64_t>(header.height) : header.height);
    header.outBitsPerPixel = header.mode == BmpMode::Direct ? header.bitCount : 32;
    header.outRowBytes = static_cast<uint64_t>(header.outWidth) * static_cast<uint64_t>(header.outBitsPerPixel / 8);
    if (header.outRowBytes > INT32_MAX) return DecodeCause::kOverSizeLimit;
    if (!checked::ImageBytes(header.outRowBytes, header.outHeight, header.outBytes)) return DecodeCause::kOverSizeLimit;
    return {};
}

// The classic test: pixel bits plus headers and palette, fractions included,
// with neither row padding nor the pixel offset counted.
DecodeResult TestLength(const BmpHeader& header, uint64_t length) {
    const uint32_t c = header.compression;
    if (c != kCompressionNone && c != kCompressionBitFields && c != kCompressionAlphaBitFields) return {};
    uint64_t pixelBits = 0, headerBits = 0, neededBits = 0, haveBits = 0;
    if (!checked::Multiply(uint64_t(header.outWidth) * header.outHeight, header.bitCount, pixelBits) ||
        !checked::Multiply(kFileHeaderBytes + header.headerSize + header.paletteBytes, 8, headerBits) ||
        !checked::Add(pixelBits, headerBits, neededBits) || !checked::Multiply(length, 8, haveBits))
        return DecodeCause::kOverSizeLimit;
    if (haveBits >= neededBits) return {};
    return DecodeResult::Short(DecodeCause::kTooShort, neededBits / 8 + (neededBits % 8 != 0), length);
}

// Uncompressed rows, each padded to 4 bytes, must lie inside the data; the
// last row's padding is never read, so it may be missing.
DecodeResult LocateRows(BmpHeader& header, size_t length) {
    if (header.RunLength()) return {};
    uint64_t dataBytes = 0, end = 0;
    if (!checked::RowBytes(header.outWidth, header.bitCount, 4, header.rowStride) ||
        !checked::RowBytes(header.outWidth, header.bitCount, 1, header.rowPixelBytes))
        return DecodeCause::kOverSizeLimit;
    if (header.outHeight > 0 && (!checked::Multiply(header.rowStride, header.outHeight - 1, dataBytes) ||
                                 !checked::Add(dataBytes, header.rowPixelBytes, dataBytes)))
        return DecodeCause::kOverSizeLimit;
    if (!checked::Add(header.rowsAt, dataBytes, end)) return DecodeCause::kOverSizeLimit;
    return end > length ? Short(end, length) : DecodeResult();
}

}  // namespace

DecodeResult ReadBmpHeader(const uint8_t* data, size_t size, BmpHeader& header) {
    ByteReader reader(data, size);
    if (DecodeResult r = ReadFileHeader(reader, header)) return r;
    if (DecodeResult r = ReadInfoHeader(reader, header)) return r;
    if (DecodeResult r = ReadBitFields(reader, header)) return r;
    if (DecodeResult r = LocatePalette(reader, header)) return r;
    if (DecodeResult r = CheckPixelOffset(header, size)) return r;
    PlaceRows(header);
    if (DecodeResult r = Accept(header)) return r;
    if (DecodeResult r = AcceptBitFields(header)) return r;
    if (DecodeResult r = Measure(header)) return r;
    if (DecodeResult r = TestLength(header, size)) return r;
    return LocateRows(header, size);
}

const char* BmpHeaderName(uint32_t headerSize) {
    switch (headerSize) {
        case kCoreHeaderBytes: return "core";
        case kOs2HeaderBytes: return "OS/2 2.x";
        case kV4HeaderBytes: return "V4";
        case kV5HeaderBytes: return "V5";
        default: return nullptr;
    }
}

const char* BmpCompressionName(const BmpHeader& header) {
    const bool os2 = header.headerSize == kOs2HeaderBytes;
    switch (header.compression) {
        case kCompressionNone: return "none";
        case kCompressionRle8: return "RLE8";
        case kCompressionRle4: return "RLE4";
        case kCompressionBitFields: return os2 ? "Huffman 1D" : "bit fields";
        case kCompressionJpeg: return os2 ? "RLE24" : "JPEG";
        case kCompressionPng: return "PNG";
        case kCompressionAlphaBitFields: return "bit fields with alpha";
        case 11: return "CMYK";
        case 12: return "CMYK RLE8";
        case 13: return "CMYK RLE4";
        default: return nullptr;
    }
}
