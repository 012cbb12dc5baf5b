#include <algorithm>
#include <cstring>
#include <memory>

#include "bmp/BmpCodec.h"
#include "bmp/BmpFormat.h"
#include "bmp/BmpRunKernels.h"
#include "codec/ByteReader.h"
#include "codec/CheckedSize.h"
#include "codec/DecoderSupport.h"
#include "codec/PixelSpans.h"

namespace {

enum class Mode { Indexed, Rle8, Rle4, Direct };

struct Header {
    uint32_t pixelOffset = 0;
    uint64_t rowsAt = 0;  // where the pixel data starts in fact (see PlaceRows)
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // as stored: negative means top row first
    uint16_t bitCount = 0;
    uint32_t compression = kCompressionNone;
    uint32_t colorsUsed = 0;
};

// Output pixel for each index, in memory order blue, green, red, alpha. Fixed
// at 256 entries so no index can fall outside; those the file does not give
// are 0, which is the pixel an index beyond the palette decodes to. Filled
// only for indexed images.
struct PaletteTable {
    uint8_t entry[256][4];
    uint64_t bytesInFile = 0;
};

int ReadFileHeader(ByteReader& reader, Header& header) {
    uint8_t b = 0, m = 0;
    if (!reader.U8(b) || !reader.U8(m)) return kTruncated;
    if (b != 'B' || m != 'M') return kNotThisFormat;
    if (!reader.Skip(8) || !reader.U32(header.pixelOffset) || !reader.U32(header.headerSize)) return kTruncated;
    switch (header.headerSize) {
        case kCoreHeaderBytes:
        case kInfoHeaderBytes:
        case kV2HeaderBytes:
        case kV3HeaderBytes:
        case kOs2HeaderBytes:
        case kV4HeaderBytes:
        case kV5HeaderBytes: return kDecodeOk;
        default: return kUnsupportedVariant;
    }
}

int ReadInfoHeader(ByteReader& reader, Header& header) {
    if (header.headerSize == kCoreHeaderBytes) {
        uint16_t width = 0, height = 0;
        if (!(reader.U16(width) && reader.U16(height) && reader.Skip(2) && reader.U16(header.bitCount)))
            return kTruncated;
        header.width = width;
        header.height = height;
        return kDecodeOk;
    }
    // Past these fields only the masks are read (ReadBitFields), but the
    // whole header must be there.
    const bool complete = reader.I32(header.width) && reader.I32(header.height) && reader.Skip(2) &&
                          reader.U16(header.bitCount) && reader.U32(header.compression) && reader.Skip(12) &&
                          reader.U32(header.colorsUsed) && reader.Skip(header.headerSize - 36);
    return complete ? kDecodeOk : kTruncated;
}

// 16- and 32-bit images whose channels the file names by masks.
bool UsesBitFields(const Header& header) {
    return (header.bitCount == 16 || header.bitCount == 32) &&
           (header.compression == kCompressionBitFields || header.compression == kCompressionAlphaBitFields);
}

struct BitFields {
    bool present = false;
    ChannelMasks masks;  // alpha 0 when the file gives none
};

// The masks start right after the file header's 14 + 40 bytes: after a
// 40-byte header, where the pixel offset must leave room for them (writers
// that set compression 3 without writing masks put pixels there), or inside
// the later headers, which from 56 bytes on always carry alpha.
int ReadBitFields(const ByteReader& reader, const Header& header, BitFields& fields) {
    constexpr size_t kMasksAt = kFileHeaderBytes + kInfoHeaderBytes;
    if (!UsesBitFields(header) || header.headerSize == kOs2HeaderBytes) return kDecodeOk;
    size_t count = 4;
    if (header.headerSize == kInfoHeaderBytes) {
        count = header.compression == kCompressionAlphaBitFields ? 4 : 3;
        if (header.pixelOffset < kMasksAt + 4 * count) return kInconsistent;
    } else if (header.headerSize == kV2HeaderBytes) {
        count = 3;
    }
    uint32_t* const slots[4] = {&fields.masks.red, &fields.masks.green, &fields.masks.blue, &fields.masks.alpha};
    for (size_t i = 0; i < count; ++i) {
        if (!reader.U32At(kMasksAt + 4 * i, *slots[i])) return kTruncated;
    }
    fields.present = true;
    return kDecodeOk;
}

int ReadPalette(ByteReader& reader, const Header& header, PaletteTable& palette) {
    if (header.bitCount > 8) return kDecodeOk;
    const bool core = header.headerSize == kCoreHeaderBytes;
    const uint64_t entrySize = core ? 3 : 4;
    uint64_t count = 1ull << header.bitCount;
    if (!core && header.colorsUsed != 0) count = header.colorsUsed;
    uint64_t bytes = 0;
    const uint8_t* view = nullptr;
    // Compared before narrowing: on 32-bit builds 0x40000000 entries would wrap to none.
    if (!checked::Multiply(count, entrySize, bytes) || bytes > reader.Remaining() ||
        !reader.Bytes(static_cast<size_t>(bytes), view))
        return kTruncated;
    const size_t given = static_cast<size_t>(std::min<uint64_t>(count, 256));
    pixelspans::OpaqueEntries(palette.entry, view, given, static_cast<size_t>(entrySize));
    std::memset(&palette.entry[0][0] + 4 * given, 0, 4 * (256 - given));
    palette.bytesInFile = bytes;
    return kDecodeOk;
}

// Some writers give an offset right after the header, though the palette
// follows it: their rows start after the palette, as other readers take them.
void PlaceRows(Header& header, const PaletteTable& palette) {
    header.rowsAt = header.pixelOffset;
    if (header.bitCount <= 8 && header.pixelOffset == kFileHeaderBytes + header.headerSize)
        header.rowsAt += palette.bytesInFile;
}

// Tested once the headers and palette are known to be whole, so that a
// truncated file reads as truncated rather than as a bad offset.
int CheckPixelOffset(const Header& header, uint64_t length) {
    return header.pixelOffset > length ? kInconsistent : kDecodeOk;
}

int Accept(const Header& header, Mode& mode) {
    const uint16_t b = header.bitCount;
    const uint32_t c = header.compression;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return kUnsupportedVariant;
    // Under the 64-byte header 3 and 4 are Huffman 1D and RLE24; elsewhere 4
    // and 5 wrap a JPEG or PNG file, and 7 on are CMYK or unknown. None is rows.
    if (header.headerSize == kOs2HeaderBytes && (c == kCompressionBitFields || c == kCompressionJpeg))
        return kUnsupportedVariant;
    // Nor has it masks for 6.
    if (UsesBitFields(header) && header.headerSize == kOs2HeaderBytes) return kUnsupportedVariant;
    if (c == kCompressionJpeg || c == kCompressionPng || c > kCompressionAlphaBitFields) return kUnsupportedVariant;
    if (c == kCompressionRle8 && b != 8) return kUnsupportedVariant;
    if (c == kCompressionRle4 && b != 4) return kUnsupportedVariant;
    if (c == kCompressionRle8) mode = Mode::Rle8;
    else if (c == kCompressionRle4) mode = Mode::Rle4;
    else if (b <= 8) mode = Mode::Indexed;
    else mode = Mode::Direct;
    return kDecodeOk;
}

// Each mask one run of bits inside the pixel, no two sharing a bit, and
// some colour among them.
bool IsOneRun(uint32_t mask) {
    if (mask == 0) return true;
    while ((mask & 1) == 0) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

int AcceptBitFields(const Header& header, const BitFields& fields) {
    if (!fields.present) return kDecodeOk;
    const ChannelMasks& m = fields.masks;
    const uint32_t all[4] = {m.red, m.green, m.blue, m.alpha};
    uint32_t seen = 0;
    for (uint32_t mask : all) {
        if (!IsOneRun(mask) || (mask & seen) != 0) return kInconsistent;
        if (header.bitCount < 32 && (mask >> header.bitCount) != 0) return kInconsistent;
        seen |= mask;
    }
    if ((m.red | m.green | m.blue) == 0) return kInconsistent;
    return kDecodeOk;
}

struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    bool bottomUp = true;
    int32_t outBitsPerPixel = 0;
    uint64_t outRowBytes = 0;
    uint64_t outBytes = 0;
};

// Sizes the output; anything it cannot represent, or larger than the decoded
// size limit, is refused before a byte is allocated.
int Measure(const Header& header, Mode mode, Geometry& geometry) {
    if (header.width < 0 || header.height == INT32_MIN) return kInconsistent;
    const bool runLength = mode == Mode::Rle8 || mode == Mode::Rle4;
    // Run-length positions divide by the width.
    if (runLength && header.width == 0) return kInconsistent;
    geometry.width = static_cast<uint32_t>(header.width);
    geometry.bottomUp = header.headerSize == kCoreHeaderBytes || header.height >= 0;
    geometry.height = static_cast<uint32_t>(header.height < 0 ? -static_cast<int64_t>(header.height) : header.height);
    geometry.outBitsPerPixel = mode == Mode::Direct ? header.bitCount : 32;
    geometry.outRowBytes = static_cast<uint64_t>(geometry.width) * static_cast<uint64_t>(geometry.outBitsPerPixel / 8);
    if (geometry.outRowBytes > INT32_MAX) return kTooLarge;
    if (!checked::ImageBytes(geometry.outRowBytes, geometry.height, geometry.outBytes)) return kTooLarge;
    return kDecodeOk;
}

// The classic test: pixel bits plus headers and palette, fractions included,
// with neither row padding nor the pixel offset counted.
int TestLength(const Header& header, const PaletteTable& palette, const Geometry& geometry, uint64_t length) {
    const uint32_t c = header.compression;
    if (c != kCompressionNone && c != kCompressionBitFields && c != kCompressionAlphaBitFields) return kDecodeOk;
    uint64_t pixelBits = 0, headerBits = 0, neededBits = 0, haveBits = 0;
    if (!checked::Multiply(uint64_t(geometry.width) * geometry.height, header.bitCount, pixelBits) ||
        !checked::Multiply(kFileHeaderBytes + header.headerSize + palette.bytesInFile, 8, headerBits) ||
        !checked::Add(pixelBits, headerBits, neededBits) || !checked::Multiply(length, 8, haveBits))
        return kTooLarge;
    return haveBits < neededBits ? kTruncated : kDecodeOk;
}

// Output rows addressed in the order the file stores them.
struct OutputRows {
    uint8_t* base;
    size_t rowBytes;
    uint32_t height;
    bool bottomUp;
    uint8_t* Row(uint64_t storedRow) const {
        return base + static_cast<size_t>(bottomUp ? height - 1 - storedRow : storedRow) * rowBytes;
    }
};

void ExpandIndexedRow(const uint8_t* in, uint32_t width, uint16_t bits, const PaletteTable& palette, bool streaming,
                      uint8_t* out) {
    if (bits == 8 && streaming) {
        pixelspans::LookUpStreaming(out, in, width, palette.entry);
    } else if (bits == 8) {
        pixelspans::LookUp(out, in, width, palette.entry);
    } else if (bits == 4) {
        pixelspans::LookUpNibbles(out, in, width, palette.entry);
    } else {
        for (uint32_t x = 0; x < width; ++x) std::memcpy(out + 4 * x, palette.entry[(in[x / 8] >> (7 - x % 8)) & 1], 4);
    }
}

// Uncompressed rows, each padded to 4 bytes, must lie inside the data; the
// last row's padding is never read, so it may be missing.
struct SourceRows {
    const uint8_t* data = nullptr;
    uint64_t stride = 0;
    uint64_t pixelBytes = 0;
};

int LocateRows(const ByteReader& reader, const Header& header, const Geometry& geometry, SourceRows& rows) {
    uint64_t dataBytes = 0;
    if (!checked::RowBytes(geometry.width, header.bitCount, 4, rows.stride) ||
        !checked::RowBytes(geometry.width, header.bitCount, 1, rows.pixelBytes))
        return kTooLarge;
    if (geometry.height > 0 && (!checked::Multiply(rows.stride, geometry.height - 1, dataBytes) ||
                                !checked::Add(dataBytes, rows.pixelBytes, dataBytes)))
        return kTooLarge;
    if (dataBytes > SIZE_MAX || header.rowsAt > SIZE_MAX ||
        !reader.BytesAt(static_cast<size_t>(header.rowsAt), static_cast<size_t>(dataBytes), rows.data))
        return kTruncated;
    return kDecodeOk;
}

void DecodeUncompressed(const SourceRows& source, uint16_t bitCount, Mode mode, const PaletteTable& palette,
                        const OutputRows& rows, const Geometry& geometry) {
    // An empty row may still claim billions of rows.
    if (geometry.width == 0 || geometry.height == 0) return;
    const size_t stride = static_cast<size_t>(source.stride);
    const size_t pixelBytes = static_cast<size_t>(source.pixelBytes);
    if (mode == Mode::Direct && !geometry.bottomUp && stride == pixelBytes) {
        std::memcpy(rows.base, source.data, stride * geometry.height);
        return;
    }
    // Each stored row goes straight to its place, so nothing is flipped afterwards.
    const uint8_t* in = source.data;
    uint8_t* out = rows.Row(0);
    const ptrdiff_t step =
        geometry.bottomUp ? -static_cast<ptrdiff_t>(rows.rowBytes) : static_cast<ptrdiff_t>(rows.rowBytes);
    const bool streaming = geometry.outBytes >= pixelspans::kStreamingBytes;
    for (uint32_t r = 0;;) {
        if (mode == Mode::Direct) std::memcpy(out, in, pixelBytes);
        else ExpandIndexedRow(in, geometry.width, bitCount, palette, streaming, out);
        // Stop before stepping past either end.
        if (++r == geometry.height) break;
        in += stride;
        out += step;
    }
}

// Run-length data as the decoder walks it: t counts pixels in stored order,
// x is the column within the current row (0 to width). Every pixel that no
// code reaches gets palette entry 0; filling exactly the pixels a code jumps
// over, rather than the whole image first, writes each pixel once.
class RunLengthCanvas {
public:
    RunLengthCanvas(const OutputRows& rows, const Geometry& geometry, const PaletteTable& palette)
        : rows_(rows),
          width_(geometry.width),
          total_(uint64_t(geometry.width) * geometry.height),
          palette_(palette),
          rowStart_(total_ > 0 ? rows.Row(0) : nullptr) {}

