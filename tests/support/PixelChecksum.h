#pragma once

// Test oracle for decoded images: turns any layout a decoder delivers into
// RGBA bytes with its own small converter (independent of QmDoBlit), and
// checksums them, so one picture gives one checksum whatever its format.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/QmImageDesc.h"

namespace pixels {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;  // width × height × 4: red, green, blue, alpha
};

inline uint8_t ScaleChannel(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    uint32_t bits = 0;
    while (bits + shift < 32 && ((mask >> (shift + bits)) & 1u)) ++bits;
    uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Replicate the bits to fill 8.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += static_cast<int>(bits)) out = (out << bits) | v;
    return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
}

// `data` holds the rows (a properties record's Data). Paletted layouts read
// desc.ColorMap with BytesPerColorEntry-byte entries (red, green, blue).
// Masks of 5-bit channels are scaled as 16-bit files are usually shown:
// pass replicate = false to keep the plain left shift (v << 3).
inline Rgba ToRgba(const QmImageDescEx& desc, const uint8_t* data, bool replicate = true) {
    Rgba out;
    out.width = desc.Width;
    out.height = desc.Height;
    if (desc.Width <= 0 || desc.Height <= 0 || data == nullptr) return out;
    out.bytes.resize(static_cast<size_t>(desc.Width) * desc.Height * 4);
    const int bpp = desc.BitsPerPixel;
    for (int y = 0; y < desc.Height; ++y) {
        const uint8_t* row = data + static_cast<size_t>(y) * desc.BytesPerLine;
        for (int x = 0; x < desc.Width; ++x) {
            uint8_t* o = &out.bytes[(static_cast<size_t>(y) * desc.Width + x) * 4];
            if (bpp <= 8) {
                int index = 0;
                if (bpp == 8) index = row[x];
                else if (bpp == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                else if (bpp == 2) index = (row[x / 4] >> (6 - 2 * (x % 4))) & 0x3;
                else if (bpp == 1) index = (row[x / 8] >> (7 - x % 8)) & 0x1;
                if (desc.ColorMap && index < desc.ColorMapEntries) {
                    const uint8_t* e = desc.ColorMap + static_cast<size_t>(index) * desc.BytesPerColorEntry;
                    o[0] = e[0];
                    o[1] = e[1];
                    o[2] = e[2];
                } else if (!desc.ColorMap) {
                    o[0] = o[1] = o[2] = static_cast<uint8_t>(index);
                } else {
                    o[0] = o[1] = o[2] = 0;
                }
                o[3] = 255;
                continue;
            }
            const int bytes = (bpp + 7) / 8;
            uint32_t v = 0;
            for (int b = 0; b < bytes && b < 4; ++b) v |= static_cast<uint32_t>(row[x * bytes + b]) << (8 * b);
            if (replicate) {
                o[0] = ScaleChannel(v, desc.RedMask);
                o[1] = ScaleChannel(v, desc.GreenMask);
                o[2] = ScaleChannel(v, desc.BlueMask);
            } else {
                auto plain = [&](uint32_t mask) {
                    if (mask == 0) return static_cast<uint8_t>(0);
                    int shift = 0;
                    while (((mask >> shift) & 1u) == 0) ++shift;
                    uint32_t bits = 0;
                    while (bits + shift < 32 && ((mask >> (shift + bits)) & 1u)) ++bits;
                    uint32_t c = (v & mask) >> shift;
                    return static_cast<uint8_t>(bits >= 8 ? c >> (bits - 8) : c << (8 - bits));
                };
                o[0] = plain(desc.RedMask);
                o[1] = plain(desc.GreenMask);
                o[2] = plain(desc.BlueMask);
            }
            o[3] = desc.AlphaMask ? ScaleChannel(v, desc.AlphaMask) : 255;
        }
    }
    return out;
}

// FNV-1a over the size and the RGBA bytes, as 16 hex digits.
inline std::string Checksum(const Rgba& image) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(image.width >> shift));
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(image.height >> shift));
    for (uint8_t b : image.bytes) mix(b);
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace pixels
