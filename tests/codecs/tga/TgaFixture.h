#pragma once

// Hand-built TGA files for tests: a header, then whatever follows it (image
// ID, colour map, pixels, packets), then optionally a version 2 footer.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "plugin/Records.h"
#include "plugin/DecodeStatus.h"
#include "support/LittleEndian.h"
#include "codecs/tga/TgaCodec.h"

namespace tgafixture {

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

// A run-length grey image's header.
inline Header GreyRle(uint16_t width, uint16_t height = 1) {
    Header h;
    h.imageType = 11;
    h.depth = 8;
    h.width = width;
    h.height = height;
    return h;
}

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
        U8(static_cast<uint8_t>(0x80 | (count - 1)));
        return Bytes(pixel);
    }
    // A raw packet of `count` pixels, their bytes one after another.
    Tga& Raw(int count, std::initializer_list<uint8_t> pixels) {
        U8(static_cast<uint8_t>(count - 1));
        return Bytes(pixels);
    }
    Tga& Footer(uint32_t extensionOffset, uint32_t developerOffset) {
        U32(extensionOffset);
        U32(developerOffset);
        const char signature[] = "TRUEVISION-XFILE.";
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

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One way of storing four distinct pixels P Q R S: what the file holds for
// each, and what the decoder must deliver for each.
struct PixelPath {
    const char* name;
    uint8_t imageType;
    uint8_t depth;
    uint8_t entryBits;  // colour-mapped types only
    Bytes colourMap;    // entries as stored
    Bytes stored[4];
    Bytes output[4];
};

inline const PixelPath kPaths[] = {
    {"mapped 24-bit entries",
     1,
     8,
     24,
     {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33},
     {{0}, {1}, {2}, {3}},
     {{10, 20, 30, 255}, {11, 21, 31, 255}, {12, 22, 32, 255}, {13, 23, 33, 255}}},
    {"mapped 32-bit entries, rle",
     9,
     8,
     32,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {{0}, {1}, {2}, {3}},
     {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
    {"true-colour 15",
     2,
     15,
     0,
     {},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}}},
    {"true-colour 16",
     2,
     16,
     0,
     {},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}}},
    {"true-colour 24",
     2,
     24,
     0,
     {},
     {{1, 11, 21}, {2, 12, 22}, {3, 13, 23}, {4, 14, 24}},
     {{1, 11, 21}, {2, 12, 22}, {3, 13, 23}, {4, 14, 24}}},
    {"true-colour 32",
     2,
     32,
     0,
     {},
     {{1, 11, 21, 0}, {2, 12, 22, 100}, {3, 13, 23, 200}, {4, 14, 24, 255}},
     {{1, 11, 21, 0}, {2, 12, 22, 100}, {3, 13, 23, 200}, {4, 14, 24, 255}}},
    {"true-colour 15, rle",
     10,
     15,
     0,
     {},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}}},
    {"true-colour 16, rle",
     10,
     16,
     0,
     {},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}},
     {{1, 0}, {2, 0x80}, {3, 0x7C}, {4, 0x03}}},
    {"true-colour 24, rle",
     10,
     24,
     0,
     {},
     {{1, 11, 21}, {2, 12, 22}, {3, 13, 23}, {4, 14, 24}},
     {{1, 11, 21}, {2, 12, 22}, {3, 13, 23}, {4, 14, 24}}},
    {"true-colour 32, rle",
     10,
     32,
     0,
     {},
     {{1, 11, 21, 0}, {2, 12, 22, 100}, {3, 13, 23, 200}, {4, 14, 24, 255}},
     {{1, 11, 21, 0}, {2, 12, 22, 100}, {3, 13, 23, 200}, {4, 14, 24, 255}}},
    {"grey",
     3,
     8,
     0,
     {},
     {{0}, {1}, {0x80}, {0xFF}},
     {{0, 0, 0, 255}, {1, 1, 1, 255}, {0x80, 0x80, 0x80, 255}, {0xFF, 0xFF, 0xFF, 255}}},
    {"grey, rle",
     11,
     8,
     0,
     {},
     {{0}, {1}, {0x80}, {0xFF}},
     {{0, 0, 0, 255}, {1, 1, 1, 255}, {0x80, 0x80, 0x80, 255}, {0xFF, 0xFF, 0xFF, 255}}},
    {"grey with alpha",
     3,
     16,
     0,
     {},
     {{0, 0xFF}, {1, 0}, {0x80, 0x40}, {0xFF, 0x81}},
     {{0, 0, 0, 0xFF}, {1, 1, 1, 0}, {0x80, 0x80, 0x80, 0x40}, {0xFF, 0xFF, 0xFF, 0x81}}},
    {"grey with alpha, rle",
     11,
     16,
     0,
     {},
     {{0, 0xFF}, {1, 0}, {0x80, 0x40}, {0xFF, 0x81}},
     {{0, 0, 0, 0xFF}, {1, 1, 1, 0}, {0x80, 0x80, 0x80, 0x40}, {0xFF, 0xFF, 0xFF, 0x81}}},
};

