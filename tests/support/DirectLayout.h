#pragma once

// The direct-colour layouts a host describes its pictures with, written out
// here rather than taken from the plug-in so that tests stay independent of
// the code they check.
#include <cstdint>

#include "host/QmImageDesc.h"

namespace testlayout {

struct Masks {
    uint32_t red, green, blue, alpha;
};

// Any masked layout; rows `bytesPerLine` apart.
inline QmImageDescEx Masked(int width, int height, int bitsPerPixel, int bytesPerLine, const Masks& masks) {
    QmImageDescEx d{};
    d.Size = kQmImageDescSize;
    d.Width = width;
    d.Height = height;
    d.BitsPerPixel = bitsPerPixel;
    d.BytesPerLine = bytesPerLine;
    d.RedMask = masks.red;
    d.GreenMask = masks.green;
    d.BlueMask = masks.blue;
    d.AlphaMask = masks.alpha;
    return d;
}

// 5-5-5 at 16 bits, blue, green, red bytes at 24, plus alpha at 32. Rows
// are packed unless bytesPerLine says otherwise.
inline QmImageDescEx Direct(int width, int height, int bitsPerPixel, int bytesPerLine = 0) {
    const Masks masks = bitsPerPixel == 16
                            ? Masks{0x7C00, 0x03E0, 0x001F, 0}
                            : Masks{0x00FF0000, 0x0000FF00, 0x000000FF, bitsPerPixel == 32 ? 0xFF000000u : 0};
    return Masked(width, height, bitsPerPixel, bytesPerLine ? bytesPerLine : width * ((bitsPerPixel + 7) / 8), masks);
}

}  // namespace testlayout
