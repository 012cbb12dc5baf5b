/*
 * Works out, in words, what a saved picture cannot hold of its source. SourceChannelBits measures
 * the source from its masks and its alpha, OutputChannelsOf turns a depth value into what the
 * output can hold, and ConversionLoss compares the two. Pixels are looked at only where the
 * channel widths cannot settle the question. Each loss becomes one phrase, so an empty result
 * means nothing was lost.
 */
#include "tool/files/ConversionLoss.h"

#include <vector>

namespace {

// Each round clears the lowest set bit, so this counts set bits: 0x7E0 gives 6. Wider masks count
// as 8, the width of a sample in the RGBA copy.
int BitsOf(uint32_t mask) {
    int bits = 0;
    for (; mask != 0; mask &= mask - 1) ++bits;
    return bits > 8 ? 8 : bits;
}

bool GreyPixels(const Rgba& rgba) {
    for (size_t i = 0; i + 3 < rgba.bytes.size(); i += 4) {
        if (rgba.bytes[i] != rgba.bytes[i + 1] || rgba.bytes[i + 1] != rgba.bytes[i + 2]) return false;
    }
    return true;
}

// Alpha of nothing but 0 and 255 survives in a single bit, so narrowing it is no loss.
bool AlphaOnlyFullOrNone(const Rgba& rgba) {
    for (size_t i = 3; i < rgba.bytes.size(); i += 4) {
        if (rgba.bytes[i] != 0 && rgba.bytes[i] != 255) return false;
    }
    return true;
}

// `last` goes between the final two parts only: with " and ", three names give "red, green and
// blue".
std::string Join(const std::vector<std::string>& parts, const char* last) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? last : ", ";
        out += parts[i];
    }
    return out;
}

// "8-bit red, green and blue to 5 bits", or one phrase a channel width.
std::vector<std::string> ColourLoss(const ChannelBits& source, int outputBits) {
    struct Channel {
        const char* name;
        int bits;
    };
    const Channel channels[] = {{"red", source.red}, {"green", source.green}, {"blue", source.blue}};
    std::vector<std::string> phrases;
    // Going by width lets channels of equal width share a phrase. A 5-6-5 source saved at 5 bits
    // skips red and blue and yields "6-bit green to 5 bits".
    for (int bits = 8; bits >= 1; --bits) {
        if (bits == outputBits) continue;
        std::vector<std::string> names;
        for (const Channel& c : channels) {
            if (c.bits == bits) names.push_back(c.name);
        }
        if (names.empty()) continue;
        // Fewer bits than the output's still change value when rescaled
        // (4-bit 0x7 is 0x77, which 5 bits do not hold).
        phrases.push_back(std::to_string(bits) + "-bit " + Join(names, " and ") + " to " + std::to_string(outputBits) +
                          " bits");
    }
    return phrases;
}

}  // namespace

ChannelBits SourceChannelBits(const Image& image) {
    const QmImageDescEx& f = image.format;
    ChannelBits bits;
    const bool masked = f.BitsPerPixel > 8 && (f.RedMask | f.GreenMask | f.BlueMask) != 0;
    if (masked) {
        bits.red = BitsOf(f.RedMask);
        bits.green = BitsOf(f.GreenMask);
        bits.blue = BitsOf(f.BlueMask);
    }
    // An opaque image keeps alpha 0 even when it has an alpha mask, so losing that mask is not
    // reported.
    if (!Opaque(image)) bits.alpha = masked && f.AlphaMask != 0 ? BitsOf(f.AlphaMask) : 8;
    return bits;
}

OutputChannels OutputChannelsOf(int depthValue, bool keepsAlpha) {
    OutputChannels out;
    out.palette = depthValue == 8 || depthValue == 9;
    out.grey = depthValue == 64;
    out.colourBits = depthValue == 16 ? 5 : 8;
    out.alphaBits = !keepsAlpha ? 0 : depthValue == 16 ? 1 : 8;
    return out;
}

std::string ConversionLoss(const Image& image, const ChannelBits& source, const OutputChannels& output) {
    std::vector<std::string> lost;
    // The RGBA copy only where a loss depends on the pixels themselves.
    const bool alphaNarrowed = source.alpha != 0 && output.alphaBits != 0 && source.alpha > output.alphaBits;
    const Rgba rgba = alphaNarrowed || output.grey || output.palette ? ToRgba(image) : Rgba();
    if (source.alpha != 0 && output.alphaBits == 0) {
        lost.push_back("alpha dropped");
    } else if (alphaNarrowed && !AlphaOnlyFullOrNone(rgba)) {
        lost.push_back(std::to_string(source.alpha) + "-bit alpha to " + std::to_string(output.alphaBits) +
                       (output.alphaBits == 1 ? " bit" : " bits"));
    }
    if (output.grey) {
        if (!GreyPixels(rgba)) lost.push_back("colour to grey");
    } else if (output.palette) {
        constexpr size_t kPaletteSize = 256;
        // Exactly 256 colours still fit the palette; the 257th makes it a loss.
        if (DistinctRgb(rgba, kPaletteSize) > kPaletteSize) lost.push_back("colours reduced to 256");
    } else if (output.colourBits < 8) {
        // Channels of up to 8 bits widen to 8 exactly; narrower outputs lose.
        for (const std::string& phrase : ColourLoss(source, output.colourBits)) lost.push_back(phrase);
    }
    return Join(lost, ", ");
}
