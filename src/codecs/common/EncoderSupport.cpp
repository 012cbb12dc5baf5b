#include "codecs/common/EncoderSupport.h"

#include "codecs/common/CheckedSize.h"
#include "codecs/common/PixelMasks.h"
#include "codecs/common/WordLoad.h"
#include "host/QmDoBlit.h"

namespace {

// The bits of a pixel value that none of the layout's masks names: bit 15
// of 5-5-5.
uint32_t UnnamedBits(const QmImageDescEx& format) {
    const uint32_t all = format.BitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << format.BitsPerPixel) - 1;
    return all & ~(format.RedMask | format.GreenMask | format.BlueMask | format.AlphaMask);
}

// Whether a pixel of the record's rows sets one of `unnamed`; its layout has
// 8, 16, 24 or 32 bits a pixel.
bool SetsAny(const BitmapProperties& record, uint32_t unnamed) {
    const QmImageDescEx& format = record.Format;
    const size_t pixelBytes = static_cast<size_t>(format.BitsPerPixel / 8);
    const size_t rowBytes = static_cast<size_t>(format.Width) * pixelBytes;
    // `unnamed` in each pixel of an 8-byte word, where whole pixels fill one.
    uint64_t inWord = 0;
    for (size_t k = 0; 8 % pixelBytes == 0 && k < 8; k += pixelBytes) inWord |= uint64_t{unnamed} << (8 * k);
    for (int32_t y = 0; y < format.Height; ++y) {
        const uint8_t* row = record.Data + static_cast<size_t>(y) * static_cast<size_t>(format.BytesPerLine);
        uint64_t found = 0;
        size_t at = 0;
        if (inWord != 0) {
            for (; at + 8 <= rowBytes; at += 8) found |= LoadEightLittle(row + at);
            found &= inWord;
        }
        for (; at < rowBytes; at += pixelBytes) {
            uint32_t value = 0;
            for (size_t b = 0; b < pixelBytes; ++b) value |= uint32_t{row[at + b]} << (8 * b);
            found |= value & unnamed;
        }
        if (found != 0) return true;
    }
    return false;
}

// Whether the encoder may read the record's rows as they stand: the
// conversion would give the same bytes. It clears the bits no mask names,
// and reads a colour-indexed layout without its colour map as grey.
bool ReadableInPlace(const BitmapProperties& record, const QmImageDescEx& output) {
    if (!SameLayout(record.Format, output)) return false;
    if (record.Format.ColorMapEntries > 0 && record.Format.ColorMap == nullptr) return false;
    const uint32_t unnamed = UnnamedBits(output);
    return unnamed == 0 || !SetsAny(record, unnamed);
}

}  // namespace

QmImageDescEx DirectColourLayout(const QmImageDescEx& source, int32_t bitsPerPixel, int32_t bytesPerLine) {
    QmImageDescEx d{};
    d.Size = kQmImageDescSize;
    d.Width = source.Width;
    d.Height = source.Height;
    d.BytesPerLine = bytesPerLine;
    d.BitsPerPixel = bitsPerPixel;
    SetDirectColourMasks(d, static_cast<size_t>(bitsPerPixel / 8));
    return d;
}

bool SameLayout(const QmImageDescEx& a, const QmImageDescEx& b) {
    return a.Size == b.Size && a.Width == b.Width && a.Height == b.Height && a.BytesPerLine == b.BytesPerLine &&
           a.BitsPerPixel == b.BitsPerPixel && a.RedMask == b.RedMask && a.GreenMask == b.GreenMask &&
           a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask && a.BytesPerColorEntry == b.BytesPerColorEntry &&
           a.ColorMapEntries == b.ColorMapEntries;
}

const uint8_t* PixelsInLayout(BitmapProperties& record, QmImageDescEx& output, std::unique_ptr<uint8_t[]>& converted) {
    if (ReadableInPlace(record, output)) return record.Data;
    uint64_t bytes = 0;
    if (output.BytesPerLine < 0 || output.Height < 0 ||
        !checked::Multiply(static_cast<uint64_t>(output.BytesPerLine), static_cast<uint64_t>(output.Height), bytes))
        return nullptr;
    converted.reset(checked::AllocateBytes(bytes, false));
    if (!converted) return nullptr;
    record.Format.Image = record.Data;
    output.Image = converted.get();
    QmDoBlit(record.Format, output);
    return converted.get();
}