    bool Done() const { return t_ >= total_; }
    uint32_t RoomInRow() const { return width_ - x_; }
    uint8_t* Here() const { return rowStart_ + 4 * size_t(x_); }
    void Advance(uint32_t k) {
        t_ += k;
        x_ += k;
    }
    const uint8_t* Colour(unsigned index) const { return palette_.entry[index]; }
    const pixelspans::Table& Palette() const { return palette_.entry; }

    void EndOfLine() {
        if (x_ == 0) return;
        if (x_ < width_) return JumpTo((row_ + 1) * width_);
        // A full row, as most rows end: nothing to fill, and no division.
        ++row_;
        x_ = 0;
        if (t_ < total_) rowStart_ = rows_.Row(row_);
    }
    void Delta(uint8_t dx, uint8_t dy) { JumpTo(t_ + dx + uint64_t(dy) * width_); }
    void FillRest() { JumpTo(total_); }

private:
    void JumpTo(uint64_t target) {
        target = std::min(target, total_);
        uint64_t from = t_;
        while (from < target) {
            const uint64_t row = from / width_;
            const uint32_t column = static_cast<uint32_t>(from % width_);
            const uint64_t end = std::min(target, (row + 1) * width_);
            pixelspans::Fill(rows_.Row(row) + 4 * size_t(column), palette_.entry[0], static_cast<size_t>(end - from));
            from = end;
        }
        t_ = target;
        row_ = target / width_;
        x_ = static_cast<uint32_t>(target % width_);
        if (t_ < total_) rowStart_ = rows_.Row(row_);
    }

