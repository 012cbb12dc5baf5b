#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/quantizer/Rgb.h"

namespace pixels::quantizer {

// The entries of a palette, each with the others listed from nearest. A
// colour's nearest entry is found by walking out from a guess: no entry
// farther than twice the colour's distance from the guess is nearer than the
// guess. Exact, ties to the lower index.
class NearestEntry {
public:
    explicit NearestEntry(const std::vector<Rgb>& palette);
    uint8_t Nearest(const Rgb& colour, int guess) const;

private:
    std::vector<Rgb> entries_;
    // Per entry, the others from nearest: squared distance << 8 | index.
    std::vector<uint32_t> order_;
};

}  // namespace pixels::quantizer
