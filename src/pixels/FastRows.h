#pragma once

#include <cstdint>

// Row converters for the pairs of layouts QmDoBlit meets most, each written
// byte for byte; every other pair goes through RGBA (PixelLayout.h).
namespace pixels {

struct Layout;

using FastRowFunction = void (*)(const uint8_t* source, uint8_t* destination, int width);
// The converter for this pair of layouts, or null.
FastRowFunction FindFastPath(const Layout& source, const Layout& destination);

}  // namespace pixels
