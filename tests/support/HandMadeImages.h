#pragma once

// Small image files built byte by byte, independent of the plug-in's
// encoders, for tests that need a known file of each format.
#include <cstdint>
#include <vector>

#include "support/LittleEndian.h"

namespace handmade {

// Pixels as red, green, blue, alpha bytes, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A few distinct colours in a pattern with an odd width; alpha varies when asked.
inline Picture Pattern(int width, int height, bool alpha, uint8_t seed = 0) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.rgba.push_back(static_cast<uint8_t>(x * 40 + seed));
            p.rgba.push_back(static_cast<uint8_t>(y * 70 + seed));
            p.rgba.push_back(static_cast<uint8_t>((x + y) % 2 ? 200 : 30));
            p.rgba.push_back(alpha ? static_cast<uint8_t>(255 - x * 30 - y) : 255);
        }
    }
    return p;
}

// Uncompressed 24-bit BMP, 40-byte header, bottom row first.
inline std::vector<uint8_t> Bmp24(const Picture& p) {
    const uint32_t pitch = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
    std::vector<uint8_t> out{'B', 'M'};
    le::Append(out, 54 + pitch * p.height, 4);
    le::Append(out, 0, 4);
    le::Append(out, 54, 4);
    le::Append(out, 40, 4);
    le::Append(out, static_cast<uint32_t>(p.width), 4);
    le::Append(out, static_cast<uint32_t>(p.height), 4);
    le::Append(out, 1, 2);
    le::Append(out, 24, 2);
    for (int i = 0; i < 6; ++i) le::Append(out, 0, 4);
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            out.insert(out.end(), {c[2], c[1], c[0]});
        }
        for (uint32_t pad = static_cast<uint32_t>(p.width) * 3; pad < pitch; ++pad) out.push_back(0);
    }
    return out;
}

// Uncompressed 32-bit TGA, top row first, 8 alpha bits.
inline std::vector<uint8_t> Tga32(const Picture& p) {
    std::vector<uint8_t> out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    le::Append(out, static_cast<uint32_t>(p.width), 2);
    le::Append(out, static_cast<uint32_t>(p.height), 2);
    out.push_back(32);
    out.push_back(0x28);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            out.insert(out.end(), {c[2], c[1], c[0], c[3]});
        }
    }
    return out;
}

// 8-bit PCX (version 5, run-length data, 256-colour palette at the end).
// Every pixel's colour must be among the first 256 distinct ones.
inline std::vector<uint8_t> Pcx8(const Picture& p) {
    std::vector<uint8_t> palette;  // red, green, blue
    std::vector<uint8_t> indices;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            size_t i = 0;
            while (i < palette.size() / 3 &&
                   !(palette[i * 3] == c[0] && palette[i * 3 + 1] == c[1] && palette[i * 3 + 2] == c[2]))
                ++i;
            if (i == palette.size() / 3) palette.insert(palette.end(), {c[0], c[1], c[2]});
            indices.push_back(static_cast<uint8_t>(i));
        }
    }
    palette.resize(768, 0);
    const int bytesPerLine = (p.width + 1) & ~1;
    std::vector<uint8_t> out{10, 5, 1, 8};
    le::Append(out, 0, 2);
    le::Append(out, 0, 2);
    le::Append(out, static_cast<uint32_t>(p.width - 1), 2);
    le::Append(out, static_cast<uint32_t>(p.height - 1), 2);
    le::Append(out, 72, 2);
    le::Append(out, 72, 2);
    out.resize(out.size() + 48, 0);
    out.push_back(0);
    out.push_back(1);
    le::Append(out, static_cast<uint32_t>(bytesPerLine), 2);
    le::Append(out, 1, 2);
    out.resize(128, 0);
    for (int y = 0; y < p.height; ++y) {
        std::vector<uint8_t> row(indices.begin() + static_cast<long>(y) * p.width,
                                 indices.begin() + static_cast<long>(y + 1) * p.width);
        row.resize(static_cast<size_t>(bytesPerLine), 0);
        for (size_t x = 0; x < row.size();) {
            size_t run = 1;
            while (x + run < row.size() && run < 63 && row[x + run] == row[x]) ++run;
            if (run > 1 || row[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(row[x]);
            x += run;
        }
    }
    out.push_back(0x0C);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

}  // namespace handmade
