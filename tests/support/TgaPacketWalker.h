#pragma once

// What a TGA file decodes to, worked out one packet and one pixel at a
// time, with none of the decoder's blocks, tables or row splitting: the
// plain form the decoder's fast paths are checked against. Call it only for
// a file DecodeTga accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tgawalker {

inline uint32_t Le(const uint8_t* p, size_t bytes) {
    uint32_t v = 0;
    for (size_t b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
    return v;
}

// Where run-length packets must stop: the developer directory, else the
// extension area, else the footer, else the end.
inline size_t PacketEnd(const uint8_t* data, size_t size) {
    static const char kSignature[18] = "TRUEVISION-XFILE.";
    if (size < 26 || std::memcmp(data + size - 18, kSignature, 18) != 0) return size;
    const uint32_t extension = Le(data + size - 26, 4), developer = Le(data + size - 22, 4);
    const uint64_t limit = developer != 0 ? developer : extension != 0 ? extension : size - 26;
    return static_cast<size_t>(std::min<uint64_t>(limit, size));
}

// The output bytes, top row first, left to right.
inline std::vector<uint8_t> Walk(const uint8_t* data, size_t size) {
    const size_t idLength = data[0];
    const uint8_t type = data[2];
    const size_t mapLength = Le(data + 5, 2), entryBits = data[7];
    const size_t width = Le(data + 12, 2), height = Le(data + 14, 2);
    const uint8_t depth = data[16], descriptor = data[17];
    const bool runLength = type > 8;
    const int kind = runLength ? type - 8 : type;  // 1 mapped, 2 true colour, 3 grey
    const size_t stored = depth == 8 ? 1 : depth == 24 ? 3 : depth == 32 ? 4 : 2;
    const bool lookedUp = depth == 8 || (kind == 3 && depth == 16);
    const size_t outBytes = lookedUp ? 4 : stored;

    // What each stored pixel becomes.
    std::vector<uint8_t> map(4 * 256, 0xFF);
    const size_t entryBytes = (entryBits + 7) / 8;
    const size_t mapAt = 18 + idLength;
    if (kind == 1 && (entryBits == 15 || entryBits == 16 || entryBits == 24 || entryBits == 32) && mapAt <= size) {
        const size_t count = std::min({mapLength, size_t{256}, (size - mapAt) / entryBytes});
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + mapAt + entryBytes * i;
            uint8_t* m = &map[4 * i];
            if (entryBytes == 2) {
                const uint32_t v = Le(e, 2);
                const uint8_t pixel[4] = {static_cast<uint8_t>((v & 0x1F) << 3),
                                          static_cast<uint8_t>((v >> 5 & 0x1F) << 3),
                                          static_cast<uint8_t>((v >> 10 & 0x1F) << 3), 255};
                std::memcpy(m, pixel, 4);
            } else {
                std::memcpy(m, e, entryBytes);
                if (entryBytes == 3) m[3] = 255;
            }
        }
    }
    auto convert = [&](const uint8_t* in, uint8_t* out) {
        if (kind == 1) {
            std::memcpy(out, &map[4 * in[0]], 4);
        } else if (kind == 3) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = depth == 16 ? in[1] : 255;
        } else {
            std::memcpy(out, in, stored);
        }
    };

    std::vector<uint8_t> output(width * height * outBytes, 0);
    const size_t pixels = width * height;
    size_t done = 0;
    auto put = [&](const uint8_t* in) {
        const size_t row = done / width, column = done % width;
        const size_t y = descriptor & 0x20 ? row : height - 1 - row;
        const size_t x = descriptor & 0x10 ? width - 1 - column : column;
        convert(in, &output[(y * width + x) * outBytes]);
        ++done;
    };
    size_t at = 18 + idLength + mapLength * entryBytes;
    if (!runLength) {
        while (done < pixels) put(data + at + stored * done);
        return output;
    }
    const size_t end = PacketEnd(data, size);
    while (done < pixels && at < end && end - at > stored) {
        const uint8_t header = data[at++];
        const size_t count = (header & 0x7Fu) + 1;
        if (count > pixels - done) break;
        if (header & 0x80u) {
            for (size_t k = 0; k < count; ++k) put(data + at);
            at += stored;
        } else {
            if (end - at < count * stored) break;
            for (size_t k = 0; k < count; ++k, at += stored) put(data + at);
        }
    }
    return output;
}

}  // namespace tgawalker
