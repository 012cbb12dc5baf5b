/*
 * Builds TGA files byte by byte in memory and runs them through DecodeTga. A test fills in a
 * Header, passes it to Tga, chains calls that append what follows in file order, and hands the
 * bytes to DecodeInto. The result lands in a Decoded, which keeps the status and owns the pixels.
 * The builder does not check its input, so a test can also describe a malformed file.
 */
#pragma once

// Hand-built TGA files for tests: a header, then whatever follows it (image
// ID, colour map, pixels, packets), then optionally a version 2 footer.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "plugin/Records.h"
#include "support/LittleEndian.h"
#include "tga/TgaCodec.h"

namespace tgafixture {

// The defaults describe one uncompressed 24-bit true-colour pixel, with descriptor bit 0x20 for
// top row first. A test sets just the fields it is about.
struct Header {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 2;
    uint16_t firstEntry = 0;
    uint16_t colourMapLength = 0;
    uint8_t entryBits = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t depth = 24;
    uint8_t descriptor = 0x20;
};

class Tga {
public:
    explicit Tga(const Header& h) {
        U8(h.idLength);
        U8(h.colourMapType);
        U8(h.imageType);
        U16(h.firstEntry);
        U16(h.colourMapLength);
        U8(h.entryBits);
        U16(0);  // X origin
        U16(0);  // Y origin
        U16(h.width);
        U16(h.height);
        U8(h.depth);
        U8(h.descriptor);
    }

    Tga& Bytes(std::initializer_list<uint8_t> values) {
        bytes_.insert(bytes_.end(), values);
        return *this;
    }
    Tga& Bytes(const std::vector<uint8_t>& values) {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    Tga& Repeat(uint8_t value, size_t count) {
        bytes_.insert(bytes_.end(), count, value);
        return *this;
    }
    // A run packet: `count` copies of one pixel.
    Tga& Run(int count, std::initializer_list<uint8_t> pixel) {
        // The count has to lie in 1 to 128: 3 gives 0x82, while 129 would give 0x80, the header of
        // a one-pixel run.
        U8(static_cast<uint8_t>(0x80 | (count - 1)));
        return Bytes(pixel);
    }
    // A raw packet of `count` pixels, their bytes one after another.
    Tga& Raw(int count, std::initializer_list<uint8_t> pixels) {
        // Same range as Run; 129 would set the high bit and turn the packet into a run.
        U8(static_cast<uint8_t>(count - 1));
        return Bytes(pixels);
    }
    Tga& Footer(uint32_t extensionOffset, uint32_t developerOffset) {
        U32(extensionOffset);
        U32(developerOffset);
        const char signature[] = "TRUEVISION-XFILE.";
        // sizeof counts the terminating zero, which is part of the 18-byte signature. With the two
        // offsets the footer is 26 bytes.
        bytes_.insert(bytes_.end(), signature, signature + sizeof(signature));
        return *this;
    }

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Get() const { return bytes_; }
    operator const std::vector<uint8_t>&() const { return bytes_; }

private:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { le::Append(bytes_, v, 2); }
    void U32(uint32_t v) { le::Append(bytes_, v, 4); }

    std::vector<uint8_t> bytes_;
};

// The outcome of one decode into a fresh record; owns the pixel buffer.
struct Decoded {
    // Stays -1 until DecodeInto stores what DecodeTga returned.
    int status = -1;
    TgaProperties record{};
    Decoded() = default;
    // Copying is off because two copies would both delete the same buffer.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { delete[] record.Base.Data; }

    const QmImageDescEx& Format() const { return record.Base.Format; }
    std::vector<uint8_t> Pixels() const {
        const QmImageDescEx& f = record.Base.Format;
        // Counts whole lines as stored, so padding at a line's end, if there is any, is included.
        const size_t n = static_cast<size_t>(f.BytesPerLine) * static_cast<size_t>(f.Height);
        const uint8_t* data = record.Base.Data;
        return data ? std::vector<uint8_t>(data, data + n) : std::vector<uint8_t>();
    }
};

inline void DecodeInto(const std::vector<uint8_t>& file, Decoded& out) {
    // The record's size is filled in before DecodeTga gets the pointer to its Base.
    out.record.Base.Size = sizeof(TgaProperties);
    out.status = DecodeTga(file.data(), static_cast<int>(file.size()), &out.record.Base);
}

}  // namespace tgafixture
