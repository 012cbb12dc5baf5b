#pragma once

// Builds PCX files byte by byte for tests: a 128-byte header from its fields,
// run-length streams and the 256-colour end palette.
#include <array>
#include <cstdint>
#include <vector>

#include "codecs/pcx/PcxCodec.h"
#include "plugin/DecodeStatus.h"
#include "support/LittleEndian.h"

namespace pcxfixture {

struct Header {
    uint8_t manufacturer = 0x0A;
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bitsPerPlane = 8;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::array<uint8_t, 48> palette{};
    uint8_t planes = 1;
    int16_t bytesPerLine = 0;
};

// A header for a width × height image with the window at the origin and
// bytes per line rounded up to whole bytes, then to `lineAlignment`.
inline Header MakeHeader(int width, int height, int bitsPerPlane, int planes, int lineAlignment = 1) {
    Header h;
    h.bitsPerPlane = static_cast<uint8_t>(bitsPerPlane);
    h.planes = static_cast<uint8_t>(planes);
    h.xMax = static_cast<int16_t>(width - 1);
    h.yMax = static_cast<int16_t>(height - 1);
    int bytes = (width * bitsPerPlane + 7) / 8;
    h.bytesPerLine = static_cast<int16_t>((bytes + lineAlignment - 1) / lineAlignment * lineAlignment);
    return h;
}

inline std::vector<uint8_t> HeaderBytes(const Header& h) {
    std::vector<uint8_t> out(128, 0);
    out[0] = h.manufacturer;
    out[1] = h.version;
    out[2] = h.encoding;
    out[3] = h.bitsPerPlane;
    le::Set(out, 4, static_cast<uint16_t>(h.xMin), 2);
    le::Set(out, 6, static_cast<uint16_t>(h.yMin), 2);
    le::Set(out, 8, static_cast<uint16_t>(h.xMax), 2);
    le::Set(out, 10, static_cast<uint16_t>(h.yMax), 2);
    for (size_t i = 0; i < h.palette.size(); ++i) out[16 + i] = h.palette[i];
    out[65] = h.planes;
    le::Set(out, 66, static_cast<uint16_t>(h.bytesPerLine), 2);
    return out;
}

// Runs of up to 63 equal bytes; a lone byte with both top bits set goes out
// as a run of one, as writers do.
inline std::vector<uint8_t> RunLength(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < stream.size();) {
        size_t n = 1;
        while (i + n < stream.size() && n < 63 && stream[i + n] == stream[i]) ++n;
        if (n > 1 || stream[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
        out.push_back(stream[i]);
        i += n;
    }
    return out;
}

// Sixteen header colours, each entry distinct from every other.
inline std::array<uint8_t, 48> HeaderColours() {
    std::array<uint8_t, 48> palette{};
    for (int i = 0; i < 16; ++i) {
        palette[3 * i] = static_cast<uint8_t>(0x10 * i + 1);
        palette[3 * i + 1] = static_cast<uint8_t>(0x80 + i);
        palette[3 * i + 2] = static_cast<uint8_t>(0xF0 - i);
    }
    return palette;
}

inline std::array<uint8_t, 768> EndColours() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i ^ 0x5A);
    }
    return palette;
}

inline Header WithColours(Header h) {
    h.palette = HeaderColours();
    return h;
}

inline Header Raw(Header h) {
    h.encoding = 0;
    return h;
}

inline std::vector<uint8_t> EndPalette(const std::array<uint8_t, 768>& palette) {
    std::vector<uint8_t> out{0x0C};
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

inline std::vector<uint8_t> File(const Header& h, const std::vector<uint8_t>& data,
                                 const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> out = HeaderBytes(h);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The outcome of one decode; owns what the decoder handed over.
struct Decoded {
    int status = -1;
    DecodeCause cause = DecodeCause::kNone;
    PcxProperties record{};

    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() {
        if (status == kDecodeOk) {
            delete[] record.Base.Data;
            delete[] record.Base.Format.ColorMap;
        }
    }

    // By value: GCC 12 at -O2 drops the pointer fields from its points-to sets
    // when an inlined reference to a member at an offset is copied out (here
    // behind the padding after `cause`), and then folds `ColorMap == x` to false.
    QmImageDescEx format() const { return record.Base.Format; }
    std::vector<uint8_t> pixels() const {
        const uint8_t* data = record.Base.Data;
        size_t size = static_cast<size_t>(format().BytesPerLine) * static_cast<size_t>(format().Height);
        return std::vector<uint8_t>(data, data + size);
    }
    std::vector<uint8_t> entry(int index) const {
        const uint8_t* e = format().ColorMap + 3 * index;
        return {e[0], e[1], e[2]};
    }
};

inline void PrepareRecord(PcxProperties& record) {
    record.Base.Size = sizeof(PcxProperties);
    record.Base.Format.Size = kQmImageDescSize;
}

inline void DecodeInto(Decoded& result, const std::vector<uint8_t>& bytes) {
    PrepareRecord(result.record);
    result.cause = DecodePcx(bytes.data(), bytes.size(), result.record.Base).cause;
    result.status = DecodeStatus(result.cause);
}

}  // namespace pcxfixture
