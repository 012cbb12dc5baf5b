#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/pcx/PcxCodec.h"
#include "codecs/common/BulkCopy.h"
#include "codecs/common/CheckedSize.h"
#include "codecs/common/DecoderSupport.h"
#include "codecs/pcx/PcxHeader.h"
#include "codecs/pcx/PcxKernels.h"

namespace {

std::unique_ptr<uint8_t[]> BuildPalette(const uint8_t* data, size_t size, const PcxHeader& header) {
    std::unique_ptr<uint8_t[]> palette(checked::AllocateBytes(kPcxPaletteBytes, false));
    if (!palette) return palette;
    if (header.endPalette) {
        std::memcpy(palette.get(), data + size - kPcxPaletteBytes, kPcxPaletteBytes);
        return palette;
    }
    std::memcpy(palette.get(), data + kPcxHeaderPaletteAt, kPcxHeaderPaletteBytes);
    std::memset(palette.get() + kPcxHeaderPaletteBytes, 0, kPcxPaletteBytes - kPcxHeaderPaletteBytes);
    // Writers that leave the header palette blank mean black and white.
    if (header.layout.bitsPerPixel == 1 && std::memcmp(palette.get(), palette.get() + 3, 3) == 0) {
        std::memset(palette.get(), 0x00, 3);
        std::memset(palette.get() + 3, 0xFF, 3);
    }
    return palette;
}

// The run-length stream of the whole image. A run whose end would pass the
// image's last scan line, or a stream that ends, stops decoding for good;
// from then on every byte read is 0.
class RunLengthStream {
public:
    RunLengthStream(const uint8_t* data, size_t size, uint64_t streamBytes)
        : next_(data), end_(data + size), unclaimed_(streamBytes) {}

    // Fills `count` bytes at `out`. The `room` bytes from `out` on (at least
    // `count`) are free to scribble on: what lies past `count` is rewritten later.
    void Read(uint8_t* out, size_t count, size_t room) {
        size_t done = Produce<true>(out, count, room);
        if (done < count) std::memset(out + done, 0, count - done);
    }
    // Returns the bytes the stream gave, fewer than `count` once it stops.
    size_t Skip(size_t count) { return Produce<false>(nullptr, count, count); }

private:
    template <bool kStore>
    size_t Produce(uint8_t* out, size_t count, size_t room) {
        size_t done = 0;
        while (done < count) {
            if (runLeft_ != 0) {
                size_t n = runLeft_ < count - done ? runLeft_ : count - done;
                if (kStore) std::memset(out + done, runValue_, n);
                runLeft_ -= static_cast<uint32_t>(n);
                done += n;
                continue;
            }
            if (kStore) {
                done = ProduceInBlocks(out, count, room, done);
                if (done == count) break;
            }
            if (next_ == end_) break;
            if (*next_ < 0xC0) {
                if (kStore) out[done] = *next_;
                ++next_;
                ++done;
                --unclaimed_;
                continue;
            }
            if (end_ - next_ < 2) break;
            uint32_t length = next_[0] & 0x3Fu;
            if (length > unclaimed_) break;
            runValue_ = next_[1];
            runLeft_ = length;
            unclaimed_ -= length;
            next_ += 2;
        }
        if (done < count) next_ = end_;
        return done;
    }

