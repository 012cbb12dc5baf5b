#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "codecs/common/DecodeCause.h"
#include "codecs/common/PixelMasks.h"
#include "plugin/Records.h"

// A decoded image as the record describes it; the masks follow from the
// depth and the channel order.
struct DecodedLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t bytesPerLine = 0;
    bool redFirst = false;  // channel bytes red, green, blue; else blue first
};

// The one way a decoder hands over its result: the layout, the default
// masks and the pixels, which the record owns from then on. The record's
// other fields stay as they were.
inline void PublishImage(BitmapProperties& out, const DecodedLayout& layout, std::unique_ptr<uint8_t[]> pixels) {
    QmImageDescEx& f = out.Format;
    f.Width = layout.width;
    f.Height = layout.height;
    f.BitsPerPixel = layout.bitsPerPixel;
    f.BytesPerLine = layout.bytesPerLine;
    if (layout.redFirst) {
        SetRedFirstMasks(f);
    } else {
        SetDirectColourMasks(f, static_cast<size_t>(layout.bitsPerPixel + 7) / 8);
    }
    out.Data = pixels.release();
}

// The same for pixels whose channels the file's own masks select.
inline void PublishImage(BitmapProperties& out, const DecodedLayout& layout, const ChannelMasks& masks,
                         std::unique_ptr<uint8_t[]> pixels) {
    PublishImage(out, layout, std::move(pixels));
    QmImageDescEx& f = out.Format;
    f.RedMask = masks.red;
    f.GreenMask = masks.green;
    f.BlueMask = masks.blue;
    f.AlphaMask = masks.alpha;
}
