#pragma once

// The direct-colour layouts a host describes its pictures with, written out
// here rather than taken from the plug-in so that tests stay independent of
// the code they check.
#include "host/QmImageDesc.h"

namespace testlayout {

// 5-5-5 at 16 bits, blue, green, red bytes at 24, plus alpha at 32. Rows
// are packed unless bytesPerLine says otherwise.
inline QmImageDescEx Direct(int width, int height, int bitsPerPixel, int bytesPerLine = 0) {
    QmImageDescEx d{};
    d.Size = kQmImageDescSize;
    d.Width = width;
    d.Height = height;
    d.BitsPerPixel = bitsPerPixel;
    d.BytesPerLine = bytesPerLine ? bytesPerLine : width * ((bitsPerPixel + 7) / 8);
    if (bitsPerPixel == 16) {
        d.RedMask = 0x7C00;
        d.GreenMask = 0x03E0;
        d.BlueMask = 0x001F;
    } else {
        d.RedMask = 0x00FF0000;
        d.GreenMask = 0x0000FF00;
        d.BlueMask = 0x000000FF;
        d.AlphaMask = bitsPerPixel == 32 ? 0xFF000000u : 0;
    }
    return d;
}

}  // namespace testlayout
