#pragma once

#include <string>

#include "tool/host/Image.h"

// Bits of each colour channel and of alpha, as the tool sees a picture: at
// most 8 each (wider samples are read as 8 bits), alpha 0 when every pixel
// is opaque.
struct ChannelBits {
    int red = 8;
    int green = 8;
    int blue = 8;
    int alpha = 0;
};

ChannelBits SourceChannelBits(const Image& image);

// What a save writes, by its "Bit Depth" value: 8 and 9 (RLE8) a palette
// of 256 entries, 16 five bits a channel, 24 and 32 eight, 64 grey.
// `keepsAlpha` is the reader's answer for the record it saved.
struct OutputChannels {
    bool palette = false;
    bool grey = false;
    int colourBits = 8;
    int alphaBits = 0;
};

OutputChannels OutputChannelsOf(int depthValue, bool keepsAlpha);

// What the output cannot hold of the source, in words ("alpha dropped",
// "6-bit green to 5 bits"), joined by ", "; empty when it loses nothing.
std::string ConversionLoss(const Image& image, const ChannelBits& source, const OutputChannels& output);
