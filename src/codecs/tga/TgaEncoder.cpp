/*
 * Encodes a bitmap as a TGA file: an 18-byte header followed at once by the pixel rows, plain or
 * run-length packed. EncodeTga checks the request, picks a working layout, obtains the pixels in
 * it and sizes the output block before it writes there. Grey output is reduced from 24-bit colour,
 * either ahead of packing or straight into the block. The result is the length of the encoded
 * file, and 0 stands for every refusal.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/common/BulkCopy.h"
#include "codecs/common/CheckedSize.h"
#include "codecs/common/EncoderSupport.h"
#include "codecs/common/OutputBlock.h"
#include "codecs/common/PixelSpans.h"
#include "codecs/common/RunScan.h"
#include "codecs/tga/TgaCodec.h"
#include "codecs/tga/TgaFormat.h"

namespace {

constexpr int32_t kMaxDimension = 65535;  // the header holds 16-bit sizes

struct OutputKind {
    int32_t bitsPerPixel;  // of the working layout
    uint8_t pixelDepth;    // as written
    bool grey;
};

// Here 64 selects grey output and is not a depth: pixels are brought to 24 bits, then written as
// 8. An unlisted value returns false with `kind` unset, so the caller must stop.
bool SelectOutput(int32_t bitDepth, OutputKind& kind) {
    switch (bitDepth) {
        case 16: kind = {16, 16, false}; return true;
        case 24: kind = {24, 24, false}; return true;
        case 32: kind = {32, 32, false}; return true;
        case 64: kind = {24, 8, true}; return true;
        default: return false;
    }
}

void WriteHeader(uint8_t* out, uint8_t imageType, const QmImageDescEx& f, uint8_t pixelDepth) {
    // Zeroing first leaves the ID length and colour map fields at 0, which is why the pixels can
    // follow the header directly.
    std::memset(out, 0, kHeaderBytes);
    out[2] = imageType;
    // Sizes go low byte first: a width of 300 (0x012C) is stored as 0x2C, 0x01.
    out[12] = static_cast<uint8_t>(f.Width);
    out[13] = static_cast<uint8_t>(f.Width >> 8);
    out[14] = static_cast<uint8_t>(f.Height);
    out[15] = static_cast<uint8_t>(f.Height >> 8);
    out[16] = pixelDepth;
    out[17] = kTopFirstBit;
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
            // A header keeps the count less one in seven bits, hence 128.
            const size_t limit = std::min<size_t>(128, width - p);
            size_t k;
            size_t packetBytes;
            uint8_t header;
            // `limit > 1` keeps the look at pixel p + 1 inside the row. That pixel is then known
            // to match, so the scan for the run's end starts at p + 2.
            if (limit > 1 && runscan::PixelAt<B>(row, p + 1) == runscan::PixelAt<B>(row, p)) {
                k = runscan::RunEnd<B>(row, p + 2, p + limit) - p;
                packetBytes = 1 + B;
                // Five equal 24-bit pixels give header 0x84 and a packet of 4 bytes.
                header = static_cast<uint8_t>(0x80 | (k - 1));
            } else {
                k = runscan::LiteralEnd<B>(row, p + 1, p + limit) - p;
                packetBytes = 1 + k * B;
                header = static_cast<uint8_t>(k - 1);
            }
            // Each packet is tested before it is added, so `length` never exceeds `room` and the
            // subtraction cannot wrap.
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

size_t EncodeTga(TgaProperties& properties, OutputBlock& block) {
    BitmapProperties& record = properties.Base;
    const QmImageDescEx& format = record.Format;

    if (format.Width <= 0 || format.Height <= 0) return 0;
    if (format.BitsPerPixel <= 0 || format.BitsPerPixel >= 256) return 0;
    // The size limit also keeps the row size below within 32 bits: 65535 pixels of 4 bytes are
    // 262140 bytes.
    if (format.Width > kMaxDimension || format.Height > kMaxDimension || record.Data == nullptr) return 0;

    OutputKind kind;
    if (!SelectOutput(properties.BitDepth, kind)) return 0;
    const bool runLength = properties.Compress != 0;

    // Packed rows: the file has no row padding.
    QmImageDescEx working = DirectColourLayout(format, kind.bitsPerPixel, kind.bitsPerPixel / 8 * format.Width);
    const size_t width = static_cast<size_t>(format.Width);
    const size_t height = static_cast<size_t>(format.Height);
    const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    const size_t pixelBytes = kind.grey ? 1 : static_cast<size_t>(kind.bitsPerPixel / 8);
    const uint64_t pixelDataBytes = pixelCount * pixelBytes;
    if (!runLength && kHeaderBytes + pixelDataBytes > kMaxEncodedBytes) return 0;

    // Pixels in the output layout: the caller's own rows when they already
    // are, else one buffer that the blit and the grey reduction share.
    std::unique_ptr<uint8_t[]> converted;
    const uint8_t* pixels = PixelsInLayout(record, working, converted);
    if (pixels == nullptr) return 0;
    // Grey packets need the grey pixels first; uncompressed grey goes
    // straight into the output.
    if (kind.grey && runLength) {
        // Without a buffer of our own, `pixels` are the caller's rows and must not be overwritten.
        // With one, Grey reads and writes the same buffer, so it has to work in place.
        if (!converted) {
            converted.reset(checked::AllocateBytes(pixelCount, false));
            if (!converted) return 0;
        }
        pixelspans::Grey(pixels, static_cast<size_t>(pixelCount), converted.get());
        pixels = converted.get();
    }

    const uint64_t capacity = RunLengthRoom(pixelDataBytes);
    // The packed size is unknown until packing ends, so the encoded size limit is applied as a cap
    // on the room, and Pack fails on passing it.
    const uint64_t room = runLength ? std::min(capacity, kMaxEncodedBytes - kHeaderBytes) : pixelDataBytes;
    // Every byte up to the encoded length is written below.
    if (!block.Allocate(kHeaderBytes + room, false)) return 0;
    uint8_t* out = block.Data();
    // Run-length grey, for example, is 3 + 8 = 11.
    const uint8_t imageType =
        static_cast<uint8_t>((kind.grey ? kGreyType : kTrueColourType) + (runLength ? kRunLengthType : 0));
    WriteHeader(out, imageType, format, kind.pixelDepth);

    size_t dataLength = 0;
    if (runLength) {
        // The block stays allocated on this path; only the returned 0 tells the caller that it
        // holds no file.
        if (!Pack(pixelBytes, pixels, width, height, out + kHeaderBytes, static_cast<size_t>(room), dataLength)) {
            return 0;
        }
    } else if (kind.grey) {
        dataLength = static_cast<size_t>(pixelDataBytes);
        pixelspans::Grey(pixels, dataLength, out + kHeaderBytes);
    } else {
        dataLength = static_cast<size_t>(pixelDataBytes);
        bulkcopy::Copy(out + kHeaderBytes, pixels, dataLength);
    }
    converted.reset();

    // Packed data may fill only part of the block, so the file's length is this value and not the
    // block's size.
    return kHeaderBytes + dataLength;
}