    // While a block of room and a scan's worth of input are left, each run is
    // written as one fixed-size block of its value, without a branch on its
    // length, and literals go up to a word at a time; the bytes past what a
    // packet claims are rewritten by what follows. Locals, because every store
    // through `out` could alias members.
    size_t ProduceInBlocks(uint8_t* out, size_t count, size_t room, size_t done) {
        constexpr size_t kBlock = 64;
        constexpr size_t kScan = pcxkernels::kLiteralBlock;
        if (room < kBlock || static_cast<size_t>(end_ - next_) < kScan) return done;
        const size_t lastBlock = room - kBlock;
        const uint8_t* const lastScan = end_ - kScan;
        const uint8_t* next = next_;
        const size_t start = done;
#if IMAGEREADER_SSE2
        // Whole blocks of packets while a block's most output fits `count`.
        if (static_cast<size_t>(end_ - next) >= pcxkernels::kBlockInput) {
            const uint8_t* const lastInput = end_ - pcxkernels::kBlockInput;
            while (next <= lastInput) {
                const uint64_t runs = pcxkernels::RunStarts(pcxkernels::HighBytes64(next));
                if (pcxkernels::BlockOutputBound(runs) > count - done) break;
                size_t used = 0;
                done += pcxkernels::DecodeBlock(next, runs, out + done, used);
                next += used;
            }
        }
#endif
        // While a longest run still fits `count`, no packet needs a check against it.
        if (count >= kBlock - 1) {
            const size_t lastOpen = std::min(count - (kBlock - 1), lastBlock);
            while (done <= lastOpen && next <= lastScan) {
                const uint8_t c = next[0];
                if (c < 0xC0) {
                    // Short literal spans go a byte at a time: a scan's count holds up the next step.
                    if (!pcxkernels::FourLiterals(next)) {
                        out[done++] = c;
                        ++next;
                        continue;
                    }
                    const size_t n = pcxkernels::CopyLiterals(next, out + done);
                    done += n;
                    next += n;
                    continue;
                }
                pcxkernels::FillRun(out + done, next[1], c & 0x3Fu);
                done += c & 0x3Fu;
                next += 2;
            }
        }
        while (done <= lastBlock && next <= lastScan) {
            const uint8_t c = next[0];
            if (c < 0xC0) {
                if (!pcxkernels::FourLiterals(next)) {
                    if (done == count) break;
                    out[done++] = c;
                    ++next;
                    continue;
                }
                size_t n = pcxkernels::CopyLiterals(next, out + done);
                if (n > count - done) n = count - done;
                if (n == 0) break;
                done += n;
                next += n;
                continue;
            }
            // `count` never reaches past the image, so a run that fits it fits the image.
            const uint32_t length = c & 0x3Fu;
            if (length > count - done) break;
            pcxkernels::FillRun(out + done, next[1], length);
            done += length;
            next += 2;
        }
        next_ = next;
        unclaimed_ -= done - start;
        return done;
    }

    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t unclaimed_;  // bytes of the image no literal or run has claimed yet
    uint32_t runLeft_ = 0;
    uint8_t runValue_ = 0;
};

// Plane k gives bit k of each 4-bit pixel; two pixels to a byte, left one high.
template <size_t kPlanes>
void PackFourBitPlanes(const uint8_t* const plane[4], const PcxLayout& layout, uint8_t* row) {
    const size_t whole = layout.rowBytes / 4;
    pcxkernels::PackPlanes<kPlanes>(plane, whole, row);
    if (layout.rowBytes % 4 != 0) {
        uint8_t last[4];
        const uint8_t* tail[4] = {};
        for (size_t k = 0; k < kPlanes; ++k) tail[k] = plane[k] + whole;
        pcxkernels::PackPlanes<kPlanes>(tail, 1, last);
        std::memcpy(row + 4 * whole, last, layout.rowBytes % 4);
    }
    if (layout.width % 2 != 0) row[layout.rowBytes - 1] &= 0xF0;
}

void InterleaveThreePlanes(const uint8_t* const plane[3], const PcxLayout& layout, uint8_t* row) {
    pcxkernels::Interleave(plane[0], plane[1], plane[2], static_cast<size_t>(layout.width), row);
}

// Planes red, green, blue, alpha into 4-byte pixels in that byte order.
void InterleaveFourPlanes(const uint8_t* const plane[4], const PcxLayout& layout, uint8_t* row) {
    for (size_t x = 0; x < static_cast<size_t>(layout.width); ++x) {
        for (size_t k = 0; k < 4; ++k) row[4 * x + k] = plane[k][x];
    }
}

void ConvertScanLine(const uint8_t* line, const PcxLayout& layout, uint8_t* row) {
    const uint8_t* plane[4] = {};
    for (size_t k = 0; k < layout.planeCount && k < 4; ++k) plane[k] = line + k * layout.planeStride;
    if (layout.planes == PcxPlanes::ThreeBytePlanes) InterleaveThreePlanes(plane, layout, row);
    else if (layout.planes == PcxPlanes::FourBytePlanes) InterleaveFourPlanes(plane, layout, row);
    else if (layout.planeCount == 2) PackFourBitPlanes<2>(plane, layout, row);
    else if (layout.planeCount == 3) PackFourBitPlanes<3>(plane, layout, row);
    else PackFourBitPlanes<4>(plane, layout, row);
}

// Uncompressed data: scan lines lie whole in the source (checked before).
void CopyRaw(const uint8_t* data, const PcxLayout& layout, uint8_t* pixels) {
    for (size_t y = 0; y < static_cast<size_t>(layout.height); ++y) {
        const uint8_t* line = data + y * layout.scanLine;
        uint8_t* row = pixels + y * layout.rowBytes;
        if (layout.planes == PcxPlanes::AsDecoded) bulkcopy::Copy(row, line, layout.rowBytes);
        else ConvertScanLine(line, layout, row);
    }
}

bool DecodeRunLength(const uint8_t* data, size_t size, const PcxLayout& layout, uint8_t* pixels) {
    RunLengthStream stream(data, size, layout.streamBytes);
    const size_t height = static_cast<size_t>(layout.height);
    const size_t imageBytes = static_cast<size_t>(layout.imageBytes);
    if (layout.planes == PcxPlanes::AsDecoded) {
        if (layout.rowBytes == layout.scanLine) {
            stream.Read(pixels, imageBytes, imageBytes);
            return true;
        }
        for (size_t y = 0; y < height; ++y) {
            const size_t offset = y * layout.rowBytes;
            stream.Read(pixels + offset, layout.rowBytes, imageBytes - offset);
            stream.Skip(layout.scanLine - layout.rowBytes);
        }
        return true;
    }
    // Short scan lines are decoded a few at a time, so that the stream's fast
    // loop gets long stretches; room past them lets their ends decode in blocks too.
    constexpr size_t kBatchBytes = 4096;
    if (layout.scanLine == 0) return true;
    const size_t batch = std::max<size_t>(1, std::min(height, kBatchBytes / layout.scanLine));
    const size_t room = batch * layout.scanLine + 64;
    std::unique_ptr<uint8_t[]> lines(checked::AllocateBytes(room, false));
    if (!lines) return false;
    for (size_t y = 0; y < height; y += batch) {
        const size_t n = std::min(batch, height - y);
        stream.Read(lines.get(), n * layout.scanLine, room);
        for (size_t i = 0; i < n; ++i) {
            ConvertScanLine(lines.get() + i * layout.scanLine, layout, pixels + (y + i) * layout.rowBytes);
        }
    }
    return true;
}

}  // namespace

