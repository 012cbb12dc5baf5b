#pragma once

#include <cstddef>
#include <cstdint>

#include "host/QmImageDesc.h"

// A pixel's four channels as a file names them (bit fields).
struct ChannelMasks {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    uint32_t alpha = 0;
};

// The direct-colour layouts the codecs hand to the host and to the blitter:
// 5-5-5 with the top bit unused at 2 bytes a pixel, blue, green, red at 3,
// and the same with alpha in the fourth byte at 4.
inline void SetDirectColourMasks(QmImageDescEx& format, size_t pixelBytes) {
    if (pixelBytes == 2) {
        format.RedMask = 0x7C00;
        format.GreenMask = 0x03E0;
        format.BlueMask = 0x001F;
    } else {
        format.RedMask = 0x00FF0000;
        format.GreenMask = 0x0000FF00;
        format.BlueMask = 0x000000FF;
    }
    format.AlphaMask = pixelBytes == 4 ? 0xFF000000u : 0;
}

// Pixels whose bytes run red, green, blue: the order PCX stores them in.
inline void SetRedFirstMasks(QmImageDescEx& format) {
    format.RedMask = 0x000000FF;
    format.GreenMask = 0x0000FF00;
    format.BlueMask = 0x00FF0000;
    format.AlphaMask = 0;
}
