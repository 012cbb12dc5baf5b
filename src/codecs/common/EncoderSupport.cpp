#include "codecs/common/EncoderSupport.h"

#include "codecs/common/CheckedSize.h"
#include "codecs/common/PixelMasks.h"
#include "host/QmDoBlit.h"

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
    if (SameLayout(record.Format, output)) return record.Data;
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
