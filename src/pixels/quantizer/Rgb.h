#pragma once

// Internal to QmMath: what the parts of the quantizer share. Colours are the
// RGBA values of PixelLayout.h; alpha takes no part.

#include <cstdint>

#include "pixels/PixelLayout.h"

namespace pixels::quantizer {

struct Rgb {
    int r, g, b;
};

inline int SquaredDistance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

inline Rgb Channels(uint32_t rgb) {
    return {static_cast<int>(RedOf(rgb)), static_cast<int>(GreenOf(rgb)), static_cast<int>(BlueOf(rgb))};
}

// The weight and weighted moments of a set of colours.
struct Sums {
    int64_t weight = 0;
    int64_t red = 0, green = 0, blue = 0;
    int64_t squares = 0;  // sum of r² + g² + b²

    void Add(const Rgb& c, int64_t w) {
        weight += w;
        red += w * c.r;
        green += w * c.g;
        blue += w * c.b;
        squares += w * (c.r * c.r + c.g * c.g + c.b * c.b);
    }
    void Add(const Sums& s, int64_t sign) {
        weight += sign * s.weight;
        red += sign * s.red;
        green += sign * s.green;
        blue += sign * s.blue;
        squares += sign * s.squares;
    }
    Rgb Mean() const {
        const auto rounded = [this](int64_t sum) { return static_cast<int>((sum + weight / 2) / weight); };
        return {rounded(red), rounded(green), rounded(blue)};
    }
};

}  // namespace pixels::quantizer
