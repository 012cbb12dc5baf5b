#pragma once

// Hand-built BMP files for the codec tests, and a decode helper that owns
// the pixel buffer it gets back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "codecs/bmp/BmpCodec.h"
#include "plugin/DecodeStatus.h"
#include "support/LittleEndian.h"

namespace bmpfixture {

struct BmpFixture {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB, written blue, green, red (and 0 unless the header is 12 bytes)
    std::vector<uint8_t> pixels;    // everything from the pixel offset on, as stored
    int64_t pixelOffset = -1;       // -1: right after the palette
    // Bit fields, from offset 54 on: inside a longer header, after a 40-byte one.
    std::vector<uint32_t> masks;

    std::vector<uint8_t> Build() const {
        const size_t entry = headerSize == 12 ? 3 : 4;
        const size_t masksAfterHeader = headerSize == 40 ? 4 * masks.size() : 0;
        const size_t offset = pixelOffset >= 0 ? static_cast<size_t>(pixelOffset)
                                               : 14 + headerSize + masksAfterHeader + palette.size() * entry;
        std::vector<uint8_t> out;
        out.push_back('B');
        out.push_back('M');
        le::Append(out, 0, 4);
        le::Append(out, 0, 4);
        le::Append(out, offset, 4);
        le::Append(out, headerSize, 4);
        if (headerSize == 12) {
            le::Append(out, static_cast<uint16_t>(width), 2);
            le::Append(out, static_cast<uint16_t>(height), 2);
            le::Append(out, 1, 2);
            le::Append(out, bitCount, 2);
        } else {
            le::Append(out, static_cast<uint32_t>(width), 4);
            le::Append(out, static_cast<uint32_t>(height), 4);
            le::Append(out, 1, 2);
            le::Append(out, bitCount, 2);
            le::Append(out, compression, 4);
            le::Append(out, 0, 12);
            le::Append(out, colorsUsed, 4);
            le::Append(out, 0, 4);
            for (uint32_t mask : masks) le::Append(out, mask, 4);
            // Longer headers keep the 40-byte body; past it only masks are read.
            if (headerSize > 40) out.resize(std::max<size_t>(out.size(), 14 + headerSize), 0);
        }
        for (uint32_t rgb : palette) {
            out.push_back(static_cast<uint8_t>(rgb));
            out.push_back(static_cast<uint8_t>(rgb >> 8));
            out.push_back(static_cast<uint8_t>(rgb >> 16));
            if (entry == 4) out.push_back(0);
        }
        // An offset back inside the headers leaves them whole.
        if (offset > out.size()) out.resize(offset, 0xEE);
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

// Paletted fixtures use these four entries; direct-colour ones none;
// run-length ones take RLE8 at 8 bits, RLE4 at 4.
inline const std::vector<uint32_t> kPalette = {0x112233, 0x445566, 0x778899, 0xAABBCC};

inline BmpFixture Indexed(uint16_t bits, int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    BmpFixture f;
    f.bitCount = bits;
    f.width = width;
    f.height = height;
    f.palette = kPalette;
    f.colorsUsed = 4;
    f.pixels = std::move(pixels);
    return f;
}

inline BmpFixture Direct(uint16_t bits, int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    BmpFixture f;
    f.bitCount = bits;
    f.width = width;
    f.height = height;
    f.pixels = std::move(pixels);
    return f;
}

inline BmpFixture RunLength(uint16_t bits, int32_t width, int32_t height, std::vector<uint8_t> stream) {
    BmpFixture f = Indexed(bits, width, height, std::move(stream));
    f.compression = bits == 8 ? 1 : 2;
    return f;
}

template <typename Edit>
BmpFixture With(BmpFixture f, Edit edit) {
    edit(f);
    return f;
}

// Bit fields of 2 x 1 pixels at 16 or 32 bits.
inline BmpFixture BitFields(uint32_t headerSize, uint32_t compression, uint16_t bits, std::vector<uint32_t> masks) {
    BmpFixture f = Direct(
        bits, 2, 1,
        bits == 16 ? std::vector<uint8_t>{0x1F, 0xF8, 0xE0, 0x07} : std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    f.headerSize = headerSize;
    f.compression = compression;
    f.masks = std::move(masks);
    return f;
}

inline std::vector<uint8_t> SetU32(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    le::Set(bytes, at, value, 4);
    return bytes;
}

// Rows as stored, each padded with zeros to a multiple of 4 bytes.
inline std::vector<uint8_t> PaddedRows(std::initializer_list<std::vector<uint8_t>> rows) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

struct Decoded {
    int status = -1;
    DecodeCause cause = DecodeCause::kNone;
    BmpProperties record{};
    std::unique_ptr<uint8_t[]> data;

    // By value, as in PcxFixture.h: GCC 12 loses pointer fields copied out of an
    // inlined member reference.
    QmImageDescEx Format() const { return record.Base.Format; }
    // Pixel values (bytes read little-endian), top row first, row by row.
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> values;
        const QmImageDescEx& f = Format();
        const int bytes = f.BitsPerPixel / 8;
        for (int y = 0; y < f.Height; ++y)
            for (int x = 0; x < f.Width; ++x) {
                const uint8_t* p = data.get() + static_cast<size_t>(y) * f.BytesPerLine + x * bytes;
                uint32_t v = 0;
                for (int b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
                values.push_back(v);
            }
        return values;
    }
};

inline BmpProperties EmptyRecord() {
    BmpProperties record{};
    record.Base.Size = sizeof(BmpProperties);
    record.Base.Format.Size = kQmImageDescSize;
    return record;
}

inline Decoded Decode(const uint8_t* bytes, size_t size) {
    Decoded d;
    d.record = EmptyRecord();
    d.cause = DecodeBmp(bytes, size, d.record.Base).cause;
    d.status = DecodeStatus(d.cause);
    d.data.reset(d.record.Base.Data);
    return d;
}

inline Decoded Decode(const std::vector<uint8_t>& bytes) { return Decode(bytes.data(), bytes.size()); }

}  // namespace bmpfixture
