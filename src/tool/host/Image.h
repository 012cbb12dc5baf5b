#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/host/Plugin.h"

// The alpha mask of a 32-bit pixel whose fourth byte is alpha.
constexpr uint32_t kTopByte = 0xFF000000u;

// A buffer a reader handed over, given back through that reader's
// FreeMemory: the plug-in may not share the tool's heap. The reader must
// outlive it.
struct ReaderFree {
    BitmapReader* reader = nullptr;
    void operator()(uint8_t* bytes) const;
};
using ReaderBuffer = std::unique_ptr<uint8_t, ReaderFree>;

// An image the tool holds. A load takes the reader's pixel buffer and
// colour map over (a reader frees only the buffer it still holds, and a
// later load would not free the earlier one); other images keep pixels of
// their own.
struct Image {
    std::string formatName;  // "BMP", "PNG", "picture"
    QmImageDescEx format{};  // Image unused; pixels are in `data`
    const uint8_t* data = nullptr;
    ReaderBuffer loadedPixels;
    ReaderBuffer loadedColorMap;
    std::vector<uint8_t> ownPixels;
    // The alpha mask the reader gave, when the tool reads the image as
    // opaque instead (a 32-bit BMP whose fourth bytes are all 0).
    uint32_t ignoredAlphaMask = 0;
    // What the decoder warned of while the pixels loaded (libpng's
    // warnings); empty when the file read cleanly.
    std::string loadWarning;

    size_t PixelBytes() const { return static_cast<size_t>(format.BytesPerLine) * format.Height; }
};

// Width × height pixels of red, green, blue, alpha bytes.
struct Rgba {
    int width = 0;
    int height = 0;
    bool alpha = false;  // whether the source carried alpha
    std::vector<uint8_t> bytes;
};

// An image of the tool's own: 24-bit BGR or 32-bit BGRA rows.
Image ImageFromBgr(int width, int height, bool alpha, std::vector<uint8_t> bytes, int bytesPerLine,
                   const std::string& name);
// Rows padded to a multiple of `rowAlign` bytes.
Image ImageFromRgba(const Rgba& rgba, const std::string& name, int rowAlign = 1);

// Through QmDoBlit, whatever the image's layout.
Rgba ToRgba(const Image& image);
// True when the layout has no alpha or every pixel's alpha is full.
bool Opaque(const Image& image);
// Distinct red, green, blue triples, counted up to `limit` + 1.
size_t DistinctRgb(const Rgba& rgba, size_t limit);

// Empty when QmDoBlit reads this layout; else the layout in words ("3 bits
// per pixel"). QmDoBlit zero-fills what it cannot read, so an image that
// fails here must not be converted or saved.
std::string UnreadableLayout(const QmImageDescEx& format, const uint8_t* data);
