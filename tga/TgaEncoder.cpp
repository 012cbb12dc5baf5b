/*
 * Turns a bitmap record into a TGA image of 16, 24 or 32 bits or 8-bit grey, plain or run-length
 * packed. EncodeTga checks the record, picks the output kind and describes the tightly packed
 * layout it needs; pixels in another layout are first blitted into a temporary buffer. Grey is
 * derived from 24-bit pixels, before packing or straight into the output. Header and pixel data
 * are built in an output block that is delivered as the last step, so a refusal on the way leaves
 * the target untouched.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/QmDoBlit.h"
#include "plugin/CheckedSize.h"
#include "plugin/OutputBlock.h"
#include "plugin/PixelMasks.h"
#include "plugin/PixelSpans.h"
#include "tga/TgaCodec.h"

namespace {

constexpr size_t kHeaderBytes = 18;
// Bit 5 of the descriptor byte says the first stored row is the top one, matching the order in
// which rows are written here.
constexpr uint8_t kTopLeftOrigin = 0x20;
constexpr int32_t kMaxDimension = 65535;  // the header holds 16-bit sizes
// The encoded length is returned as an int, so header and data together must stay within its
// range.
constexpr uint64_t kMaxEncodedBytes = INT32_MAX;

// The two depths differ only for grey, which is worked on at 24 bits and written at 8.
struct OutputKind {
    int32_t bitsPerPixel;  // of the working layout
    uint8_t pixelDepth;    // as written
    bool grey;
};

// 64 is not a depth but the choice of grey output. An unknown value returns false and leaves kind
// unset, so the caller must stop there.
bool SelectOutput(int32_t bitDepth, OutputKind& kind) {
    switch (bitDepth) {
        case 16: kind = {16, 16, false}; return true;
        case 24: kind = {24, 24, false}; return true;
        case 32: kind = {32, 32, false}; return true;
        case 64: kind = {24, 8, true}; return true;
        default: return false;
    }
}

QmImageDescEx WorkingDescriptor(const QmImageDescEx& source, const OutputKind& kind) {
    QmImageDescEx d{};
    d.Size = kQmImageDescSize;
    d.Width = source.Width;
    d.Height = source.Height;
    d.BitsPerPixel = kind.bitsPerPixel;
    // Rows have no padding, which PackRows and the plain copy rely on: 7 pixels at 24 bits take 21
    // bytes.
    d.BytesPerLine = kind.bitsPerPixel / 8 * source.Width;
    SetDirectColourMasks(d, static_cast<size_t>(kind.bitsPerPixel / 8));
    return d;
}

// Decides whether the caller's pixels can be used without a copy. Image is left out because it
// says where the pixels are, not how they are laid out; a padded BytesPerLine counts as different.
bool SameLayout(const QmImageDescEx& a, const QmImageDescEx& b) {
    return a.Size == b.Size && a.Width == b.Width && a.Height == b.Height && a.BitsPerPixel == b.BitsPerPixel &&
           a.BytesPerLine == b.BytesPerLine && a.RedMask == b.RedMask && a.GreenMask == b.GreenMask &&
           a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask && a.BytesPerColorEntry == b.BytesPerColorEntry &&
           a.ColorMapEntries == b.ColorMapEntries;
}

void WriteHeader(uint8_t* out, uint8_t imageType, const QmImageDescEx& f, uint8_t pixelDepth) {
    std::memset(out, 0, kHeaderBytes);
    out[2] = imageType;
    // Sizes are stored low byte first: a width of 300 gives 44, then 1. The casts lose nothing
    // because EncodeTga has already limited both sizes to 65535.
    out[12] = static_cast<uint8_t>(f.Width);
    out[13] = static_cast<uint8_t>(f.Width >> 8);
    out[14] = static_cast<uint8_t>(f.Height);
    out[15] = static_cast<uint8_t>(f.Height >> 8);
    out[16] = pixelDepth;
    out[17] = kTopLeftOrigin;
}

// A pixel's B bytes as one integer, so that neighbours compare in one step.
// 3-byte pixels are assembled from bytes: copying them into a wider integer
// would stall on the partial store.
template <size_t B>
uint32_t PixelAt(const uint8_t* row, size_t index) {
    const uint8_t* p = row + index * B;
    if constexpr (B == 3) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    } else if constexpr (B == 4) {
        uint32_t value;
        // Copying avoids an unaligned read. The byte order of the result does not matter, as
        // values are only tested for equality.
        std::memcpy(&value, p, 4);
        return value;
    } else if constexpr (B == 2) {
        uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    } else {
        return p[0];
    }
}

// Packs each row on its own into run and raw packets of up to 128 pixels.
// Returns false when the packets would not fit in `room` bytes.
template <size_t B>
bool PackRows(const uint8_t* pixels, size_t width, size_t height, uint8_t* out, size_t room, size_t& used) {
    size_t length = 0;
    for (size_t r = 0; r < height; ++r) {
        const uint8_t* row = pixels + r * width * B;
        size_t p = 0;
        while (p < width) {
            // The header byte keeps the count less one in 7 bits, hence 128; the rest of the row
            // is the other limit, so no packet crosses into the next row.
            const size_t limit = std::min<size_t>(128, width - p);
            const uint32_t first = PixelAt<B>(row, p);
            size_t k = 1;
            size_t packetBytes;
            uint8_t header;
            if (limit > 1 && PixelAt<B>(row, p + 1) == first) {
                k = 2;
                while (k < limit && PixelAt<B>(row, p + k) == first) ++k;
                packetBytes = 1 + B;
                // The top bit marks a run: 5 equal pixels give 0x84 and one stored pixel, while 5
                // raw pixels give 0x04 and all five.
                header = static_cast<uint8_t>(0x80 | (k - 1));
            } else {
                // A raw packet ends when the next pixel repeats the last one taken, which stays in
                // the packet. The row A B B B C becomes raw A B, a run of two B, then raw C.
                uint32_t previous = first;
                while (k < limit) {
                    const uint32_t next = PixelAt<B>(row, p + k);
                    if (next == previous) break;
                    previous = next;
                    ++k;
                }
                packetBytes = 1 + k * B;
                header = static_cast<uint8_t>(k - 1);
            }
            // Tested before anything is written. As length never exceeds room, the subtraction
            // cannot wrap.
            if (packetBytes > room - length) return false;
            out[length] = header;
            std::memcpy(out + length + 1, row + p * B, packetBytes - 1);
            length += packetBytes;
            p += k;
        }
    }
    used = length;
    return true;
}

bool Pack(size_t pixelBytes, const uint8_t* pixels, size_t width, size_t height, uint8_t* out, size_t room,
          size_t& used) {
    switch (pixelBytes) {
        case 1: return PackRows<1>(pixels, width, height, out, room, used);
        case 2: return PackRows<2>(pixels, width, height, out, room, used);
        case 3: return PackRows<3>(pixels, width, height, out, room, used);
        default: return PackRows<4>(pixels, width, height, out, room, used);
    }
}

}  // namespace

int EncodeTga(void** target, TgaProperties* properties) {
    if (target == nullptr || properties == nullptr) return kEncodeNullArgument;
    BitmapProperties& record = properties->Base;
    const QmImageDescEx& format = record.Format;

    if (format.Width <= 0 || format.Height <= 0) return kEncodeNothing;
    if (format.BitsPerPixel <= 0 || format.BitsPerPixel >= 256) return kEncodeNothing;
    if (format.Width > kMaxDimension || format.Height > kMaxDimension || record.Data == nullptr) return kEncodeNothing;

    OutputKind kind;
    if (!SelectOutput(properties->BitDepth, kind)) return kEncodeNothing;
    const bool runLength = properties->Compress != 0;

    QmImageDescEx working = WorkingDescriptor(format, kind);
    const size_t width = static_cast<size_t>(format.Width);
    const size_t height = static_cast<size_t>(format.Height);
    const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    // Bytes per pixel as written, so 1 for grey although the working layout has 3.
    const size_t pixelBytes = kind.grey ? 1 : static_cast<size_t>(kind.bitsPerPixel / 8);
    const uint64_t pixelDataBytes = pixelCount * pixelBytes;
    // A packed size is not known yet, so run-length output is limited through its room further
    // down instead.
    if (!runLength && kHeaderBytes + pixelDataBytes > kMaxEncodedBytes) return kEncodeNothing;

    // Pixels in the output layout: the caller's own rows when they already
    // are, else one buffer that the blit and the grey reduction share.
    std::unique_ptr<uint8_t[]> converted;
    const uint8_t* pixels = record.Data;
    if (!SameLayout(format, working)) {
        uint64_t workingBytes = 0;
        if (!checked::Multiply(static_cast<uint64_t>(working.BytesPerLine), height, workingBytes)) return kEncodeNothing;
        converted.reset(checked::AllocateBytes(workingBytes, false));
        if (!converted) return kEncodeNothing;
        // The blit gets its source through the descriptor, so the caller's record is changed here:
        // its Image points at Data from now on.
        record.Format.Image = record.Data;
        working.Image = converted.get();
        QmDoBlit(record.Format, working);
        pixels = converted.get();
    }
    // Grey packets need the grey pixels first; uncompressed grey goes
    // straight into the output.
    if (kind.grey && runLength) {
        // Without a converted buffer, pixels still points at the caller's data, which must not be
        // overwritten. Otherwise the grey bytes replace the 24-bit pixels in the same buffer.
        if (!converted) {
            converted.reset(checked::AllocateBytes(pixelCount, false));
            if (!converted) return kEncodeNothing;
        }
        pixelspans::Grey(pixels, static_cast<size_t>(pixelCount), converted.get());
        pixels = converted.get();
    }

    // Packet headers can make packed data larger than the pixels, so a third more is allowed: 300
    // bytes give 399. Multiplying before dividing keeps the fraction, and 64 bits hold the
    // product.
    const uint64_t capacity = 133 * pixelDataBytes / 100;
    const uint64_t room = runLength ? std::min(capacity, kMaxEncodedBytes - kHeaderBytes) : pixelDataBytes;
    OutputBlock block;
    // Every byte up to the encoded length is written below.
    if (!block.Allocate(kHeaderBytes + room, false)) return kEncodeNothing;
    uint8_t* out = block.Data();
    // TGA types are 2 for true colour and 3 for grey, with 8 added when packed: 10 and 11.
    const uint8_t imageType = static_cast<uint8_t>((kind.grey ? 3 : 2) + (runLength ? 8 : 0));
    WriteHeader(out, imageType, format, kind.pixelDepth);

    size_t dataLength = 0;
    if (runLength) {
        if (!Pack(pixelBytes, pixels, width, height, out + kHeaderBytes, static_cast<size_t>(room), dataLength)) {
            return kEncodeNothing;
        }
    } else if (kind.grey) {
        dataLength = static_cast<size_t>(pixelDataBytes);
        // Grey has one byte per pixel, so the data length is also the pixel count passed here.
        pixelspans::Grey(pixels, dataLength, out + kHeaderBytes);
    } else {
        dataLength = static_cast<size_t>(pixelDataBytes);
        std::memcpy(out + kHeaderBytes, pixels, dataLength);
    }
    // Must follow the last read of pixels, which may point into this buffer.
    converted.reset();

    // Passes on the length really used, which for packed data can be well below the room
    // allocated.
    return block.Deliver(target, kHeaderBytes + dataLength);
}
