/*
 * Moves pixels between the tool's own layouts and the descriptions the plug-in works with, and
 * answers questions about them. ImageFromRgba repacks into blue-green-red rows and lets
 * ImageFromBgr attach the description; ToRgba goes back from any layout by a blit. Opaque tests
 * the stored alpha bits directly where pixels are 16 or 32 bits and otherwise goes through ToRgba.
 * UnreadableLayout checks a description for sizes that do not fit together.
 */
#include "tool/host/Image.h"

#include <unordered_set>

#include "host/QmDoBlit.h"

namespace {

// Layouts the tool builds itself. A pixel's value is its bytes read
// little-endian: BGRA in memory means red 0xFF0000 ... alpha 0xFF000000.
constexpr uint32_t kBgrRed = 0x00FF0000u, kBgrGreen = 0x0000FF00u, kBgrBlue = 0x000000FFu;
constexpr uint32_t kRgbaRed = 0x000000FFu, kRgbaGreen = 0x0000FF00u, kRgbaBlue = 0x00FF0000u;

// Assembles the value byte by byte, so it depends neither on the machine's byte order nor on
// alignment: bytes 34 12 give 0x1234.
uint32_t PixelValue(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t{p[i]} << (8 * i);
    return value;
}

}  // namespace

// The caller's bytesPerLine must describe `bytes` as they are; it is not checked here.
Image ImageFromBgr(int width, int height, bool alpha, std::vector<uint8_t> bytes, int bytesPerLine,
                   const std::string& name) {
    Image image;
    image.formatName = name;
    image.format.Size = kQmImageDescSize;
    image.format.Width = width;
    image.format.Height = height;
    image.format.BytesPerLine = bytesPerLine;
    image.format.BitsPerPixel = alpha ? 32 : 24;
    image.format.RedMask = kBgrRed;
    image.format.GreenMask = kBgrGreen;
    image.format.BlueMask = kBgrBlue;
    image.format.AlphaMask = alpha ? kTopByte : 0;
    image.ownPixels = std::move(bytes);
    // Taken after the move, so that it points into the buffer the image itself owns.
    image.data = image.ownPixels.data();
    return image;
}

// Expects a rowAlign of at least 1, and four bytes a pixel in `rgba` even when its alpha flag is
// off.
Image ImageFromRgba(const Rgba& rgba, const std::string& name, int rowAlign) {
    const int channels = rgba.alpha ? 4 : 3;
    // Rounds the row up to a multiple of rowAlign: 5 pixels of 3 bytes aligned to 4 give (15 + 3)
    // / 4 * 4 = 16. The padding byte stays zero from the vector's construction.
    const int pitch = (rgba.width * channels + rowAlign - 1) / rowAlign * rowAlign;
    std::vector<uint8_t> bgr(static_cast<size_t>(pitch) * rgba.height);
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            const uint8_t* from = &rgba.bytes[(static_cast<size_t>(y) * rgba.width + x) * 4];
            uint8_t* to = &bgr[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * channels];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (rgba.alpha) to[3] = from[3];
        }
    }
    return ImageFromBgr(rgba.width, rgba.height, rgba.alpha, std::move(bgr), pitch, name);
}

Rgba ToRgba(const Image& image) {
    Rgba out;
    out.width = image.format.Width;
    out.height = image.format.Height;
    out.alpha = image.format.AlphaMask != 0;
    // An image without pixels keeps its width and height but returns empty bytes, so callers must
    // check before indexing.
    if (out.width <= 0 || out.height <= 0 || image.data == nullptr) return out;
    out.bytes.assign(static_cast<size_t>(out.width) * out.height * 4, 0);

    QmImageDescEx source = image.format;
    source.Image = const_cast<uint8_t*>(image.data);
    QmImageDescEx target{};
    target.Size = kQmImageDescSize;
    target.Width = out.width;
    target.Height = out.height;
    target.BytesPerLine = out.width * 4;
    target.BitsPerPixel = 32;
    target.RedMask = kRgbaRed;
    target.GreenMask = kRgbaGreen;
    target.BlueMask = kRgbaBlue;
    target.AlphaMask = kTopByte;
    target.Image = out.bytes.data();
    QmDoBlit(source, target);
    // A source without an alpha mask has no alpha to carry over, so every fourth byte is set to
    // opaque whatever the blit left there.
    if (!out.alpha) {
        for (size_t i = 3; i < out.bytes.size(); i += 4) out.bytes[i] = 255;
    }
    return out;
}