    OutputRows rows_;
    uint32_t width_;
    uint64_t total_;
    const PaletteTable& palette_;
    uint8_t* rowStart_;  // of row_, while t_ < total_
    uint64_t t_ = 0;
    uint64_t row_ = 0;
    uint32_t x_ = 0;
};

// Runs are cut at the end of their row; the pixels past it are dropped, so
// writers that pad rows with an extra run lose nothing of the next row.
template <bool rle4>
void DecodeRunLength(ByteReader stream, RunLengthCanvas& canvas, uint32_t width) {
    const bool wide = width >= bmpkernels::kWideRunsWidth;
    const uint8_t* code = nullptr;
    while (!canvas.Done() && stream.Bytes(2, code)) {
        const uint8_t count = code[0], value = code[1];
        const uint8_t* next = code;
        const uint8_t* const end = stream.Data() + stream.Size();
        const uint32_t taken =
            count == kEscape ? 0
            : wide ? bmpkernels::RunsWithRoom<rle4, 8>(next, end, canvas.Here(), canvas.RoomInRow(), canvas.Palette())
                   : bmpkernels::RunsWithRoom<rle4, 4>(next, end, canvas.Here(), canvas.RoomInRow(), canvas.Palette());
        if (taken > 0) {
            canvas.Advance(taken);
            // `code` was the first taken; the stream moves to the first left.
            stream.Skip(static_cast<size_t>(next - code) - 2);
        } else if (count != kEscape) {
            // Pixels past the run but inside the row are written again by
            // whatever code reaches them next, or by the entry-0 fill.
            const uint32_t room = canvas.RoomInRow();
            const uint32_t k = std::min<uint32_t>(count, room);
            const uint8_t* first = canvas.Colour(rle4 ? value >> 4 : value);
            const uint8_t* second = canvas.Colour(rle4 ? value & 0xF : value);
            pixelspans::FillPairUpTo(canvas.Here(), first, second, k, room);
            canvas.Advance(k);
        } else if (value == kEndOfLine) {
            canvas.EndOfLine();
        } else if (value == kEndOfBitmap) {
            break;
        } else if (value == kDelta) {
            uint8_t dx = 0, dy = 0;
            if (!stream.U8(dx) || !stream.U8(dy)) break;
            canvas.Delta(dx, dy);
        } else {
            const uint32_t k = std::min<uint32_t>(value, canvas.RoomInRow());
            const size_t runBytes = rle4 ? (value + 1u) / 2 : value;
            const size_t readBytes = rle4 ? (k + 1u) / 2 : runBytes;
            const uint8_t* in = nullptr;
            if (!stream.BytesAt(stream.Position(), readBytes, in)) break;
            if constexpr (rle4) pixelspans::LookUpNibbles(canvas.Here(), in, k, canvas.Palette());
            else pixelspans::LookUp(canvas.Here(), in, k, canvas.Palette());
            canvas.Advance(k);
            // Absolute runs keep the stream at even offsets from the pixel data.
            if (!stream.Skip(runBytes + (runBytes & 1))) break;
        }
    }
    canvas.FillRest();
}

}  // namespace