uint64_t PcxRowsReached(const uint8_t* data, size_t size, const PcxHeader& header, bool* partOfNext) {
    if (partOfNext != nullptr) *partOfNext = false;
    const PcxLayout& layout = header.layout;
    const uint64_t height = static_cast<uint64_t>(layout.height);
    if (!header.RunLength() || layout.scanLine == 0 || size < kPcxHeaderBytes + header.encodedBytes) return height;
    RunLengthStream stream(data + kPcxHeaderBytes, header.encodedBytes, layout.streamBytes);
    // A scan line counts once its pixels are there; its padding need not be.
    const uint64_t pixelBytes = PcxLineBytesToLastPixel(layout);
    for (uint64_t y = 0; y < height; ++y) {
        const size_t given = stream.Skip(layout.scanLine);
        if (given >= layout.scanLine) continue;
        if (given >= pixelBytes) return y + 1;
        if (partOfNext != nullptr) *partOfNext = given > 0;
        return y;
    }
    return height;
}

DecodeResult DecodePcx(const uint8_t* data, size_t size, BitmapProperties& out) {
    PcxHeader header;
    if (DecodeResult r = ReadPcxHeader(data, size, header)) return r;
    const PcxLayout& layout = header.layout;

    std::unique_ptr<uint8_t[]> palette;
    if (header.HasColourMap()) {
        palette = BuildPalette(data, size, header);
        if (!palette) return DecodeCause::kOutOfMemory;
    }

    std::unique_ptr<uint8_t[]> pixels(checked::AllocateBytes(layout.imageBytes, false));
    if (!pixels) return DecodeCause::kOutOfMemory;
    const uint8_t* imageData = data + kPcxHeaderBytes;
    if (!header.RunLength()) {
        CopyRaw(imageData, layout, pixels.get());
    } else if (!DecodeRunLength(imageData, header.encodedBytes, layout, pixels.get())) {
        return DecodeCause::kOutOfMemory;
    }

    if (palette) {
        QmImageDescEx& format = out.Format;
        format.BytesPerColorEntry = 3;
        format.ColorMapEntries = header.ColourMapEntries();
        format.ColorMap = palette.release();
    }
    const DecodedLayout decoded{layout.width, layout.height, layout.bitsPerPixel, static_cast<int32_t>(layout.rowBytes),
                                true};
    if (layout.planes == PcxPlanes::FourBytePlanes) {
        const ChannelMasks redFirstWithAlpha{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
        PublishImage(out, decoded, redFirstWithAlpha, std::move(pixels));
    } else {
        PublishImage(out, decoded, std::move(pixels));
    }
    return {};
}