// An image without alpha or without pixels counts as opaque.
bool Opaque(const Image& image) {
    const QmImageDescEx& f = image.format;
    if (f.AlphaMask == 0 || image.data == nullptr || f.Width <= 0 || f.Height <= 0) return true;
    if (f.BitsPerPixel == 16 || f.BitsPerPixel == 32) {
        const int bytes = f.BitsPerPixel / 8;
        const uint32_t mask = f.AlphaMask;
        for (int y = 0; y < f.Height; ++y) {
            // Steps by BytesPerLine, not by width, so that row padding is not taken for pixels.
            const uint8_t* row = image.data + static_cast<size_t>(y) * static_cast<size_t>(f.BytesPerLine);
            for (int x = 0; x < f.Width; ++x) {
                // Opaque means all bits of the mask are set: with mask 0xF000 a pixel of 0xF123
                // passes and 0xE123 ends the search.
                if ((PixelValue(row + static_cast<size_t>(x) * bytes, bytes) & mask) != mask) return false;
            }
        }
        return true;
    }
    const Rgba rgba = ToRgba(image);
    for (size_t i = 3; i < rgba.bytes.size(); i += 4) {
        if (rgba.bytes[i] != 255) return false;
    }
    return true;
}

// Counting stops once the limit is passed, so the result is at most limit + 1: with a limit of
// 256, 257 means "too many". Alpha is ignored.
size_t DistinctRgb(const Rgba& rgba, size_t limit) {
    std::unordered_set<uint32_t> seen;
    for (size_t i = 0; i + 3 < rgba.bytes.size() && seen.size() <= limit; i += 4) {
        seen.insert(uint32_t{rgba.bytes[i]} << 16 | uint32_t{rgba.bytes[i + 1]} << 8 | rgba.bytes[i + 2]);
    }
    return seen.size();
}

void ReaderFree::operator()(uint8_t* bytes) const {
    if (reader != nullptr && bytes != nullptr) reader->FreeMemory(bytes);
}

// Returns an empty string for a layout that passes, else a description of what does not fit. The
// order matters: the row length is computed only once depth and width are known to be in range.
std::string UnreadableLayout(const QmImageDescEx& format, const uint8_t* data) {
    const int bits = format.BitsPerPixel;
    const std::string layout = std::to_string(bits) + (bits == 1 ? " bit per pixel" : " bits per pixel") +
                               (format.ColorMap != nullptr ? " with a colour map" : "");
    const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!indexed && (bits < 9 || bits > 32)) return layout;
    if (format.Width < 1 || format.Height < 1 || data == nullptr) return layout + ", no pixels";
    // Bits are rounded up to whole bytes, so 9 pixels of 1 bit need (9 + 7) / 8 = 2. The 64-bit
    // product keeps a large width from overflowing.
    const int64_t rowBytes = (static_cast<int64_t>(format.Width) * bits + 7) / 8;
    // Since a row needs at least one byte here, this also turns away zero and negative row
    // lengths.
    if (format.BytesPerLine < rowBytes) return layout + ", rows of " + std::to_string(format.BytesPerLine) + " bytes";
    // A colour map is checked only at indexed depths; an indexed image without one passes.
    if (indexed && format.ColorMap != nullptr &&
        ((format.BytesPerColorEntry != 3 && format.BytesPerColorEntry != 4) || format.ColorMapEntries < 0 ||
         format.ColorMapEntries > 256)) {
        return layout + " of " + std::to_string(format.ColorMapEntries) + " entries of " +
               std::to_string(format.BytesPerColorEntry) + " bytes";
    }
    return "";
}
