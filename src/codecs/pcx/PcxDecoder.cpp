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
    RunLengthStream(const uint8_t* data, size_t size, uint64_t streamBytes, pcxkernels::DecodeSpanFn decodeSpan)
        : next_(data), end_(data + size), unclaimed_(streamBytes), decodeSpan_(decodeSpan) {}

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

    // The chosen form's fast paths; they leave the stream on a packet.
    size_t ProduceInBlocks(uint8_t* out, size_t count, size_t room, size_t done) {
        if (room - done < pcxkernels::kSpanRoom) return done;
        const size_t start = done;
        done = decodeSpan_(next_, end_, out, done, count, room);
        unclaimed_ -= done - start;
        return done;
    }

    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t unclaimed_;  // bytes of the image no literal or run has claimed yet
    uint32_t runLeft_ = 0;
    uint8_t runValue_ = 0;
    pcxkernels::DecodeSpanFn decodeSpan_;
};

// Plane k gives bit k of each 4-bit pixel; two pixels to a byte, left one high.
template <size_t kPlanes>
void PackFourBitPlanes(const uint8_t* const plane[4], const PcxLayout& layout, pcxkernels::PackPlanesFn pack,
                       uint8_t* row) {
    const size_t whole = layout.rowBytes / 4;
    pack(plane, whole, row);
    if (layout.rowBytes % 4 != 0) {
        uint8_t last[4];
        const uint8_t* tail[4] = {};
        for (size_t k = 0; k < kPlanes; ++k) tail[k] = plane[k] + whole;
        pcxkernels::PackPlanesPortable<kPlanes>(tail, 1, last);
        std::memcpy(row + 4 * whole, last, layout.rowBytes % 4);
    }
    if (layout.width % 2 != 0) row[layout.rowBytes - 1] &= 0xF0;
}

// Planes red, green, blue, alpha into 4-byte pixels in that byte order.
void InterleaveFourPlanes(const uint8_t* const plane[4], const PcxLayout& layout, uint8_t* row) {
    for (size_t x = 0; x < static_cast<size_t>(layout.width); ++x) {
        for (size_t k = 0; k < 4; ++k) row[4 * x + k] = plane[k][x];
    }
}

void ConvertScanLine(const uint8_t* line, const PcxLayout& layout, const pcxkernels::Kernels& kernels, uint8_t* row) {
    const uint8_t* plane[4] = {};
    for (size_t k = 0; k < layout.planeCount && k < 4; ++k) plane[k] = line + k * layout.planeStride;
    if (layout.planes == PcxPlanes::ThreeBytePlanes)
        kernels.interleave(plane[0], plane[1], plane[2], static_cast<size_t>(layout.width), row);
    else if (layout.planes == PcxPlanes::FourBytePlanes) InterleaveFourPlanes(plane, layout, row);
    else if (layout.planeCount == 2) PackFourBitPlanes<2>(plane, layout, kernels.packPlanes[0], row);
    else if (layout.planeCount == 3) PackFourBitPlanes<3>(plane, layout, kernels.packPlanes[1], row);
    else PackFourBitPlanes<4>(plane, layout, kernels.packPlanes[2], row);
}

// Uncompressed data: scan lines lie whole in the source (checked before).
void CopyRaw(const uint8_t* data, const PcxLayout& layout, const pcxkernels::Kernels& kernels, uint8_t* pixels) {
    for (size_t y = 0; y < static_cast<size_t>(layout.height); ++y) {
        const uint8_t* line = data + y * layout.scanLine;
        uint8_t* row = pixels + y * layout.rowBytes;
        if (layout.planes == PcxPlanes::AsDecoded) bulkcopy::Copy(row, line, layout.rowBytes);
        else ConvertScanLine(line, layout, kernels, row);
    }
}

bool DecodeRunLength(const uint8_t* data, size_t size, const PcxLayout& layout, const pcxkernels::Kernels& kernels,
                     uint8_t* pixels) {
    RunLengthStream stream(data, size, layout.streamBytes, kernels.decodeSpan);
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
    const size_t room = batch * layout.scanLine + pcxkernels::kSpanRoom;
    // A batch of short lines fits on the stack, which spares small images an allocation.
    uint8_t onStack[kBatchBytes + pcxkernels::kSpanRoom];
    std::unique_ptr<uint8_t[]> onHeap;
    uint8_t* lines = onStack;
    if (room > sizeof onStack) {
        onHeap.reset(checked::AllocateBytes(room, false));
        if (!onHeap) return false;
        lines = onHeap.get();
    }
    for (size_t y = 0; y < height; y += batch) {
        const size_t n = std::min(batch, height - y);
        stream.Read(lines, n * layout.scanLine, room);
        for (size_t i = 0; i < n; ++i) {
            ConvertScanLine(lines + i * layout.scanLine, layout, kernels, pixels + (y + i) * layout.rowBytes);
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
    RunLengthStream stream(data + kPcxHeaderBytes, header.encodedBytes, layout.streamBytes,
                           pcxkernels::Chosen().decodeSpan);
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
    const pcxkernels::Kernels& kernels = pcxkernels::Chosen();
    if (!header.RunLength()) {
        CopyRaw(imageData, layout, kernels, pixels.get());
    } else if (!DecodeRunLength(imageData, header.encodedBytes, layout, kernels, pixels.get())) {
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