// A 3x2 image stored as P Q R R R S, whatever its orientation; the run of
// R crosses from the first stored row into the second.
struct Orientation {
    uint8_t descriptor;
    int outputOrder[6];  // indices into P Q R S, output top row first
};

inline const Orientation kOrientations[] = {
    {0x20, {0, 1, 2, 2, 2, 3}},  // top-left
    {0x00, {2, 2, 3, 0, 1, 2}},  // bottom-left
    {0x30, {2, 1, 0, 3, 2, 2}},  // top-right
    {0x10, {3, 2, 2, 2, 1, 0}},  // bottom-right
};

inline Bytes BuildStoredImage(const PixelPath& path, uint8_t descriptor) {
    Header h;
    h.imageType = path.imageType;
    h.depth = path.depth;
    h.width = 3;
    h.height = 2;
    h.descriptor = descriptor;
    if (!path.colourMap.empty()) {
        h.colourMapType = 1;
        h.entryBits = path.entryBits;
        h.colourMapLength = static_cast<uint16_t>(path.colourMap.size() / ((path.entryBits + 7) / 8));
    }
    Tga tga(h);
    tga.Bytes(path.colourMap);
    const Bytes* s = path.stored;
    if (path.imageType >= 9) {
        tga.Bytes({1}).Bytes(Concat({s[0], s[1]}));  // raw P Q
        tga.Bytes({0x82}).Bytes(s[2]);               // run of three R
        tga.Bytes({0}).Bytes(s[3]);                  // raw S
    } else {
        tga.Bytes(Concat({s[0], s[1], s[2], s[2], s[2], s[3]}));
    }
    return tga;
}

// The outcome of one decode into a fresh record; owns the pixel buffer.
struct Decoded {
    int status = -1;
    DecodeCause cause = DecodeCause::kNone;
    TgaProperties record{};
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { delete[] record.Base.Data; }

    // By value, as in PcxFixture.h: GCC 12 loses pointer fields copied out of an
    // inlined member reference.
    QmImageDescEx Format() const { return record.Base.Format; }
    std::vector<uint8_t> Pixels() const {
        const QmImageDescEx& f = record.Base.Format;
        const size_t n = static_cast<size_t>(f.BytesPerLine) * static_cast<size_t>(f.Height);
        const uint8_t* data = record.Base.Data;
        return data ? std::vector<uint8_t>(data, data + n) : std::vector<uint8_t>();
    }
};

inline void DecodeInto(const std::vector<uint8_t>& file, Decoded& out) {
    out.record.Base.Size = sizeof(TgaProperties);
    out.cause = DecodeTga(file.data(), file.size(), out.record.Base).cause;
    out.status = DecodeStatus(out.cause);
}

}  // namespace tgafixture
