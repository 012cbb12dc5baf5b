/*
 * Describes a decoded image in the caller's record and passes it the pixel buffer.
 */
#include "codec/DecoderSupport.h"

#include "codec/PixelMasks.h"

void PublishImage(BitmapProperties& out, const DecodedLayout& layout, std::unique_ptr<uint8_t[]> pixels) {
    QmImageDescEx& f = out.Format;
    f.Width = layout.width;
    f.Height = layout.height;
    f.BitsPerPixel = layout.bitsPerPixel;
    f.BytesPerLine = layout.bytesPerLine;
    if (layout.redFirst) {
        SetRedFirstMasks(f);
    } else {
        // Rounds up to whole bytes: 15 bits give 2.
        SetDirectColourMasks(f, static_cast<size_t>(layout.bitsPerPixel + 7) / 8);
    }
    out.Data = pixels.release();
}
