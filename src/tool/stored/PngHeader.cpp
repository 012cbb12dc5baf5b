/*
 * Reads a PNG's header fields at their fixed offsets, then walks the chunks up to the first IDAT
 * for palette, transparency and colour information, without decoding a pixel. The result is the
 * StoredImage that the other formats fill too, and the text functions put its colour chunks into
 * words.
 */
#include "tool/stored/PngHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Does not check the signature, so the caller must have recognised the file. rowsReached stays
// unset, which keeps Truncated() false.
StoredImage StoredPng(const FileBytes& bytes) {
    const Peek p(bytes);
    StoredImage s;
    s.format = "PNG";
    // The signature takes 8 bytes and IHDR's length and name 8 more, so IHDR's data starts at 16.
    s.width = p.Be32(16);
    s.height = p.Be32(20);
    const int depth = p.U8(24), type = p.U8(25);
    // Samples per pixel: 8-bit RGBA gives 8 × 4 = 32 bits, while a palette index counts as one
    // sample.
    const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    switch (type) {
        case 0: s.header = "grey (colour type 0)"; break;
        case 2: s.header = "RGB (colour type 2)"; break;
        case 3: s.header = "palette (colour type 3)"; break;
        case 4: s.header = "grey and alpha (colour type 4)"; break;
        case 6: s.header = "RGBA (colour type 6)"; break;
        default: s.header = "colour type " + std::to_string(type);
    }
    s.bitsPerPixel = depth * channels;
    s.compression = p.U8(28) == 1 ? "deflate, interlaced" : "deflate";
    s.origin = "top-left";
    s.grey = type == 0 || type == 4;
    s.colourMapped = type == 3;
    s.alpha = type == 4 || type == 6;
    // The chunks before the pixels, as far as the head reaches.
    for (uint64_t at = 8; at + 8 <= p.Size();) {
        const uint32_t length = p.Be32(at);
        uint8_t name[4] = {};
        if (!p.Bytes(at + 4, 4, name) || std::memcmp(name, "IDAT", 4) == 0 || std::memcmp(name, "IEND", 4) == 0) break;
        if (std::memcmp(name, "PLTE", 4) == 0) s.paletteEntries = length / 3;
        if (std::memcmp(name, "tRNS", 4) == 0) s.alpha = true;
        if (std::memcmp(name, "gAMA", 4) == 0 && length == 4) s.png.gamma = p.Be32(at + 8);
        if (std::memcmp(name, "cHRM", 4) == 0) s.png.chromaticities = true;
        if (std::memcmp(name, "sRGB", 4) == 0 && length == 1) s.png.srgbIntent = p.U8(at + 8);
        if (std::memcmp(name, "iCCP", 4) == 0) {
            s.png.iccProfile = true;
            // The name ends at its zero byte: 1 to 79 bytes.
            for (uint64_t i = at + 8; i < at + 8 + std::min<uint64_t>(length, 80); ++i) {
                const uint8_t c = p.U8(i);
                if (c == 0) break;
                s.png.iccName += static_cast<char>(c);
            }
        }
        // Length field, name and CRC add 12 bytes: IHDR, at 8 with 13 data bytes, puts the next
        // chunk at 33. The sum is 64-bit, so a huge length ends the loop instead of wrapping
        // round.
        at += uint64_t{length} + 12;
    }
    return s;
}

std::string GammaText(const PngColourChunks& chunks) {
    if (chunks.gamma == 0) return "";
    char text[24];
    // The fraction needs its leading zeros: 5000 must give 0.05000, not 0.5000.
    std::snprintf(text, sizeof(text), "%u.%05u", chunks.gamma / 100000, chunks.gamma % 100000);
    return text;
}

std::string SrgbIntentText(const PngColourChunks& chunks) {
    switch (chunks.srgbIntent) {
        case -1: return "";
        case 0: return "perceptual";
        case 1: return "relative colorimetric";
        case 2: return "saturation";
        case 3: return "absolute colorimetric";
        default: return "intent " + std::to_string(chunks.srgbIntent);
    }
}

std::string ColourChunksText(const PngColourChunks& chunks) {
    std::string out;
    auto add = [&out](const std::string& text) { out += (out.empty() ? "" : ", ") + text; };
    if (chunks.gamma != 0) add("gAMA " + GammaText(chunks));
    if (chunks.chromaticities) add("cHRM");
    if (chunks.srgbIntent >= 0) add("sRGB " + SrgbIntentText(chunks));
    if (chunks.iccProfile) add("iCCP \"" + chunks.iccName + "\"");
    return out.empty() ? "none" : out;
}
