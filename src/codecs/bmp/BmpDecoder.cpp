#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/bmp/BmpFormat.h"
#include "codecs/bmp/BmpHeader.h"
#include "codecs/bmp/BmpRunKernels.h"
#include "codecs/common/BulkCopy.h"
#include "codecs/common/ByteReader.h"
#include "codecs/common/CheckedSize.h"
#include "codecs/common/DecoderSupport.h"
#include "codecs/common/PixelSpans.h"
#include "simd/Cpu.h"

namespace {

// Output pixel for each index, in memory order blue, green, red, alpha. Fixed
// at 256 entries so no index can fall outside; those the file does not give
// are 0, which is the pixel an index beyond the palette decodes to. Filled
// only for indexed images.
struct PaletteTable {
    uint8_t entry[256][4];
};

void BuildPalette(const uint8_t* data, const BmpHeader& header, PaletteTable& palette) {
    if (header.bitCount > 8) return;
    const size_t given = static_cast<size_t>(std::min<uint64_t>(header.paletteEntries, 256));
    pixelspans::OpaqueEntries(palette.entry, data + header.paletteAt, given, header.paletteEntryBytes);
    std::memset(&palette.entry[0][0] + 4 * given, 0, 4 * (256 - given));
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

// The header reader found the rows inside the data.
void DecodeUncompressed(const uint8_t* data, const BmpHeader& header, const PaletteTable& palette,
                        const OutputRows& rows) {
    // An empty row may still claim billions of rows.
    if (header.outWidth == 0 || header.outHeight == 0) return;
    const uint8_t* in = data + static_cast<size_t>(header.rowsAt);
    const size_t stride = static_cast<size_t>(header.rowStride);
    const size_t pixelBytes = static_cast<size_t>(header.rowPixelBytes);
    const bool direct = header.mode == BmpMode::Direct;
    if (direct && !header.bottomUp && stride == pixelBytes) {
        bulkcopy::Copy(rows.base, in, stride * header.outHeight);
        return;
    }
    // Each stored row goes straight to its place, so nothing is flipped afterwards.
    uint8_t* out = rows.Row(0);
    const ptrdiff_t step =
        header.bottomUp ? -static_cast<ptrdiff_t>(rows.rowBytes) : static_cast<ptrdiff_t>(rows.rowBytes);
    const bool streaming = header.outBytes >= pixelspans::kStreamingBytes;
    if (!direct && header.bitCount == 8 && !streaming)
        return pixelspans::LookUpRows(out, step, in, stride, header.outWidth, header.outHeight, palette.entry);
    for (uint32_t r = 0;;) {
        if (direct) bulkcopy::Copy(out, in, pixelBytes);
        else ExpandIndexedRow(in, header.outWidth, header.bitCount, palette, streaming, out);
        // Stop before stepping past either end.
        if (++r == header.outHeight) break;
        in += stride;
        out += step;
    }
}

// Run-length data as the decoder walks it: t counts pixels in stored order,
// x is the column within the current row (0 to width). Every pixel that no
// code reaches gets palette entry 0; filling exactly the pixels a code jumps
// over, rather than the whole image first, writes each pixel once. Without
// kWrites it keeps only the position: the same walk then tells how far the
// data reaches.
template <bool kWrites>
class RunLengthCanvas {
public:
    static constexpr bool kWritesPixels = kWrites;

    RunLengthCanvas(const OutputRows& rows, const BmpHeader& header, const PaletteTable* palette)
        : rows_(rows),
          width_(header.outWidth),
          height_(header.outHeight),
          total_(uint64_t(header.outWidth) * header.outHeight),
          palette_(palette),
          rowStart_(kWrites && total_ > 0 ? rows.Row(0) : nullptr) {}

    bool Done() const { return t_ >= total_; }
    // Whole stored rows: all of them once the data ends the bitmap by its code.
    uint64_t RowsReached() const { return ended_ || t_ >= total_ ? height_ : t_ / width_; }
    bool PartOfNextRow() const { return !ended_ && t_ < total_ && t_ % width_ != 0; }
    void EndOfBitmap() { ended_ = true; }
    uint32_t RoomInRow() const { return width_ - x_; }
    uint8_t* Here() const { return rowStart_ + 4 * size_t(x_); }
    void Advance(uint32_t k) {
        t_ += k;
        x_ += k;
    }
    const uint8_t* Colour(unsigned index) const { return palette_->entry[index]; }
    const pixelspans::Table& Palette() const { return palette_->entry; }

    void EndOfLine() {
        if (x_ == 0) return;
        if (x_ < width_) return JumpTo((row_ + 1) * width_);
        // A full row, as most rows end: nothing to fill, and no division.
        ++row_;
        x_ = 0;
        if (kWrites && t_ < total_) rowStart_ = rows_.Row(row_);
    }
    void Delta(uint8_t dx, uint8_t dy) { JumpTo(t_ + dx + uint64_t(dy) * width_); }
    void FillRest() {
        if (kWrites) JumpTo(total_);
    }

private:
    void JumpTo(uint64_t target) {
        target = std::min(target, total_);
        uint64_t from = t_;
        while (kWrites && from < target) {
            const uint64_t row = from / width_;
            const uint32_t column = static_cast<uint32_t>(from % width_);
            const uint64_t end = std::min(target, (row + 1) * width_);
            pixelspans::Fill(rows_.Row(row) + 4 * size_t(column), palette_->entry[0], static_cast<size_t>(end - from));
            from = end;
        }
        t_ = target;
        row_ = target / width_;
        x_ = static_cast<uint32_t>(target % width_);
        if (kWrites && t_ < total_) rowStart_ = rows_.Row(row_);
    }

    OutputRows rows_;
    uint32_t width_;
    uint32_t height_;
    uint64_t total_;
    const PaletteTable* palette_;
    uint8_t* rowStart_;  // of row_, while t_ < total_
    uint64_t t_ = 0;
    uint64_t row_ = 0;
    uint32_t x_ = 0;
    bool ended_ = false;
};

// Runs are cut at the end of their row; the pixels past it are dropped, so
// writers that pad rows with an extra run lose nothing of the next row.
// Returns whether the data stops inside a code: codes take two bytes each
// (absolute runs are padded to two), so an odd count left over, with no
// end of bitmap before it, is a file cut in its last code.
template <bool rle4, typename Canvas>
bool DecodeRunLength(ByteReader stream, Canvas& canvas, uint32_t width) {
    static const bmpkernels::RunsWithRoomFn narrowRuns = bmpkernels::RunsWithRoomForm<rle4, false>(simd::ActiveLevel());
    static const bmpkernels::RunsWithRoomFn wideRuns = bmpkernels::RunsWithRoomForm<rle4, true>(simd::ActiveLevel());
    const bmpkernels::RunsWithRoomFn runsWithRoom = width >= bmpkernels::kWideRunsWidth ? wideRuns : narrowRuns;
    const uint8_t* code = nullptr;
    bool endOfBitmap = false;
    while (!canvas.Done() && stream.Bytes(2, code)) {
        const uint8_t count = code[0], value = code[1];
        const uint8_t* next = code;
        const uint8_t* const end = stream.Data() + stream.Size();
        uint32_t taken = 0;
        if constexpr (Canvas::kWritesPixels)
            taken = count == kEscape ? 0 : runsWithRoom(next, end, canvas.Here(), canvas.RoomInRow(), canvas.Palette());
        if (taken > 0) {
            canvas.Advance(taken);
            // `code` was the first taken; the stream moves to the first left.
            stream.Skip(static_cast<size_t>(next - code) - 2);
        } else if (count != kEscape) {
            // Pixels past the run but inside the row are written again by
            // whatever code reaches them next, or by the entry-0 fill.
            const uint32_t room = canvas.RoomInRow();
            const uint32_t k = std::min<uint32_t>(count, room);
            if constexpr (Canvas::kWritesPixels) {
                const uint8_t* first = canvas.Colour(rle4 ? value >> 4 : value);
                const uint8_t* second = canvas.Colour(rle4 ? value & 0xF : value);
                pixelspans::FillPairUpTo(canvas.Here(), first, second, k, room);
            }
            canvas.Advance(k);
        } else if (value == kEndOfLine) {
            canvas.EndOfLine();
        } else if (value == kEndOfBitmap) {
            canvas.EndOfBitmap();
            endOfBitmap = true;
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
            if constexpr (Canvas::kWritesPixels) {
                if constexpr (rle4) pixelspans::LookUpNibbles(canvas.Here(), in, k, canvas.Palette());
                else pixelspans::LookUp(canvas.Here(), in, k, canvas.Palette());
            }
            canvas.Advance(k);
            // Absolute runs keep the stream at even offsets from the pixel data.
            if (!stream.Skip(runBytes + (runBytes & 1))) break;
        }
    }
    canvas.FillRest();
    return !endOfBitmap && stream.Remaining() % 2 == 1;
}

template <typename Canvas>
bool WalkRunLength(const uint8_t* data, size_t size, const BmpHeader& header, Canvas& canvas) {
    const size_t rowsAt = static_cast<size_t>(header.rowsAt);
    ByteReader stream(data + rowsAt, size - rowsAt);
    if (header.mode == BmpMode::Rle4) return DecodeRunLength<true>(stream, canvas, header.outWidth);
    return DecodeRunLength<false>(stream, canvas, header.outWidth);
}

}  // namespace

uint64_t BmpRowsReached(const uint8_t* data, size_t size, const BmpHeader& header, bool* partOfNext,
                        bool* endsInsideCode) {
    if (partOfNext != nullptr) *partOfNext = false;
    if (endsInsideCode != nullptr) *endsInsideCode = false;
    if (!header.RunLength()) return header.outHeight;
    RunLengthCanvas<false> canvas(OutputRows{nullptr, 0, header.outHeight, header.bottomUp}, header, nullptr);
    const bool insideCode = WalkRunLength(data, size, header, canvas);
    if (endsInsideCode != nullptr) *endsInsideCode = insideCode;
    if (partOfNext != nullptr) *partOfNext = canvas.PartOfNextRow();
    return canvas.RowsReached();
}

DecodeResult DecodeBmp(const uint8_t* data, size_t size, BitmapProperties& out) {
    BmpHeader header;
    if (DecodeResult r = ReadBmpHeader(data, size, header)) return r;
    PaletteTable palette;
    BuildPalette(data, header, palette);

    // Every uncompressed byte is written; run-length output is filled as it goes.
    std::unique_ptr<uint8_t[]> pixels(checked::AllocateBytes(header.outBytes, false));
    if (!pixels) return DecodeCause::kOutOfMemory;
    const OutputRows rows{pixels.get(), static_cast<size_t>(header.outRowBytes), header.outHeight, header.bottomUp};
    if (header.RunLength()) {
        RunLengthCanvas<true> canvas(rows, header, &palette);
        WalkRunLength(data, size, header, canvas);
    } else {
        DecodeUncompressed(data, header, palette, rows);
    }

    const DecodedLayout layout{static_cast<int32_t>(header.outWidth), static_cast<int32_t>(header.outHeight),
                               header.outBitsPerPixel, static_cast<int32_t>(header.outRowBytes)};
    if (header.bitFields) {
        PublishImage(out, layout, header.masks, std::move(pixels));
    } else {
        PublishImage(out, layout, std::move(pixels));
    }
    return {};
}