int DecodeBmp(const uint8_t* data, size_t size, BitmapProperties& out) {
    ByteReader reader(data, size);

    Header header;
    if (int status = ReadFileHeader(reader, header)) return status;
    if (int status = ReadInfoHeader(reader, header)) return status;
    BitFields bitFields;
    if (int status = ReadBitFields(reader, header, bitFields)) return status;
    PaletteTable palette;
    if (int status = ReadPalette(reader, header, palette)) return status;
    if (int status = CheckPixelOffset(header, reader.Size())) return status;
    PlaceRows(header, palette);

    Mode mode = Mode::Indexed;
    if (int status = Accept(header, mode)) return status;
    if (int status = AcceptBitFields(header, bitFields)) return status;
    Geometry geometry;
    if (int status = Measure(header, mode, geometry)) return status;
    if (int status = TestLength(header, palette, geometry, reader.Size())) return status;

    const bool runLength = mode == Mode::Rle8 || mode == Mode::Rle4;
    SourceRows sourceRows;
    if (!runLength) {
        if (int status = LocateRows(reader, header, geometry, sourceRows)) return status;
    }

    // Every uncompressed byte is written; run-length output is filled as it goes.
    std::unique_ptr<uint8_t[]> pixels(checked::AllocateBytes(geometry.outBytes, false));
    if (!pixels) return kOutOfMemory;
    const OutputRows rows{pixels.get(), static_cast<size_t>(geometry.outRowBytes), geometry.height, geometry.bottomUp};
    if (runLength) {
        const size_t rowsAt = static_cast<size_t>(header.rowsAt);
        ByteReader stream(reader.Data() + rowsAt, reader.Size() - rowsAt);
        RunLengthCanvas canvas(rows, geometry, palette);
        if (mode == Mode::Rle4) DecodeRunLength<true>(stream, canvas, geometry.width);
        else DecodeRunLength<false>(stream, canvas, geometry.width);
    } else {
        DecodeUncompressed(sourceRows, header.bitCount, mode, palette, rows, geometry);
    }

    const DecodedLayout layout{static_cast<int32_t>(geometry.width), static_cast<int32_t>(geometry.height),
                               geometry.outBitsPerPixel, static_cast<int32_t>(geometry.outRowBytes)};
    if (bitFields.present) {
        PublishImage(out, layout, bitFields.masks, std::move(pixels));
    } else {
        PublishImage(out, layout, std::move(pixels));
    }
    return kDecodeOk;
}
